// The furniture over the pictures and beside them: the north arrow, scale,
// axes and fault, the arrows' reference, the colour bar, the legend and the
// cross-section.
// ---- the furniture over the pictures ----


// What one picture pixel is, in the unit of the scale and the axes.
function mapUnit() {
  if (drawn?.sent.model === "elastic") return { perPixel: drawn.reply.cell ?? Number(drawn.sent.elastic.cell), unit: "km" };
  if (drawn?.sent.model === "chamber") return { perPixel: Number(drawn.sent.chamber.cell), unit: "km" };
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
  drawProfileLine(context, f, ink, halo);
  drawStations(context, f, ink, halo);
  drawSolved(context, f, perPixel, halo);
  drawSatellite(context, f, ink, halo);
  if (readAt !== null && drawn.sent.model !== "classic") {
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
  if (sent.model === "chamber") {
    drawVolcano(context, f, ink, halo, perPixel);
    return;
  }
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

// The elastic fault's profile line on the map, its ends in km: as the
// setting places it (the live one while it is dragged), else across the
// strike through the centre. The classic profile is a function of the
// distance from the trace alone, and has no line.
function shownLine() {
  if (drawn === null || drawn.sent.model === "classic") return null;
  const { sent } = drawn;
  const half = (side / 2) * mapUnit().perPixel;
  const placed = setting?.model === sent.model ? setting.profile : sent.profile;
  // The volcano's across its dyke, or west to east.
  const strike = sent.model === "elastic" ? Number(sent.elastic.strike) : sent.fed ? Number(sent.dyke.strike) || 0 : 0;
  return placed ?? acrossStrike(strike, half);
}

// A point in km from the map's centre as picture pixels, and back.
const pixelOf = ([e, n]) => [side / 2 + 0.5 + e / mapUnit().perPixel, side / 2 + 0.5 - n / mapUnit().perPixel];
const kmOf = ([x, y]) => [(x - side / 2 - 0.5) * mapUnit().perPixel, (side / 2 + 0.5 - y) * mapUnit().perPixel];

// The profile's line, thin, its ends ringed and named A and B as the
// profile's axis names them.
function drawProfileLine(context, f, ink, halo) {
  const line = shownLine();
  if (line === null) return;
  const [a, b] = line.map(pixelOf);
  strokeWithHalo(context, f, () => {
    context.beginPath();
    context.moveTo(...a);
    context.lineTo(...b);
  }, ink, halo, 1.5);
  const length = Math.hypot(b[0] - a[0], b[1] - a[1]) || 1;
  const [ux, uy] = [(b[0] - a[0]) / length, (b[1] - a[1]) / length];
  for (const [end, name, sign] of [[a, "A", -1], [b, "B", 1]]) {
    strokeWithHalo(context, f, () => {
      context.beginPath();
      context.arc(end[0], end[1], 6 / f, 0, 2 * Math.PI);
    }, ink, halo, 1.5);
    // The name just inside the map, beyond the ring.
    const at = [end[0] + (sign * ux * 16) / f, end[1] + (sign * uy * 16) / f];
    const inside = (v) => Math.max(14 / f, Math.min(side - 14 / f, v));
    label(context, f, name, inside(at[0]), inside(at[1]), "center", ink, halo);
  }
}

// The volcano on the map: the chamber as a ringed cross over its centre,
// labelled with its depth; the dyke as its line, dashed where it breaks the
// surface, else labelled with its top's depth.
function drawVolcano(context, f, ink, halo, perPixel) {
  const c = side / 2 + 0.5;
  const toPixel = ([e, n]) => [c + e / perPixel, c - n / perPixel];
  for (const source of drawn.reply.sources ?? []) {
    if (source.kind === "chamber") {
      const [x, y] = toPixel(source.at);
      strokeWithHalo(context, f, () => {
        context.beginPath();
        context.arc(x, y, 9 / f, 0, 2 * Math.PI);
        context.moveTo(x - 13 / f, y);
        context.lineTo(x + 13 / f, y);
        context.moveTo(x, y - 13 / f);
        context.lineTo(x, y + 13 / f);
      }, ink, halo, 1.5);
      label(context, f, `chamber ${numberWord(source.depth)} km deep`, x, y + 24 / f, "center", ink, halo);
    } else if (source.upper) {
      const [a, b] = source.upper.map(toPixel);
      context.setLineDash(source.top === 0 ? [12 / f, 8 / f] : []);
      strokeWithHalo(context, f, () => {
        context.beginPath();
        context.moveTo(...a);
        context.lineTo(...b);
      }, ink, halo, 3);
      context.setLineDash([]);
      const words = source.top === 0 ? "dyke, open at the surface" : `dyke, top ${numberWord(source.top)} km deep`;
      label(context, f, words, Math.max(a[0], b[0]) + 8 / f, Math.min(a[1], b[1]), "left", ink, halo);
    }
  }
}

// The volcano of a setting in words.
function volcanoWords(s) {
  const c = s.chamber;
  let words = `a magma chamber ${c.depth} km deep changing its volume by ${numberWord(Number(c.volume))} m³`;
  if (s.fed) words += ` and a dyke above it opening ${s.dyke.opening} m, ${s.dyke.length} km long, from ${s.dyke.top} km deep down ${s.dyke.width} km`;
  return words;
}

// The stations' scale: a round length at or above their largest horizontal
// motion, measured or modelled, drawn 40 picture pixels long.
function stationReach(shown) {
  const lengths = shown.points.flatMap((s, i) => [Math.hypot(s.east, s.north), Math.hypot(shown.fit.modelled[i][0], shown.fit.modelled[i][1])]);
  const most = Math.max(...lengths.filter(Number.isFinite), 0);
  return most > 0 ? niceStep(most) : 1;
}
const stationPixels = 40;

// The stations' arrows at their own scale: measured solid in the ink with a
// filled head, the model's dashed red with an open head, from a dot at each
// station.
function drawStations(context, f, ink, halo) {
  const stationsShown = drawn.reply.stations;
  if (!stationsShown) return;
  const scale = stationPixels / stationReach(stationsShown);
  const arrow = ([x, y], [e, n], colour, dashed) => {
    const [tx, ty] = [x + e * scale, y - n * scale];
    const length = Math.hypot(tx - x, ty - y);
    if (!(length > 0.5)) return;
    const [ux, uy] = [(tx - x) / length, (ty - y) / length];
    const head = Math.min(7 / f, length * 0.6);
    context.setLineDash(dashed ? [4 / f, 3 / f] : []);
    strokeWithHalo(context, f, () => {
      context.beginPath();
      context.moveTo(x, y);
      context.lineTo(tx, ty);
    }, colour, halo, 2);
    context.setLineDash([]);
    context.beginPath();
    context.moveTo(tx, ty);
    context.lineTo(tx - head * ux + (head / 2) * uy, ty - head * uy - (head / 2) * ux);
    context.lineTo(tx - head * ux - (head / 2) * uy, ty - head * uy + (head / 2) * ux);
    context.closePath();
    if (dashed) {
      context.lineWidth = 1.5 / f;
      context.strokeStyle = colour;
      context.stroke();
    } else {
      context.fillStyle = colour;
      context.fill();
    }
  };
  stationsShown.points.forEach((s, i) => {
    const at = pixelOf([s.x, s.y]);
    context.beginPath();
    context.arc(at[0], at[1], 3 / f, 0, 2 * Math.PI);
    context.fillStyle = ink;
    context.fill();
    arrow(at, [s.east, s.north], ink, false);
    const [e, n] = stationsShown.fit.modelled[i];
    arrow(at, [e, n], "#e8412c", true);
  });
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
  if (sent.model === "classic" || sent.component !== "los") return;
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
  writeStationsNote();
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
    : sent.model !== "classic" ? `this arrow = ${lengthWord(reply.reach)} of horizontal motion; each arrow runs from its sample point to its square tip` : "this arrow = π/2 of the profile's unit; each arrow runs from its sample point to its square tip";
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
  const los = sent.model !== "classic" && sent.component === "los";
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
  if (drawn.sent.model === "chamber") {
    text = `Over ${volcanoWords(drawn.sent)}: the ringed cross marks the chamber's centre${drawn.sent.fed ? ", the thick line the dyke's top" : ""}.`;
  } else if (drawn.sent.model === "elastic") {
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
  const { unit } = mapUnit();
  // "cells" is the classic map's own unit: said what it is where it is used.
  const cells = unit === "cells" ? ` (${jargon.find(({ word }) => word === "cells").line})` : "";
  ui.legend.textContent = `${text} Scale and axes in ${unit} from the centre${cells}.`;
}

// The slip on the fault plane in words: which way the hanging wall (the
// side the fault dips under, to the right of the strike) moves against the
// other, and the opening.
function slipWords(e) {
  const rake = (Number(e.rake) * Math.PI) / 180;
  const [slip, opening] = [Number(e.slip), Number(e.opening)];
  const parts = [];
  const [up, along] = [slip * Math.sin(rake), slip * Math.cos(rake)];
  if (Math.abs(up) > 0.05 * Math.abs(slip)) parts.push(`${lengthWord(Math.abs(up))} ${up > 0 ? "up" : "down"} the dip`);
  if (Math.abs(along) > 0.05 * Math.abs(slip)) parts.push(`${lengthWord(Math.abs(along))} ${along > 0 ? "away from you" : "towards you"}`);
  let text = parts.length > 0 ? `hanging wall (right) ${parts.join(", ")}` : "no slip";
  if (opening !== 0) text += `; sides ${lengthWord(Math.abs(opening))} ${opening > 0 ? "apart" : "together"}`;
  return text;
}

// An arrow on a context from [x, y] by [dx, dy] CSS pixels.
function sectionArrow(context, [x, y], [dx, dy]) {
  const length = Math.hypot(dx, dy) || 1;
  const [ux, uy] = [dx / length, dy / length];
  const [tx, ty] = [x + dx, y + dy];
  context.beginPath();
  context.moveTo(x, y);
  context.lineTo(tx, ty);
  context.stroke();
  context.beginPath();
  context.moveTo(tx, ty);
  context.lineTo(tx - 7 * ux + 4 * uy, ty - 7 * uy - 4 * ux);
  context.lineTo(tx - 7 * ux - 4 * uy, ty - 7 * uy + 4 * ux);
  context.closePath();
  context.fill();
}

// Motion out of the section (towards the viewer, a dot) or into it (a cross).
function sectionSymbol(context, [x, y], towards) {
  context.beginPath();
  context.arc(x, y, 6, 0, 2 * Math.PI);
  context.stroke();
  context.beginPath();
  if (towards) context.arc(x, y, 1.8, 0, 2 * Math.PI);
  else {
    context.moveTo(x - 4, y - 4);
    context.lineTo(x + 4, y + 4);
    context.moveTo(x + 4, y - 4);
    context.lineTo(x - 4, y + 4);
  }
  towards ? context.fill() : context.stroke();
}

// The cross-section, seen looking along the strike (its right to the right),
// to scale: the ground, the fault plane with its dip marked, a depth scale in
// km, and the slip on the plane: the hanging wall's and the footwall's
// arrows up or down the dip, a dot or a cross for motion along the strike,
// and the opening.
function drawSection() {
  const canvas = ui.section;
  if (!canvas.isConnected || canvas.closest("[hidden]")) return;
  const width = canvas.getBoundingClientRect().width || 280;
  const height = 150;
  const context = cssContext(canvas, width, height);
  context.clearRect(0, 0, width, height);
  const o = drawn?.sent.model === "elastic" ? drawn.reply.outline : null;
  if (!o) {
    $("section-caption").textContent = "Cross-section at right angles to the strike, to scale";
    return;
  }
  const e = drawn.sent.elastic;
  const dip = Number(e.dip);
  const across = Math.hypot(o.lower[0][0] - o.upper[0][0], o.lower[0][1] - o.upper[0][1]);
  const depth = Math.max(o.bottom * 1.15, 1);
  const [left, y0, bottomRoom] = [46, 24, 24];
  const pad = Math.max(across * 0.35, depth * 0.35, 1);
  const scale = Math.min((width - left - 8) / (across + 2 * pad), (height - y0 - bottomRoom) / depth);
  // The plane's middle at the middle of the room right of the depth scale.
  const x0 = left + (width - left - 8) / 2 - (across * scale) / 2;
  const at = (u, z) => [x0 + u * scale, y0 + z * scale];
  context.font = "12px system-ui, sans-serif";
  context.textBaseline = "middle";
  // The ground.
  context.strokeStyle = "#6b4f2a";
  context.lineWidth = 2;
  context.beginPath();
  context.moveTo(left, y0);
  context.lineTo(width, y0);
  context.stroke();
  context.fillStyle = "#14181f";
  context.fillText("ground", left + 4, y0 - 10);
  const mw = momentMagnitude(Number(e.slip), Number(e.length), Number(e.width));
  if (mw !== null) {
    context.textAlign = "right";
    context.fillText(`Mw ${mw.toFixed(1)}`, width - 4, y0 - 10);
    context.textAlign = "left";
  }
  // The depth scale: ticks down the left in km.
  const tick = niceStep(depth / 5);
  context.strokeStyle = context.fillStyle = "#4a5361";
  context.lineWidth = 1;
  context.beginPath();
  context.moveTo(left - 6, y0);
  context.lineTo(left - 6, y0 + depth * scale);
  for (let z = 0; z <= depth + 1e-9; z += tick) {
    context.moveTo(left - 10, y0 + z * scale);
    context.lineTo(left - 6, y0 + z * scale);
  }
  context.stroke();
  context.textAlign = "right";
  for (let z = 0; z <= depth + 1e-9; z += tick) context.fillText(numberWord(z), left - 12, y0 + z * scale);
  context.textAlign = "left";
  context.fillText("depth, km", 2, height - 9);
  // The plane.
  const [upper, lower] = [at(0, o.top), at(across, o.bottom)];
  context.strokeStyle = "#a4161a";
  context.lineWidth = 3;
  context.beginPath();
  context.moveTo(...upper);
  context.lineTo(...lower);
  context.stroke();
  // The dip: an arc from the horizontal down to the plane, and its degrees.
  const a = (dip * Math.PI) / 180;
  context.strokeStyle = context.fillStyle = "#14181f";
  context.lineWidth = 1;
  context.setLineDash([3, 3]);
  context.beginPath();
  context.moveTo(...upper);
  context.lineTo(upper[0] + 34, upper[1]);
  context.stroke();
  context.setLineDash([]);
  context.beginPath();
  context.arc(upper[0], upper[1], 24, 0, a);
  context.stroke();
  context.font = "bold 13px system-ui, sans-serif";
  context.fillText(`${numberWord(dip)}°`, upper[0] + 30 * Math.cos(a / 2) + 4, upper[1] + 30 * Math.sin(a / 2) + 2);
  context.font = "12px system-ui, sans-serif";
  // The slip: the hanging wall above and right of the plane, the footwall
  // below and left; their motion against each other.
  const middle = [(upper[0] + lower[0]) / 2, (upper[1] + lower[1]) / 2];
  const down = [Math.cos(a), Math.sin(a)];  // down the dip, on the canvas
  const hanging = [Math.sin(a), -Math.cos(a)];  // from the plane into the hanging wall
  const rake = (Number(e.rake) * Math.PI) / 180;
  const slip = Number(e.slip);
  const [up, along] = [Math.sin(rake), Math.cos(rake)];
  const planeLength = Math.hypot(lower[0] - upper[0], lower[1] - upper[1]);
  const arrow = Math.max(14, Math.min(34, planeLength * 0.45));
  context.strokeStyle = context.fillStyle = "#0b57b0";
  context.lineWidth = 2;
  if (slip !== 0 && Math.abs(up) > 0.05) {
    const sign = up > 0 ? -1 : 1;  // the hanging wall up the dip: against `down`
    for (const [side, way] of [[1, sign], [-1, -sign]]) {
      const from = [middle[0] + side * 8 * hanging[0] - (way * down[0] * arrow) / 2, middle[1] + side * 8 * hanging[1] - (way * down[1] * arrow) / 2];
      sectionArrow(context, from, [way * down[0] * arrow, way * down[1] * arrow]);
    }
  }
  if (slip !== 0 && Math.abs(along) > 0.05) {
    context.lineWidth = 1.5;
    sectionSymbol(context, [middle[0] + 20 * hanging[0], middle[1] + 20 * hanging[1]], along < 0);
    sectionSymbol(context, [middle[0] - 20 * hanging[0], middle[1] - 20 * hanging[1]], along > 0);
  }
  const opening = Number(e.opening);
  if (opening !== 0) {
    context.lineWidth = 2;
    const at2 = [upper[0] + 0.8 * (lower[0] - upper[0]), upper[1] + 0.8 * (lower[1] - upper[1])];
    for (const side of [1, -1]) {
      const way = opening > 0 ? side : -side;
      const from = [at2[0] + side * (opening > 0 ? 4 : 18) * hanging[0], at2[1] + side * (opening > 0 ? 4 : 18) * hanging[1]];
      sectionArrow(context, from, [way * 12 * hanging[0], way * 12 * hanging[1]]);
    }
  }
  const words = `dip ${numberWord(dip)}°, edges ${numberWord(o.top)} and ${numberWord(o.bottom)} km deep; ${slipWords(e)}`;
  $("section-caption").textContent = `Seen along the strike, to scale: ${words}.`;
  canvas.setAttribute("aria-label", `Cross-section of the fault plane: ${words}`);
}
