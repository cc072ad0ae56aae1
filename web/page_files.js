// Links and downloads.
// ---- sharing and downloads ----

// The worksheets' buttons first (their names follow the setting drawn), then
// the bare pictures and the programs' files.
function makeFileButtons() {
  const sheets = [["fringe-sheet", "fringes worksheet"], ["arrows-sheet", "arrows worksheet"]];
  const files = setting.model === "classic"
    ? [...sheets, ["grid", "slipgrid.out"], ["fringe", "fringemap.tif"], ["arrow", "arrowmap.tif"], ["fringe-png", "fringes.png"], ["arrows-png", "arrows.png"]]
    : [...sheets, ["grid", setting.model === "chamber" ? "volcano.out" : "elastic.out"], ["fringe-png", "fringes.png"], ["arrows-png", "arrows.png"]];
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

// The name of a worksheet of the setting on show.
function sheetNameOf(which) {
  const { sent, reply } = drawn;
  const kind = kinds.find((k) => k.word === reply.typeWord)?.label ?? "";
  return sheetName(sent, kind, which);
}

// The setting on show in words, for a worksheet's caption.
function settingWords() {
  const { sent, reply } = drawn;
  if (sent.model === "classic") {
    const kind = kinds.find((k) => k.word === reply.typeWord)?.label ?? reply.typeWord;
    return [`The classic model: a ${kind}, strike ${sent.classic.strike}°, alpha ${sent.classic.alpha}.`];
  }
  const r = sent.radar;
  const radarLine = () => (sent.component === "los" ? `Line of sight: ${passNote(Number(r.heading), Number(r.incidence))} Wavelength ${r.wavelength} cm.` : `${componentLabel(sent.component)} motion.`);
  if (sent.model === "chamber") return [`A volcano: ${volcanoWords(sent)}; Poisson's ratio ${sent.chamber.poisson}.`, radarLine()];
  const e = sent.elastic;
  const lines = [`An elastic fault (${rakeWord(Number(e.rake))}): strike ${e.strike}°, dip ${e.dip}°, rake ${e.rake}°, slip ${e.slip} m, opening ${e.opening} m, `
    + `${e.length} by ${e.width} km, top ${e.top} km deep, Poisson's ratio ${e.poisson}. ${magnitudeWords(e)}.`];
  lines.push(radarLine());
  return lines;
}

// Lines of `text` no wider than `width` in the context's font.
function wrapped(context, text, width) {
  const lines = [];
  let line = "";
  for (const word of text.split(" ")) {
    const longer = line ? `${line} ${word}` : word;
    if (line && context.measureText(longer).width > width) {
      lines.push(line);
      line = word;
    } else {
      line = longer;
    }
  }
  if (line) lines.push(line);
  return lines;
}

// A worksheet: the picture at twice its pixels, with the north arrow, scale,
// axes and fault over it, then the colour bar with its ticks and units (or
// the arrows' reference), and the setting in words. The arrows are drawn dark
// on white.
function worksheet(which) {
  const scale = 2;
  const pad = 32;
  const picture = side * scale;
  const width = picture + 2 * pad;
  const sheet = document.createElement("canvas");
  const g = sheet.getContext("2d");
  g.font = "26px system-ui, sans-serif";
  const caption = settingWords().flatMap((text) => wrapped(g, text, picture));
  const note = which === "fringe" ? ui.cycleNote.textContent : ui.referenceNote.textContent;
  const signed = drawn.reply.signedTop !== undefined;
  g.font = "bold 26px system-ui, sans-serif";
  const noteLines = wrapped(g, note, picture);
  sheet.width = width;
  sheet.height = pad + picture + (which === "fringe" ? 96 : 24) + 34 * (noteLines.length + caption.length) + pad;
  g.fillStyle = "#fff";
  g.fillRect(0, 0, sheet.width, sheet.height);
  g.imageSmoothingEnabled = false;
  if (which === "fringe") {
    g.drawImage(ui.fringe, pad, pad, picture, picture);
  } else {
    const source = ui.arrows.getContext("2d").getImageData(0, 0, side, side);
    for (let i = 0; i < source.data.length; i += 4) for (let c = 0; c < 3; ++c) source.data[i + c] = 255 - source.data[i + c];
    const light = new OffscreenCanvas(side, side);
    light.getContext("2d").putImageData(source, 0, 0);
    g.drawImage(light, pad, pad, picture, picture);
  }
  g.strokeStyle = "#14181f";
  g.lineWidth = 2;
  g.strokeRect(pad - 1, pad - 1, picture + 2, picture + 2);
  g.save();
  g.translate(pad, pad);
  g.scale(scale, scale);
  drawMap(g, 1, true);
  g.restore();
  let y = pad + picture + 20;
  if (which === "fringe") {
    const rgb = palettes[drawn.sent.palette];
    for (let i = 0; i < 256; ++i) {
      const [r, gr, b] = signed ? divergingColour((i - 127.5) / 127.5) : [rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]];
      g.fillStyle = `rgb(${r}, ${gr}, ${b})`;
      g.fillRect(pad + (i * picture) / 256, y, picture / 256 + 1, 28);
    }
    g.strokeRect(pad, y, picture, 28);
    g.fillStyle = "#14181f";
    g.font = "22px system-ui, sans-serif";
    g.textBaseline = "top";
    for (const { at, text } of signed ? signedTicks(drawn.reply.signedTop) : colourTicks(drawn.sent.model, drawn.reply.cycle)) {
      const x = pad + at * picture;
      g.fillRect(x - 1, y + 28, 2, 10);
      g.textAlign = at === 0 ? "left" : at === 1 ? "right" : "center";
      g.fillText(text, x, y + 42);
    }
    y += 76;
  }
  g.font = "bold 26px system-ui, sans-serif";
  g.textAlign = "left";
  g.textBaseline = "top";
  g.fillStyle = "#14181f";
  for (const line of noteLines) {
    g.fillText(line, pad, y);
    y += 34;
  }
  g.font = "26px system-ui, sans-serif";
  for (const line of caption) {
    g.fillText(line, pad, y);
    y += 34;
  }
  return sheet;
}

// Printing gives the worksheets, the controls left out.
window.addEventListener("beforeprint", () => {
  const sheets = drawn === null ? [] : ["fringe", "arrows"].map((which) =>
    Object.assign(document.createElement("img"), { src: worksheet(which).toDataURL("image/png"), alt: "" }));
  $("print-sheets").replaceChildren(...sheets);
});

async function download(file, name) {
  if (drawn === null) return;
  if (file.endsWith("-sheet")) {
    const which = file === "fringe-sheet" ? "fringe" : "arrows";
    worksheet(which).toBlob((blob) => save(blob, sheetNameOf(which)), "image/png");
    return;
  }
  if (file.endsWith("-png")) {
    const canvas = file === "fringe-png" ? ui.fringe : ui.arrows;
    canvas.toBlob((blob) => save(blob, name), "image/png");
    return;
  }
  const reply = await call(workers[0].worker, { op: "files", id: 0, names: [file] });
  if (reply.failed) return failed(reply.failed);
  save(new Blob([reply.files[file]], { type: "application/octet-stream" }), name);
}

$("copy-link").addEventListener("click", async () => {
  const link = location.href;
  let said;
  try {
    await navigator.clipboard.writeText(link);
    said = location.protocol === "file:"
      ? "copied; this link opens the page from a file on this computer only: put slipkit.html on a web server to share it"
      : "copied";
  } catch {
    // Without the clipboard the link is shown to copy by hand.
    said = link;
  }
  // Emptied first, so that a second copy is announced again.
  $("copied").textContent = "";
  setTimeout(() => ($("copied").textContent = said), 100);
});


// ---- two settings side by side ----

// "compare side by side": this setting as A, and as B the same with the other
// pass (or the same setting), each a whole page in a frame.
$("compare").addEventListener("click", () => {
  location.hash = comparisonFragment(fragmentOf(setting), fragmentOf(otherPass(setting)));
  location.reload();
});

// With a comparison's fragment, the page shows the two sides in place of
// itself and starts no workers of its own; answers whether it does.
function startComparison() {
  const sides = comparisonOf(location.hash);
  if (sides === null) return false;
  ui.root.dataset.state = "comparing";
  document.querySelector("main").hidden = true;
  $("comparison").hidden = false;
  const page = location.href.split("#")[0];
  const frames = ["a", "b"].map((name) => {
    const frame = document.createElement("iframe");
    frame.id = `side-${name}`;
    frame.title = `Setting ${name.toUpperCase()}`;
    frame.src = page + sides[name];
    return frame;
  });
  $("comparison-frames").replaceChildren(...frames);
  $("comparison-leave").href = sides.a;
  $("comparison-leave").addEventListener("click", (event) => {
    event.preventDefault();
    location.hash = sides.a;
    location.reload();
  });
  window.addEventListener("message", (event) => {
    const at = frames.findIndex((f) => f.contentWindow === event.source);
    const fragment = event.data?.slipkitFragment;
    if (at < 0 || typeof fragment !== "string") return;
    sides[at === 0 ? "a" : "b"] = fragment;
    history.replaceState(null, "", comparisonFragment(sides.a, sides.b));
  });
  return true;
}

// ---- station arrows: a CSV of measured motion, chosen or dropped ----

// The stations read, { name, count }, or null: the first worker holds them.
let stations = null;

// Over the elastic fault or the volcano only, whose maps are in km.
async function takeStations(file) {
  if (!ready || setting.model === "classic") return;
  const text = await file.text();
  const reply = await call(workers[0].worker, { op: "stations", text });
  if (reply.refused) {
    stations = null;
    $("stations-note").textContent = `${file.name}: ${withoutExponents(reply.refused)}`;
  } else {
    stations = { name: file.name, count: reply.count };
  }
  $("stations-clear").hidden = stations === null;
  request();
}

// The misfit under the stations' arrows, the numbers the tool's misfit prints.
function writeStationsNote() {
  if (stations === null) return;
  const fit = drawn?.reply.stations?.fit;
  $("stations-note").textContent = fit
    ? `${stations.count} stations (${stations.name}): ${stationMisfitWords(fit)}. Measured arrows solid, the model's dashed red; ${stationPixels} picture pixels of arrow = ${lengthWord(stationReach(drawn.reply.stations))}.`
    : `${stations.count} stations (${stations.name})`;
}

$("stations-file").addEventListener("change", () => {
  const [file] = $("stations-file").files;
  if (file) takeStations(file);
});
$("stations-clear").addEventListener("click", () => {
  stations = null;
  $("stations-file").value = "";
  $("stations-note").textContent = "";
  $("stations-clear").hidden = true;
  request();
});
ui.pictures.addEventListener("dragover", (event) => {
  if (![...(event.dataTransfer?.types ?? [])].includes("Files")) return;
  event.preventDefault();
  ui.pictures.classList.add("dropping");
});
ui.pictures.addEventListener("dragleave", () => ui.pictures.classList.remove("dropping"));
ui.pictures.addEventListener("drop", (event) => {
  ui.pictures.classList.remove("dropping");
  const file = event.dataTransfer?.files?.[0];
  if (!file) return;
  event.preventDefault();
  takeStations(file);
});
