// A reply shown: the pictures, the refusals in words, the profile.
// ---- showing a reply ----

// The root's data-state ("drawing", "drawn", "refused", "failed") and
// data-shown (the fragment of the setting on show) tell a test what is there.
function show(reply, sent) {
  const newest = waiting === null && inFlight === 0;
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
  putPixels(ui.fringe, reply.signedPixels ?? reply.fringePixels);
  showExercise(reply, sent);
  putPixels(ui.arrows, reply.arrowPixels);
  drawn = { reply, sent };
  drawFurniture();
  describePictures();
  if (newest) showKeep(sent.keep, reply.kept);
  const ms = performance.now() - sent.changedAt;
  redraws.push({ ms, model: sent.model, at: performance.now() });
  if (redraws.length > 1000) redraws.shift();
  ui.status.textContent = `Last redraw: ${ms.toFixed(0)} ms from the change to both pictures (the module's work: ${reply.workMs.toFixed(0)} ms)`;
  enableFiles(newest);
  ui.root.dataset.state = newest ? "drawn" : "drawing";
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


// ---- the guess-the-fault exercise ----

function showExercise(reply, sent) {
  const on = sent.exercise === "guess";
  $("exercise").hidden = !on;
  $("stop-guess").hidden = !on;
  // A Solve of another exercise, or of none, is outdated.
  const key = on ? exerciseKey(sent) : null;
  if ((solvingKey ?? solved?.key ?? key) !== key) cancelSolve();
  if (!on) return;
  followGuess(sent);
  $("exercise-noise").textContent = `${numberWord(Number(sent.noise))} cm`;
  const { rmsCm, explained } = reply.exercise;
  $("exercise-score").textContent = `Residual RMS ${numberWord(rmsCm)} cm; your fault explains ${numberWord(Math.max(0, explained) * 100)} % of the signal`;
  showSolved();
}

$("start-guess").addEventListener("click", () => {
  Object.assign(setting, { exercise: "guess", seed: String(1 + Math.floor(Math.random() * 999_999)), model: "elastic", component: "los" });
  $("answer").textContent = "";
  revealed = null;
  cancelSolve();
  showControls();
  settingChanged();
});
$("stop-guess").addEventListener("click", () => {
  cancelSolve();
  setting.exercise = null;
  showControls();
  settingChanged();
});
$("reveal").addEventListener("click", () => {
  revealed = exerciseKey(setting);
  showSolved();
  const h = hiddenFault(setting.seed, defaultSetting().elastic);
  $("answer").textContent = `The hidden fault: strike ${h.strike}°, dip ${h.dip}°, rake ${h.rake}° (${rakeWord(Number(h.rake))}), slip ${h.slip} m, ${h.length} by ${h.width} km, top ${h.top} km deep.`;
});

// ---- Solve: the computer's fit of the hidden fault ----

let solving = 0;  // the number of the newest Solve; an older one's replies are dropped
let solved = null;  // the last Solve's result, for the exercise it was made for
let solvingKey = null;  // the exercise of the Solve in flight
let revealed = null;  // the exercise whose hidden fault is revealed, which the table then shows too

// The exercise a Solve answers: the hidden fault, its noise and the radar.
const exerciseKey = (s) => JSON.stringify([s.seed, s.noise, s.radar]);

// Outdates any Solve in flight and forgets the shown one.
function cancelSolve() {
  ++solving;
  solvingKey = null;
  solved = null;
  $("solve-status").textContent = "";
  $("solve-progress").textContent = "";
  showSolved();
}

// The search's starts over the page's workers, one start a message so that
// a newer Solve or a redraw waits at most one start; the minima then made
// into the search's by the first worker.
async function solve() {
  cancelSolve();
  const run = solving;
  const s = structuredClone(setting);
  solvingKey = exerciseKey(s);
  const live = () => run === solving && !stopped;
  const say = (text) => live() && ($("solve-status").textContent = text);
  say("Solving: searching for the fault from many starting guesses…");
  const count = workersFor("elastic", cores);
  const started = await startWorkers(count);
  if (!live()) return;
  if (started.failed) return say(`Solve failed: ${started.failed}`);
  const hidden = hiddenFault(s.seed, defaultSetting().elastic);
  const data = await call(workers[0].worker, { op: "solve-data", id: 0, exercise: { seed: s.seed, noise: s.noise, hidden }, radar: s.radar });
  if (!live()) return;
  if (data.failed || data.refused) return say("Solve needs the exercise drawn: the radar's setting is refused");
  const rows = vocabulary.parameters.elastic.filter(({ name }) => name !== "cell");
  const numbers = (texts) => rows.map(({ name }) => Number(texts[name]));
  const free = solveFree.map(({ name, low, high }) => ({ row: rows.findIndex((p) => p.name === name), low, high }));
  const noise = Number(s.noise) / 100;
  const problem = {
    key: `${run}`, fault: numbers(hidden), heading: Number(s.radar.heading), incidence: Number(s.radar.incidence),
    points: data.points, sigma: noise > 0 ? noise : NaN, seed: Number(s.seed), free,
  };
  const counted = await call(workers[0].worker, { op: "solve-starts", id: 0, problem });
  if (!live()) return;
  if (counted.failed) return say(`Solve failed: ${counted.failed}`);
  const minima = new Array(counted.starts);
  let next = 0;
  let done = 0;
  let failure = null;
  const work = async ({ worker }) => {
    while (live() && failure === null && next < counted.starts) {
      const start = next++;
      const reply = await call(worker, { op: "solve-start", id: 0, problem, start });
      if (reply.failed) failure = reply.failed;
      else minima[start] = reply.minimum;
      // Shown, not announced: the live region says only the start and the end.
      if (live()) $("solve-progress").textContent = `${++done} of ${counted.starts} starting guesses done`;
    }
  };
  await Promise.all(workers.slice(0, count).map(work));
  if (!live()) return;
  if (failure !== null) return say(`Solve failed: ${failure}`);
  // The guess as it stands now: the sliders may have moved while the search ran.
  const guessTexts = structuredClone(setting.elastic);
  const finished = await call(workers[0].worker, {
    op: "solve-finish", id: 0, problem, minima, guess: freeValues(guessTexts), hidden: freeValues(hidden),
  });
  if (!live()) return;
  if (finished.failed) return say(`Solve failed: ${finished.failed}`);
  solvingKey = null;
  solved = { key: exerciseKey(s), problem, guessTexts, held: hidden, ...finished };
  $("solve-progress").textContent = "";
  showSolved();
  drawFurniture();
  $("solve-status").textContent = solvedSaying();
}

// The free parameters' numbers of a fault's texts, in solveFree's order.
const freeValues = (texts) => solveFree.map(({ name }) => Number(texts[name]));

// The table's guess follows the sliders: a moved guess's misfit by the fit's
// rules, from the first worker.
async function followGuess(sent) {
  if (solved === null || solved.key !== exerciseKey(sent) || JSON.stringify(sent.elastic) === JSON.stringify(solved.guessTexts)) return;
  const was = solved;
  was.guessTexts = sent.elastic;
  const reply = await call(workers[0].worker, { op: "solve-evaluate", id: 0, problem: was.problem, values: freeValues(sent.elastic) });
  if (solved !== was || was.guessTexts !== sent.elastic || reply.failed) return;
  was.guess = reply.misfit;
  showSolved();
}

// A guess's text as its table shows it: the number, or the text as typed.
const guessWord = (text) => (text.trim() !== "" && Number.isFinite(Number(text)) ? numberWord(Number(text)) : shownText(text));

// The fitted fault's values of the free parameters by name.
const solvedValues = (minimum) => Object.fromEntries(solveFree.map(({ name }, i) => [name, minimum.values[i]]));

// The fitted fault as numbers, the held values the hidden fault's.
function solvedFault() {
  const f = Object.fromEntries(Object.entries(solved.held).map(([name, text]) => [name, Number(text)]));
  return Object.assign(f, solvedValues(solved.minima[0]));
}

const solvedMisfitWords = (m) => (m === null ? "—" : `${numberWord(m.rmsMm / 10)} cm RMS, ${numberWord(Math.max(0, m.explained) * 100)} % explained`);

// The result in one sentence, for the live region.
function solvedSaying() {
  const v = solvedValues(solved.minima[0]);
  const words = solveFree.map((row) => {
    const p = vocabulary.parameters.elastic.find((q) => q.name === row.name);
    return `${p.label.toLowerCase()} ${solveWord(row, v[row.name])}${p.unit === "degrees" ? "°" : ` ${p.unit}`}`;
  });
  return `Solved: the fitted fault has ${words.join(", ")}; it leaves ${solvedMisfitWords(solved.best)}, your guess ${solvedMisfitWords(solved.guess)}.`;
}

// The table of the guess beside the fit, and the other minima the data
// cannot tell from the best; hidden without a Solve for this exercise.
function showSolved() {
  const table = $("solve-table");
  const on = solved !== null && setting.exercise === "guess" && solved.key === exerciseKey(setting);
  table.hidden = !on;
  $("solve-other").textContent = "";
  if (!on) return;
  const v = solvedValues(solved.minima[0]);
  const reveal = revealed === solved.key;
  const head = table.tHead.rows[0];
  while (head.cells.length > 3) head.deleteCell(-1);
  if (reveal) head.append(Object.assign(document.createElement("th"), { scope: "col", textContent: "Hidden" }));
  const cell = (text, header) => Object.assign(document.createElement(header ? "th" : "td"), header ? { scope: "row", textContent: text } : { textContent: text });
  const rows = solveFree.map((row) => {
    const { name } = row;
    const p = vocabulary.parameters.elastic.find((q) => q.name === name);
    const tr = document.createElement("tr");
    tr.append(cell(p.unit ? `${p.label} (${p.unit})` : p.label, true), cell(guessWord(solved.guessTexts[name]), false), cell(solveWord(row, v[name]), false));
    if (reveal) tr.append(cell(solved.held[name], false));
    return tr;
  });
  const misfitRow = (label, at) => {
    const tr = document.createElement("tr");
    const shown = reveal ? [solved.guess, solved.best, solved.hidden] : [solved.guess, solved.best];
    tr.append(cell(label, true), ...shown.map((m) => cell(m === null ? "—" : at(m), false)));
    return tr;
  };
  rows.push(misfitRow("Residual RMS (cm)", (m) => numberWord(m.rmsMm / 10)), misfitRow("Signal explained (%)", (m) => numberWord(Math.max(0, m.explained) * 100)));
  table.tBodies[0].replaceChildren(...rows);
  // A minimum of the best's strike, dip and rake (a turn away, or trading
  // slip for size) reads as the best itself.
  const best = solved.minima[0].values;
  const others = solved.minima.slice(1).filter((m) => m.withinNoise && !sameShown(m.values, best));
  const angle = (m, name) => solveWord(solveFree.find((row) => row.name === name), solvedValues(m)[name]);
  $("solve-other").textContent = others.map((m) => {
    const what = m.what === "conjugate plane" ? "The conjugate plane, the other plane of the same motion" : "Another fault";
    return `${what} (strike ${angle(m, "strike")}°, dip ${angle(m, "dip")}°, rake ${angle(m, "rake")}°) fits as well: these data cannot tell it from the best.`;
  }).join(" ");
}

// The fitted fault's plane on a picture, dashed, beside the guess's.
function drawSolved(context, f, perPixel, halo) {
  if (solved === null || drawn?.sent.exercise !== "guess" || solved.key !== exerciseKey(drawn.sent)) return;
  const { upper, lower } = outlineOf(solvedFault());
  const c = side / 2 + 0.5;
  const [a, b, d, e] = [upper[0], upper[1], lower[1], lower[0]].map(([east, north]) => [c + east / perPixel, c - north / perPixel]);
  context.setLineDash([6 / f, 4 / f]);
  strokeWithHalo(context, f, () => {
    context.beginPath();
    context.moveTo(...a);
    context.lineTo(...b);
    context.lineTo(...d);
    context.lineTo(...e);
    context.closePath();
  }, "#c2185b", halo, 2);
  context.setLineDash([]);
}

$("solve").addEventListener("click", solve);

// ---- click-to-read: the motion at a point of the elastic picture ----

let readAt = null;  // [row, column] of the point read, or null

async function readPoint(row, column) {
  if (drawn === null || drawn.sent.model === "classic") return;
  const at = [Math.max(0, Math.min(side - 1, row)), Math.max(0, Math.min(side - 1, column))];
  readAt = at;
  const { perPixel } = mapUnit();
  const reply = await call(workers[0].worker, { op: "point", id: 0, row: at[0], column: at[1] });
  // A reply for a point since moved from is not said: its values are another point's.
  if (!reply.values || readAt !== at) return;
  const [east, north] = [(at[1] - 256) * perPixel, (256 - at[0]) * perPixel];
  const cm = (m) => `${numberWord(m * 100)} cm`;
  const [e, n, u, los] = reply.values;
  ui.readout.textContent = `At ${numberWord(east)} km east, ${numberWord(north)} km north: east ${cm(e)}, north ${cm(n)}, up ${cm(u)}, line of sight ${cm(los)} (towards the satellite)`;
  drawFurniture();
}

ui.fringe.addEventListener("click", (event) => {
  if (lineDragged) {
    lineDragged = false;
    return;
  }
  const box = ui.fringe.getBoundingClientRect();
  readPoint(Math.floor(((event.clientY - box.top) / box.height) * side), Math.floor(((event.clientX - box.left) / box.width) * side));
});
// The arrow keys move the point read by 8 pixels (1 with Shift).
ui.fringe.addEventListener("keydown", (event) => {
  const moves = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
  const move = moves[event.key];
  if (!move) return;
  event.preventDefault();
  const step = event.shiftKey ? 1 : 8;
  const [row, column] = readAt ?? [256, 256];
  readPoint(row + move[0] * step, column + move[1] * step);
});

// ---- the profile line, dragged on either picture or moved by keys ----

let held = null;  // while dragged: { hold: "a", "b" or "line", from: picture pixel, line }
let lineDragged = false;  // a drag just ended, so its click reads no point

// Where a pointer event falls on a picture, in picture pixels, and how many
// CSS pixels a picture pixel is there.
function onPicture(canvas, event) {
  const box = canvas.getBoundingClientRect();
  const f = box.width / side;
  return { at: [(event.clientX - box.left) / f, (event.clientY - box.top) / f], f };
}

const lineMovable = () => drawn !== null && drawn.sent.model !== "classic" && drawn.sent.model === setting?.model && setting.overlay;

// The profile along `line` ([[e, n], [e, n]] km, or null across the strike),
// drawn at once on the map and the profile redrawn as the pictures are.
function placeLine(line) {
  setting.profile = line && line.map(([e, n]) => [Number(e.toFixed(3)), Number(n.toFixed(3))]);
  drawFurniture();
  settingChanged();
}

for (const canvas of [ui.fringe, ui.arrows]) {
  canvas.addEventListener("pointerdown", (event) => {
    if (!lineMovable()) return;
    const { at, f } = onPicture(canvas, event);
    const line = shownLine();
    const hold = lineHold(at, ...line.map(pixelOf), 12 / f);
    if (hold === null) return;
    event.preventDefault();
    canvas.setPointerCapture(event.pointerId);
    held = { hold, from: at, line };
  });
  canvas.addEventListener("pointermove", (event) => {
    const { at, f } = onPicture(canvas, event);
    if (held === null) {
      const over = lineMovable() && lineHold(at, ...shownLine().map(pixelOf), 12 / f) !== null;
      canvas.style.cursor = over ? "grab" : "";
      return;
    }
    const [a, b] = held.line.map(pixelOf);
    const [dx, dy] = [at[0] - held.from[0], at[1] - held.from[1]];
    const moved = (p, moves) => (moves ? [p[0] + dx, p[1] + dy] : p);
    const ends = [moved(a, held.hold !== "b"), moved(b, held.hold !== "a")];
    // The ends never meet: a line needs a length.
    if (Math.hypot(ends[1][0] - ends[0][0], ends[1][1] - ends[0][1]) < 2) return;
    lineDragged = true;
    placeLine(ends.map(kmOf));
  });
  const release = () => {
    held = null;
  };
  canvas.addEventListener("pointerup", release);
  canvas.addEventListener("pointercancel", release);
}

// On the profile: the arrow keys move the line 8 picture pixels (1 with
// Shift), Page Up and Page Down turn it 15 degrees (1 with Shift), Home puts
// it back across the strike.
ui.profile.addEventListener("keydown", (event) => {
  if (!lineMovable()) return;
  if (event.key === "Home") {
    event.preventDefault();
    placeLine(null);
    return;
  }
  const { perPixel } = mapUnit();
  const line = movedLine(shownLine(), event.key, (event.shiftKey ? 1 : 8) * perPixel, event.shiftKey ? 1 : 15);
  if (line === null) return;
  event.preventDefault();
  placeLine(line);
});
$("profile-across").addEventListener("click", () => placeLine(null));

// Each refusal of a reply as { key, text }, in the controls' order.
function worded(refused, sent) {
  return refused.map(({ key, code }) => {
    if (key === "type") {
      const list = kinds.map(({ word, label }) => `${word} (${label})`).join(", ");
      return { key, text: `Fault type: ${shownText(sent.classic.type)} is not a fault type; choose one of ${list}` };
    }
    if (key === "keep") return { key, text: plainWords("Arrows drawn", code, sent.keep, null, vocabulary.refusals) };
    if (key === "component") {
      const list = vocabulary.components.map(({ word }) => word).join(", ");
      return { key, text: `Component: ${shownText(sent.component)} is none of ${list}` };
    }
    if (sent.model === "chamber" && !(key in sent.radar)) {
      // The chamber's rows with the lattice's cell, or the dyke's as "dyke-strike".
      const dyke = key.startsWith("dyke-");
      const name = dyke ? key.slice(5) : key;
      const p = [...vocabulary.parameters[dyke ? "elastic" : "chamber"], ...vocabulary.parameters.elastic].find((row) => row.name === name);
      const label = dyke ? `Dyke: ${p.label}` : p.label;
      return { key: dyke ? key : `chamber-${key}`, text: plainWords(label, code, sent[dyke ? "dyke" : "chamber"][name], p, vocabulary.refusals) };
    }
    const table = sent.model === "classic" ? "classic" : key in sent.elastic && sent.model === "elastic" ? "elastic" : "radar";
    const p = vocabulary.parameters[table].find(({ name }) => name === key);
    return { key: `${table === "radar" ? "elastic" : sent.model}-${key}`, text: plainWords(p.label, code, sent[table][key], p, vocabulary.refusals) };
  });
}


// ---- the profile along its line ----

// The profile's curves, told apart by dash and marker as well as colour
// (colours that stay apart without red-green vision).
const curveLooks = [
  { colour: "#0072b2", dash: [], marker: "circle" },
  { colour: "#009e73", dash: [8, 4], marker: "square" },
  { colour: "#d55e00", dash: [2, 3], marker: "triangle" },
  { colour: "#7a3b8f", dash: [10, 3, 2, 3], marker: "diamond" },
];

function drawMarker(context, kind, x, y) {
  const r = 3.5;
  context.beginPath();
  if (kind === "circle") context.arc(x, y, r, 0, 2 * Math.PI);
  else if (kind === "square") context.rect(x - r, y - r, 2 * r, 2 * r);
  else if (kind === "triangle") {
    context.moveTo(x, y - r - 1);
    context.lineTo(x + r + 0.5, y + r);
    context.lineTo(x - r - 0.5, y + r);
    context.closePath();
  } else {
    context.moveTo(x, y - r - 1);
    context.lineTo(x + r + 1, y);
    context.lineTo(x, y + r + 1);
    context.lineTo(x - r - 1, y);
    context.closePath();
  }
  context.fill();
}

// A key of the curves, a sample of each with its label, in rows that fit
// `width`; answers the height it took.
function drawCurveKey(context, curves, width) {
  let [x, y] = [4, 9];
  for (const curve of curves) {
    const room = 30 + context.measureText(curve.label).width + 14;
    if (x > 4 && x + room > width) [x, y] = [4, y + 17];
    context.strokeStyle = context.fillStyle = curve.colour;
    context.lineWidth = 2;
    context.setLineDash(curve.dash);
    context.beginPath();
    context.moveTo(x, y);
    context.lineTo(x + 24, y);
    context.stroke();
    context.setLineDash([]);
    drawMarker(context, curve.marker, x + 12, y);
    context.textAlign = "left";
    context.fillText(curve.label, x + 30, y);
    x += room;
  }
  return y + 10;
}

function drawProfile(reply, sent) {
  const canvas = ui.profile;
  const width = canvas.getBoundingClientRect().width || 300;
  const height = 220;
  const context = cssContext(canvas, width, height);
  const points = reply.profile;
  if (!points) {
    ui.profileCaption.textContent = "—";
    return;
  }
  const elastic = sent.model !== "classic";
  const curves = elastic
    ? vocabulary.components.map((c, i) => ({ label: c.label, ...curveLooks[i % 4], at: (p) => p[1 + i] }))
    : [{ label: "P(d)", ...curveLooks[0], at: (p) => p[1] }];
  context.font = "12px system-ui, sans-serif";
  context.textBaseline = "middle";
  const keyHeight = drawCurveKey(context, curves, width);
  const xs = points.map((p) => p[0]);
  let top = elastic ? Math.max(...points.flatMap((p) => curves.map((c) => Math.abs(c.at(p))))) : Math.PI / 2;
  if (!(top > 0)) top = 1;
  const [x0, x1, y0, y1] = [62, width - 12, keyHeight + 4, height - 38];
  const px = (x) => x0 + ((x - xs[0]) / (xs.at(-1) - xs[0])) * (x1 - x0);
  const py = (y) => y0 + ((top - y) / (2 * top)) * (y1 - y0);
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
  const yLabel = elastic ? (v) => lengthWord(v) : (v) => (v > 0 ? "π/2" : v < 0 ? "−π/2" : "0");
  for (const v of [top, 0, -top]) context.fillText(yLabel(v), x0 - 4, py(v));
  // The distances at the ends and the middle, the middle's left out where it
  // would touch an end's; the ends named as on the map.
  context.textBaseline = "top";
  const ends = elastic ? ["A ", " B"] : ["", ""];
  const marks = [[`${ends[0]}${numberWord(xs[0])}`, px(xs[0]), "left"], [`${numberWord(xs.at(-1))}${ends[1]}`, px(xs.at(-1)), "right"]];
  const middle = context.measureText("0").width / 2;
  const clear = marks.every(([text, at], i) => (i === 0 ? at + context.measureText(text).width + 6 < px(0) - middle : at - context.measureText(text).width - 6 > px(0) + middle));
  if (clear) marks.push(["0", px(0), "center"]);
  for (const [text, at, align] of marks) {
    context.textAlign = align;
    context.fillText(text, at, y1 + 3);
  }
  context.textAlign = "center";
  const across = sent.model === "elastic" && !sent.profile;
  context.fillText(!elastic ? "d, cells from the trace" : across ? "km across the strike, to its right" : "km along the line, from its middle towards B", (x0 + x1) / 2, y1 + 19);
  curves.forEach((curve, i) => {
    context.strokeStyle = context.fillStyle = curve.colour;
    context.lineWidth = 2;
    context.setLineDash(curve.dash);
    context.beginPath();
    points.forEach((p, j) => (j === 0 ? context.moveTo(px(p[0]), py(curve.at(p))) : context.lineTo(px(p[0]), py(curve.at(p)))));
    context.stroke();
    context.setLineDash([]);
    // Markers every 32 points, each curve's a little further on, so that they do not sit on each other.
    for (let j = 4 + 8 * i; j < points.length; j += 32) drawMarker(context, curve.marker, px(points[j][0]), py(curve.at(points[j])));
  });
  ui.profileCaption.textContent = !elastic
    ? "P(d), the displacement against the distance d from the trace (along the trace for a transform fault, across it for the others), for this alpha"
    : across
      ? "East, north, up and line-of-sight motion along the line A to B on the map, through the centre across the strike"
      : "East, north, up and line-of-sight motion along the line A to B on the map";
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
  } else if (sent.model === "chamber") {
    what = volcanoWords(sent);
    ui.fringe.setAttribute("aria-label", `Colour fringes of the ${componentLabel(sent.component)} motion over ${what}; one cycle is ${lengthWord(reply.cycle)}`);
  } else {
    const e = sent.elastic;
    what = `an elastic fault striking ${e.strike} degrees, dip ${e.dip}, rake ${e.rake}, slip ${e.slip} m, ${e.length} by ${e.width} km, top ${e.top} km deep`;
    ui.fringe.setAttribute("aria-label", `Colour fringes of the ${componentLabel(sent.component)} motion for ${what}; one cycle is ${lengthWord(reply.cycle)}`);
  }
  ui.arrows.setAttribute("aria-label", `Arrows of the displacement at every 25th row and column for ${what}, ${describeKeep(sent.keep, reply.kept)}`);
}

