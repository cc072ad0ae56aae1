// The page: controls and the address's fragment hold the answers' texts; the
// worker turns a setting into pictures and files, the newest setting first.
"use strict";

const side = 512;
const kitPi = 3.14159265359;  // the kit's own pi, as in its model
const defaults = { type: "tr", strike: "30", alpha: "2", keep: null };
const questions = ["type", "strike", "alpha", "keep"];
const notDrawn = "Not drawn: the programs refuse this setting";

const $ = (id) => document.getElementById(id);
const ui = {
  root: document.documentElement,
  typeField: $("type-field"),
  typeRadios: [],  // made from the module's fault kinds
  strikeSlider: $("strike-slider"),
  strikeBox: $("strike-box"),
  alphaSlider: $("alpha-slider"),
  alphaBox: $("alpha-box"),
  keepSlider: $("keep-slider"),
  keepOut: $("keep-out"),
  traceToggle: $("trace-toggle"),
  fringe: $("fringe"),
  arrows: $("arrows"),
  fringeTrace: $("fringe-trace"),
  arrowTrace: $("arrow-trace"),
  pictures: $("pictures"),
  notDrawn: $("not-drawn"),
  colourBar: $("colour-bar"),
  profile: $("profile"),
  status: $("status"),
  downloads: [...document.querySelectorAll("button[data-file]")],
};

// The texts of the answers, as typed or as read from the fragment.
let setting = { ...defaults };

// ---- the fragment: #type=tr&strike=30&alpha=2&keep=0.5 ----

function readFragment() {
  const read = { ...defaults };
  for (const part of location.hash.replace(/^#/, "").split("&")) {
    const at = part.indexOf("=");
    if (at < 0) continue;
    const key = part.slice(0, at);
    let value = part.slice(at + 1);
    try {
      value = decodeURIComponent(value);
    } catch {
      // a stray %: keep the text as it stands
    }
    if (questions.includes(key)) read[key] = value;
  }
  return read;
}

function fragmentOf(answers) {
  const parts = [];
  for (const key of questions) {
    if (answers[key] !== null) parts.push(`${key}=${encodeURIComponent(answers[key])}`);
  }
  return `#${parts.join("&")}`;
}

function writeFragment() {
  history.replaceState(null, "", fragmentOf(setting));
}

// ---- controls ----

// A slider follows its box when the box holds a number in the slider's range.
function placeSlider(slider, text) {
  const value = Number(text.trim());
  if (text.trim() !== "" && Number.isFinite(value)) {
    slider.value = String(Math.min(Math.max(value, Number(slider.min)), Number(slider.max)));
  }
}

// The arrows a setting's keep text asks for, with the count drawn once known.
function describeKeep(keep, keptCount) {
  if (keep === null) return "all 400 arrows";
  const counted = keptCount === undefined ? "" : `: ${keptCount} of 400 arrows`;
  return `fraction ${keep}${counted}`;
}

function showControls() {
  for (const radio of ui.typeRadios) radio.checked = radio.value === setting.type;
  ui.strikeBox.value = setting.strike;
  placeSlider(ui.strikeSlider, setting.strike);
  ui.alphaBox.value = setting.alpha;
  placeSlider(ui.alphaSlider, setting.alpha);
  if (setting.keep === null) ui.keepSlider.value = ui.keepSlider.max;
  else placeSlider(ui.keepSlider, setting.keep);
  ui.keepOut.textContent = describeKeep(setting.keep);
}

function changed(key, text) {
  setting[key] = text;
  writeFragment();
  request();
}

// A radio for each fault kind, labelled by its word and the dialogue's label.
function makeTypeRadios(kinds) {
  ui.typeRadios = kinds.map(({ word, label }) => {
    const radio = document.createElement("input");
    radio.type = "radio";
    radio.name = "type";
    radio.value = word;
    radio.checked = word === setting.type;
    radio.setAttribute("aria-describedby", "type-refusal");
    radio.addEventListener("change", () => radio.checked && changed("type", radio.value));
    const code = document.createElement("code");
    code.textContent = word;
    const line = document.createElement("label");
    line.append(radio, " ", code, ` ${label}`);
    ui.typeField.insertBefore(line, $("type-refusal"));
    return radio;
  });
}

for (const [slider, box, key] of [
  [ui.strikeSlider, ui.strikeBox, "strike"],
  [ui.alphaSlider, ui.alphaBox, "alpha"],
]) {
  slider.addEventListener("input", () => {
    box.value = slider.value;
    changed(key, slider.value);
  });
  box.addEventListener("input", () => {
    placeSlider(slider, box.value);
    changed(key, box.value);
  });
}
ui.keepSlider.addEventListener("input", () => {
  // The right end is "all": every arrow, as arrowmap draws them.
  const all = ui.keepSlider.value === ui.keepSlider.max;
  changed("keep", all ? null : ui.keepSlider.value);
  ui.keepOut.textContent = describeKeep(setting.keep);
});
ui.traceToggle.addEventListener("change", drawTraces);
window.addEventListener("hashchange", () => {
  setting = readFragment();
  showControls();
  request();
});

// ---- the worker: one setting at work, the newest one waiting ----

let worker = null;
let ready = false;  // the worker has compiled the module
let stopped = false;  // the worker cannot go on; its reason stays on show
let busy = false;
let waiting = null;  // the newest setting not yet sent
let nextId = 1;
let inFlight = null;  // the setting the worker is working on
let drawn = null;  // the last drawn setting's reply: the downloads' bytes

function startWorker() {
  const source = $("worker-source").textContent;
  const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  worker = new Worker(url);
  URL.revokeObjectURL(url);
  worker.onmessage = (event) => received(event.data);
  worker.onerror = (event) => stop(`the worker stopped: ${event.message}`);
  busy = true;  // until it has compiled the module
  worker.postMessage({ wasm: $("module-wasm").textContent.trim() });
}

function request() {
  if (stopped) return;
  waiting = { ...setting, id: nextId++, sentAt: 0 };
  ui.root.dataset.state = "drawing";
  ui.status.textContent = "Drawing…";
  // The files on show belong to an older setting until the newest is drawn.
  ui.downloads.forEach((b) => (b.disabled = true));
  sendWaiting();
}

function sendWaiting() {
  if (stopped || busy || waiting === null) return;
  waiting.sentAt = performance.now();
  inFlight = waiting;
  waiting = null;
  busy = true;
  ui.root.dataset.state = "drawing";
  const { sentAt, ...message } = inFlight;
  worker.postMessage(message);
}

function received(reply) {
  busy = false;
  if (!ready) {
    // Without the module no setting can be drawn.
    if (reply.failed) return stop(reply.failed);
    ready = true;
    makeTypeRadios(reply.kinds);
    drawColourBar(reply.paletteRGB);
    sendWaiting();
    return;
  }
  const sent = inFlight;
  inFlight = null;
  if (reply.failed) failed(reply.failed);
  else show(reply, sent);
  sendWaiting();
}

function failed(why) {
  ui.root.dataset.state = "failed";
  ui.status.textContent = "Something went wrong";
  explain("Something went wrong", [why]);
  ui.downloads.forEach((b) => (b.disabled = true));
  drawn = null;
  drawTraces();
  console.error(why);
}

// A failure after which nothing is sent to the worker again.
function stop(why) {
  stopped = true;
  failed(why);
}

// Says over the pictures why they are not drawn, a heading and its lines, or
// with `heading` null clears the saying. The box is the page's one live
// region, always laid out, so that a screen reader hears each change once.
function explain(heading, lines) {
  if (heading === null) {
    ui.notDrawn.replaceChildren();
    ui.pictures.classList.remove("not-drawn");
    return;
  }
  const title = document.createElement("strong");
  title.textContent = heading;
  const paragraphs = lines.map((text) => {
    const line = document.createElement("p");
    line.textContent = text;
    return line;
  });
  ui.notDrawn.replaceChildren(title, ...paragraphs);
  ui.pictures.classList.add("not-drawn");
}

// ---- showing a reply ----

// The root's data-state ("drawing", "drawn", "refused", "failed") and
// data-shown (the fragment of the setting on show) tell a test what is there.
// A reply to an older setting is shown, but the controls, which already hold
// a newer one, are left as they are.
function show(reply, sent) {
  const newest = waiting === null;
  ui.root.dataset.shown = fragmentOf(sent);
  if (newest) {
    // The radios show the kind the module took: "transform" checks "tr".
    for (const radio of ui.typeRadios) radio.checked = radio.value === reply.typeWord;
    for (const key of questions) showRefusal(key, null);
    for (const { question, message } of reply.refused ?? []) showRefusal(question, message);
  }
  drawProfile(reply.alpha);
  if (reply.refused) {
    // In the dialogue's order, so the first line is the one the programs print.
    explain(notDrawn, reply.refused.map(({ message }) => message));
    ui.downloads.forEach((b) => (b.disabled = true));
    drawn = null;
    drawTraces();
    ui.root.dataset.state = "refused";
    ui.status.textContent = notDrawn;
    return;
  }
  explain(null);
  putPixels(ui.fringe, reply.fringePixels);
  putPixels(ui.arrows, reply.arrowPixels);
  drawn = reply;
  drawTraces();
  if (newest) ui.keepOut.textContent = describeKeep(sent.keep, reply.kept);
  ui.downloads.forEach((b) => (b.disabled = !newest));
  const ms = (performance.now() - sent.sentAt).toFixed(0);
  const work = reply.workMs.toFixed(0);
  ui.status.textContent = `Last redraw: ${ms} ms (the model and both pictures: ${work} ms)`;
  ui.root.dataset.state = "drawn";
}

function showRefusal(question, message) {
  const where = $(`${question}-refusal`);
  where.textContent = message ?? "";
  const box = $(`${question}-box`) ?? $(`${question}-slider`);
  const inputs = question === "type" ? ui.typeRadios : [box];
  for (const input of inputs) {
    if (message) input.setAttribute("aria-invalid", "true");
    else input.removeAttribute("aria-invalid");
  }
}

function putPixels(canvas, rgba) {
  canvas.getContext("2d").putImageData(new ImageData(rgba, side, side), 0, 0);
}

function drawColourBar(rgb) {
  const context = ui.colourBar.getContext("2d");
  const bar = new ImageData(256, 1);
  for (let i = 0; i < 256; ++i) {
    bar.data.set([rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 255], 4 * i);
  }
  context.putImageData(bar, 0, 0);
}

// The trace: the line through the centre at the strike azimuth, clockwise
// from north (up), with an arrowhead toward the strike. Dark on the bright
// fringes, amber beside the white arrows.
const traceStyles = [
  { canvas: "fringeTrace", halo: "rgba(255,255,255,0.8)", line: "rgba(20,20,20,0.95)" },
  { canvas: "arrowTrace", halo: "rgba(0,0,0,0.6)", line: "rgba(255,176,0,0.95)" },
];

function drawTraces() {
  for (const style of traceStyles) {
    const context = ui[style.canvas].getContext("2d");
    context.clearRect(0, 0, side, side);
    if (!ui.traceToggle.checked || drawn === null) continue;
    const azimuth = (drawn.strike % 360) * (kitPi / 180);
    const dx = Math.sin(azimuth);
    const dy = -Math.cos(azimuth);
    const c = side / 2 + 0.5;  // the centre of pixel (256, 256)
    context.lineCap = "round";
    for (const [width, colour, dash] of [
      [5, style.halo, []],
      [2.5, style.line, [14, 8]],
    ]) {
      context.beginPath();
      context.setLineDash(dash);
      context.moveTo(c - dx * side, c - dy * side);
      context.lineTo(c + dx * side, c + dy * side);
      context.strokeStyle = colour;
      context.lineWidth = width;
      context.stroke();
    }
    const tipX = c + dx * 200;
    const tipY = c + dy * 200;
    context.setLineDash([]);
    context.beginPath();
    context.moveTo(tipX + dx * 18, tipY + dy * 18);
    context.lineTo(tipX - dy * 9, tipY + dx * 9);
    context.lineTo(tipX + dy * 9, tipY - dx * 9);
    context.closePath();
    context.fillStyle = style.line;
    context.strokeStyle = style.halo;
    context.lineWidth = 2;
    context.fill();
    context.stroke();
  }
}

// P(d) = atan(pi alpha d / 256) across the trace, d from -256 to 256 cells,
// with the two points where it passes plus and minus pi/4.
function drawProfile(alpha) {
  const curve = ui.profile.querySelector(".curve");
  const marks = [...ui.profile.querySelectorAll(".mark")];
  const note = $("profile-note");
  marks.forEach((mark) => mark.setAttribute("visibility", "hidden"));
  if (alpha === null) {
    curve.setAttribute("points", "");
    note.textContent = "—";
    return;
  }
  const [x0, x1, y0, y1] = [40, 310, 10, 150];  // the plot area, in the picture's units
  const px = (d) => x0 + ((d + 256) / 512) * (x1 - x0);
  const py = (p) => y0 + ((Math.PI / 2 - p) / Math.PI) * (y1 - y0);
  const points = [];
  for (let d = -256; d <= 256; d += 2) {
    points.push(`${px(d).toFixed(1)},${py(Math.atan(((d / 256) * kitPi) * alpha)).toFixed(1)}`);
  }
  curve.setAttribute("points", points.join(" "));
  const reach = alpha === 0 ? Infinity : 256 / (kitPi * Math.abs(alpha));
  if (reach <= 256) {
    marks.forEach((mark, i) => {
      const which = i === 0 ? -1 : 1;
      mark.setAttribute("cx", px(which * reach).toFixed(1));
      mark.setAttribute("cy", py(which * Math.sign(alpha) * (Math.PI / 4)).toFixed(1));
      mark.setAttribute("visibility", "visible");
    });
    note.textContent = `it passes ±π/4 at ${reach.toFixed(reach < 10 ? 1 : 0)} cells from the trace`;
  } else {
    note.textContent = alpha === 0 ? "alpha 0 leaves the ground at rest" : "it stays within ±π/4 here";
  }
}

// ---- downloads: exactly the bytes the programs write ----

for (const button of ui.downloads) {
  button.addEventListener("click", () => {
    if (drawn === null) return;
    const bytes = drawn.files[button.dataset.file];
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    link.download = button.dataset.name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10_000);
  });
}

// ---- one picture pixel per screen pixel, or a whole multiple ----

function fitPictures() {
  const ratio = window.devicePixelRatio || 1;
  const scale = Math.max(1, Math.floor(ratio + 1e-6));
  ui.root.style.setProperty("--picture-size", `${(side * scale) / ratio}px`);
  matchMedia(`(resolution: ${ratio}dppx)`).addEventListener("change", fitPictures, { once: true });
}

fitPictures();
setting = readFragment();
showControls();
writeFragment();
try {
  startWorker();
  request();
} catch (failure) {
  failed(`this browser cannot start the page's worker (${failure.message})`);
}
