// The page's worker: runs the module away from the page, one setting at a time.
// The first message carries the module ({ wasm } in base64) and is answered
// with the fringes' colours and the fault kinds; each later one a setting
// { id, type, strike, alpha, keep } of the answers' texts, keep null for all
// arrows. Each setting is answered with either its refusals or its pictures
// and files, the buffers transferred, and with the strike and alpha as the
// module took them (null for one refused).
"use strict";

let slipkit = null;
let paletteRGB = null;

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// A raster of 8-bit values as RGBA through a table of 256 red, green, blue
// triples: the fringes' palette, or grey levels for the arrows.
function rgbaOf(raster, rgb) {
  const out = new Uint8ClampedArray(raster.length * 4);
  for (let p = 0; p < raster.length; ++p) {
    const c = raster[p] * 3;
    out[4 * p] = rgb[c];
    out[4 * p + 1] = rgb[c + 1];
    out[4 * p + 2] = rgb[c + 2];
    out[4 * p + 3] = 255;
  }
  return out;
}

const greyRGB = Uint8Array.from({ length: 768 }, (_, i) => Math.floor(i / 3));

function draw(setting) {
  const started = performance.now();
  const refused = [];
  for (const question of ["type", "strike", "alpha"]) {
    const why = slipkit.answer(question, setting[question]);
    if (why !== null) refused.push({ question, message: why });
  }
  const thinned = setting.keep !== null;
  if (thinned) {
    const why = slipkit.answer("fraction", setting.keep);
    if (why !== null) refused.push({ question: "keep", message: why });
  }
  const taken = {
    id: setting.id,
    typeWord: slipkit.typeWord(),
    strike: slipkit.number("strike"),
    alpha: slipkit.number("alpha"),
  };
  if (refused.length > 0) return [{ ...taken, refused }, []];

  slipkit.makeGrid();
  const fringe = slipkit.makeFringe();
  const arrows = slipkit.makeArrows(thinned);
  const grid = slipkit.gridFile();
  const fringePixels = rgbaOf(fringe.raster, paletteRGB);
  const arrowPixels = rgbaOf(arrows.raster, greyRGB);
  const reply = {
    ...taken,
    kept: arrows.kept,
    fringePixels,
    arrowPixels,
    files: { grid, fringe: fringe.file, arrow: arrows.file },
    workMs: performance.now() - started,
  };
  const buffers = [fringePixels, arrowPixels, grid, fringe.file, arrows.file].map((a) => a.buffer);
  return [reply, buffers];
}

self.onmessage = async (event) => {
  try {
    if ("wasm" in event.data) {
      slipkit = await openSlipkit(decodeBase64(event.data.wasm));
      paletteRGB = slipkit.paletteRGB();
      self.postMessage({ ready: true, paletteRGB, kinds: slipkit.faultKinds() });
      return;
    }
    if (slipkit === null) throw new Error("a setting came before the module");
    const [reply, buffers] = draw(event.data);
    self.postMessage(reply, buffers);
  } catch (failure) {
    self.postMessage({ id: event.data.id, failed: String(failure && failure.stack ? failure.stack : failure) });
  }
};
