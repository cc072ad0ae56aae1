// The page: the controls, made from the kit's tables, and the address's
// fragment hold the answers' texts; a pool of workers turns a setting into
// pictures, the newest setting first; the furniture (north arrow, scale,
// axes, the fault) is drawn over the pictures, never into their pixels.
"use strict";

const side = 512;
const notDrawn = "Not drawn: this setting has a value the model cannot take";
const $ = (id) => document.getElementById(id);
const ui = {
  root: document.documentElement,
  modelRadios: [...document.querySelectorAll('input[name="model"]')],
  typeField: $("type-field"),
  typeRadios: [],
  componentField: $("component-field"),
  componentRadios: [],
  keepSlider: $("keep-slider"),
  keepOut: $("keep-out"),
  overlayToggle: $("overlay-toggle"),
  paletteToggle: $("palette-toggle"),
  fringe: $("fringe"),
  arrows: $("arrows"),
  pictures: $("pictures"),
  notDrawn: $("not-drawn"),
  colourBar: $("colour-bar"),
  cycleNote: $("cycle-note"),
  reference: $("reference"),
  referenceNote: $("reference-note"),
  legend: $("legend"),
  profile: $("profile"),
  profileCaption: $("profile-caption"),
  section: $("section"),
  status: $("status"),
  fileButtons: $("file-buttons"),
};

// ---- the kit's vocabularies, from the module ----

let vocabulary = null;  // { parameters: { classic, elastic, radar }, components }
let kinds = [];
let palettes = [];
// Each number control: { model, table, row, p, key, slider, box, wrap }.
const numberControls = [];

// The setting: every answer's text as typed or read from the fragment.
let setting = null;

function defaultSetting() {
  const texts = (rows) => Object.fromEntries(rows.map((p) => [p.name, String(p.fallback)]));
  return {
    model: "classic",
    // The kit's typical use is a right-lateral transform fault.
    classic: { type: (kinds.find((k) => k.word === "tr") ?? kinds[0])?.word ?? "", ...texts(vocabulary.parameters.classic) },
    elastic: texts(vocabulary.parameters.elastic),
    radar: texts(vocabulary.parameters.radar),
    component: vocabulary.components.at(-1).word,
    keep: null,
    overlay: true,
    palette: 0,
  };
}

// ---- the fragment ----

function readFragment() {
  const read = defaultSetting();
  const pairs = new Map();
  for (const part of location.hash.replace(/^#/, "").split("&")) {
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
  if (pairs.get("model") === "elastic") read.model = "elastic";
  const model = read.model;
  for (const [key, value] of pairs) {
    if (key === "type" && model === "classic") read.classic.type = value;
    else if (key in read[model] && model === "classic") read.classic[key] = value;
    else if (model === "elastic" && key in read.elastic) read.elastic[key] = value;
    else if (model === "elastic" && key in read.radar) read.radar[key] = value;
    else if (model === "elastic" && key === "component") read.component = value;
    else if (key === "keep") read.keep = value;
    else if (key === "overlay") read.overlay = value !== "0";
    else if (key === "palette") read.palette = value === "safe" ? 1 : 0;
  }
  return read;
}

function fragmentOf(s) {
  const parts = [];
  const add = (key, value) => parts.push(`${key}=${encodeURIComponent(value)}`);
  if (s.model === "classic") {
    for (const [key, value] of Object.entries(s.classic)) add(key, value);
  } else {
    add("model", "elastic");
    for (const [key, value] of Object.entries(s.elastic)) add(key, value);
    add("component", s.component);
    for (const [key, value] of Object.entries(s.radar)) add(key, value);
  }
  if (s.keep !== null) add("keep", s.keep);
  if (!s.overlay) add("overlay", "0");
  if (s.palette === 1) add("palette", "safe");
  return `#${parts.join("&")}`;
}

function writeFragment() {
  history.replaceState(null, "", fragmentOf(setting));
}

// ---- number controls: a slider and a box for each row of a table ----

const niceStep = (span) => {
  const power = 10 ** Math.floor(Math.log10(span));
  return [1, 2, 5, 10].map((m) => m * power).find((s) => s >= span * 0.999);
};

// The slider's span for a parameter: its range where that is a handy one, a
// turn for angles that may take several, else some multiples of its default.
function sliderSpan(p) {
  const m = Math.max(Math.abs(p.fallback), 1);
  if (p.unit === "degrees" && !(p.high - p.low < 360)) {
    const low = p.fallback < 0 ? -180 : 0;
    return { low, high: low + 360, step: 1, wrap: low };
  }
  let low = Math.max(p.low, p.fallback > 0 && !(p.low < 0 && Number.isFinite(p.low)) ? 0 : -5 * m);
  let high = Math.min(p.high, 5 * m);
  const step = p.unit === "degrees" ? 1 : niceStep((high - low) / 200);
  if (!p.lowAllowed && low === p.low) low += step;
  if (!p.highAllowed && high === p.high) high -= step;
  return { low, high, step, wrap: null };
}

// The slider at a box's number: wrapped into a turn, or its range widened to
// take a number outside it.
function placeSlider(control, text) {
  const value = Number(text.trim());
  if (text.trim() === "" || !Number.isFinite(value)) return;
  const { slider, wrap } = control;
  if (wrap !== null) {
    slider.value = String(wrap + ((((value - wrap) % 360) + 360) % 360));
    return;
  }
  if (value < Number(slider.min)) slider.min = String(value);
  if (value > Number(slider.max)) slider.max = String(value);
  slider.value = String(value);
}

function makeNumberControl(model, table, row, p, into) {
  const key = `${model}-${p.name}`;
  const span = sliderSpan(p);
  const block = document.createElement("div");
  block.className = "control";
  const label = document.createElement("label");
  label.htmlFor = `${key}-box`;
  const small = document.createElement("small");
  small.textContent = p.help;
  label.append(p.unit ? `${p.label} (${p.unit})` : p.label, " ", small);
  const pair = document.createElement("div");
  pair.className = "pair";
  const slider = Object.assign(document.createElement("input"), {
    type: "range", id: `${key}-slider`, min: span.low, max: span.high, step: span.step,
  });
  slider.setAttribute("aria-label", `${p.label}, slider`);
  const box = Object.assign(document.createElement("input"), {
    type: "text", id: `${key}-box`, inputMode: "decimal", autocomplete: "off", spellcheck: false,
  });
  box.setAttribute("aria-describedby", `${key}-refusal`);
  const refusal = Object.assign(document.createElement("p"), { className: "refusal", id: `${key}-refusal` });
  pair.append(slider, box);
  block.append(label, pair, refusal);
  into.append(block);
  const control = { model, table, row, p, key, slider, box, wrap: span.wrap };
  slider.addEventListener("input", () => {
    box.value = slider.value;
    changed(control, slider.value, true);
  });
  box.addEventListener("input", () => {
    placeSlider(control, box.value);
    changed(control, box.value, false);
  });
  numberControls.push(control);
  return control;
}

const textsOf = (control) => setting[control.table];

function changed(control, text, dragged) {
  textsOf(control)[control.p.name] = text;
  settingChanged(dragged);
}

function settingChanged(dragged = false) {
  writeFragment();
  request(dragged);
}

function makeRadios(field, name, rows, onPick) {
  return rows.map(({ word, label }) => {
    const radio = Object.assign(document.createElement("input"), { type: "radio", name, value: word });
    radio.setAttribute("aria-describedby", `${name}-refusal`);
    radio.addEventListener("change", () => radio.checked && onPick(word));
    const line = document.createElement("label");
    if (name === "type") {
      const code = document.createElement("code");
      code.textContent = word;
      line.append(radio, " ", code, ` ${label}`);
    } else {
      line.append(radio, ` ${label}`);
    }
    field.insertBefore(line, $(`${name}-refusal`));
    return radio;
  });
}

function makeControls() {
  const classicBox = $("classic-controls");
  vocabulary.parameters.classic.forEach((p, row) => makeNumberControl("classic", "classic", row, p, classicBox));
  const elasticBox = $("elastic-controls");
  const shortcuts = $("rake-shortcuts");
  vocabulary.parameters.elastic.forEach((p, row) => {
    makeNumberControl("elastic", "elastic", row, p, elasticBox);
    if (p.name === "rake") elasticBox.append(shortcuts);
  });
  // The cross-section's place among the controls, whether or not it is beside the pictures now.
  const section = homes.find(({ figure }) => figure.id === "section-figure");
  elasticBox.append(section.home, ui.componentField);
  if (section.figure.parentElement !== $("side")) section.home.after(section.figure);
  vocabulary.parameters.radar.forEach((p, row) => makeNumberControl("elastic", "radar", row, p, elasticBox));
  elasticBox.append($("radar-presets"));
  ui.typeRadios = makeRadios(ui.typeField, "type", kinds, (word) => {
    setting.classic.type = word;
    settingChanged();
  });
  ui.componentRadios = makeRadios(ui.componentField, "component", vocabulary.components, (word) => {
    setting.component = word;
    settingChanged();
  });
  for (const button of shortcuts.querySelectorAll("button")) {
    button.addEventListener("click", () => setTexts("elastic", { rake: button.dataset.rake }));
  }
  for (const button of $("radar-presets").querySelectorAll("button")) {
    button.addEventListener("click", () => setTexts("radar", { ...button.dataset }));
  }
}

function setTexts(table, texts) {
  Object.assign(setting[table], texts);
  showControls();
  settingChanged();
}

// The arrows a setting's keep text asks for, with the count drawn once known.
function describeKeep(keep, keptCount) {
  if (keep === null) return "all 400 arrows";
  const counted = keptCount === undefined ? "" : `: ${keptCount} of 400 arrows`;
  return `fraction ${keep}${counted}`;
}

function showControls() {
  for (const radio of ui.modelRadios) radio.checked = radio.value === setting.model;
  ui.root.dataset.model = setting.model;
  $("classic-controls").hidden = setting.model !== "classic";
  $("elastic-controls").hidden = setting.model !== "elastic";
  for (const radio of ui.typeRadios) radio.checked = radio.value === setting.classic.type;
  for (const radio of ui.componentRadios) radio.checked = radio.value === setting.component;
  for (const control of numberControls) {
    const text = textsOf(control)[control.p.name];
    control.box.value = text;
    placeSlider(control, text);
  }
  if (setting.keep === null) ui.keepSlider.value = ui.keepSlider.max;
  else ui.keepSlider.value = setting.keep;
  ui.keepOut.textContent = describeKeep(setting.keep);
  ui.overlayToggle.checked = setting.overlay;
  ui.paletteToggle.checked = setting.palette === 1;
  ui.pictures.classList.toggle("bare", !setting.overlay);
  makeFileButtons();
}

for (const radio of ui.modelRadios) {
  radio.addEventListener("change", () => {
    if (!radio.checked) return;
    setting.model = radio.value;
    showControls();
    settingChanged();
  });
}
ui.keepSlider.addEventListener("input", () => {
  // The right end is "all": every arrow.
  const all = ui.keepSlider.value === ui.keepSlider.max;
  setting.keep = all ? null : ui.keepSlider.value;
  ui.keepOut.textContent = describeKeep(setting.keep);
  settingChanged(true);
});
ui.overlayToggle.addEventListener("change", () => {
  setting.overlay = ui.overlayToggle.checked;
  ui.pictures.classList.toggle("bare", !setting.overlay);
  writeFragment();
  drawFurniture();
});
ui.paletteToggle.addEventListener("change", () => {
  setting.palette = ui.paletteToggle.checked ? 1 : 0;
  settingChanged();
});
window.addEventListener("hashchange", () => {
  if (vocabulary === null) return;
  setting = readFragment();
  showControls();
  request(false);
});

// ---- plain words for a refusal ----

const shownText = (text) => {
  const trimmed = String(text).trim();
  return `'${trimmed.length > 40 ? `${trimmed.slice(0, 40)}…` : trimmed}'`;
};

// The refusal of the module's code for a value typed for a control labelled
// `label`, in the user's terms.
function plainWords(label, code, typed, p) {
  const example = "type digits such as 30 or -12.5";
  switch (code) {
    case 1: return `${label}: empty; ${example}`;
    case 2: return `${label}: ${shownText(typed)} is not a number, ${example}`;
    case 3: return `${label}: ${shownText(typed)} is too large for any number`;
    case 5: return `${label}: ${shownText(typed)} is too large for the model; take a strike of a few turns at most, such as 30`;
    case 6: return `${label}: over 10000 characters is too long for a number; ${example}`;
    case 9: return `${label}: ${shownText(typed)} is out of range; it must be ${p.rangeText}`;
    default: return `${label}: ${shownText(typed)} cannot be taken`;
  }
}

// Each refusal of a reply as { key, text }, in the controls' order.
function worded(refused, sent) {
  return refused.map(({ key, code }) => {
    if (key === "type") {
      const list = kinds.map(({ word, label }) => `${word} (${label})`).join(", ");
      return { key, text: `Fault type: ${shownText(sent.classic.type)} is not a fault type; choose one of ${list}` };
    }
    if (key === "keep") return { key, text: plainWords("Arrows drawn", code, sent.keep) };
    if (key === "component") {
      const list = vocabulary.components.map(({ word }) => word).join(", ");
      return { key, text: `Component: ${shownText(sent.component)} is none of ${list}` };
    }
    const table = sent.model === "classic" ? "classic" : key in sent.elastic ? "elastic" : "radar";
    const p = vocabulary.parameters[table].find(({ name }) => name === key);
    return { key: `${sent.model}-${key}`, text: plainWords(p.label, code, sent[table][key], p) };
  });
}

// ---- the workers: one setting at work, the newest one waiting ----

const workerCount = Math.max(1, Math.min(8, navigator.hardwareConcurrency || 4));
const workers = [];
let ready = false;
let stopped = false;
let busy = false;
let waiting = null;
let nextId = 1;
let drawn = null;  // the reply and setting on show, for the furniture and files
// How long each redraw took, from the change to both canvases drawn.
const redraws = [];
window.slipkitRedraws = redraws;

function startWorkers() {
  const source = $("worker-source").textContent;
  const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  const wasm = $("module-wasm").textContent.trim();
  const started = [];
  for (let i = 0; i < workerCount; ++i) {
    const worker = new Worker(url);
    worker.pending = [];
    worker.onmessage = (event) => worker.pending.shift()?.(event.data);
    worker.onerror = (event) => stop(`the worker stopped: ${event.message}`);
    workers.push(worker);
    started.push(call(worker, { wasm }));
  }
  URL.revokeObjectURL(url);
  busy = true;
  Promise.all(started).then((replies) => {
    busy = false;
    const failure = replies.find((r) => r.failed);
    if (failure) return stop(failure.failed);
    ({ vocabulary, kinds, palettes } = replies[0]);
    ready = true;
    setting = readFragment();
    makeControls();
    showControls();
    writeFragment();
    fitPictures();
    request(false);
  });
}

// A message to a worker and its reply; a worker answers in order.
function call(worker, message, transfer = []) {
  return new Promise((resolve) => {
    worker.pending.push(resolve);
    worker.postMessage(message, transfer);
  });
}

function request(dragged) {
  if (stopped || !ready) return;
  waiting = { ...structuredClone(setting), id: nextId++, coarse: dragged && setting.model === "elastic", changedAt: performance.now() };
  ui.root.dataset.state = "drawing";
  ui.status.textContent = "Drawing…";
  enableFiles(false);
  sendWaiting();
}

async function sendWaiting() {
  if (stopped || busy || waiting === null) return;
  const sent = waiting;
  waiting = null;
  busy = true;
  ui.root.dataset.state = "drawing";
  const reply = sent.model === "classic" ? await drawClassic(sent) : await drawElastic(sent);
  busy = false;
  if (stopped) return;
  if (reply.failed) failed(reply.failed);
  else show(reply, sent);
  // A coarse picture is followed by the exact one, unless a newer setting came.
  if (sent.coarse && waiting === null && !reply.refused) waiting = { ...sent, coarse: false, id: nextId++ };
  sendWaiting();
}

const drawClassic = (sent) =>
  call(workers[0], { op: "classic", id: sent.id, ...sent.classic, keep: sent.keep, palette: sent.palette });

// The elastic grid in column blocks over every worker, then the pictures by
// the first worker from the blocks put together.
async function drawElastic(sent) {
  const step = sent.coarse ? 4 : 1;
  const per = Math.ceil(side / workers.length / 8) * 8;
  const jobs = [];
  for (let i = 0, first = 0; first < side; ++i, first += per) {
    const end = Math.min(side, first + per);
    jobs.push(call(workers[i], { op: "columns", id: sent.id, elastic: sent.elastic, first, end, step }));
  }
  const blocks = await Promise.all(jobs);
  const failure = blocks.find((b) => b.failed);
  if (failure) return failure;
  const { elastic, radar, component, keep, palette } = sent;
  const refusedBlock = blocks.find((b) => b.refused);
  // With a refused fault the first worker still words every refusal at once.
  const message = { op: "elastic", id: sent.id, elastic, radar, component, keep, palette, blocks: refusedBlock ? [] : blocks.map(({ first, bytes }) => ({ first, bytes })) };
  return call(workers[0], message, refusedBlock ? [] : blocks.map((b) => b.bytes.buffer));
}

function failed(why) {
  ui.root.dataset.state = "failed";
  ui.status.textContent = "Something went wrong";
  explain("Something went wrong", [why]);
  enableFiles(false);
  drawn = null;
  drawFurniture();
  console.error(why);
}

// A failure after which nothing is sent to the workers again; said once.
function stop(why) {
  if (stopped) return;
  stopped = true;
  failed(why);
}

// Says over the pictures why they are not drawn, or with `heading` null
// clears the saying. The box is the page's one live region.
function explain(heading, lines) {
  if (heading === null) {
    ui.notDrawn.replaceChildren();
    ui.pictures.classList.remove("not-drawn");
    return;
  }
  const title = document.createElement("strong");
  title.textContent = heading;
  const paragraphs = lines.map((text) => Object.assign(document.createElement("p"), { textContent: text }));
  ui.notDrawn.replaceChildren(title, ...paragraphs);
  ui.pictures.classList.add("not-drawn");
}

// ---- showing a reply ----

// The root's data-state ("drawing", "drawn", "refused", "failed") and
// data-shown (the fragment of the setting on show) tell a test what is there.
function show(reply, sent) {
  const newest = waiting === null;
  ui.root.dataset.shown = fragmentOf(sent);
  if (newest) {
    if (sent.model === "classic") {
      for (const radio of ui.typeRadios) radio.checked = radio.value === reply.typeWord;
    }
    for (const element of document.querySelectorAll(".refusal")) element.textContent = "";
    for (const input of document.querySelectorAll("[aria-invalid]")) input.removeAttribute("aria-invalid");
  }
  const refusals = reply.refused ? worded(reply.refused, sent) : [];
  if (newest) for (const { key, text } of refusals) showRefusal(key, text);
  drawProfile(reply, sent);
  if (reply.refused) {
    explain(notDrawn, refusals.map(({ text }) => text));
    enableFiles(false);
    drawn = null;
    drawFurniture();
    ui.root.dataset.state = "refused";
    ui.status.textContent = notDrawn;
    return;
  }
  explain(null);
  putPixels(ui.fringe, reply.fringePixels);
  putPixels(ui.arrows, reply.arrowPixels);
  drawn = { reply, sent };
  drawFurniture();
  describePictures();
  if (newest) ui.keepOut.textContent = describeKeep(sent.keep, reply.kept);
  const ms = performance.now() - sent.changedAt;
  redraws.push({ ms, coarse: sent.coarse, model: sent.model });
  if (redraws.length > 1000) redraws.shift();
  ui.status.textContent = `Last redraw: ${ms.toFixed(0)} ms from the change to both pictures (the module's work: ${reply.workMs.toFixed(0)} ms)`;
  const final = newest && !sent.coarse;
  enableFiles(final);
  ui.root.dataset.state = sent.coarse ? "drawing" : "drawn";
}

function showRefusal(key, text) {
  const where = $(`${key}-refusal`);
  if (where) where.textContent = text;
  const inputs = key === "type" ? ui.typeRadios : key === "component" ? ui.componentRadios : [$(`${key}-box`) ?? $(`${key}-slider`)];
  for (const input of inputs) input?.setAttribute("aria-invalid", "true");
}

function putPixels(canvas, rgba) {
  canvas.getContext("2d").putImageData(new ImageData(rgba, side, side), 0, 0);
}

// ---- the furniture over the pictures ----

const numberWord = (v) => String(Number(v.toPrecision(4)));

// What one picture pixel is, in the unit of the scale and the axes.
function mapUnit() {
  if (drawn?.sent.model === "elastic") return { perPixel: drawn.reply.cell ?? Number(drawn.sent.elastic.cell), unit: "km" };
  return { perPixel: 1, unit: "cells" };
}

function overlayContext(canvas, size) {
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(size * ratio);
  canvas.height = Math.round(size * ratio);
  const context = canvas.getContext("2d");
  const f = size / side;  // CSS px per picture pixel
  context.setTransform(ratio * f, 0, 0, ratio * f, 0, 0);
  context.clearRect(0, 0, side, side);
  return { context, f };
}

function strokeWithHalo(context, f, draw, colour, halo, width) {
  context.lineWidth = (width + 3) / f;
  context.strokeStyle = halo;
  draw();
  context.stroke();
  context.lineWidth = width / f;
  context.strokeStyle = colour;
  draw();
  context.stroke();
}

function label(context, f, text, x, y, align = "left", colour = "#111", halo = "rgba(255,255,255,0.85)") {
  context.font = `${13 / f}px system-ui, sans-serif`;
  context.textAlign = align;
  context.textBaseline = "middle";
  context.lineWidth = 3 / f;
  context.strokeStyle = halo;
  context.strokeText(text, x, y);
  context.fillStyle = colour;
  context.fillText(text, x, y);
}

function drawOverlay(canvas, dark) {
  const size = canvas.parentElement.getBoundingClientRect().width || side;
  const { context, f } = overlayContext(canvas, size);
  if (!setting?.overlay || drawn === null) return;
  const ink = dark ? "#111" : "#f2f2f2";
  const halo = dark ? "rgba(255,255,255,0.85)" : "rgba(0,0,0,0.75)";
  const { perPixel, unit } = mapUnit();
  context.setLineDash([]);
  // Axis ticks from the centre, labelled in the map's unit.
  const tickStep = niceStep((100 * perPixel) / 1.01) / perPixel;
  for (let k = -Math.floor(256 / tickStep); k <= Math.floor(256 / tickStep); ++k) {
    const at = 256 + k * tickStep;
    context.beginPath();
    context.moveTo(at, side);
    context.lineTo(at, side - 8 / f);
    context.moveTo(0, at);
    context.lineTo(8 / f, at);
    strokeWithHalo(context, f, () => {}, ink, halo, 1.5);
    if (k !== 0 && Math.abs(k * tickStep) < 240) {
      label(context, f, numberWord(k * tickStep * perPixel), at, side - 16 / f, "center", ink, halo);
      // The north arrow sits above the left axis' labels.
      if (at > 64 / f) label(context, f, numberWord(-k * tickStep * perPixel), 12 / f, at, "left", ink, halo);
    }
  }
  // The scale bar, bottom right.
  const barPixels = niceStep(80 * perPixel) / perPixel;
  const barText = `${numberWord(barPixels * perPixel)} ${unit}`;
  const x1 = side - 14 / f, x0 = x1 - barPixels, y = side - 34 / f;
  const bar = () => {
    context.beginPath();
    context.moveTo(x0, y - 5 / f);
    context.lineTo(x0, y);
    context.lineTo(x1, y);
    context.lineTo(x1, y - 5 / f);
  };
  strokeWithHalo(context, f, bar, ink, halo, 2.5);
  label(context, f, barText, (x0 + x1) / 2, y - 12 / f, "center", ink, halo);
  // The north arrow, top left.
  const nx = 22 / f, ny = 14 / f;
  context.beginPath();
  context.moveTo(nx, ny);
  context.lineTo(nx - 7 / f, ny + 20 / f);
  context.lineTo(nx, ny + 15 / f);
  context.lineTo(nx + 7 / f, ny + 20 / f);
  context.closePath();
  context.fillStyle = ink;
  context.lineWidth = 3 / f;
  context.strokeStyle = halo;
  context.stroke();
  context.fill();
  label(context, f, "N", nx, ny + 30 / f, "center", ink, halo);
  drawFault(context, f, ink, halo, perPixel);
}

// The trace through the centre at the strike, an arrowhead towards the
// strike; for the elastic fault, the plane's outline, its upper edge thick.
function drawFault(context, f, ink, halo, perPixel) {
  const { sent, reply } = drawn;
  const strike = sent.model === "classic" ? reply.strike : Number(sent.elastic.strike);
  const azimuth = (strike % 360) * (Math.PI / 180);
  const dx = Math.sin(azimuth);
  const dy = -Math.cos(azimuth);
  const c = side / 2 + 0.5;
  const toPixel = ([e, n]) => [c + e / perPixel, c - n / perPixel];
  context.lineCap = "round";
  context.setLineDash([12 / f, 8 / f]);
  strokeWithHalo(context, f, () => {
    context.beginPath();
    context.moveTo(c - dx * side, c - dy * side);
    context.lineTo(c + dx * side, c + dy * side);
  }, ink, halo, 2);
  context.setLineDash([]);
  if (sent.model === "elastic" && reply.outline) {
    const { upper, lower } = reply.outline;
    const [a, b, d, e] = [upper[0], upper[1], lower[1], lower[0]].map(toPixel);
    strokeWithHalo(context, f, () => {
      context.beginPath();
      context.moveTo(...b);
      context.lineTo(...d);
      context.lineTo(...e);
      context.lineTo(...a);
    }, ink, halo, 1.5);
    strokeWithHalo(context, f, () => {
      context.beginPath();
      context.moveTo(...a);
      context.lineTo(...b);
    }, ink, halo, 4.5);
  }
  const reach = Math.min(200, sent.model === "elastic" && reply.outline ? Math.max(30, Math.hypot(...reply.outline.upper[1]) / perPixel + 14) : 200);
  const tipX = c + dx * reach;
  const tipY = c + dy * reach;
  context.beginPath();
  context.moveTo(tipX + (dx * 18) / f, tipY + (dy * 18) / f);
  context.lineTo(tipX - (dy * 9) / f, tipY + (dx * 9) / f);
  context.lineTo(tipX + (dy * 9) / f, tipY - (dx * 9) / f);
  context.closePath();
  context.fillStyle = ink;
  context.strokeStyle = halo;
  context.lineWidth = 2 / f;
  context.fill();
  context.stroke();
}

function drawFurniture() {
  drawOverlay($("fringe-overlay"), true);
  drawOverlay($("arrows-overlay"), false);
  drawReference();
  drawColourBar();
  drawSection();
  writeLegend();
}

const lengthWord = (metres) =>
  metres === 0 ? "0" : Math.abs(metres) >= 1 ? `${numberWord(metres)} m` : Math.abs(metres) >= 0.01 ? `${numberWord(metres * 100)} cm` : `${numberWord(metres * 1000)} mm`;

// A canvas of `height` CSS pixels drawn in device pixels: its 2-D context
// scaled to CSS pixels.
function cssContext(canvas, width, height) {
  const ratio = window.devicePixelRatio || 1;
  canvas.style.height = `${height}px`;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const context = canvas.getContext("2d");
  context.scale(ratio, ratio);
  return context;
}

// Under the arrows: one arrow of the picture's scale and what it stands for.
function drawReference() {
  const canvas = ui.reference;
  const f = (canvas.closest("figure").querySelector(".frame").getBoundingClientRect().width || side) / side;
  const w = 28 * f + 8;
  canvas.style.width = `${w}px`;
  const context = cssContext(canvas, w, 14);
  context.fillStyle = "#222";
  context.fillRect(0, 0, w, 14);
  if (drawn === null) {
    ui.referenceNote.textContent = "";
    return;
  }
  context.fillStyle = "#fff";
  for (let i = 0; i < 20; ++i) context.fillRect(4 + i * f, 7 - f / 2, Math.max(1, f), Math.max(1, f));
  context.fillRect(4 + 19 * f, 7 - 1.5 * f, 3 * f, 3 * f);
  const { reply, sent } = drawn;
  ui.referenceNote.textContent =
    sent.model === "elastic" ? `this arrow = ${lengthWord(reply.reach)} of horizontal motion; each arrow runs from its sample point to its square tip` : "this arrow = π/2 of the profile's unit; each arrow runs from its sample point to its square tip";
}

function drawColourBar() {
  const rgb = palettes[setting?.palette ?? 0];
  if (!rgb) return;
  const bar = new ImageData(256, 1);
  for (let i = 0; i < 256; ++i) bar.data.set([rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 255], 4 * i);
  ui.colourBar.getContext("2d").putImageData(bar, 0, 0);
  if (drawn === null) return;
  const { reply, sent } = drawn;
  if (sent.model === "classic") {
    ui.cycleNote.textContent = "one cycle = π/8 of the profile's unit, east displacement";
    return;
  }
  const towards = { east: "of eastward motion", north: "of northward motion", up: "of upward motion", los: "towards the satellite" };
  ui.cycleNote.textContent = `one cycle = ${lengthWord(reply.cycle)} ${towards[sent.component] ?? ""}`;
}

function componentLabel(word) {
  return vocabulary.components.find((c) => c.word === word)?.label ?? word;
}

function writeLegend() {
  if (drawn === null) {
    ui.legend.textContent = "";
    return;
  }
  const strike = drawn.sent.model === "classic" ? drawn.reply.strike : drawn.sent.elastic.strike;
  let text = `Dashed line: the fault trace, its arrowhead pointing along the strike (${numberWord(Number(strike))}° clockwise from north)`;
  if (drawn.sent.model === "elastic") {
    const o = drawn.reply.outline;
    text += `; the fault dips to its right. Outline: the fault plane seen from above, its thick side the upper edge at ${numberWord(o.top)} km depth, the other the lower edge at ${numberWord(o.bottom)} km.`;
  } else {
    text += ".";
  }
  ui.legend.textContent = `${text} Scale and axes in ${mapUnit().unit} from the centre.`;
}

// The fault plane's dip and depth to scale: ground at the top, distance to
// the right of the strike across.
function drawSection() {
  const canvas = ui.section;
  if (!canvas.isConnected || canvas.closest("[hidden]")) return;
  const width = canvas.getBoundingClientRect().width || 280;
  const height = 120;
  const context = cssContext(canvas, width, height);
  context.clearRect(0, 0, width, height);
  const o = drawn?.sent.model === "elastic" ? drawn.reply.outline : null;
  if (!o) return;
  const across = Math.hypot(o.lower[0][0] - o.upper[0][0], o.lower[0][1] - o.upper[0][1]);
  const spanX = Math.max(across, o.bottom, 1) * 1.4;
  const scale = Math.min((width - 20) / (2 * spanX), (height - 34) / (o.bottom * 1.1 || 1));
  const x0 = width / 2 - (across * scale) / 2, y0 = 16;
  context.strokeStyle = "#6b4f2a";
  context.lineWidth = 2;
  context.beginPath();
  context.moveTo(0, y0);
  context.lineTo(width, y0);
  context.stroke();
  context.strokeStyle = "#a4161a";
  context.lineWidth = 3;
  context.beginPath();
  context.moveTo(x0, y0 + o.top * scale);
  context.lineTo(x0 + across * scale, y0 + o.bottom * scale);
  context.stroke();
  context.fillStyle = "#14181f";
  context.font = "12px system-ui, sans-serif";
  context.textBaseline = "middle";
  context.fillText("ground", 4, y0 - 8);
  const { dip } = drawn.sent.elastic;
  const words = `dip ${dip}°, top ${numberWord(o.top)} km, bottom ${numberWord(o.bottom)} km`;
  context.fillText(words, 4, height - 9);
  canvas.setAttribute("aria-label", `Cross-section of the fault plane at right angles to the strike: ${words}`);
}

// ---- the profile across the trace ----

function drawProfile(reply, sent) {
  const canvas = ui.profile;
  const width = canvas.getBoundingClientRect().width || 300;
  const height = 190;
  const context = cssContext(canvas, width, height);
  const points = reply.profile;
  if (!points) {
    ui.profileCaption.textContent = "—";
    return;
  }
  const elastic = sent.model === "elastic";
  const curves = elastic
    ? vocabulary.components.map((c, i) => ({ label: c.label, colour: ["#0b57b0", "#1b8a3a", "#b0410b", "#6a1b9a"][i % 4], at: (p) => p[1 + i] }))
    : [{ label: "P(d)", colour: "#0b57b0", at: (p) => p[1] }];
  const xs = points.map((p) => p[0]);
  let top = elastic ? Math.max(...points.flatMap((p) => curves.map((c) => Math.abs(c.at(p))))) : Math.PI / 2;
  if (!(top > 0)) top = 1;
  const [x0, x1, y0, y1] = [68, width - 10, 8, height - 40];
  const px = (x) => x0 + ((x - xs[0]) / (xs.at(-1) - xs[0])) * (x1 - x0);
  const py = (y) => y0 + ((top - y) / (2 * top)) * (y1 - y0);
  context.font = "12px system-ui, sans-serif";
  context.fillStyle = "#4a5361";
  context.strokeStyle = "#9aa2ae";
  context.lineWidth = 1;
  context.strokeRect(x0, y0, x1 - x0, y1 - y0);
  context.beginPath();
  context.moveTo(x0, py(0));
  context.lineTo(x1, py(0));
  context.moveTo(px(0), y0);
  context.lineTo(px(0), y1);
  context.stroke();
  context.textAlign = "right";
  context.textBaseline = "middle";
  const yLabel = elastic ? (v) => lengthWord(v) : (v) => (v > 0 ? "π/2" : v < 0 ? "−π/2" : "0");
  for (const v of [top, 0, -top]) context.fillText(yLabel(v), x0 - 4, py(v));
  context.textAlign = "center";
  context.textBaseline = "top";
  for (const [x, align] of [[xs[0], "left"], [0, "center"], [xs.at(-1), "right"]]) {
    context.textAlign = align;
    context.fillText(numberWord(x), px(x), y1 + 3);
  }
  context.textAlign = "center";
  context.fillText(elastic ? "km across the strike, to its right" : "d, cells from the trace", (x0 + x1) / 2, y1 + 18);
  curves.forEach((curve, i) => {
    context.strokeStyle = curve.colour;
    context.lineWidth = 2;
    context.beginPath();
    points.forEach((p, j) => (j === 0 ? context.moveTo(px(p[0]), py(curve.at(p))) : context.lineTo(px(p[0]), py(curve.at(p)))));
    context.stroke();
    if (elastic) {
      context.fillStyle = curve.colour;
      context.textAlign = "left";
      context.fillText(curve.label, x0 + 4 + i * ((x1 - x0) / 4), y0 + 2);
    }
  });
  ui.profileCaption.textContent = elastic
    ? "East, north, up and line-of-sight motion in metres along the line through the centre across the strike"
    : "P(d), the displacement across the trace, for this alpha";
  canvas.setAttribute("aria-label", `Profile: ${ui.profileCaption.textContent}`);
}

// Each canvas's text alternative: the setting it shows.
function describePictures() {
  const { sent, reply } = drawn;
  let what;
  if (sent.model === "classic") {
    const kind = kinds.find((k) => k.word === reply.typeWord)?.label ?? reply.typeWord;
    what = `a ${kind}, strike ${sent.classic.strike} degrees, alpha ${sent.classic.alpha}`;
    ui.fringe.setAttribute("aria-label", `Colour fringes of the east displacement for ${what}; one cycle is π/8`);
  } else {
    const e = sent.elastic;
    what = `an elastic fault striking ${e.strike} degrees, dip ${e.dip}, rake ${e.rake}, slip ${e.slip} m, ${e.length} by ${e.width} km, top ${e.top} km deep`;
    ui.fringe.setAttribute("aria-label", `Colour fringes of the ${componentLabel(sent.component)} motion for ${what}; one cycle is ${lengthWord(reply.cycle)}`);
  }
  ui.arrows.setAttribute("aria-label", `Arrows of the displacement at every 25th row and column for ${what}, ${describeKeep(sent.keep, reply.kept)}`);
}

// ---- sharing and downloads ----

function makeFileButtons() {
  const files = setting.model === "classic"
    ? [["grid", "slipgrid.out"], ["fringe", "fringemap.tif"], ["arrow", "arrowmap.tif"], ["fringe-png", "fringes.png"], ["arrows-png", "arrows.png"]]
    : [["grid", "elastic.out"], ["fringe-png", "fringes.png"], ["arrows-png", "arrows.png"]];
  ui.fileButtons.replaceChildren(...files.map(([file, name]) => {
    const button = Object.assign(document.createElement("button"), { type: "button", textContent: name, disabled: true });
    button.dataset.file = file;
    button.dataset.name = name;
    button.addEventListener("click", () => download(file, name));
    return button;
  }));
}

function enableFiles(on) {
  for (const button of ui.fileButtons.querySelectorAll("button")) button.disabled = !on;
}

function save(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10_000);
}

async function download(file, name) {
  if (drawn === null) return;
  if (file.endsWith("-png")) {
    const canvas = file === "fringe-png" ? ui.fringe : ui.arrows;
    canvas.toBlob((blob) => save(blob, name), "image/png");
    return;
  }
  const reply = await call(workers[0], { op: "files", id: 0, names: [file] });
  if (reply.failed) return failed(reply.failed);
  save(new Blob([reply.files[file]], { type: "application/octet-stream" }), name);
}

$("copy-link").addEventListener("click", async () => {
  const link = location.href;
  try {
    await navigator.clipboard.writeText(link);
    $("copied").textContent = "copied";
  } catch {
    // Without the clipboard the link is shown to copy by hand.
    $("copied").textContent = link;
  }
});

// ---- sizes: one device pixel per picture pixel, or a whole multiple ----

// The layout for the window: "two" pictures beside the controls, "one" with
// a switch, or "phone" with the picture on top; and the pictures' size in CSS
// pixels, a whole number of device pixels per picture pixel.
function fitPictures() {
  const ratio = window.devicePixelRatio || 1;
  const w = document.documentElement.clientWidth;
  const h = document.documentElement.clientHeight;
  const sizeOf = (k) => (side * k) / ratio;
  const most = (fits) => {
    let k = 1;
    while (fits(sizeOf(k + 1))) ++k;
    return k;
  };
  let layout;
  let k;
  const controlsLeast = 220;
  if (w < 700) {
    layout = "phone";
    k = most((s) => s <= w - 8 && s <= h * 0.5);
  } else if (2 * sizeOf(1) + controlsLeast + 32 <= w && sizeOf(1) + 90 <= h) {
    layout = "two";
    k = most((s) => 2 * s + controlsLeast + 32 <= w && s + 90 <= h);
  } else {
    layout = "one";
    k = most((s) => s + controlsLeast + 24 <= w && s + 130 <= h);
  }
  const size = sizeOf(k);
  const pictures = layout === "two" ? 2 * size + 8 : size;
  const controls = Math.min(420, Math.max(controlsLeast, w - pictures - 32));
  // Room left over beside the pictures takes the profile and the cross-section.
  placeSide(w - pictures - controls - 40 >= 300);
  ui.root.dataset.layout = layout;
  ui.root.style.setProperty("--picture-size", `${size}px`);
  ui.root.style.setProperty("--controls-width", `${controls}px`);
  const enlarged = document.querySelector("figure.enlarged");
  if (enlarged) {
    const e = most((s) => s <= w - 16 && s <= h - 52);
    ui.root.style.setProperty("--enlarged-size", `${sizeOf(Math.max(e, 1))}px`);
  }
  if (!ui.pictures.dataset.show) ui.pictures.dataset.show = "fringe";
  if (ready) drawFurniture();
  matchMedia(`(resolution: ${ratio}dppx)`).addEventListener("change", fitPictures, { once: true });
}

// The profile and the cross-section go beside the pictures when there is room,
// else back among the controls.
const homes = ["profile-figure", "section-figure"].map((id) => {
  const figure = $(id);
  const home = document.createComment(id);
  figure.before(home);
  return { figure, home };
});
function placeSide(beside) {
  ui.root.dataset.side = beside ? "1" : "0";
  for (const { figure, home } of homes) {
    if (beside && figure.parentElement !== $("side")) $("side").append(figure);
    else if (!beside && figure.parentElement === $("side")) home.after(figure);
  }
}

window.addEventListener("resize", fitPictures);
for (const button of document.querySelectorAll("#switch button")) {
  button.addEventListener("click", () => {
    ui.pictures.dataset.show = button.dataset.show;
    for (const b of document.querySelectorAll("#switch button")) b.setAttribute("aria-pressed", String(b === button));
    drawFurniture();
  });
}
for (const button of document.querySelectorAll(".enlarge")) {
  button.addEventListener("click", () => {
    const figure = button.closest("figure");
    const on = !figure.classList.contains("enlarged");
    document.querySelectorAll("figure.enlarged").forEach((f) => f.classList.remove("enlarged"));
    figure.classList.toggle("enlarged", on);
    for (const b of document.querySelectorAll(".enlarge")) b.setAttribute("aria-pressed", String(b === button && on));
    fitPictures();
  });
}
document.addEventListener("keydown", (event) => {
  const figure = document.querySelector("figure.enlarged");
  if (event.key === "Escape" && figure) figure.querySelector(".enlarge").click();
});

ui.pictures.dataset.show = "fringe";
fitPictures();
try {
  startWorkers();
} catch (failure) {
  failed(`this browser cannot start the page's workers (${failure.message})`);
}
