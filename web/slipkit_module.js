// The kit's WebAssembly module from JavaScript: answers in, the programs'
// files, the pictures' rasters and RGBA, and the tables of every vocabulary
// out; and the fit's global search in halves, its starts in any instance.
// Runs in the page's worker and in Node.
"use strict";

const slipkitQuestions = ["type", "strike", "alpha", "fraction"];

// The answer without the white space around it, as the kit's programs skip
// it: space, \t, \n, \v, \f and \r, and nothing else.
function slipkitTrimmed(text) {
  const space = " \t\n\v\f\r";
  let start = 0;
  let end = text.length;
  while (start < end && space.includes(text[start])) ++start;
  while (end > start && space.includes(text[end - 1])) --end;
  return text.slice(start, end);
}

// A question's number in the module, which throws on a name it does not know.
function slipkitQuestion(name) {
  const asked = slipkitQuestions.indexOf(name);
  if (asked < 0) throw new Error(`slipkit: no question "${name}"`);
  return asked;
}

// Compiles and starts the module from its bytes. It imports nothing.
async function openSlipkit(wasmBytes) {
  const { instance } = await WebAssembly.instantiate(wasmBytes, {});
  const k = instance.exports;
  k._initialize();
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const capacity = k.text_capacity();

  const bytesAt = (pointer, length) => {
    if (pointer === 0) throw new Error("slipkit: a buffer was read before it was filled");
    return new Uint8Array(k.memory.buffer, pointer, length);
  };
  // A fresh copy, so that it outlives the next call and can be transferred.
  const copyOf = (pointer, length) => bytesAt(pointer, length).slice();
  const messageText = () => decoder.decode(bytesAt(k.message(), k.message_length()));
  const tableNumber = { elastic: 1, radar: 2 };
  const pixels = 4 * k.raster_length();
  // The pictures the last draw made, as RGBA copies, with the arrows' scale in
  // metres, their count and the fringes' cycle.
  const drawnPictures = () => ({
    fringePixels: new Uint8ClampedArray(copyOf(k.fringe_rgba(), pixels).buffer),
    arrowPixels: new Uint8ClampedArray(copyOf(k.arrow_rgba(), pixels).buffer),
    reach: k.arrow_reach(),
    kept: k.arrows_kept(),
    cycle: k.cycle_metres(),
  });
  let lastCode = 0;
  let fitFree = 0;  // the set-up fit's free parameters
  // A check of a drawing step's code: any failure is a fault of the caller.
  const must = (step, code) => {
    if (code !== 0) throw new Error(`slipkit: ${step} failed (${code}): ${messageText()}`);
  };

  return {
    // Gives the answer `text` to a question ("type", "strike", "alpha",
    // "fraction"); returns null when it is taken, else the refusal's line.
    // The white space around it goes here, since the module counts all that
    // lies past its buffer.
    answer(question, text) {
      const asked = slipkitQuestion(question);
      const bytes = encoder.encode(slipkitTrimmed(String(text)));
      bytesAt(k.text_buffer(), capacity).set(bytes.subarray(0, capacity));
      lastCode = k.answer(asked, bytes.length);
      return lastCode === 0 ? null : messageText();
    },

    // The code of the last answer: 0 taken, else the refusal's code, which
    // vocabulary().refusals names (1 no_answer, 2 not_decimal, ...).
    code() {
      return lastCode;
    },

    // Every vocabulary of the kit: { parameters: { classic, elastic, radar }
    // rows of { name, label, unit, fallback, low, high, lowAllowed,
    // highAllowed, rangeText, help }, components: [{ word, label }], refusals:
    // { word: code } the codes of code() by their words (no_answer,
    // not_decimal, too_large, too_large_for_model, too_long, out_of_range...) }.
    vocabulary() {
      const text = decoder.decode(bytesAt(k.vocabulary_text(), k.vocabulary_text_length()));
      const parameters = { classic: [], elastic: [], radar: [], chamber: [] };
      const components = [];
      const sources = [];
      const refusals = {};
      for (const line of text.split("\n").filter((l) => l !== "")) {
        const f = line.split("\t");
        if (f[0] === "C") components.push({ word: f[1], label: f[2] });
        else if (f[0] === "R") refusals[f[2]] = Number(f[1]);
        else if (f[0] === "S") sources.push({ word: f[1], label: f[2] });
        else {
          parameters[f[1]].push({
            name: f[2], label: f[3], unit: f[4], fallback: Number(f[5]), low: Number(f[6]), high: Number(f[7]),
            lowAllowed: f[8] === "1", highAllowed: f[9] === "1", rangeText: f[10], help: f[11],
          });
        }
      }
      return { parameters, components, refusals, sources };
    },

    // Gives the answer `text` to a parameter of a table ("elastic", "radar") by
    // its row; null when taken, else the refusal's line (see code()).
    answerParameter(table, row, text) {
      const bytes = encoder.encode(slipkitTrimmed(String(text)));
      bytesAt(k.text_buffer(), capacity).set(bytes.subarray(0, capacity));
      lastCode = k.answer_parameter(tableNumber[table], row, bytes.length);
      return lastCode === 0 ? null : messageText();
    },

    // The number taken for a row of a table, or null.
    parameter(table, row) {
      const value = k.answered_parameter(tableNumber[table], row);
      return Number.isNaN(value) ? null : value;
    },

    // The component of the elastic fringes, by its row in the components' table.
    chooseComponent(row) {
      must("choose_component", k.choose_component(row));
    },

    // The fringes' palette on the canvases: 0 the kit's, 1 safe for colour-blind eyes.
    choosePalette(which) {
      const at = k.choose_palette(which);
      if (at === 0) throw new Error(`slipkit: no palette ${which}`);
      return copyOf(at, 768);
    },

    // Fills columns [first, end) of the elastic grid, every point (step 1) or
    // every step-th one copied over its neighbours; answers their records'
    // bytes, a copy.
    elasticColumns(first, end, step = 1) {
      must("elastic_columns", k.elastic_columns(first, end, step));
      return copyOf(k.grid_records() + first * 512 * 12, (end - first) * 512 * 12);
    },

    // Puts the bytes of columns from `first` on into the grid.
    putColumns(first, bytes) {
      new Uint8Array(k.memory.buffer, k.grid_records() + first * 512 * 12, bytes.length).set(bytes);
    },

    // The elastic pictures from the grid as it stands, as RGBA copies, with the
    // arrows' scale in metres and their count.
    drawElastic(thinned) {
      must("draw_elastic", k.draw_elastic(thinned ? 1 : 0));
      return drawnPictures();
    },

    // The drawn component's signed value at every pixel of the last elastic
    // picture, metres row by row (a copy).
    signedValues() {
      const at = k.signed_values();
      if (at === 0) throw new Error("slipkit: signed values asked for before an elastic picture");
      return new Float32Array(k.memory.buffer, at, pixels / 4).slice();
    },

    // East, north, up and line of sight in metres at a pixel of the last
    // elastic picture, or null off it.
    pointValues(row, column) {
      const at = k.point_values(row, column);
      return at === 0 ? null : Array.from(new Float64Array(k.memory.buffer, at, 4));
    },

    // The classic pictures as RGBA copies, after makeGrid.
    drawClassic(thinned) {
      must("make_fringe", k.make_fringe());
      must("make_arrows", k.make_arrows(thinned ? 1 : 0));
      return {
        fringePixels: new Uint8ClampedArray(copyOf(k.fringe_rgba(), pixels).buffer),
        arrowPixels: new Uint8ClampedArray(copyOf(k.arrow_rgba(), pixels).buffer),
        reach: k.arrow_reach(),
        kept: k.arrows_kept(),
      };
    },

    // The profile across the trace at `count` points: classic [d, P] pairs, or
    // elastic [km, east, north, up, los] rows in metres.
    profile(elastic, count) {
      must("make_profile", k.make_profile(elastic ? 1 : 0, count));
      const width = elastic ? 5 : 2;
      const values = new Float64Array(k.memory.buffer, k.profile(), width * count);
      return Array.from({ length: count }, (_, i) => Array.from(values.subarray(width * i, width * i + width)));
    },

    // The elastic fault's profile along the line from [east, north] `from` to
    // `to` (km from the map's centre) at `count` points: [km from the line's
    // middle towards `to`, east, north, up, los] rows in metres.
    lineProfile(from, to, count) {
      must("make_line_profile", k.make_line_profile(from[0], from[1], to[0], to[1], count));
      const values = new Float64Array(k.memory.buffer, k.profile(), 5 * count);
      return Array.from({ length: count }, (_, i) => Array.from(values.subarray(5 * i, 5 * i + 5)));
    },

    // ---- station vectors and the model's misfit to them ----

    // Reads a CSV table of stations (x, y in km), in place of the last; null
    // when read, else the reader's refusal ("line 7: east: ...").
    stationsRead(text) {
      const bytes = encoder.encode(String(text));
      bytesAt(k.text_buffer(), capacity).set(bytes.subarray(0, capacity));
      lastCode = k.stations_read(bytes.length);
      return lastCode === 0 ? null : messageText();
    },

    // The stations read: [{ x, y, east, north, up }] in km and metres (up NaN
    // where not measured).
    stationsPoints() {
      const n = k.stations_count();
      if (n === 0) return [];
      const v = new Float64Array(k.memory.buffer, k.stations_points(), 5 * n);
      return Array.from({ length: n }, (_, i) => ({ x: v[5 * i], y: v[5 * i + 1], east: v[5 * i + 2], north: v[5 * i + 3], up: v[5 * i + 4] }));
    },

    // The misfit of the answered fault ("fault") or the model of sources
    // ("sources") to the stations: { count, rmsMm, explained, chiSquare
    // (null without sigmas), modelled: [[east, north, up]] in metres }.
    stationsMisfit(which) {
      must("stations_misfit", k.stations_misfit(which === "sources" ? 1 : 0));
      const f = new Float64Array(k.memory.buffer, k.stations_fit(), 4);
      const [count, rmsMm, explained, chi] = Array.from(f);
      const n = k.stations_count();
      const m = new Float64Array(k.memory.buffer, k.stations_modelled(), 3 * n);
      return { count, rmsMm, explained, chiSquare: Number.isNaN(chi) ? null : chi, modelled: Array.from({ length: n }, (_, i) => [m[3 * i], m[3 * i + 1], m[3 * i + 2]]) };
    },

    // ---- the model of sources, faults and chambers summed ----

    // Empties the model of sources.
    sourcesClear() {
      must("sources_clear", k.sources_clear());
    },

    // Adds a source of a kind by its row in vocabulary().sources, unanswered.
    sourceAdd(kind) {
      must("source_add", k.source_add(kind));
    },

    // Gives the answer `text` to row `row` of source `index`'s table; null when
    // taken, else the refusal's line (see code()).
    sourceAnswer(index, row, text) {
      const bytes = encoder.encode(slipkitTrimmed(String(text)));
      bytesAt(k.text_buffer(), capacity).set(bytes.subarray(0, capacity));
      lastCode = k.source_answer(index, row, bytes.length);
      return lastCode === 0 ? null : messageText();
    },

    // Gives the answer `text` to the cell of the model of sources, as answerParameter.
    sourcesCell(text) {
      const bytes = encoder.encode(slipkitTrimmed(String(text)));
      bytesAt(k.text_buffer(), capacity).set(bytes.subarray(0, capacity));
      lastCode = k.sources_cell(bytes.length);
      return lastCode === 0 ? null : messageText();
    },

    // Fills columns [first, end) of the grid with the model of sources, as
    // elasticColumns does with the fault; answers their records' bytes.
    sourceColumns(first, end, step = 1) {
      must("source_columns", k.source_columns(first, end, step));
      return copyOf(k.grid_records() + first * 512 * 12, (end - first) * 512 * 12);
    },

    // The pictures of the model of sources from the grid, as drawElastic.
    drawSources(thinned) {
      must("draw_sources", k.draw_sources(thinned ? 1 : 0));
      return drawnPictures();
    },

    // The model of sources' profile along a line, as lineProfile.
    sourcesLineProfile(from, to, count) {
      must("make_sources_line_profile", k.make_sources_line_profile(from[0], from[1], to[0], to[1], count));
      const values = new Float64Array(k.memory.buffer, k.profile(), 5 * count);
      return Array.from({ length: count }, (_, i) => Array.from(values.subarray(5 * i, 5 * i + 5)));
    },

    // Source `index` on the map: a fault's plane as outline() gives it, a
    // chamber as { at: [e, n], depth }; null until answered.
    sourceOutline(index, kindWord) {
      const at = k.source_outline(index);
      if (at === 0) return null;
      const v = new Float64Array(k.memory.buffer, at, 10);
      if (kindWord === "chamber") return { at: [v[0], v[1]], depth: v[8] };
      return { upper: [[v[0], v[1]], [v[2], v[3]]], lower: [[v[4], v[5]], [v[6], v[7]]], top: v[8], bottom: v[9] };
    },

    // The fault plane: { upper: [[e, n], [e, n]], lower: [...], top, bottom } in km.
    outline() {
      const at = k.fault_outline();
      if (at === 0) return null;
      const v = new Float64Array(k.memory.buffer, at, 10);
      return { upper: [[v[0], v[1]], [v[2], v[3]]], lower: [[v[4], v[5]], [v[6], v[7]]], top: v[8], bottom: v[9] };
    },

    // ---- the fit: the global search in halves ----

    // Sets up the fit of a fault, `fault` its values by the rows of the fault's
    // table (the cell left out), to radar points { x, y, value } (km, km, m;
    // arrays of one length) seen by a radar of `heading` and `incidence`
    // (degrees), sigma metres each (NaN: not given), with an offset solved
    // linearly; `free` the rows [{ row, low, high }] it moves. Answers {
    // starts } or a refusal { code, message }. The pictures' answers stay.
    fitSetUp({ fault, heading, incidence, points, sigma, seed, free }) {
      const count = points.x.length;
      if (count > k.fit_point_capacity()) return { code: -1, message: `more than ${k.fit_point_capacity()} points` };
      const buffer = new Float64Array(k.memory.buffer, k.fit_points(), 3 * count);
      for (let i = 0; i < count; ++i) buffer.set([points.x[i], points.y[i], points.value[i]], 3 * i);
      new Float64Array(k.memory.buffer, k.fit_values(), fault.length).set(fault);
      fitFree = free.length;
      let code = k.fit_set_up(count, sigma, seed >>> 0, heading, incidence);
      for (const { row, low, high } of free) if (code === 0) code = k.fit_free(row, low, high);
      if (code === 0) code = k.fit_check();
      return code === 0 ? { starts: k.fit_start_count() } : { code, message: messageText() };
    },

    // Start `start`'s local minimum: { chiSquare, values }.
    fitStart(start) {
      must("fit_start", k.fit_start(start));
      const n = fitFree;
      const v = new Float64Array(k.memory.buffer, k.fit_start_minimum(), 1 + n);
      return { chiSquare: v[0], values: Array.from(v.subarray(1)) };
    },

    // The search's minima from every start's, in the starts' order: [{ what
    // ("best", "conjugate plane", "another minimum"), withinNoise, chiSquare,
    // values }], the best first.
    fitFinish(minima) {
      const n = fitFree;
      const at = k.fit_gathered();
      if (at === 0) throw new Error("slipkit: the fit's minima were gathered before a check");
      const buffer = new Float64Array(k.memory.buffer, at, (1 + n) * minima.length);
      minima.forEach(({ chiSquare, values }, s) => buffer.set([chiSquare, ...values], s * (1 + n)));
      must("fit_finish", k.fit_finish());
      const kinds = ["best", "conjugate plane", "another minimum"];
      return Array.from({ length: k.fit_minima_count() }, (_, i) => {
        const v = new Float64Array(k.memory.buffer, k.fit_minimum(i), 3 + n);
        return { what: kinds[v[0]], withinNoise: v[1] === 1, chiSquare: v[2], values: Array.from(v.subarray(3)) };
      });
    },

    // The misfit at the free parameters' `values` by the fit's rules: {
    // rmsMm, explained, chiSquare }, or { code, message } for a fault the
    // model cannot take.
    fitEvaluate(values) {
      new Float64Array(k.memory.buffer, k.fit_values(), values.length).set(values);
      const code = k.fit_evaluate();
      if (code !== 0) return { code, message: messageText() };
      const [rmsMm, explained, chiSquare] = new Float64Array(k.memory.buffer, k.fit_readout(), 3);
      return { rmsMm, explained, chiSquare };
    },

    // The whole fit on this thread with `samples` posterior samples over
    // `chains` chains; its fingerprint, a BigInt.
    fitFingerprint(samples, chains) {
      must("fit_run", k.fit_run(samples, chains));
      return BigInt.asUintN(64, k.fit_result_fingerprint());
    },

    // The number a question's answer was taken as, or null when none is.
    number(question) {
      const value = k.answered_number(slipkitQuestion(question));
      return Number.isNaN(value) ? null : value;
    },

    // The word of the kind the answered type selects: "tr" for "transform".
    typeWord() {
      const length = k.type_word_length();
      return length === 0 ? null : decoder.decode(bytesAt(k.type_word(), length));
    },

    // The fault kinds, in the dialogue's order: [{ word: "r", label: "reverse thrust fault" }, ...].
    faultKinds() {
      const text = decoder.decode(bytesAt(k.fault_kinds_text(), k.fault_kinds_text_length()));
      return text
        .split("\n")
        .filter((line) => line !== "")
        .map((line) => {
          const [word, label] = line.split("\t");
          return { word, label };
        });
    },

    // Evaluates the model for the answers given, which must all be taken.
    makeGrid() {
      const code = k.make_grid();
      if (code !== 0) throw new Error(`slipkit: make_grid failed (${code}): ${messageText()}`);
    },

    // The fringes' colours: 256 red, green, blue triples.
    paletteRGB() {
      return copyOf(k.fringe_palette_rgb(), 768);
    },

    // The fringe picture: raster and fringemap.tif (the kit's palette).
    makeFringe() {
      const code = k.make_fringe();
      if (code !== 0) throw new Error(`slipkit: make_fringe failed (${code}): ${messageText()}`);
      return {
        raster: copyOf(k.fringe_raster(), k.raster_length()),
        file: copyOf(k.fringe_file(), k.fringe_file_length()),
      };
    },

    // The arrow picture: every arrow, or with `thinned` those the answered
    // fraction keeps. Raster, arrowmap.tif and the number of arrows drawn.
    makeArrows(thinned) {
      const code = k.make_arrows(thinned ? 1 : 0);
      if (code !== 0) throw new Error(`slipkit: make_arrows failed (${code}): ${messageText()}`);
      return {
        raster: copyOf(k.arrow_raster(), k.raster_length()),
        file: copyOf(k.arrow_file(), k.arrow_file_length()),
        kept: k.arrows_kept(),
      };
    },

    // fringemap.tif of the last fringe picture drawn.
    makeFringeFile() {
      return copyOf(k.fringe_file(), k.fringe_file_length());
    },

    // arrowmap.tif of the last arrow picture drawn.
    makeArrowFile() {
      return copyOf(k.arrow_file(), k.arrow_file_length());
    },

    // The grid file, after makeGrid or drawElastic.
    gridFile() {
      return copyOf(k.grid_file(), k.grid_file_length());
    },
  };
}

if (typeof module === "object" && module.exports) module.exports = { openSlipkit };
