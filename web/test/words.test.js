// The page's pure helpers in Node: the fragment, the sliders, numbers and
// refusals in words, the furniture's geometry and the workers' blocks; the
// refusals by the module's own table of codes.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const w = require("../page_words.js");
const { openSlipkit } = require("../slipkit_module.js");
const { pageWasm } = require("./support.js");

const defaults = {
  model: "classic",
  classic: { type: "tr", strike: "30", alpha: "2" },
  elastic: { strike: "30", dip: "45", top: "1" },
  radar: { heading: "-12" },
  component: "los",
  keep: null,
  overlay: true,
  palette: 0,
  view: "fringes",
  show: "fringe",
  exercise: null,
  seed: "1",
  noise: "0.3",
  profile: null,
  chamber: { depth: "4", x: "0", cell: "0.2" },
  dyke: { strike: "0", opening: "1", x: "0" },
  fed: false,
};

test("the fragment: every choice read back, unknown keys dropped", () => {
  const cases = [
    // fragment, what the setting then differs in from the defaults
    ["#type=n&strike=-12.5&alpha=4&keep=0.3", { classic: { type: "n", strike: "-12.5", alpha: "4" }, keep: "0.3" }],
    ["#model=elastic&dip=60&component=up&heading=-168&overlay=0&palette=safe&view=signed&show=arrows",
      { model: "elastic", elastic: { ...defaults.elastic, dip: "60" }, component: "up", radar: { heading: "-168" }, overlay: false, palette: 1, view: "signed", show: "arrows" }],
    ["#strike=30%C2%B0&alpha=%", { classic: { ...defaults.classic, strike: "30°", alpha: "%" } }],
    ["#constructor=x&__proto__=y&toString=z&hasOwnProperty=1&dip=80", {}],
    ["#model=elastic&type=n&alpha=3", { model: "elastic" }],
    ["#type=r&component=east", { classic: { ...defaults.classic, type: "r" } }],
    ["#model=elastic&profile=-20.5,3,10,-4.25", { model: "elastic", profile: [[-20.5, 3], [10, -4.25]] }],
    // A line that is not four numbers, or has no length, or is the classic model's, is across the strike.
    ["#model=elastic&profile=1,2,3", { model: "elastic" }],
    ["#model=elastic&profile=1,2,3,4e5", { model: "elastic" }],
    ["#model=elastic&profile=1,2,1,2", { model: "elastic" }],
    ["#profile=1,2,3,4", {}],
    // The volcano: the chamber's keys, and the dyke's only with dyke=1.
    ["#model=chamber&depth=5&x=2&dyke-opening=3&heading=-168", { model: "chamber", chamber: { ...defaults.chamber, depth: "5", x: "2" }, radar: { heading: "-168" } }],
    ["#model=chamber&dyke=1&dyke-opening=3&dyke-x=2&opening=9&strike=7", { model: "chamber", fed: true, dyke: { ...defaults.dyke, opening: "3", x: "2" } }],
    ["#model=elastic&depth=5&dyke=1&dyke-x=3", { model: "elastic" }],
  ];
  for (const [hash, changes] of cases) {
    const read = w.readFragment(hash, defaults);
    assert.deepEqual(read, { ...defaults, ...changes }, hash);
    // Written again, the fragment holds the same setting and only its keys.
    assert.deepEqual(w.readFragment(w.fragmentOf(read), defaults), read, hash);
    assert.doesNotMatch(w.fragmentOf(read), /constructor|proto|toString|hasOwn/, hash);
  }
  assert.deepEqual(defaults.classic, { type: "tr", strike: "30", alpha: "2" }, "the defaults stay as they were");
});

test("the profile line: across the strike, moved by keys, taken hold of by its ends or along it", () => {
  const close = (a, b, what) => a.flat().forEach((v, i) => assert.ok(Math.abs(v - b.flat()[i]) < 1e-9, `${what}: ${a} against ${b}`));
  // From the strike's left to its right: strike 0 runs west to east, strike 90 north to south.
  close(w.acrossStrike(0, 10), [[-10, 0], [10, 0]], "strike 0");
  close(w.acrossStrike(90, 10), [[0, 10], [0, -10]], "strike 90");
  close(w.acrossStrike(-150, 2), [[Math.cos(Math.PI / 6) * 2, -1], [-Math.cos(Math.PI / 6) * 2, 1]], "strike -150");
  const line = [[0, 0], [10, 0]];
  const keys = [
    ["ArrowRight", [[2, 0], [12, 0]]],
    ["ArrowLeft", [[-2, 0], [8, 0]]],
    ["ArrowUp", [[0, 2], [10, 2]]],
    ["ArrowDown", [[0, -2], [10, -2]]],
    ["PageUp", [[5, -5], [5, 5]]],  // a quarter turn anticlockwise about its middle
    ["PageDown", [[5, 5], [5, -5]]],
  ];
  for (const [key, moved] of keys) close(w.movedLine(line, key, 2, 90), moved, key);
  assert.equal(w.movedLine(line, "Enter", 2, 90), null);
  // Picture pixels pressed, and what they take hold of on the line from [100, 100] to [200, 100].
  const presses = [
    [[104, 96], "a"], [[197, 103], "b"], [[150, 108], "line"], [[150, 120], null], [[80, 100], null], [[111, 100], "line"],
  ];
  for (const [at, hold] of presses) assert.equal(w.lineHold(at, [100, 100], [200, 100], 10), hold, String(at));
});

test("two settings side by side: both fragments in one, and B the other pass", () => {
  const a = "#model=elastic&dip=60&heading=-12";
  const b = "#model=elastic&dip=60&heading=-168&profile=1,2,3,4";
  const both = w.comparisonFragment(a, b);
  assert.deepEqual(w.comparisonOf(both), { a, b });
  assert.equal(w.comparisonOf(a), null);
  const passes = [["-12", "-168"], ["-168", "-12"], ["170", "-12"], ["10", "-168"]];
  for (const [heading, other] of passes) {
    const s = { model: "elastic", radar: { heading } };
    assert.equal(w.otherPass(s).radar.heading, other, heading);
    assert.equal(s.radar.heading, heading, "A stays as it was");
  }
  assert.deepEqual(w.otherPass(defaults), defaults, "the classic model compares with itself");
});

test("sliders: a turn for angles, real depths for the top, steps that fit", () => {
  const row = (name, unit, fallback, low, high, lowAllowed = true, highAllowed = true) => ({ name, unit, fallback, low, high, lowAllowed, highAllowed });
  const cases = [
    [row("strike", "degrees", 30, -Infinity, Infinity), { low: 0, high: 360, step: 1, wrap: 0 }],
    [row("heading", "degrees", -12, -Infinity, Infinity), { low: -180, high: 180, step: 1, wrap: -180 }],
    [row("dip", "degrees", 45, 0, 90, false, true), { low: 1, high: 90, step: 1, wrap: null }],
    [row("top", "km", 1, 0, 1e7), { low: 0, high: 30, step: 0.2, wrap: null }],
    [row("length", "km", 20, 0, 1e7, false), { low: 0.5, high: 100, step: 0.5, wrap: null }],
    [row("cell", "km", 0.2, 0, 1e5 / 512, false), { low: 0.05, high: 5, step: 0.05, wrap: null }],
    [row("alpha", "", 2, -Infinity, Infinity), { low: 0, high: 10, step: 0.05, wrap: null }],
    [row("poisson", "", 0.25, 0, 0.5, true, false), { low: 0, high: 0.495, step: 0.005, wrap: null }],
  ];
  for (const [p, span] of cases) assert.deepEqual(w.sliderSpan(p), span, p.name);
});

test("numbers as people write them", () => {
  const nbsp = "\u00a0";
  const cases = [
    [0, "0"], [30, "30"], [-12.5, "-12.5"], [0.1 + 0.2, "0.3"], [2000, "2000"], [12345, `12${nbsp}350`],
    [1e7, `10${nbsp}000${nbsp}000`], [1.9999999999999997e37, "2 × 10^37"], [0.0025, "0.0025"], [3e-7, "3 × 10^-7"],
    [1 / 3, "0.3333"], [-0.05, "-0.05"],
  ];
  for (const [v, text] of cases) assert.equal(w.numberWord(v), text, String(v));
  assert.equal(w.withoutExponents("from 0 to 1e+07 km"), `from 0 to 10${nbsp}000${nbsp}000 km`);
  assert.deepEqual([1.5, 0.25, 0.004, 0].map(w.lengthWord), ["1.5 m", "25 cm", "4 mm", "0"]);
});

test("refusals in plain words, by the module's table of codes", async () => {
  const slipkit = await openSlipkit(pageWasm());
  const { parameters, refusals } = slipkit.vocabulary();
  const p = (table, name) => parameters[table].find((r) => r.name === name);
  const top = p("elastic", "top");
  const worded = (question, text, label, row) => {
    assert.notEqual(slipkit.answer(question, text), null, text);
    return w.plainWords(label, slipkit.code(), text, row, refusals);
  };
  const cases = [
    ["strike", "", "Strike", null, "Strike: empty; type digits such as 30 or -12.5"],
    ["strike", "thirty", "Strike", null, "Strike: 'thirty' is not a number, type digits such as 30 or -12.5"],
    ["alpha", "1e999", "Alpha", null, "Alpha: '1e999' is too large for any number"],
    ["strike", "1e308", "Strike", null, "Strike: '1e308' is too large for the model; take a strike of a few turns at most, such as 30"],
    ["strike", "1".repeat(10001), "Strike", null, "Strike: over 10000 characters is too long for a number; type digits such as 30 or -12.5"],
    // a right-to-left override and a newline typed: shown, not obeyed
    ["alpha", "4\u202e5", "Alpha", null, "Alpha: '4\\u{202e}5' is not a number, type digits such as 30 or -12.5"],
    ["alpha", "a\nb\u2066", "Alpha", null, "Alpha: 'a\\u{a}b\\u{2066}' is not a number, type digits such as 30 or -12.5"],
  ];
  for (const [question, text, label, row, words] of cases) assert.equal(worded(question, text, label, row), words, JSON.stringify(text));
  const rowOf = (table, name) => parameters[table].findIndex((r) => r.name === name);
  assert.notEqual(slipkit.answerParameter("elastic", rowOf("elastic", "top"), "-1"), null);
  assert.equal(w.plainWords("Top", slipkit.code(), "-1", top, refusals),
    `Top: '-1' is out of range; it must be from 0 to 10\u00a0000\u00a0000 km`);
  // A code the page has no words for, and a long text cut at 40 characters.
  assert.equal(w.plainWords("Dip", refusals.bad_argument, "x", null, refusals), "Dip: 'x' cannot be taken");
  assert.equal(w.shownText(` ${"é".repeat(45)} `), `'${"é".repeat(40)}…'`);
});

test("the furniture's geometry: the trace along the strike, the scale bar, the cycle", () => {
  const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 1e-12);
  // [east, down] on the picture for a strike clockwise from north
  for (const [strike, way] of [[0, [0, -1]], [90, [1, 0]], [180, [0, 1]], [-90, [-1, 0]], [390, [0.5, -Math.sqrt(3) / 2]]]) {
    assert.ok(near(w.traceDirection(strike), way), `strike ${strike}: ${w.traceDirection(strike)}`);
  }
  const bars = [
    [1, "cells", { pixels: 100, text: "100 cells" }],
    [0.2, "km", { pixels: 100, text: "20 km" }],
    [0.3, "km", { pixels: 50 / 0.3, text: "50 km" }],
    [0.05, "km", { pixels: 100, text: "5 km" }],
    [150, "km", { pixels: 20000 / 150, text: "20\u00a0000 km" }],
  ];
  for (const [perPixel, unit, bar] of bars) assert.deepEqual(w.scaleBar(perPixel, unit), bar, `${perPixel} ${unit}`);
  const notes = [
    ["classic", "los", 0, "one cycle = π/8 of the profile's unit, east displacement"],
    ["elastic", "los", 0.02773, "one cycle = 2.773 cm towards the satellite"],
    ["elastic", "up", 0.118, "one cycle = 11.8 cm of upward motion"],
    ["elastic", "east", 1.5, "one cycle = 1.5 m of eastward motion"],
    ["elastic", "north", 0.0031, "one cycle = 3.1 mm of northward motion"],
  ];
  for (const [model, component, cycle, note] of notes) assert.equal(w.cycleNote(model, component, cycle), note);
});

test("the workers: as many as the model needs, their blocks covering the grid once", () => {
  assert.deepEqual([[1], [4], [8], [16], [0]].map(([c]) => w.workersFor("elastic", c)), [1, 4, 8, 8, 4]);
  assert.equal(w.workersFor("classic", 16), 1);
  for (let count = 1; count <= 16; ++count) {
    const blocks = w.columnBlocks(count);
    assert.ok(blocks.length <= count, `${count} workers: ${blocks.length} blocks`);
    assert.equal(blocks[0].first, 0);
    assert.equal(blocks.at(-1).end, 512);
    blocks.forEach((b, i) => {
      assert.ok(b.end > b.first && b.first % 8 === 0, `${count}: block ${i}`);
      if (i > 0) assert.equal(b.first, blocks[i - 1].end, `${count}: block ${i} follows the one before`);
    });
    // As even as whole multiples of 8 allow: no block more than 8 columns
    // past an equal share.
    assert.ok(blocks.every((b) => b.end - b.first <= Math.ceil(512 / count / 8) * 8), String(count));
    if (count <= 8) assert.equal(blocks.length, count, `${count} workers all work`);
  }
});

test("the lesson's words: the pass, the colour bar's ticks, Mw, the kind of slip, worksheet names, signed colours", () => {
  // The pass turns the line: flight and look swap sides, "towards" with them.
  assert.equal(w.passNote(-12, 39), "Ascending pass: the satellite flies towards the north-northwest (heading -12°) and looks to its right, "
    + "towards the east-northeast, 39° from straight down; ground moving up or towards the west-southwest comes nearer to it.");
  assert.match(w.passNote(-168, 34), /^Descending pass: .* south-southwest .* towards the west-northwest, 34° .* towards the east-southeast comes/);
  assert.deepEqual([0, 11.25, 90, 180, 270, -90, 359].map(w.compassWord), ["north", "north-northeast", "east", "south", "west", "west", "north"]);
  assert.deepEqual(w.colourTicks("elastic", 0.02773).map((t) => t.text), ["0", "0.6933", "1.387", "2.08", "2.773 cm"]);
  assert.deepEqual(w.colourTicks("classic", 0).map((t) => [t.at, t.text]), [[0, "0"], [0.25, "π/32"], [0.5, "π/16"], [0.75, "3π/32"], [1, "π/8"]]);
  assert.deepEqual(w.signedTicks(0.5).map((t) => [t.at, t.text]), [[0, "-50"], [0.25, "-25"], [0.5, "0"], [0.75, "25"], [1, "50 cm"]]);
  // M0 = 30 GPa x 20 km x 10 km x 1 m = 6e18 N m: Mw 6.45; 10 times the area, 2/3 more.
  assert.ok(Math.abs(w.momentMagnitude(1, 20, 10) - 6.4521) < 1e-4);
  assert.ok(Math.abs(w.momentMagnitude(-1, 200, 10) - w.momentMagnitude(1, 20, 10) - 2 / 3) < 1e-12);
  assert.equal(w.momentMagnitude(0, 20, 10), null);
  assert.deepEqual([90, -90, 0, 180, -180, 45, 450, 200].map(w.rakeWord), ["thrust", "normal", "left-lateral", "right-lateral", "right-lateral", "oblique", "thrust", "right-lateral"]);
  const elastic = { model: "elastic", elastic: { strike: "30", dip: "45", rake: "90", slip: "1", opening: "0" }, radar: { heading: "-168" }, component: "los", view: "fringes" };
  const names = [
    [elastic, "", "fringe", "thrust-strike30-dip45-los-descending.png"],
    [{ ...elastic, view: "signed", component: "up" }, "", "fringe", "thrust-strike30-dip45-up-signed.png"],
    [{ ...elastic, elastic: { ...elastic.elastic, slip: "0", opening: "1" } }, "", "arrows", "opening-strike30-dip45-los-descending-arrows.png"],
    [{ model: "classic", classic: { type: "tr", strike: "-37.5", alpha: "3.25" } }, "transform right-lateral", "fringe", "transform-right-lateral-strike-37.5-alpha3.25.png"],
    [{ model: "classic", classic: { type: "tr", strike: "../x", alpha: "2" } }, "transform right-lateral", "arrows", "transform-right-lateral-strike..-alpha2-arrows.png"],
  ];
  for (const [s, kind, which, name] of names) assert.equal(w.sheetName(s, kind, which), name);
  assert.deepEqual([-1, 0, 1, -0.5, 2, NaN].map(w.divergingColour), [[33, 102, 172], [255, 255, 255], [178, 24, 43], [144, 179, 214], [178, 24, 43], [255, 255, 255]]);
  // The scale from the 98th percentile of the magnitudes: the largest stands out.
  const { rgba, top } = w.signedPicture(new Float32Array([0.3, -0.12, 0]));
  assert.equal(top, 0.2);
  assert.deepEqual([...rgba.slice(0, 4)], [178, 24, 43, 255]);
  assert.equal(w.signedPicture(new Float32Array(100).fill(-0.004)).top, 0.005);
  assert.deepEqual([...rgba.slice(8, 12)], [255, 255, 255, 255]);
});

test("the guess exercise: a seed's hidden fault, its noise and the misfit", () => {
  const defaults = { strike: "30", dip: "45", rake: "90", slip: "1", opening: "0", length: "20", width: "10", top: "1", poisson: "0.25", x: "0", y: "0", cell: "0.2" };
  const faults = [1, 2, 3, 7, 123456789].map((seed) => w.hiddenFault(seed, defaults));
  assert.deepEqual(w.hiddenFault(7, defaults), faults[3], "the same seed, the same fault");
  assert.equal(new Set(faults.map((f) => JSON.stringify(f))).size, faults.length, "other seeds, other faults");
  for (const f of faults) {
    assert.deepEqual([f.opening, f.poisson, f.cell], ["0", "0.25", "0.2"]);
    const [strike, dip, slip, top] = [f.strike, f.dip, f.slip, f.top].map(Number);
    assert.ok(strike >= 0 && strike < 360 && dip >= 30 && dip <= 90 && slip >= 0.5 && slip <= 2.5 && top >= 0 && top <= 5, JSON.stringify(f));
    assert.ok(["0", "90", "180", "-90"].includes(f.rake));
  }
  const values = new Float32Array([0.01, -0.02, 0.03, 0]);
  assert.deepEqual([...w.withNoise(values, 7, 0)], [...values]);
  const noisy = w.withNoise(new Float32Array(20000), 7, 0.003);
  assert.deepEqual([...w.withNoise(new Float32Array(20000), 7, 0.003)], [...noisy], "the same noise for the same seed");
  const rms = Math.sqrt(noisy.reduce((sum, v) => sum + v * v, 0) / noisy.length);
  assert.ok(Math.abs(rms - 0.003) < 0.0002, `noise of 0.3 cm: ${rms}`);
  // The answer leaves nothing; a model of half the motion explains 3/4.
  assert.deepEqual(w.misfit(values, values).rmsCm, 0);
  assert.equal(w.misfit(values, values).explained, 1);
  const half = w.misfit(values, values.map((v) => v / 2));
  assert.ok(Math.abs(half.explained - 0.75) < 1e-6 && Math.abs(half.rmsCm - 100 * Math.sqrt((0.005 ** 2 + 0.01 ** 2 + 0.015 ** 2) / 4)) < 1e-6);
});

test("a picture's size: a whole multiple while it costs at most an eighth of the room, else the room in device pixels", () => {
  const cases = [
    // room in CSS pixels, device pixels a CSS pixel, the size and whether whole
    [512, 1, { size: 512, whole: true }],
    [1023, 1, { size: 1023, whole: false }],  // 512 would give up half: scaled to the room
    [585, 1, { size: 512, whole: true }],  // 512 is more than 7/8 of 585
    [586, 1, { size: 586, whole: false }],
    [382, 3, { size: 1024 / 3, whole: true }],  // a phone: 2 device pixels a picture pixel
    [372.4, 2, { size: 372, whole: false }],  // whole device pixels, not fractions
    [300, 1, { size: 300, whole: false }],  // too small for one: scaled down
  ];
  for (const [room, ratio, expected] of cases) assert.deepEqual(w.fittedSize(room, ratio), expected, `${room} at ${ratio}`);
});

test("Solve: its bounds hold every hidden fault, and the fitted plane is drawn where the module puts a fault", async () => {
  const defaults = { strike: "30", dip: "45", rake: "90", slip: "1", opening: "0", length: "20", width: "10", top: "1", poisson: "0.25", x: "0", y: "0", cell: "0.2" };
  for (let seed = 1; seed <= 200; ++seed) {
    const f = w.hiddenFault(seed, defaults);
    for (const { name, low, high } of w.solveFree) assert.ok(Number(f[name]) >= low && Number(f[name]) <= high, `seed ${seed}: ${name} ${f[name]}`);
  }
  // Angles within one turn, so that a fault a turn away reads as the same.
  const [strike, , rake, slip] = w.solveFree;
  assert.deepEqual([[strike, 360], [strike, -0.2], [strike, 359.6], [rake, -180], [rake, 180], [rake, 270.4], [slip, 2.504]].map(([row, v]) => w.solveWord(row, v)), ["0", "0", "0", "180", "180", "-90", "2.5"]);
  const fault = [0, 30, -180, 2.5, 30, 5, 3];
  assert.ok(w.sameShown(fault, [360, 30.2, 180, 2.7, 28, 5, 3.2]), "a turn away, slip traded for size");
  assert.ok(!w.sameShown(fault, [180, 30, -180, 2.5, 30, 5, 3]) && !w.sameShown(fault, [0, 31, -180, 2.5, 30, 5, 3]));
  const slipkit = await openSlipkit(pageWasm());
  const rows = slipkit.vocabulary().parameters.elastic;
  // A vertical fault, a buried dipping one, one of negative strike, off the centre.
  for (const f of [{ ...defaults, dip: "90" }, { ...defaults, strike: "215", dip: "55", top: "3" }, { ...defaults, strike: "-40", dip: "20", x: "-7", y: "12.5" }]) {
    rows.forEach(({ name }, row) => assert.equal(slipkit.answerParameter("elastic", row, f[name]), null));
    const module = slipkit.outline();
    const ours = w.outlineOf(Object.fromEntries(Object.entries(f).map(([k, v]) => [k, Number(v)])));
    const close = (a, b) => a.flat().every((v, i) => Math.abs(v - b.flat()[i]) < 1e-9);
    assert.ok(close(ours.upper, module.upper) && close(ours.lower, module.lower), JSON.stringify([ours, module]));
    assert.ok(Math.abs(ours.top - module.top) < 1e-9 && Math.abs(ours.bottom - module.bottom) < 1e-9);
  }
});
