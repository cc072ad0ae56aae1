// The page's workers: each runs its own instance of the module away from the
// page. The first message carries the module ({ wasm } in base64) and is
// answered with the kit's vocabularies and palettes. Later ones, each with an
// id:
//   { op: "classic", type, strike, alpha, keep, palette } -> refusals, or the
//     pictures (RGBA, transferred), the profile and the numbers taken;
//   { op: "columns", elastic, volcano, first, end } -> refusals, or the
//     bytes of that block of the elastic grid (any worker): the fault's, or
//     with `volcano` ({ sources: [{ kind, texts, prefix }], cell }) the
//     sources' summed;
//   { op: "elastic", elastic, radar, component, keep, palette, line, blocks } ->
//     the pictures from the blocks put together, the profile (along `line`,
//     [[e, n], [e, n]] in km, or with it null across the strike) and the
//     fault plane;
//     With view "signed", also the component's signed picture and its scale;
//   { op: "files", names } -> the named files of the last drawing;
//   { op: "point", row, column } -> east, north, up, line of sight there;
//   { op: "stations", text } -> a CSV of stations read (the first worker's,
//     whose "elastic" replies with `stations` then carry them and the misfit).
//   { op: "solve-data", exercise, radar } -> the observations at the fit's points;
//   { op: "solve-starts", problem } -> the count of the search's starts;
//   { op: "solve-start", problem, start } -> that start's local minimum;
//   { op: "solve-finish", problem, minima, guess, hidden } -> the search's
//     minima and the misfits of the best, the guess and the hidden fault;
//   { op: "solve-evaluate", problem, values } -> the misfit of those values.
// Answers are the texts as typed; `keep` null draws every arrow.
"use strict";

let slipkit = null;
let vocabulary = null;

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The refusal of one answer: the key it came from, the module's code and its
// line, for the page to word.
const refusal = (key, message) => ({ key, code: slipkit.code(), message });

function answerKeep(keep, refused) {
  if (keep === null) return;
  const why = slipkit.answer("fraction", keep);
  if (why !== null) refused.push(refusal("keep", why));
}

function classic(setting) {
  const refused = [];
  for (const question of ["type", "strike", "alpha"]) {
    const why = slipkit.answer(question, setting[question]);
    if (why !== null) refused.push(refusal(question, why));
  }
  answerKeep(setting.keep, refused);
  const taken = { typeWord: slipkit.typeWord(), strike: slipkit.number("strike"), alpha: slipkit.number("alpha") };
  const profile = taken.alpha === null ? null : slipkit.profile(false, 257);
  if (refused.length > 0) return [{ ...taken, profile, refused }, []];
  slipkit.choosePalette(setting.palette);
  slipkit.makeGrid();
  const pictures = slipkit.drawClassic(setting.keep !== null);
  return [{ ...taken, ...pictures, profile }, [pictures.fringePixels.buffer, pictures.arrowPixels.buffer]];
}

// The fault's answers, by the rows of the core's table.
function answerTable(table, texts, refused) {
  vocabulary.parameters[table].forEach(({ name }, row) => {
    const why = slipkit.answerParameter(table, row, texts[name]);
    if (why !== null) refused.push(refusal(name, why));
  });
}

// The volcano's sources and cell, each refusal keyed by its source's prefix
// and its parameter's name.
function answerVolcano({ sources, cell }, refused) {
  slipkit.sourcesClear();
  const kinds = vocabulary.sources.map(({ word }) => word);
  sources.forEach(({ kind, texts, prefix }, i) => {
    slipkit.sourceAdd(kinds.indexOf(kind));
    const rows = kind === "chamber" ? vocabulary.parameters.chamber : vocabulary.parameters.elastic.filter(({ name }) => name !== "cell");
    rows.forEach(({ name }, row) => {
      const why = slipkit.sourceAnswer(i, row, texts[name]);
      if (why !== null) refused.push(refusal(`${prefix}${name}`, why));
    });
  });
  const why = slipkit.sourcesCell(cell);
  if (why !== null) refused.push(refusal("cell", why));
}

// The model's answers: the fault's, or the volcano's.
function answerModel(setting, refused) {
  if (setting.volcano) answerVolcano(setting.volcano, refused);
  else answerTable("elastic", setting.elastic, refused);
}

function columns(setting) {
  const refused = [];
  answerModel(setting, refused);
  if (refused.length > 0) return [{ refused }, []];
  const bytes = setting.volcano
    ? slipkit.sourceColumns(setting.first, setting.end)
    : slipkit.elasticColumns(setting.first, setting.end);
  return [{ first: setting.first, bytes }, [bytes.buffer]];
}

// The exercise's observations: the hidden fault's line of sight with the
// seed's noise, kept while the exercise and the radar stay.
let observed = { key: null, values: null };
function observations({ exercise, radar }) {
  const key = JSON.stringify([exercise, radar]);
  if (observed.key === key) return observed.values;
  const refused = [];
  answerTable("elastic", exercise.hidden, refused);
  answerTable("radar", radar, refused);
  if (refused.length > 0) return null;
  slipkit.chooseComponent(vocabulary.components.findIndex(({ word }) => word === "los"));
  slipkit.elasticColumns(0, 512);
  slipkit.drawElastic(false);
  observed = { key, values: withNoise(slipkit.signedValues(), exercise.seed, Number(exercise.noise) / 100) };
  return observed.values;
}

// Values wrapped into colour cycles of `cycle` metres, as RGBA in `rgb`.
function wrappedPicture(values, cycle, rgb) {
  const rgba = new Uint8ClampedArray(4 * values.length);
  for (let i = 0; i < values.length; ++i) {
    const k = ((Math.floor((256 * values[i]) / cycle) % 256) + 256) % 256 || 0;
    rgba.set([rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2], 255], 4 * i);
  }
  return rgba;
}

function elastic(setting) {
  const seen = setting.exercise ? observations(setting) : null;
  const refused = [];
  answerModel(setting, refused);
  answerTable("radar", setting.radar, refused);
  answerKeep(setting.keep, refused);
  const component = vocabulary.components.findIndex(({ word }) => word === setting.component);
  if (component < 0) refused.push({ key: "component", code: -1, message: setting.component });
  if (refused.length > 0) return [{ refused }, []];
  slipkit.chooseComponent(component);
  const rgb = slipkit.choosePalette(setting.palette);
  for (const { first, bytes } of setting.blocks) slipkit.putColumns(first, bytes);
  const { volcano, line } = setting;
  const pictures = volcano ? slipkit.drawSources(setting.keep !== null) : slipkit.drawElastic(setting.keep !== null);
  const profile = volcano ? slipkit.sourcesLineProfile(line[0], line[1], 257)
    : line ? slipkit.lineProfile(line[0], line[1], 257) : slipkit.profile(true, 257);
  const reply = { ...pictures, profile, outline: volcano ? null : slipkit.outline() };
  if (volcano) reply.sources = volcano.sources.map(({ kind }, i) => ({ kind, ...slipkit.sourceOutline(i, kind) }));
  if (setting.stations) reply.stations = { points: slipkit.stationsPoints(), fit: slipkit.stationsMisfit(volcano ? "sources" : "fault") };
  const buffers = [pictures.fringePixels.buffer, pictures.arrowPixels.buffer];
  if (seen !== null) {
    const fit = misfit(seen, slipkit.signedValues());
    reply.fringePixels = wrappedPicture(seen, pictures.cycle, rgb);
    reply.arrowPixels = wrappedPicture(fit.residual, pictures.cycle, rgb);
    reply.exercise = { rmsCm: fit.rmsCm, explained: fit.explained };
    buffers.splice(0, 2, reply.fringePixels.buffer, reply.arrowPixels.buffer);
  } else if (setting.view === "signed") {
    const { rgba, top } = signedPicture(slipkit.signedValues());
    Object.assign(reply, { signedPixels: rgba, signedTop: top });
    buffers.push(rgba.buffer);
  }
  return [reply, buffers];
}

function files(names) {
  const made = {
    grid: () => slipkit.gridFile(),
    fringe: () => slipkit.makeFringeFile(),
    arrow: () => slipkit.makeArrowFile(),
  };
  const out = Object.fromEntries(names.map((name) => [name, made[name]()]));
  return [{ files: out }, Object.values(out).map((bytes) => bytes.buffer)];
}

// A table of stations read in place of the last: its refusal, or its count.
function readStations({ text }) {
  const refused = slipkit.stationsRead(text);
  return [refused === null ? { count: slipkit.stationsPoints().length } : { refused }, []];
}

// The four components at a pixel of the last elastic picture.
const point = ({ row, column }) => [{ values: slipkit.pointValues(row, column) }, []];

// ---- Solve: the global search over the exercise's hidden fault ----

// The radar points the fit sees: every solveEvery-th row and column of the
// observations, from the middle of the first block.
const solveEvery = 16;

// The exercise's observations at the fit's points, km east and north of the
// map's centre and metres towards the satellite.
function solveData(message) {
  const seen = observations(message);
  if (seen === null) return [{ refused: [{ key: "solve", code: -1, message: "the exercise's radar is refused" }] }, []];
  const cell = Number(message.exercise.hidden.cell);
  const points = { x: [], y: [], value: [] };
  for (let r = solveEvery / 2; r < 512; r += solveEvery) {
    for (let c = solveEvery / 2; c < 512; c += solveEvery) {
      points.x.push((c - 256) * cell);
      points.y.push((256 - r) * cell);
      points.value.push(seen[r * 512 + c]);
    }
  }
  return [{ points }, []];
}

// The fit's problem in the module, set up once for each problem's key.
let solveKey = null;
function solveSetUp(problem) {
  if (solveKey === problem.key) return;
  solveKey = null;
  const set = slipkit.fitSetUp(problem);
  if (set.code !== undefined) throw new Error(`the fit refused its problem (${set.code}): ${set.message}`);
  solveKey = problem.key;
  return set.starts;
}

function solveStart({ problem, start }) {
  solveSetUp(problem);
  return [{ minimum: slipkit.fitStart(start) }, []];
}

// The search's minima from every start's, and the misfit of the best, of the
// student's guess and of the hidden fault by the fit's rules (null for a
// guess the model cannot take).
function solveFinish({ problem, minima, guess, hidden }) {
  solveSetUp(problem);
  const found = slipkit.fitFinish(minima);
  return [{ minima: found, best: misfitOf(found[0].values), guess: misfitOf(guess), hidden: misfitOf(hidden) }, []];
}

function misfitOf(values) {
  const m = slipkit.fitEvaluate(values);
  return m.code === undefined ? m : null;
}

// The misfit of a guess by the fit's rules, once the guess has moved.
function solveEvaluate({ problem, values }) {
  solveSetUp(problem);
  return [{ misfit: misfitOf(values) }, []];
}

// How many starts the problem's search makes.
const solveStarts = ({ problem }) => {
  solveKey = null;
  return [{ starts: solveSetUp(problem) }, []];
};

const steps = { classic, columns, elastic, files: (m) => files(m.names), point, stations: readStations,
  "solve-data": solveData, "solve-starts": solveStarts, "solve-start": solveStart, "solve-finish": solveFinish,
  "solve-evaluate": solveEvaluate };

self.onmessage = async (event) => {
  try {
    if ("wasm" in event.data) {
      slipkit = await openSlipkit(decodeBase64(event.data.wasm));
      vocabulary = slipkit.vocabulary();
      self.postMessage({
        ready: true,
        vocabulary,
        kinds: slipkit.faultKinds(),
        palettes: [slipkit.choosePalette(1), slipkit.choosePalette(0)].reverse(),
      });
      return;
    }
    if (slipkit === null) throw new Error("a setting came before the module");
    const started = performance.now();
    const [reply, buffers] = steps[event.data.op](event.data);
    self.postMessage({ ...reply, id: event.data.id, workMs: performance.now() - started }, buffers);
  } catch (failure) {
    self.postMessage({ id: event.data.id, failed: String(failure && failure.stack ? failure.stack : failure) });
  }
};
