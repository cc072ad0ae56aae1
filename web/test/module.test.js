// The page's module in Node: for each answer set it must make the very files
// the native programs write, and refuse what they refuse, in their words.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { openSlipkit } = require("../slipkit_module.js");
const { pageWasm, nativeFiles, nativeRefusal, difference, placeIn, toolWithoutElastic, toolElastic, toolModel, toolStationMisfit } = require("./support.js");

const wasm = pageWasm();
const opened = openSlipkit(wasm);
// The fingerprint of the small fit below, as every native build makes it
// (tests/fit_page_test.cpp).
const FIT_GOLDEN = 0xe5e50241ec0211can;

// type, strike, alpha, keep (null: every arrow, as arrowmap draws them)
const answerSets = [
  ["tr", "30", "2", null],  // the typical use
  ["tr", "30", "2", "0.5"],
  ["r", "0", "1", null],
  ["n", "-45.5", "0.25", "0.0013"],  // keeps only the first sample
  ["tl", " 137 ", "7.5", "1"],  // white space around an answer
  ["transform", "90", "-3", "50"],  // a long type word; a percentage keeps all
  ["rt", "359.999", "0", "0"],  // rt is reverse; alpha 0 leaves the ground at rest
  ["n", "1e6", "100", "-1"],
  ["tl", "12345678.9", "2e-3", "0.75"],
  ["n", "1e300", "3", "0.25"],  // sine and cosine of a huge angle
  ["tr", "-2.5e-310", "1e300", "0.9"],  // a subnormal strike, a huge alpha
  ["r", "-1.5E2", ".5", "0.99"],
  ["tr", `5${" ".repeat(70000)}`, "2", null],  // white space past the module's buffer
];

// An answer in a test's name: its beginning, and its length when long.
const named = (text) => (text.length > 20 ? `${JSON.stringify(text.slice(0, 12))}... (${text.length})` : JSON.stringify(text));

test("the page's scripts, laid into one, compile: no name is declared twice", () => {
  const vm = require("node:vm");
  const html = require("node:fs").readFileSync(require("./support.js").pagePath, "utf8");
  const scripts = [...html.matchAll(/<script(?: type="text\/plain" id="worker-source")?>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
  assert.ok(scripts.length >= 2, "the page's script and the worker's");
  for (const text of scripts) assert.doesNotThrow(() => new vm.Script(text), SyntaxError);
});

test("the module imports nothing, so it needs no system interface", () => {
  assert.deepEqual(WebAssembly.Module.imports(new WebAssembly.Module(wasm)), []);
});

test("the module's files equal the native programs', byte for byte", async (t) => {
  const slipkit = await opened;
  for (const [type, strike, alpha, keep] of answerSets) {
    await t.test(`${type} ${named(strike)} ${alpha}, keep ${keep ?? "all"}`, () => {
      assert.equal(slipkit.answer("type", type), null);
      assert.equal(slipkit.answer("strike", strike), null);
      assert.equal(slipkit.answer("alpha", alpha), null);
      if (keep !== null) assert.equal(slipkit.answer("fraction", keep), null);
      assert.deepEqual([slipkit.number("strike"), slipkit.number("alpha")], [Number(strike), Number(alpha)]);
      slipkit.makeGrid();
      const made = {
        grid: slipkit.gridFile(),
        fringe: slipkit.makeFringe().file,
        arrow: slipkit.makeArrows(keep !== null).file,
      };
      const native = nativeFiles({ type, strike, alpha, keep });
      for (const file of ["grid", "fringe", "arrow"]) {
        assert.equal(difference(made[file], native[file], placeIn[file]), null, `${file} file`);
      }
    });
  }
});

test("the type word selects a kind by the programs' rule", async () => {
  const slipkit = await opened;
  for (const [word, kind] of [["transform", "tr"], ["rt", "r"], ["tl", "tl"], ["normal", "n"], ["t", null]]) {
    slipkit.answer("type", word);
    assert.equal(slipkit.typeWord(), kind, word);
  }
});

// question, answer, the refusal; `native` is the program and input that refuse
// the same answer, whose message must match, or null where none exists.
const refusals = [
  ["type", "x", "slipgrid: unknown fault type 'x'; the types are r, n, tr and tl", ["slipgrid", "x\n"]],
  ["type", "T", "slipgrid: unknown fault type 'T'; the types are r, n, tr and tl", ["slipgrid", "T\n"]],
  ["type", "xyz", "slipgrid: unknown fault type beginning 'xy'; the types are r, n, tr and tl", ["slipgrid", "xyz\n"]],
  ["strike", "abc", "slipgrid: strike angle: 'abc' is not a decimal number", ["slipgrid", "tr\nabc\n"]],
  ["strike", "nan", "slipgrid: strike angle: 'nan' is not a decimal number", ["slipgrid", "tr\nnan\n"]],
  ["strike", "0x10", "slipgrid: strike angle: '0x10' is not a decimal number", ["slipgrid", "tr\n0x10\n"]],
  ["alpha", "1e999", "slipgrid: alpha: '1e999' is too large", ["slipgrid", "tr 30 1e999\n"]],
  ["fraction", "half", "thinarrows: fraction of points to keep: 'half' is not a decimal number", ["thinarrows", "half\n"]],
  // Only the page can be given these: an empty box, and a word with a blank.
  ["strike", " ", "slipgrid: strike angle: no answer", null],
  ["type", "tr x", "slipgrid: unknown fault type 'tr x'; the types are r, n, tr and tl", null],
  ["type", "tr\tx", "slipgrid: unknown fault type 'tr\\tx'; the types are r, n, tr and tl", null],
  ["type", "tr\nn", "slipgrid: unknown fault type 'tr\\nn'; the types are r, n, tr and tl", null],
  ["alpha", "1".repeat(10001), `slipgrid: alpha: the answer beginning '${"1".repeat(40)}' is too long (over 10000 characters)`, ["slipgrid", `tr 30 ${"1".repeat(10001)}\n`]],
  ["alpha", "1".repeat(70000), `slipgrid: alpha: the answer beginning '${"1".repeat(40)}' is too long (over 10000 characters)`, null],
  ["alpha", `1${" ".repeat(70000)}1`, `slipgrid: alpha: the answer beginning '1${" ".repeat(39)}' is too long (over 10000 characters)`, null],
  // slipgrid refuses the strike as soon as it reads it, before alpha.
  ["strike", "1e308", "slipgrid: strike angle: '1e308' is too large for the model", ["slipgrid", "tr 1e308 abc\n"]],
];

test("refused answers give the programs' reasons", async (t) => {
  const slipkit = await opened;
  for (const [question, text, message, native] of refusals) {
    await t.test(`${question} ${named(text)}`, () => {
      assert.equal(slipkit.answer(question, text), message);
      if (native !== null) assert.deepEqual(nativeRefusal(...native), { status: 1, message });
    });
  }
});

test("a refused answer leaves nothing to draw", async () => {
  const slipkit = await opened;
  assert.equal(slipkit.answer("type", "n"), null);
  assert.notEqual(slipkit.answer("strike", "1e308"), null);
  assert.equal(slipkit.answer("alpha", "2"), null);
  assert.deepEqual([slipkit.number("strike"), slipkit.number("alpha")], [null, 2]);
  assert.throws(() => slipkit.makeGrid(), /make_grid failed \(8\): the fault type, strike and alpha must be answered first/);
  assert.throws(() => slipkit.gridFile(), /before it was filled/);
});

test("a question the module does not ask is an error, not a fault type", async () => {
  const slipkit = await opened;
  assert.equal(slipkit.answer("type", "tl"), null);
  assert.throws(() => slipkit.answer("fault type", "x"), /no question "fault type"/);
  assert.throws(() => slipkit.number("keep"), /no question "keep"/);
  assert.equal(slipkit.typeWord(), "tl");
});

test("misuse of the C interface is answered with a code, never a trap", async () => {
  const { instance } = await WebAssembly.instantiate(wasm, {});
  const k = instance.exports;
  k._initialize();
  const tooLong = 6;
  const badQuestion = 7;
  const notReady = 8;
  const say = (question, text) => {
    const bytes = new TextEncoder().encode(text);
    new Uint8Array(k.memory.buffer, k.text_buffer(), bytes.length).set(bytes);
    return k.answer(question, bytes.length);
  };
  const message = () => new TextDecoder().decode(new Uint8Array(k.memory.buffer, k.message(), k.message_length()));
  // Each failing call says why, and names no question unless it refused an answer.
  const calls = [
    ["a step before any answer", () => k.make_grid(), notReady, -1],
    ["a refused strike", () => say(1, "abc"), 2, 1],
    ["the fringes before a grid", () => k.make_fringe(), notReady, -1],
    ["a refused alpha", () => say(2, "abc"), 2, 2],
    ["the arrows before a grid", () => k.make_arrows(0), notReady, -1],
    ["a question below the first", () => k.answer(-1, 0), badQuestion, -1],
    ["a question past the last", () => k.answer(4, 0), badQuestion, -1],
    ["a length past the buffer", () => k.answer(1, 0xffffffff), tooLong, 1],
  ];
  for (const [what, call, code, question] of calls) {
    assert.deepEqual([call(), k.refused_question()], [code, question], what);
    assert.notEqual(message(), "", what);
  }
  assert.equal(k.grid_file(), 0);
  assert.equal(k.arrow_file(), 0);
  assert.ok(Number.isNaN(k.answered_number(0)) && Number.isNaN(k.answered_number(9)), "no number for the type, nor past the last");

  // An answer changed after a grid was made drops the buffers made from it.
  assert.deepEqual([say(0, "n"), say(1, "10"), say(2, "1"), k.make_grid(), k.make_fringe()], [0, 0, 0, 0, 0]);
  assert.equal(say(2, "3"), 0);
  assert.deepEqual([k.grid_file(), k.fringe_file(), k.make_arrows(0)], [0, 0, notReady]);
  assert.equal(say(3, "0.5"), 0);
  assert.equal(k.make_arrows(1), notReady, "a fraction alone makes no grid");
});

// The elastic fault, as the page's controls give it: every row of the core's
// table by name, and the radar's.
const elasticSettings = [
  { elastic: {}, radar: {} },  // every default: a reverse fault, the line of sight
  { elastic: { strike: "-45", dip: "90", rake: "180", slip: "2.5", top: "0" }, radar: { heading: "-168" } },
  { elastic: { dip: "12", rake: "-90", opening: "0.5", length: "3", width: "40", poisson: "0", cell: "0.05" }, radar: { wavelength: "23.6" } },
];

// Gives a setting to the module, each unnamed parameter at its default.
function answerElastic(slipkit, { elastic, radar }) {
  const { parameters } = slipkit.vocabulary();
  for (const [table, texts] of [["elastic", elastic], ["radar", radar]]) {
    parameters[table].forEach((p, row) => assert.equal(slipkit.answerParameter(table, row, texts[p.name] ?? String(p.fallback)), null, p.name));
  }
}

test("the elastic grid in column blocks, as the page's workers fill it, equals the whole grid", async (t) => {
  const slipkit = await opened;
  for (const setting of elasticSettings) {
    await t.test(JSON.stringify(setting.elastic), () => {
      answerElastic(slipkit, setting);
      const whole = slipkit.elasticColumns(0, 512);
      for (const cuts of [[0, 64, 128, 192, 256, 320, 384, 448, 512], [0, 1, 300, 511, 512]]) {
        const blocks = cuts.slice(1).map((end, i) => slipkit.elasticColumns(cuts[i], end));
        assert.equal(difference(Buffer.concat(blocks), whole, placeIn.grid), null, `cut at ${cuts}`);
      }
      // The grid the pictures and the download come from is the whole one, put together.
      blocksInto(slipkit, whole);
      slipkit.drawElastic(false);
      assert.equal(difference(slipkit.gridFile(), whole, placeIn.grid), null, "grid file");
    });
  }
});

function blocksInto(slipkit, whole) {
  slipkit.elasticColumns(0, 512, 8);  // something else first
  for (let first = 0; first < 512; first += 100) slipkit.putColumns(first, whole.subarray(12 * 512 * first, 12 * 512 * Math.min(512, first + 100)));
}

test("the coarse preview takes the model at every step-th point and copies it over its neighbours", async () => {
  const slipkit = await opened;
  answerElastic(slipkit, elasticSettings[1]);
  const exact = slipkit.elasticColumns(0, 512);
  for (const step of [2, 4, 8]) {
    // Blocks that start off the step's columns give the same preview.
    const coarse = Buffer.concat([slipkit.elasticColumns(0, 77, step), slipkit.elasticColumns(77, 512, step)]);
    for (const [row, column] of [[0, 0], [5, 9], [511, 511], [256, 256], [100, 77]]) {
      const at = (bytes, r, c) => Buffer.from(bytes).subarray(12 * (512 * c + r), 12 * (512 * c + r) + 12);
      const r0 = row - (row % step);
      const c0 = column - (column % step);
      assert.deepEqual(at(coarse, row, column), at(exact, r0, c0), `step ${step}, row ${row}, column ${column}`);
    }
  }
});

test("the module's elastic grid equals the slipkit tool's, byte for byte", async (t) => {
  const missing = toolWithoutElastic();
  if (missing) return t.skip(missing);
  const slipkit = await opened;
  const { parameters } = slipkit.vocabulary();
  for (const setting of elasticSettings) {
    await t.test(JSON.stringify(setting.elastic), () => {
      answerElastic(slipkit, setting);
      const all = Object.fromEntries(parameters.elastic.map((p) => [p.name, setting.elastic[p.name] ?? String(p.fallback)]));
      const radar = Object.fromEntries(parameters.radar.map((p) => [p.name, setting.radar[p.name] ?? String(p.fallback)]));
      const tool = toolElastic({ elastic: all, radar, component: "los", keep: null });
      assert.equal(difference(slipkit.elasticColumns(0, 512), tool["grid.out"], placeIn.grid), null);
    });
  }
});

test("the module's model of sources equals the slipkit tool's, byte for byte, and its blocks and preview its fault's", async (t) => {
  const missing = toolWithoutElastic();
  if (missing) return t.skip(missing);
  const slipkit = await openSlipkit(wasm);
  const { parameters, sources: kinds } = slipkit.vocabulary();
  const tableOf = { chamber: parameters.chamber, fault: parameters.elastic.filter((p) => p.name !== "cell") };
  // Each source as the tool's JSON takes it, every parameter given.
  const full = (kind, values) => ({ kind, ...Object.fromEntries(tableOf[kind].map((p) => [p.name, values[p.name] ?? p.fallback])) });
  const models = [
    ["a chamber alone", [full("chamber", { depth: 3, volume: -2e6, x: 4, y: -1.5 })], "0.1"],
    ["a dyke fed by a chamber", [full("fault", { strike: 20, dip: 90, rake: 0, slip: 0, opening: 1, length: 8, width: 3, top: 0.5 }), full("chamber", { depth: 5, volume: 1e7 })], "0.2"],
  ];
  for (const [name, sources, cell] of models) {
    await t.test(name, () => {
      slipkit.sourcesClear();
      sources.forEach((s, i) => {
        slipkit.sourceAdd(kinds.findIndex(({ word }) => word === s.kind));
        tableOf[s.kind].forEach((p, row) => assert.equal(slipkit.sourceAnswer(i, row, String(s[p.name])), null, p.name));
      });
      assert.equal(slipkit.sourcesCell(cell), null);
      const whole = slipkit.sourceColumns(0, 512);
      assert.equal(difference(whole, toolModel(sources, Number(cell)), placeIn.grid), null);
      // Blocks of columns as the workers fill them, put together, are the whole grid.
      const blocks = Buffer.concat([slipkit.sourceColumns(0, 136), slipkit.sourceColumns(136, 512)]);
      assert.equal(difference(blocks, whole, placeIn.grid), null, "blocks");
      // The preview at every 4th point holds the exact grid's values there.
      const preview = slipkit.sourceColumns(0, 512, 4);
      const record = (bytes, r, c) => bytes.subarray(12 * (512 * c + r), 12 * (512 * c + r) + 12);
      for (const [r, c] of [[0, 0], [256, 256], [100, 388]]) assert.deepEqual(record(preview, r + 1, c + 2), record(whole, r, c), `${r} ${c}`);
    });
  }
  // A refused value says its name and reason; the model then fills nothing.
  slipkit.sourcesClear();
  slipkit.sourceAdd(kinds.findIndex(({ word }) => word === "chamber"));
  assert.equal(slipkit.sourceAnswer(0, 0, "0"), "depth: '0' is out of range: more than 0 and at most 1e+07 km");
  assert.throws(() => slipkit.sourceColumns(0, 512), /source_columns failed \(8\)/);
});

test("the stations' misfit is the tool's, for the fault and for the volcano; a refused table is said by line", async (t) => {
  const missing = toolWithoutElastic();
  if (missing) return t.skip(missing);
  const fs = require("node:fs");
  const path = require("node:path");
  const os = require("node:os");
  const file = path.join(__dirname, "stations.csv");
  const slipkit = await openSlipkit(wasm);
  const { parameters, sources: kinds } = slipkit.vocabulary();
  assert.equal(slipkit.stationsRead(fs.readFileSync(file, "utf8")), null);
  assert.deepEqual(slipkit.stationsPoints()[1], { x: 8, y: -4, east: -0.025, north: 0.01, up: NaN });
  // As the tool prints them: data, RMS to 3 decimals, explained to 4, chi-square to 3.
  const printed = (fit) => ({ data: String(fit.count), rms_mm: fit.rmsMm.toFixed(3), explained: fit.explained.toFixed(4), chi_square: fit.chiSquare === null ? "-" : fit.chiSquare.toFixed(3) });
  for (const fault of [{}, { strike: "10", top: "0", rake: "180", x: "3" }]) {
    parameters.elastic.forEach((p, row) => slipkit.answerParameter("elastic", row, fault[p.name] ?? String(p.fallback)));
    const fit = slipkit.stationsMisfit("fault");
    assert.deepEqual(printed(fit), toolStationMisfit(file, Object.entries(fault).flatMap(([k, v]) => [`--${k}`, v])), JSON.stringify(fault));
    assert.equal(fit.modelled.length, 4);
  }
  // The volcano: a chamber under the stations, as a model file for the tool.
  const chamber = { kind: "chamber", depth: 3, volume: 2e6, x: 1, y: 2, poisson: 0.25 };
  slipkit.sourcesClear();
  slipkit.sourceAdd(kinds.findIndex(({ word }) => word === "chamber"));
  parameters.chamber.forEach((p, row) => slipkit.sourceAnswer(0, row, String(chamber[p.name])));
  slipkit.sourcesCell("0.2");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "slipkit-stations-"));
  fs.writeFileSync(path.join(dir, "model.json"), JSON.stringify([chamber]));
  assert.deepEqual(printed(slipkit.stationsMisfit("sources")), toolStationMisfit(file, ["--model", path.join(dir, "model.json")]));
  fs.rmSync(dir, { recursive: true, force: true });
  // Tables the reader refuses, and what it says.
  const refusals = [
    ["station,x,y,east,north\nA,1,2,abc,0\n", /^line 2: east: 'abc'/],
    ["station,x,y,up\nA,1,2,3\n", /east/],
    ["", /./],
  ];
  for (const [text, why] of refusals) {
    assert.match(slipkit.stationsRead(text), why, JSON.stringify(text));
    assert.equal(slipkit.stationsPoints().length, 0);
  }
  assert.throws(() => slipkit.stationsMisfit("fault"), /stations_misfit failed \(8\)/, "no stations to fit");
});

test("a parameter is taken by its table's rule and range, refused with a code for the page to word", async () => {
  const slipkit = await opened;
  const row = (name) => slipkit.vocabulary().parameters.elastic.findIndex((p) => p.name === name);
  // parameter, text, code, the module's line
  const cases = [
    ["dip", "95", 9, "dip: '95' is out of range: more than 0 and at most 90 degrees"],
    ["dip", "0", 9, "dip: '0' is out of range: more than 0 and at most 90 degrees"],
    ["dip", "90", 0, null],
    ["poisson", "0.5", 9, "poisson: '0.5' is out of range: from 0 to less than 0.5"],
    ["strike", "30°", 2, "strike: '30\\xc2\\xb0' is not a decimal number"],
    ["slip", " ", 1, "slip: no answer"],
    ["slip", "1e999", 3, "slip: '1e999' is too large"],
    ["top", "0", 0, null],
    ["length", "1".repeat(10001), 6, `length: the answer beginning '${"1".repeat(40)}' is too long (over 10000 characters)`],
  ];
  for (const [name, text, code, message] of cases) {
    assert.deepEqual([slipkit.answerParameter("elastic", row(name), text), slipkit.code()], [message, code], `${name} ${text.slice(0, 20)}`);
    assert.equal(slipkit.parameter("elastic", row(name)), code === 0 ? Number(text) : null);
  }
  assert.throws(() => slipkit.elasticColumns(0, 512), /elastic_columns failed \(8\)/, "a refused dip leaves nothing to fill");
});

test("the elastic steps refuse misuse with a code, never a trap", async () => {
  const { instance } = await WebAssembly.instantiate(wasm, {});
  const k = instance.exports;
  k._initialize();
  const [notReady, badArgument] = [8, 10];
  assert.equal(k.elastic_columns(0, 512, 1), notReady, "before any answer");
  assert.equal(k.draw_elastic(0), notReady);
  assert.equal(k.make_profile(1, 10), notReady);
  assert.equal(k.make_line_profile(-10, 0, 10, 0, 10), notReady);
  assert.deepEqual([k.source_columns(0, 512, 1), k.draw_sources(0), k.make_sources_line_profile(-10, 0, 10, 0, 10), k.source_outline(0)], [notReady, notReady, notReady, 0]);
  assert.deepEqual([k.source_add(-1), k.source_add(2), k.source_answer(0, 0, 0), k.source_columns(0, 513, 1)], [badArgument, badArgument, badArgument, badArgument]);
  for (let i = 0; i < 16; ++i) assert.equal(k.source_add(1), 0);
  assert.deepEqual([k.source_add(1), k.source_answer(0, 5, 0), k.source_answer(16, 0, 0)], [badArgument, badArgument, badArgument]);
  assert.equal(k.fault_outline(), 0);
  for (const [first, end, step] of [[-1, 10, 1], [0, 513, 1], [10, 5, 1], [0, 512, 3], [0, 512, 0]]) {
    assert.equal(k.elastic_columns(first, end, step), badArgument, `${first} ${end} ${step}`);
  }
  const { parameters } = (await openSlipkit(wasm)).vocabulary();
  const past = (table) => parameters[table].length;
  for (const [table, row] of [[0, 0], [3, 0], [1, -1], [1, past("elastic")], [2, past("radar")]]) {
    assert.equal(k.answer_parameter(table, row, 0), badArgument, `table ${table}, row ${row}`);
    assert.ok(Number.isNaN(k.answered_parameter(table, row)));
  }
  assert.deepEqual([k.choose_component(-1), k.choose_component(4), k.choose_palette(2), k.make_profile(0, 1), k.make_profile(0, 1025)], [badArgument, badArgument, 0, badArgument, badArgument]);
  // A line of no length, or not on any map, or too few or many points.
  for (const line of [[3, 4, 3, 4, 10], [NaN, 0, 1, 0, 10], [0, 0, Infinity, 0, 10], [-1e308, 0, 1e308, 0, 10], [0, 0, 1, 0, 1], [0, 0, 1, 0, 1025]]) {
    assert.equal(k.make_line_profile(...line), badArgument, line.join(" "));
  }
});

test("a profile along any line: across the strike it is the strike's profile, and turned end for end it runs back", async () => {
  const slipkit = await openSlipkit(wasm);
  const { parameters } = slipkit.vocabulary();
  const setting = { elastic: { strike: "30", dip: "60", rake: "135", opening: "0.2", x: "3", y: "-2" }, radar: { heading: "-168" } };
  for (const table of ["elastic", "radar"]) {
    parameters[table].forEach((p, row) => slipkit.answerParameter(table, row, setting[table][p.name] ?? String(p.fallback)));
  }
  const count = 65;
  const across = slipkit.profile(true, count);
  // The strike's profile runs from its left to its right through the centre, 51.2 km each way.
  const half = 256 * 0.2;
  const [s, c] = [Math.sin(Math.PI / 6), Math.cos(Math.PI / 6)];
  const line = slipkit.lineProfile([-half * c, half * s], [half * c, -half * s], count);
  for (let i = 0; i < count; ++i) {
    for (let j = 0; j < 5; ++j) assert.ok(Math.abs(line[i][j] - across[i][j]) <= 1e-9 * (1 + Math.abs(across[i][j])), `point ${i}, value ${j}`);
  }
  const from = [-20, 5];
  const to = [15, 12];
  const forth = slipkit.lineProfile(from, to, count);
  const back = slipkit.lineProfile(to, from, count);
  assert.ok(Math.abs(forth[0][0] + Math.hypot(35, 7) / 2) < 1e-12, "the first end, half the line before its middle");
  for (let i = 0; i < count; ++i) {
    const other = back[count - 1 - i];
    assert.ok(Math.abs(forth[i][0] + other[0]) < 1e-9, `distance at ${i}`);
    for (let j = 1; j < 5; ++j) assert.ok(Math.abs(forth[i][j] - other[j]) <= 1e-9 * Math.abs(other[j]) + 1e-15, `point ${i}, value ${j}`);
  }
});

test("the vector functions give the native builds' bits", async () => {
  const { instance } = await WebAssembly.instantiate(wasm, {});
  // The value the native unit tests expect (tests/vector_math_test.cpp).
  assert.equal(BigInt.asUintN(64, instance.exports.vector_math_fingerprint()), 0xab91750c919b0240n);
});

// ---- the fit's search in halves ----

// A small fit: a thrust's line of sight at 16 x 16 points of the map, without
// noise, and its strike, dip and slip freed.
const fitFault = { strike: 30, dip: 45, rake: 90, slip: 1, opening: 0, length: 10, width: 5, top: 1, poisson: 0.25, x: 0, y: 0, cell: 0.4 };
const fitRadar = { heading: -12, incidence: 39, wavelength: 5.546 };
const fitFree = [{ row: 0, low: 0, high: 360 }, { row: 1, low: 10, high: 90 }, { row: 3, low: 0.1, high: 3 }];

function fitProblem(slipkit) {
  const { parameters, components } = slipkit.vocabulary();
  parameters.elastic.forEach(({ name }, row) => assert.equal(slipkit.answerParameter("elastic", row, String(fitFault[name])), null));
  parameters.radar.forEach(({ name }, row) => assert.equal(slipkit.answerParameter("radar", row, String(fitRadar[name])), null));
  slipkit.chooseComponent(components.findIndex(({ word }) => word === "los"));
  // Every 8th row and column holds the model's own value at the coarsest step.
  slipkit.elasticColumns(0, 512, 8);
  slipkit.drawElastic(false);
  const values = slipkit.signedValues();
  const points = { x: [], y: [], value: [] };
  for (let r = 16; r < 512; r += 32) {
    for (let c = 16; c < 512; c += 32) {
      points.x.push((c - 256) * fitFault.cell);
      points.y.push((256 - r) * fitFault.cell);
      points.value.push(values[r * 512 + c]);
    }
  }
  const fault = parameters.elastic.filter(({ name }) => name !== "cell").map(({ name }) => fitFault[name]);
  return { fault, heading: fitRadar.heading, incidence: fitRadar.incidence, points, sigma: 0.005, seed: 7, free: fitFree };
}

test("the fit's halves find the fault whatever instance runs each start, with the native builds' bits", async () => {
  const slipkit = await opened;
  const problem = fitProblem(slipkit);
  const { starts } = slipkit.fitSetUp(problem);
  assert.ok(starts > 0);
  const minima = Array.from({ length: starts }, (_, i) => slipkit.fitStart(i));
  // Another instance, the starts in the other order: the same bits.
  const other = await openSlipkit(wasm);
  assert.deepEqual(other.fitSetUp(fitProblem(other)), { starts });
  const reversed = Array.from({ length: starts }, (_, i) => other.fitStart(starts - 1 - i)).reverse();
  assert.deepEqual(reversed, minima);

  const [best] = slipkit.fitFinish(minima);
  assert.equal(best.what, "best");
  const [strike, dip, slip] = best.values;
  assert.ok(Math.abs(strike - 30) < 0.5 && Math.abs(dip - 45) < 0.5 && Math.abs(slip - 1) < 0.01, `fitted ${best.values}`);
  const { rmsMm, explained } = slipkit.fitEvaluate(best.values);
  assert.ok(rmsMm < 0.05 && explained > 0.9999, `RMS ${rmsMm} mm, explained ${explained}`);
  const wrong = slipkit.fitEvaluate([120, 60, 2]);
  assert.ok(wrong.rmsMm > 10 * rmsMm && wrong.explained < explained);

  // The value the native fit gives for this problem.
  assert.equal(slipkit.fitFingerprint(200, 2), FIT_GOLDEN);
});

test("the fit's exports refuse misuse with a code, never a trap", async () => {
  const slipkit = await opened;
  const codes = slipkit.vocabulary().refusals;
  const problem = fitProblem(slipkit);
  const cases = [
    ["no points", { points: { x: [], y: [], value: [] } }, codes.bad_argument],
    ["a dip the fault cannot take", { fault: problem.fault.map((v, i) => (i === 1 ? 0 : v)) }, codes.out_of_range],
    ["an incidence past the horizon", { incidence: 90 }, codes.out_of_range],
    ["a row the fault has not", { free: [{ row: 11, low: 0, high: 1 }] }, codes.bad_argument],
    ["bounds inverted", { free: [{ row: 0, low: 90, high: 10 }] }, codes.fit_refused],
    ["bounds outside the range", { free: [{ row: 1, low: 0, high: 100 }] }, codes.fit_refused],
    ["no free parameter", { free: [] }, codes.fit_refused],
  ];
  for (const [what, change, code] of cases) {
    const refused = slipkit.fitSetUp({ ...problem, ...change });
    assert.equal(refused.code, code, `${what}: ${refused.message}`);
    assert.ok(refused.message.length > 0, what);
    // Nothing of a refused problem can be run or read.
    assert.throws(() => slipkit.fitStart(0), /not_ready|fit_start failed \(8\)/, what);
  }
  assert.ok(slipkit.fitSetUp(problem).starts > 0);
  assert.throws(() => slipkit.fitStart(-1), /\(10\)/);
  assert.throws(() => slipkit.fitStart(1_000_000), /\(10\)/);
});
