// The kit's WebAssembly module from JavaScript: answers in, the programs'
// files and the pictures' rasters out. Runs in the page's worker and in Node.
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

  return {
    // Gives the answer `text` to a question ("type", "strike", "alpha",
    // "fraction"); returns null when it is taken, else the refusal's line.
    // The white space around it goes here, since the module counts all that
    // lies past its buffer.
    answer(question, text) {
      const asked = slipkitQuestion(question);
      const bytes = encoder.encode(slipkitTrimmed(String(text)));
      bytesAt(k.text_buffer(), capacity).set(bytes.subarray(0, capacity));
      return k.answer(asked, bytes.length) === 0 ? null : messageText();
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

    // The fringe picture: raster and fringemap.tif.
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

    // slipgrid.out, after makeGrid.
    gridFile() {
      return copyOf(k.grid_file(), k.grid_file_length());
    },
  };
}

if (typeof module === "object" && module.exports) module.exports = { openSlipkit };
