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
  if (newest) ui.keepOut.textContent = describeKeep(sent.keep, reply.kept);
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
  if (!on) return;
  $("exercise-noise").textContent = `${numberWord(Number(sent.noise))} cm`;
  const { rmsCm, explained } = reply.exercise;
  $("exercise-score").textContent = `Residual RMS ${numberWord(rmsCm)} cm; your fault explains ${numberWord(Math.max(0, explained) * 100)} % of the signal`;
}

$("start-guess").addEventListener("click", () => {
  Object.assign(setting, { exercise: "guess", seed: String(1 + Math.floor(Math.random() * 999_999)), model: "elastic", component: "los" });
  $("answer").textContent = "";
  showControls();
  settingChanged();
});
$("stop-guess").addEventListener("click", () => {
  setting.exercise = null;
  showControls();
  settingChanged();
});
$("reveal").addEventListener("click", () => {
  const h = hiddenFault(setting.seed, defaultSetting().elastic);
  $("answer").textContent = `The hidden fault: strike ${h.strike}°, dip ${h.dip}°, rake ${h.rake}° (${rakeWord(Number(h.rake))}), slip ${h.slip} m, ${h.length} by ${h.width} km, top ${h.top} km deep.`;
});

// ---- click-to-read: the motion at a point of the elastic picture ----

let readAt = null;  // [row, column] of the point read, or null

async function readPoint(row, column) {
  if (drawn === null || drawn.sent.model !== "elastic") return;
  readAt = [Math.max(0, Math.min(side - 1, row)), Math.max(0, Math.min(side - 1, column))];
  const { perPixel } = mapUnit();
  const reply = await call(workers[0].worker, { op: "point", id: 0, row: readAt[0], column: readAt[1] });
  if (!reply.values) return;
  const [east, north] = [(readAt[1] - 256) * perPixel, (256 - readAt[0]) * perPixel];
  const cm = (m) => `${numberWord(m * 100)} cm`;
  const [e, n, u, los] = reply.values;
  ui.readout.textContent = `At ${numberWord(east)} km east, ${numberWord(north)} km north: east ${cm(e)}, north ${cm(n)}, up ${cm(u)}, line of sight ${cm(los)} (towards the satellite)`;
  drawFurniture();
}

ui.fringe.addEventListener("click", (event) => {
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
    const table = sent.model === "classic" ? "classic" : key in sent.elastic ? "elastic" : "radar";
    const p = vocabulary.parameters[table].find(({ name }) => name === key);
    return { key: `${sent.model}-${key}`, text: plainWords(p.label, code, sent[table][key], p, vocabulary.refusals) };
  });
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

