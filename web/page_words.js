// The page's pure helpers: the address's fragment, the sliders' spans, the
// numbers and refusals in words, the furniture's geometry and the workers'
// share of the grid. Nothing here touches the document, so Node tests it as
// it stands (web/test/words.test.js).
"use strict";

const side = 512;

// ---- numbers as people write them ----

// A number to four digits, without an exponent where people write none
// (10 000 000, not 1e+07; 0.0025), the thousands of a long whole part grouped
// by no-break spaces.
function numberWord(v) {
  const n = Number(Number(v).toPrecision(4));
  if (n === 0 || !Number.isFinite(n)) return String(n === 0 ? 0 : n);
  const a = Math.abs(n);
  if (a < 1e-4 || a >= 1e21) {
    const [mantissa, power] = n.toExponential().split("e");
    return `${Number(mantissa)} × 10^${Number(power)}`;
  }
  const decimals = Math.max(0, 3 - Math.floor(Math.log10(a)));
  let [whole, fraction = ""] = a.toFixed(Math.min(decimals, 20)).split(".");
  fraction = fraction.replace(/0+$/, "");
  if (whole.length > 4) whole = whole.replace(/\B(?=(\d{3})+$)/g, "\u00a0");
  return `${n < 0 ? "-" : ""}${whole}${fraction ? `.${fraction}` : ""}`;
}

// Any number written with an exponent in a text, written as people do.
const withoutExponents = (text) => text.replace(/-?\d+(?:\.\d+)?e[+-]?\d+/gi, (m) => numberWord(Number(m)));

// A length in metres in the unit that suits it.
const lengthWord = (metres) =>
  metres === 0 ? "0" : Math.abs(metres) >= 1 ? `${numberWord(metres)} m` : Math.abs(metres) >= 0.01 ? `${numberWord(metres * 100)} cm` : `${numberWord(metres * 1000)} mm`;

// ---- the fragment ----

// The setting of a fragment `hash` ("#key=value&..."): `defaults` (not
// changed) with the answers the fragment gives. Only keys the setting has of
// its own are read, so that "constructor=" or "__proto__=" is dropped.
function readFragment(hash, defaults) {
  const read = structuredClone(defaults);
  const pairs = new Map();
  for (const part of hash.replace(/^#/, "").split("&")) {
    const at = part.indexOf("=");
    if (at < 0) continue;
    let value = part.slice(at + 1);
    try {
      value = decodeURIComponent(value);
    } catch {
      // a stray %: keep the text as it stands
    }
    pairs.set(part.slice(0, at), value);
  }
  const has = Object.hasOwn;
  if (["elastic", "chamber"].includes(pairs.get("model"))) read.model = pairs.get("model");
  const model = read.model;
  // The volcano's dyke is there with "dyke=1", its keys named "dyke-strike" and so on.
  const fed = model === "chamber" && pairs.get("dyke") === "1";
  if (fed) read.fed = true;
  const metres = model !== "classic";
  for (const [key, value] of pairs) {
    const dykeKey = key.startsWith("dyke-") ? key.slice(5) : null;
    if (model === "classic" && has(read.classic, key)) read.classic[key] = value;
    else if (model === "elastic" && has(read.elastic, key)) read.elastic[key] = value;
    else if (model === "chamber" && has(read.chamber, key)) read.chamber[key] = value;
    else if (fed && dykeKey !== null && has(read.dyke, dykeKey)) read.dyke[dykeKey] = value;
    else if (metres && has(read.radar, key)) read.radar[key] = value;
    else if (metres && key === "component") read.component = value;
    else if (metres && key === "profile") read.profile = profileLineOf(value);
    else if (key === "keep") read.keep = value;
    else if (key === "overlay") read.overlay = value !== "0";
    else if (key === "palette") read.palette = value === "safe" ? 1 : 0;
    else if (key === "view") read.view = value === "signed" ? "signed" : "fringes";
    else if (key === "show") read.show = value === "arrows" ? "arrows" : "fringe";
    else if (key === "exercise") read.exercise = value === "guess" ? "guess" : null;
    else if (key === "seed" && /^\d{1,9}$/.test(value)) read.seed = value;
    else if (key === "noise" && Number(value) >= 0 && Number(value) <= 100) read.noise = value;
  }
  return read;
}

// The fragment that holds every choice of the setting `s`.
function fragmentOf(s) {
  const parts = [];
  const add = (key, value) => parts.push(`${key}=${encodeURIComponent(value)}`);
  if (s.model === "classic") {
    for (const [key, value] of Object.entries(s.classic)) add(key, value);
  } else {
    add("model", s.model);
    if (s.model === "elastic") {
      for (const [key, value] of Object.entries(s.elastic)) add(key, value);
    } else {
      for (const [key, value] of Object.entries(s.chamber)) add(key, value);
      if (s.fed) {
        add("dyke", "1");
        for (const [key, value] of Object.entries(s.dyke)) add(`dyke-${key}`, value);
      }
    }
    add("component", s.component);
    for (const [key, value] of Object.entries(s.radar)) add(key, value);
    if (s.profile) add("profile", s.profile.flat().map(kmWord).join(","));
  }
  if (s.keep !== null) add("keep", s.keep);
  if (!s.overlay) add("overlay", "0");
  if (s.palette === 1) add("palette", "safe");
  if (s.view === "signed") add("view", "signed");
  if (s.show === "arrows") add("show", "arrows");
  if (s.exercise === "guess") {
    add("exercise", "guess");
    add("seed", s.seed);
    if (s.noise !== "0.3") add("noise", s.noise);
  }
  return `#${parts.join("&")}`;
}

// ---- the profile line ----

// A length in km as the link holds it: to the metre, without an exponent.
const kmWord = (km) => String(Number(km.toFixed(3)));

// The profile line of a link's "profile=e0,n0,e1,n1" (km east and north of
// the map's centre), [[e0, n0], [e1, n1]]; null (across the strike) for
// anything else, or for ends that meet.
function profileLineOf(text) {
  const parts = String(text).split(",");
  if (parts.length !== 4 || parts.some((t) => !/^\s*-?(\d+\.?\d*|\.\d+)\s*$/.test(t))) return null;
  const [e0, n0, e1, n1] = parts.map(Number);
  if (![e0, n0, e1, n1].every((v) => Math.abs(v) <= 1e5) || (e0 === e1 && n0 === n1)) return null;
  return [[e0, n0], [e1, n1]];
}

// The profile line across the strike through the map's centre, from the
// strike's left to its right, to the map's edges (`half` km from the centre).
function acrossStrike(strike, half) {
  const [dx, dy] = traceDirection(strike);  // along the strike, east and down
  const [right, rightNorth] = [-dy, -dx];  // a quarter turn clockwise: east and north
  return [[-half * right, -half * rightNorth], [half * right, half * rightNorth]];
}

// The line moved by a key: the arrows shift it `step` km east, west, north or
// south; Page Up and Page Down turn it about its middle by `turn` degrees,
// anticlockwise and clockwise as seen on the map; null for any other key.
function movedLine(line, key, step, turn) {
  const [[e0, n0], [e1, n1]] = line;
  const shift = { ArrowRight: [step, 0], ArrowLeft: [-step, 0], ArrowUp: [0, step], ArrowDown: [0, -step] }[key];
  if (shift) return [[e0 + shift[0], n0 + shift[1]], [e1 + shift[0], n1 + shift[1]]];
  const sense = { PageUp: 1, PageDown: -1 }[key];
  if (sense === undefined) return null;
  const a = (sense * turn * Math.PI) / 180;
  const [me, mn] = [(e0 + e1) / 2, (n0 + n1) / 2];
  const turned = ([e, n]) => [me + (e - me) * Math.cos(a) - (n - mn) * Math.sin(a), mn + (e - me) * Math.sin(a) + (n - mn) * Math.cos(a)];
  return [turned([e0, n0]), turned([e1, n1])];
}

// Where a press at picture pixel [x, y] takes hold of a line whose ends are
// at picture pixels `a` and `b`, within `reach` pixels: "a" or "b" an end,
// "line" the line between them, or null.
function lineHold([x, y], a, b, reach) {
  const near = (p) => Math.hypot(x - p[0], y - p[1]) <= reach;
  if (near(a)) return "a";
  if (near(b)) return "b";
  const [dx, dy] = [b[0] - a[0], b[1] - a[1]];
  const t = Math.max(0, Math.min(1, ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy || 1)));
  return near([a[0] + t * dx, a[1] + t * dy]) ? "line" : null;
}

// ---- two settings side by side ----

// The two fragments of a comparison's fragment "#compare=1&a=...&b=..." (each
// a fragment without its "#", encoded), or null for any other fragment.
function comparisonOf(hash) {
  const pairs = new URLSearchParams(String(hash).replace(/^#/, ""));
  if (pairs.get("compare") !== "1") return null;
  return { a: `#${pairs.get("a") ?? ""}`, b: `#${pairs.get("b") ?? ""}` };
}

// The comparison's fragment of two fragments.
const comparisonFragment = (a, b) => `#compare=1&a=${encodeURIComponent(a.replace(/^#/, ""))}&b=${encodeURIComponent(b.replace(/^#/, ""))}`;

// The second setting a comparison starts with: the other pass for the line
// of sight of a model in metres, else the same setting.
function otherPass(s) {
  const b = structuredClone(s);
  if (s.model !== "classic") b.radar.heading = passOf(Number(s.radar.heading)) === "ascending" ? "-168" : "-12";
  return b;
}

// ---- station arrows ----

// A misfit to stations as the tool's misfit prints it: the data's count, the
// RMS to 3 decimals of a mm, the share of variance explained to 4 decimals,
// chi-square to 3 ("-" without sigmas).
function misfitWords({ count, rmsMm, explained, chiSquare }) {
  const chi = chiSquare === null ? "- (no sigmas)" : chiSquare.toFixed(3);
  return `${count} data, RMS ${rmsMm.toFixed(3)} mm, explained ${explained.toFixed(4)} of the variance, chi-square ${chi}`;
}

// ---- sliders ----

const niceStep = (span) => {
  const power = 10 ** Math.floor(Math.log10(span));
  return [1, 2, 5, 10].map((m) => m * power).find((s) => s >= span * 0.999);
};

// The least a slider of lengths in km of a kilometre or more by default
// reaches: real faults lie tens of kilometres deep.
const leastKmSpan = 30;

// The slider's span for a parameter: its range where that is a handy one, a
// turn for angles that may take several, else some multiples of its default.
function sliderSpan(p) {
  const m = Math.max(Math.abs(p.fallback), 1);
  if (p.unit === "degrees" && !(p.high - p.low < 360)) {
    const low = p.fallback < 0 ? -180 : 0;
    return { low, high: low + 360, step: 1, wrap: low };
  }
  let low = Math.max(p.low, p.fallback > 0 && !(p.low < 0 && Number.isFinite(p.low)) ? 0 : -5 * m);
  const reach = p.unit === "km" && Math.abs(p.fallback) >= 1 ? Math.max(5 * m, leastKmSpan) : 5 * m;
  let high = Math.min(p.high, reach);
  const step = p.unit === "degrees" ? 1 : niceStep((high - low) / 200);
  if (!p.lowAllowed && low === p.low) low += step;
  if (!p.highAllowed && high === p.high) high -= step;
  return { low, high, step, wrap: null };
}

// ---- refusals in plain words ----

// Characters that would act rather than show in a refusal: controls, and the
// marks that turn text right to left (an override would make "'54'" read
// backwards), as \u{...}.
const acting = /[\u0000-\u001f\u007f-\u009f\u061c\u200b-\u200f\u2028-\u202e\u2060-\u2069\ufeff]/gu;

// A typed text as a refusal shows it: trimmed, cut at 40 characters, in
// quotes, with every acting character escaped.
const shownText = (text) => {
  const trimmed = [...String(text).trim()];
  const cut = trimmed.length > 40 ? `${trimmed.slice(0, 40).join("")}…` : trimmed.join("");
  return `'${cut.replace(acting, (c) => `\\u{${c.codePointAt(0).toString(16)}}`)}'`;
};

// What each refusal of the module says, by the word of its code in the
// module's table; any other code reads as "cannot be taken".
const example = "type digits such as 30 or -12.5";
const refusalWords = {
  no_answer: (label) => `${label}: empty; ${example}`,
  not_decimal: (label, typed) => `${label}: ${shownText(typed)} is not a number, ${example}`,
  too_large: (label, typed) => `${label}: ${shownText(typed)} is too large for any number`,
  too_large_for_model: (label, typed) => `${label}: ${shownText(typed)} is too large for the model; take a strike of a few turns at most, such as 30`,
  too_long: (label) => `${label}: over 10000 characters is too long for a number; ${example}`,
  out_of_range: (label, typed, p) => `${label}: ${shownText(typed)} is out of range; it must be ${withoutExponents(p.rangeText)}`,
};

// The refusal of the code `code` (a number of `codes`, the module's table of
// { word: code }) for a value typed for a control labelled `label`.
function plainWords(label, code, typed, p, codes) {
  const word = Object.keys(codes).find((w) => codes[w] === code);
  const words = refusalWords[word] ?? ((l, t) => `${l}: ${shownText(t)} cannot be taken`);
  return words(label, typed, p);
}

// ---- the furniture's geometry, in picture pixels (y down) ----

// The way along the strike on the picture: [east, down] of unit length.
function traceDirection(strike) {
  const azimuth = (strike % 360) * (Math.PI / 180);
  return [Math.sin(azimuth), -Math.cos(azimuth)];
}

// The scale bar for `perPixel` units a picture pixel: a handy length near 80
// pixels, its length in pixels and its words.
function scaleBar(perPixel, unit) {
  const length = niceStep(80 * perPixel);
  return { pixels: length / perPixel, text: `${numberWord(length)} ${unit}` };
}

// What one cycle of the fringes stands for.
function cycleNote(model, component, cycleMetres) {
  if (model === "classic") return "one cycle = π/8 of the profile's unit, east displacement";
  const towards = { east: "of eastward motion", north: "of northward motion", up: "of upward motion", los: "towards the satellite" };
  return `one cycle = ${lengthWord(cycleMetres)} ${towards[component] ?? ""}`.trim();
}

// The colour bar's ticks, { at } from 0 to 1 along it and { text }: a
// cycle in quarters, in cm for the elastic fault.
function colourTicks(model, cycleMetres) {
  const quarters = [0, 0.25, 0.5, 0.75, 1];
  if (model === "classic") return quarters.map((at, i) => ({ at, text: ["0", "π/32", "π/16", "3π/32", "π/8"][i] }));
  return quarters.map((at) => ({ at, text: at === 0 ? "0" : `${numberWord(at * cycleMetres * 100)}${at === 1 ? " cm" : ""}` }));
}

// The compass word of an azimuth in degrees: one of 16 points.
function compassWord(degrees) {
  const points = ["north", "north-northeast", "northeast", "east-northeast", "east", "east-southeast", "southeast", "south-southeast",
    "south", "south-southwest", "southwest", "west-southwest", "west", "west-northwest", "northwest", "north-northwest"];
  return points[Math.round((((degrees % 360) + 360) % 360) / 22.5) % 16];
}

// The pass of a heading: "ascending" flying northwards, else "descending".
const passOf = (heading) => (Math.cos((heading * Math.PI) / 180) > 0 ? "ascending" : "descending");

// One line on the satellite's way and look, which turns with the pass: it
// looks to its right, so ground moving up or towards the look's opposite
// comes nearer to it.
function passNote(heading, incidence) {
  const pass = passOf(heading);
  return `${pass[0].toUpperCase()}${pass.slice(1)} pass: the satellite flies towards the ${compassWord(heading)} `
    + `(heading ${numberWord(heading)}°) and looks to its right, towards the ${compassWord(heading + 90)}, `
    + `${numberWord(incidence)}° from straight down; ground moving up or towards the ${compassWord(heading - 90)} comes nearer to it.`;
}

// The shear modulus the moment magnitude takes, in Pa.
const rigidity = 30e9;

// The moment magnitude of slip `slip` m on a fault `length` by `width` km:
// Mw = 2/3 (log10 M0 - 9.1), M0 = mu A |slip| in N m; null for no slip.
function momentMagnitude(slip, length, width) {
  const moment = rigidity * length * 1e3 * width * 1e3 * Math.abs(slip);
  return moment > 0 ? (2 / 3) * (Math.log10(moment) - 9.1) : null;
}

// The word of a rake: the fault's kind of slip.
function rakeWord(rake) {
  const r = ((((rake + 180) % 360) + 360) % 360) - 180;  // (-180, 180]
  if (Math.abs(r - 90) <= 22.5) return "thrust";
  if (Math.abs(r + 90) <= 22.5) return "normal";
  if (Math.abs(r) <= 22.5) return "left-lateral";
  if (Math.abs(r) >= 157.5) return "right-lateral";
  return "oblique";
}

// A worksheet's file name from the setting: "thrust-strike30-dip45-los-ascending.png".
function sheetName(s, kindLabel, which) {
  const slug = (text) => String(text).trim().toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
  // A number as typed, its sign kept, nothing but digits and signs.
  const figure = (text) => String(text).trim().replace(/[^0-9.eE+-]+/g, "");
  const parts = s.model === "classic"
    ? [slug(kindLabel), `strike${figure(s.classic.strike)}`, `alpha${figure(s.classic.alpha)}`]
    : s.model === "chamber"
      ? [s.fed ? "dyke-and-chamber" : "chamber", `depth${figure(s.chamber.depth)}`, slug(s.component), ...(s.component === "los" ? [passOf(Number(s.radar.heading))] : [])]
      : [Number(s.elastic.slip) === 0 && Number(s.elastic.opening) !== 0 ? "opening" : rakeWord(Number(s.elastic.rake)),
      `strike${figure(s.elastic.strike)}`, `dip${figure(s.elastic.dip)}`, slug(s.component),
      ...(s.component === "los" ? [passOf(Number(s.radar.heading))] : [])];
  if (s.model !== "classic" && s.view === "signed" && which !== "arrows") parts.push("signed");
  if (which === "arrows") parts.push("arrows");
  return `${parts.join("-")}.png`;
}

// ---- the signed view ----

// The diverging colour of t in [-1, 1]: blue at -1 (down, or away from the
// satellite), white at 0, red at 1 (up, or towards it).
function divergingColour(t) {
  const u = Math.max(-1, Math.min(1, Number.isFinite(t) ? t : 0));
  const [r, g, b] = u < 0 ? [33, 102, 172] : [178, 24, 43];
  const a = Math.abs(u);
  return [Math.round(255 + (r - 255) * a), Math.round(255 + (g - 255) * a), Math.round(255 + (b - 255) * a)];
}

// The signed picture of `values` (metres, a pixel each) as RGBA, on a scale
// from -top to top: the handy length at or above the magnitude that 98 % of
// the pixels stay within, so that the few beside the fault, far larger, do
// not wash the rest out (they take the full colour).
function signedPicture(values) {
  const stride = Math.max(1, Math.floor(values.length / 16384));
  const sample = [];
  for (let i = 0; i < values.length; i += stride) if (Number.isFinite(values[i])) sample.push(Math.abs(values[i]));
  sample.sort((a, b) => a - b);
  const typical = sample.length > 0 ? sample[Math.floor(0.98 * (sample.length - 1))] : 0;
  const top = typical > 0 ? niceStep(typical) : 0.01;
  const rgba = new Uint8ClampedArray(4 * values.length);
  for (let i = 0; i < values.length; ++i) {
    rgba.set(divergingColour(values[i] / top), 4 * i);
    rgba[4 * i + 3] = 255;
  }
  return { rgba, top };
}

// The signed colour bar's ticks from -top to top, in cm.
const signedTicks = (top) => [-1, -0.5, 0, 0.5, 1].map((k) => ({ at: (k + 1) / 2, text: `${numberWord(k * top * 100)}${k === 1 ? " cm" : ""}` }));

// ---- the guess-the-fault exercise ----

// A generator of numbers in [0, 1) from a 32-bit seed (mulberry32): the same
// seed gives the same numbers in every browser.
function seeded(seed) {
  let a = Number(seed) >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The hidden fault of a seed: the elastic texts `defaults` with a strike,
// dip, rake, slip, size and depth drawn from the seed, in steps a student can
// set on the sliders.
function hiddenFault(seed, defaults) {
  const next = seeded(seed);
  const pick = (values) => values[Math.floor(next() * values.length)];
  const range = (low, high, step) => low + step * Math.floor(next() * (Math.round((high - low) / step) + 1));
  return {
    ...defaults,
    strike: String(range(0, 355, 5)),
    dip: String(range(30, 90, 5)),
    rake: String(pick([0, 90, 180, -90])),
    slip: String(range(0.5, 2.5, 0.5)),
    length: String(range(10, 30, 5)),
    width: String(range(5, 15, 5)),
    top: String(range(0, 5, 1)),
  };
}

// The observations: `values` (metres) with the seed's noise of standard
// deviation `sd` metres added (Box-Muller), as a new array.
function withNoise(values, seed, sd) {
  const next = seeded(Number(seed) ^ 0x5bd1e995);
  const out = new Float32Array(values.length);
  for (let i = 0; i < values.length; ++i) {
    const gauss = sd > 0 ? Math.sqrt(-2 * Math.log(1 - next())) * Math.cos(2 * Math.PI * next()) : 0;
    out[i] = values[i] + sd * gauss;
  }
  return out;
}

// The misfit of a model to the observations: the residual (observed minus
// model), its RMS in cm and the share of the signal explained, 1 - sum of
// squared residuals / sum of squared observations.
function misfit(observed, model) {
  const residual = new Float32Array(observed.length);
  let squares = 0;
  let signal = 0;
  for (let i = 0; i < observed.length; ++i) {
    residual[i] = observed[i] - model[i];
    squares += residual[i] * residual[i];
    signal += observed[i] * observed[i];
  }
  return { residual, rmsCm: 100 * Math.sqrt(squares / observed.length), explained: signal > 0 ? 1 - squares / signal : 0 };
}

// ---- the pictures' size ----

// A picture's size in CSS pixels for `room` CSS pixels at `ratio` device
// pixels a CSS pixel, and whether each picture pixel is a whole number of
// device pixels: the largest whole multiple that fits, unless it gives up
// more than an eighth of the room; then the room itself in whole device
// pixels, the browser scaling by nearest pixels.
function fittedSize(room, ratio) {
  const k = Math.floor((room * ratio) / side + 1e-9);
  if (k >= 1 && (k * side) / ratio >= (7 / 8) * room) return { size: (k * side) / ratio, whole: true };
  return { size: Math.max(1, Math.floor(room * ratio + 1e-9)) / ratio, whole: false };
}

// The least width of the controls beside the pictures, in CSS pixels: a
// slider and its box side by side, wider on a wide screen.
const controlsLeast = (width) => Math.min(320, Math.max(220, Math.round(0.17 * width)));

// Room the page keeps in CSS pixels: the page's margins and gaps, what stays
// under a picture in view (its colour bar, ticks and unit), the picture
// switch, and the share of a tall screen the pictures above the controls
// may take.
const pageRoom = { margin: 8, gap: 8, under: 74, switch: 40, enlargedUnder: 80, aboveShare: 0.6 };

// The layout for a window of `width` x `height` CSS pixels at `ratio`:
// { place: "beside" the controls or "above" them (a tall screen), count: 1
// or 2 pictures in view (1: a switch for the other), size and whole (from
// fittedSize), controls: their width beside the pictures }. Both pictures
// are shown where each can keep at least a device pixel a picture pixel and
// 300 CSS pixels.
function pictureLayout(width, height, ratio) {
  const least = Math.max(side / ratio, 300);
  const { margin, gap, under } = pageRoom;
  if (height > width) {
    const across = width - margin;  // the page's margins halved on a tall screen
    const tall = pageRoom.aboveShare * height - under;
    const two = Math.min((across - gap) / 2, tall);
    const count = two >= least ? 2 : 1;
    const fit = fittedSize(count === 2 ? two : Math.min(across, tall - pageRoom.switch), ratio);
    return { place: "above", count, ...fit, controls: width - margin };
  }
  const controls = controlsLeast(width);
  const two = Math.min((width - 2 * margin - 2 * gap - controls) / 2, height - 2 * margin - under);
  const count = two >= least ? 2 : 1;
  const fit = fittedSize(count === 2 ? two : Math.min(width - 2 * margin - gap - controls, height - 2 * margin - under - pageRoom.switch), ratio);
  const pictures = count * fit.size + (count - 1) * gap;
  return { place: "beside", count, ...fit, controls: Math.min(420, Math.max(controls, width - 2 * margin - gap - pictures)) };
}

// The size of a picture enlarged alone in a window of `width` x `height`.
const enlargedSize = (width, height, ratio) =>
  fittedSize(Math.min(width - 2 * pageRoom.margin, height - 2 * pageRoom.margin - pageRoom.enlargedUnder), ratio);

// ---- words explained ----

// The words of the trade the page uses, each with one line for a newcomer
// (read as "word: line").
// `in` lists the controls whose label or help uses the word, as
// "model-name" keys, and the page's radio groups by their name.
const jargon = [
  { word: "Okada", line: "the formulas of Y. Okada (1985) for the ground's motion above a rectangular fault in an elastic half-space, which the elastic fault uses", in: ["model"] },
  { word: "Mogi", line: "the formulas of K. Mogi (1958) for the ground's motion above a small magma chamber swelling or shrinking in an elastic half-space", in: ["model"] },
  { word: "Poisson's ratio", line: "how much rock squeezed one way bulges the other ways; about 0.25 for most crust", in: ["elastic-poisson", "chamber-poisson", "dyke-poisson"] },
  { word: "half-space", line: "the ground as one uniform elastic solid below a flat surface, without end downwards or sideways", in: ["model", "elastic-poisson", "chamber-poisson", "dyke-poisson"] },
  { word: "rake", line: "the way the fault's two sides slip past each other, as an angle in the fault plane from the strike", in: ["elastic-rake", "dyke-rake"] },
  { word: "incidence", line: "how far the radar's beam leans from straight down where it meets the ground", in: ["elastic-incidence"] },
  { word: "heading", line: "the direction the satellite flies, clockwise from north; ascending passes fly north, descending ones south", in: ["elastic-heading"] },
  { word: "cells", line: "the map's grid of 512 by 512 squares, one picture pixel each; the classic model measures in cells", in: ["elastic-cell", "chamber-cell"] },
  { word: "alpha", line: "the classic model's depth setting; the larger, the sharper the step in motion across the trace", in: ["classic-alpha"] },
];

// The hidden fault's parameters that Solve frees, with the bounds it searches
// (somewhat wider than hiddenFault draws from, so that a bound is no hint)
// and the decimals its table shows. Angles are shown within one turn, strike
// in [0, 360) and rake in (-180, 180], since a bound of the search may land a
// fault a turn away.
const inTurn = (v) => ((v % 360) + 360) % 360;
const solveFree = [
  { name: "strike", low: 0, high: 360, digits: 0, shown: inTurn },
  { name: "dip", low: 10, high: 90, digits: 0 },
  { name: "rake", low: -180, high: 180, digits: 0, shown: (v) => 180 - inTurn(180 - v) },
  { name: "slip", low: 0.1, high: 5, digits: 2 },
  { name: "length", low: 5, high: 40, digits: 1 },
  { name: "width", low: 2, high: 20, digits: 1 },
  { name: "top", low: 0, high: 10, digits: 1 },
];

// A fitted value of a row of solveFree as its table shows it: rounded, then
// within its turn (so that 359.6 degrees reads 0, not 360).
const solveWord = (row, value) => numberWord((row.shown ?? Number)(Number(value.toFixed(row.digits))));

// Whether two minima's values (in solveFree's order) read as one mechanism:
// the same strike, dip and rake as the table shows them.
const sameShown = (a, b) =>
  solveFree.every((row, i) => !["strike", "dip", "rake"].includes(row.name) || solveWord(row, a[i]) === solveWord(row, b[i]));

// The plane of a fault of numbers { strike, dip, length, width, top, x, y } on
// the map, as the module's outline: the upper edge's ends and the lower
// edge's (km east and north, from the strike's start) and the edges' depths.
function outlineOf(f) {
  const rad = Math.PI / 180;
  const [se, sn] = [Math.sin(f.strike * rad) * (f.length / 2), Math.cos(f.strike * rad) * (f.length / 2)];
  const out = f.dip === 90 ? 0 : f.width * Math.cos(f.dip * rad);
  const [re, rn] = [Math.cos(f.strike * rad) * out, -Math.sin(f.strike * rad) * out];
  return {
    upper: [[f.x - se, f.y - sn], [f.x + se, f.y + sn]],
    lower: [[f.x - se + re, f.y - sn + rn], [f.x + se + re, f.y + sn + rn]],
    top: f.top,
    bottom: f.top + f.width * Math.sin(f.dip * rad),
  };
}

// ---- the workers ----

// How many workers a model needs: the classic grid is one worker's work, the
// elastic one is shared by every core up to 8.
const workersFor = (model, cores) => (model === "classic" ? 1 : Math.max(1, Math.min(8, cores || 4)));

// The grid's columns for `count` workers: blocks of whole multiples of 8
// columns, each worker one at most, together [0, 512) once.
function columnBlocks(count) {
  const per = Math.ceil(side / count / 8) * 8;
  const blocks = [];
  for (let first = 0; first < side; first += per) blocks.push({ first, end: Math.min(side, first + per) });
  return blocks;
}

if (typeof module === "object" && module.exports) {
  module.exports = {
    numberWord, withoutExponents, lengthWord, readFragment, fragmentOf, niceStep, sliderSpan, shownText,
    plainWords, traceDirection, scaleBar, cycleNote, workersFor, columnBlocks, colourTicks, compassWord, passOf,
    passNote, momentMagnitude, rakeWord, sheetName, divergingColour, signedPicture, signedTicks, seeded, hiddenFault,
    withNoise, misfit, fittedSize, controlsLeast, pictureLayout, enlargedSize, jargon, profileLineOf, acrossStrike,
    movedLine, lineHold, misfitWords, comparisonOf, comparisonFragment, otherPass, solveFree, solveWord, sameShown,
    outlineOf,
  };
}
