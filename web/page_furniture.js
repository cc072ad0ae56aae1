// The furniture over the pictures and beside them: the north arrow, scale,
// axes and fault, the arrows' reference, the colour bar, the legend and the
// cross-section.
// ---- the furniture over the pictures ----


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
  drawMap(context, f, dark);
}

// The map's furniture on a context in picture pixels, at `f` CSS pixels a
// picture pixel: dark ink over the fringes, light over the arrows.
function drawMap(context, f, dark) {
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
  const { pixels: barPixels, text: barText } = scaleBar(perPixel, unit);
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
  drawSolved(context, f, perPixel, halo);
  drawSatellite(context, f, ink, halo);
  if (readAt !== null && drawn.sent.model === "elastic") {
    const [y, x] = [readAt[0] + 0.5, readAt[1] + 0.5];
    strokeWithHalo(context, f, () => {
      context.beginPath();
      context.moveTo(x - 9 / f, y);
      context.lineTo(x + 9 / f, y);
      context.moveTo(x, y - 9 / f);
      context.lineTo(x, y + 9 / f);
    }, ink, halo, 1.5);
  }
}

// The fault. Classic: its trace through the centre at the strike, dashed
// across the map. Elastic: the plane seen from above, its upper edge thick,
// dashed as a trace only where the fault breaks the surface (top 0), else
// labelled with its depth. An arrowhead points along the strike.
function drawFault(context, f, ink, halo, perPixel) {
  const { sent, reply } = drawn;
  const strike = sent.model === "classic" ? reply.strike : Number(sent.elastic.strike);
  const [dx, dy] = traceDirection(strike);
  const c = side / 2 + 0.5;
  const toPixel = ([e, n]) => [c + e / perPixel, c - n / perPixel];
  let [mx, my] = [c, c];
  let reach = 200;
  context.lineCap = "round";
  const line = (from, to, width, dashed) => {
    context.setLineDash(dashed ? [12 / f, 8 / f] : []);
    strokeWithHalo(context, f, () => {
      context.beginPath();
      context.moveTo(...from);
      context.lineTo(...to);
    }, ink, halo, width);
    context.setLineDash([]);
  };
  if (sent.model === "classic") {
    line([c - dx * side, c - dy * side], [c + dx * side, c + dy * side], 2, true);
  } else if (reply.outline) {
    const { upper, lower, top } = reply.outline;
    const [a, b, d, e] = [upper[0], upper[1], lower[1], lower[0]].map(toPixel);
    strokeWithHalo(context, f, () => {
      context.beginPath();
      context.moveTo(...b);
      context.lineTo(...d);
      context.lineTo(...e);
      context.lineTo(...a);
    }, ink, halo, 1.5);
    [mx, my] = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
    reach = Math.min(200, Math.max(30, Math.hypot(b[0] - mx, b[1] - my) + 14));
    if (top === 0) {
      line(a, b, 3, true);
    } else {
      line(a, b, 4.5, false);
      // The words on the side away from the dip, clear of the plane.
      label(context, f, `upper edge ${numberWord(top)} km deep`, mx + (dy * 20) / f, my - (dx * 20) / f, "center", ink, halo);
    }
  }
  const tipX = mx + dx * reach;
  const tipY = my + dy * reach;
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

// An arrow from `from` of `length` CSS pixels towards [dx, dy], and its word.
function arrowOf(context, f, from, [dx, dy], length, word, ink, halo) {
  const to = [from[0] + (dx * length) / f, from[1] + (dy * length) / f];
  strokeWithHalo(context, f, () => {
    context.beginPath();
    context.moveTo(...from);
    context.lineTo(...to);
    context.moveTo(to[0] - ((dx + dy * 0.6) * 8) / f, to[1] - ((dy - dx * 0.6) * 8) / f);
    context.lineTo(...to);
    context.lineTo(to[0] - ((dx - dy * 0.6) * 8) / f, to[1] - ((dy + dx * 0.6) * 8) / f);
  }, ink, halo, 2);
  label(context, f, word, to[0] + (dx * 14) / f, to[1] + (dy * 14) / f, "center", ink, halo);
}

// On a line-of-sight picture, top right: which way the satellite flies and
// which way it looks (to its right, down at the incidence).
function drawSatellite(context, f, ink, halo) {
  const { sent } = drawn;
  if (sent.model !== "elastic" || sent.component !== "los") return;
  const heading = Number(sent.radar.heading);
  const at = [side - 64 / f, 64 / f];
  arrowOf(context, f, at, traceDirection(heading), 34, "flight", ink, halo);
  arrowOf(context, f, at, traceDirection(heading + 90), 22, "look", ink, halo);
}

function drawFurniture() {
  drawOverlay($("fringe-overlay"), true);
  drawOverlay($("arrows-overlay"), false);
  drawReference();
  drawColourBar();
  drawSection();
  writeLegend();
}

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
  ui.referenceNote.textContent = sent.exercise === "guess"
    ? "the residual: the observations minus your fault's line of sight, in the fringes' cycles"
    : sent.model === "elastic" ? `this arrow = ${lengthWord(reply.reach)} of horizontal motion; each arrow runs from its sample point to its square tip` : "this arrow = π/2 of the profile's unit; each arrow runs from its sample point to its square tip";
}

function drawColourBar() {
  const rgb = palettes[setting?.palette ?? 0];
  if (!rgb) return;
  const signed = drawn?.reply.signedTop !== undefined;
  const bar = new ImageData(256, 1);
  for (let i = 0; i < 256; ++i) {
    bar.data.set(signed ? [...divergingColour((i - 127.5) / 127.5), 255] : [rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 255], 4 * i);
  }
  ui.colourBar.getContext("2d").putImageData(bar, 0, 0);
  const ticks = $("colour-ticks");
  if (drawn === null) {
    ticks.replaceChildren();
    ui.cycleNote.textContent = $("pass-note").textContent = "";
    return;
  }
  const { reply, sent } = drawn;
  const marks = signed ? signedTicks(reply.signedTop) : colourTicks(sent.model, reply.cycle);
  ticks.replaceChildren(...marks.map(({ at, text }) => {
    const tick = Object.assign(document.createElement("span"), { textContent: text });
    tick.style.left = `${at * 100}%`;
    return tick;
  }));
  ui.cycleNote.textContent = signed
    ? `signed ${componentLabel(sent.component)} motion, ${sent.component === "los" ? "red towards the satellite, blue away" : sent.component === "up" ? "red up, blue down" : `red ${sent.component}ward, blue the other way`}; the full colour at ${numberWord(reply.signedTop * 100)} cm and beyond`
    : cycleNote(sent.model, sent.component, reply.cycle);
  const los = sent.model === "elastic" && sent.component === "los";
  $("pass-note").textContent = los ? passNote(Number(sent.radar.heading), Number(sent.radar.incidence)) : "";
}

// The elastic fault's moment magnitude in words, or "" for none.
function magnitudeWords(e) {
  const mw = momentMagnitude(Number(e.slip), Number(e.length), Number(e.width));
  return mw === null ? "" : `Mw ${mw.toFixed(1)} (moment of the slip, rigidity 30 GPa)`;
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
  const along = `its arrowhead pointing along the strike (${numberWord(Number(strike))}° clockwise from north)`;
  let text;
  if (drawn.sent.model === "elastic") {
    const o = drawn.reply.outline;
    const edge = o.top === 0
      ? "its thick dashed side the trace where it breaks the surface"
      : `its thick side the upper edge, buried ${numberWord(o.top)} km deep (the fault does not reach the surface)`;
    text = `Outline: the fault plane seen from above, ${edge}, the other the lower edge at ${numberWord(o.bottom)} km; ${along}; the fault dips to its right.`;
    const magnitude = magnitudeWords(drawn.sent.elastic);
    if (magnitude) text += ` ${magnitude}.`;
  } else {
    text = `Dashed line: the fault trace, ${along}.`;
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
  const mw = momentMagnitude(Number(drawn.sent.elastic.slip), Number(drawn.sent.elastic.length), Number(drawn.sent.elastic.width));
  if (mw !== null) {
    context.textAlign = "right";
    context.fillText(`Mw ${mw.toFixed(1)}`, width - 4, y0 - 8);
    context.textAlign = "left";
  }
  canvas.setAttribute("aria-label", `Cross-section of the fault plane at right angles to the strike: ${words}`);
}

