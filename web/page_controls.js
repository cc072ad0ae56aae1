// The page's controls, made from the kit's tables; with the address's
// fragment they hold the answers' texts. The page's scripts run as one, in
// this order: page_words.js (the pure helpers), page_controls.js,
// page_workers.js (a pool of workers turns a setting into pictures, the
// newest setting first), page_drawing.js (a reply shown, the profile),
// page_furniture.js (north arrow, scale, axes, the fault, drawn over the
// pictures, never into their pixels), page_files.js (links and downloads),
// page_layout.js (sizes, and the start).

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
  readout: $("readout"),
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
    // The volcano: the chamber with the lattice's cell, and the dyke above it when `fed`.
    chamber: { ...texts(vocabulary.parameters.chamber), cell: texts(vocabulary.parameters.elastic).cell },
    dyke: { ...texts(dykeRows()), ...dykePreset },
    fed: false,
    component: vocabulary.components.at(-1).word,
    keep: null,
    overlay: true,
    palette: 0,
    view: "fringes",
    show: "fringe",
    profile: null,
    exercise: null,
    seed: "1",
    noise: "0.3",
  };
}

// The dyke's parameters: the fault's, but the lattice's cell, which is the model's.
const dykeRows = () => vocabulary.parameters.elastic.filter(({ name }) => name !== "cell");
// A dyke fed by the chamber: a vertical crack opening 1 m, from 0.5 to 3.5 km deep,
// above the chamber's 4 km.
const dykePreset = { strike: "0", dip: "90", rake: "0", slip: "0", opening: "1", length: "8", width: "3", top: "0.5" };

// ---- the fragment ----

// The setting of the address; the exercise draws the line of sight of the
// elastic fault.
function readSetting() {
  const read = readFragment(location.hash, defaultSetting());
  if (read.exercise === "guess") Object.assign(read, { model: "elastic", component: "los" });
  return read;
}

function writeFragment() {
  history.replaceState(null, "", fragmentOf(setting));
  // A side of a comparison tells the page around it, which keeps both in its address.
  if (window.parent !== window) window.parent.postMessage({ slipkitFragment: fragmentOf(setting) }, "*");
}

// ---- number controls: a slider and a box for each row of a table ----

// The slider at a box's number: wrapped into a turn, or its range widened to
// take a number outside it.
function placeSlider(control, text) {
  const value = Number(text.trim());
  if (text.trim() === "" || !Number.isFinite(value)) return;
  const { slider, wrap } = control;
  slider.setAttribute("aria-valuetext", control.p.unit ? `${text.trim()} ${control.p.unit}` : text.trim());
  if (wrap !== null) {
    slider.value = String(wrap + ((((value - wrap) % 360) + 360) % 360));
    return;
  }
  if (value < Number(slider.min)) slider.min = String(value);
  if (value > Number(slider.max)) slider.max = String(value);
  slider.value = String(value);
}

// A slider and box for row `row` of a table, put into `into` (or, with
// `where` "before", before it), its elements' ids from `key`.
function makeNumberControl(model, table, row, p, into, where = "into", key = `${model}-${p.name}`) {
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
  // One tab stop a parameter: the box, whose arrow keys step as the slider's
  // do; the slider is for the pointer, and is named with its unit.
  slider.tabIndex = -1;
  slider.setAttribute("aria-label", p.unit ? `${p.label} in ${p.unit}` : p.label);
  const box = Object.assign(document.createElement("input"), {
    type: "text", id: `${key}-box`, inputMode: "decimal", autocomplete: "off", spellcheck: false,
  });
  box.setAttribute("aria-describedby", `${key}-refusal`);
  const refusal = Object.assign(document.createElement("p"), { className: "refusal", id: `${key}-refusal` });
  pair.append(slider, box);
  block.append(label, pair, refusal);
  if (where === "before") into.before(block);
  else into.append(block);
  const control = { model, table, row, p, key, slider, box, wrap: span.wrap };
  slider.addEventListener("input", () => {
    box.value = slider.value;
    slider.setAttribute("aria-valuetext", p.unit ? `${slider.value} ${p.unit}` : slider.value);
    changed(control, slider.value);
  });
  // Up and Down step the box's number by the slider's step, Page Up and Page
  // Down by ten steps.
  box.addEventListener("keydown", (event) => {
    const steps = { ArrowUp: 1, ArrowDown: -1, PageUp: 10, PageDown: -10 }[event.key];
    const value = Number(box.value.trim());
    if (steps === undefined || box.value.trim() === "" || !Number.isFinite(value)) return;
    event.preventDefault();
    const text = String(Number((value + steps * span.step).toPrecision(12)));
    box.value = text;
    placeSlider(control, text);
    changed(control, text);
  });
  box.addEventListener("input", () => {
    placeSlider(control, box.value);
    changed(control, box.value);
  });
  numberControls.push(control);
  return control;
}

const textsOf = (control) => setting[control.table];

function changed(control, text) {
  textsOf(control)[control.p.name] = text;
  settingChanged();
}

function settingChanged() {
  writeFragment();
  request();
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
  elasticBox.append(section.home);
  if (section.figure.parentElement !== $("side")) section.home.after(section.figure);
  const chamberBox = $("chamber-controls");
  const cell = vocabulary.parameters.elastic.find(({ name }) => name === "cell");
  [...vocabulary.parameters.chamber, cell].forEach((p, row) => makeNumberControl("chamber", "chamber", row, p, $("volcano-presets"), "before"));
  dykeRows().forEach((p, row) => makeNumberControl("chamber", "dyke", row, p, $("dyke-controls"), "into", `dyke-${p.name}`));
  $("dyke-on").addEventListener("click", () => {
    Object.assign(setting, { fed: true, dyke: { ...setting.dyke, ...dykePreset, x: setting.chamber.x, y: setting.chamber.y } });
    showControls();
    settingChanged();
  });
  $("dyke-off").addEventListener("click", () => {
    setting.fed = false;
    showControls();
    settingChanged();
  });
  const metresBox = $("metres-controls");
  vocabulary.parameters.radar.forEach((p, row) => makeNumberControl("elastic", "radar", row, p, metresBox));
  metresBox.append($("radar-presets"));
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
  explainWords();
}

// Each word of the trade explained where it is used: a line under its control
// while the control has focus (tap, click or Tab), heard as the control's
// description, shown on hover over its label; and all of them in the list
// "Words used here".
function explainWords() {
  const glosses = new Map();  // the block of a control or radio group -> its words
  for (const entry of jargon) {
    for (const key of entry.in) {
      const block = $(`${key}-box`)?.closest(".control") ?? document.querySelector(`input[name="${key}"]`)?.closest("fieldset");
      if (!block) continue;
      if (!glosses.has(block)) glosses.set(block, { key, entries: [] });
      glosses.get(block).entries.push(entry);
    }
  }
  for (const [block, { key, entries }] of glosses) {
    const gloss = Object.assign(document.createElement("p"), { className: "gloss", id: `${key}-gloss` });
    gloss.append(...entries.map(({ word, line }) => {
      const span = document.createElement("span");
      span.append(Object.assign(document.createElement("dfn"), { textContent: word }), `: ${line}`);
      return span;
    }));
    block.append(gloss);
    block.querySelector("label, legend").title = entries.map(({ word, line }) => `${word}: ${line}`).join("\n");
    for (const input of block.querySelectorAll("input")) {
      input.setAttribute("aria-describedby", `${input.getAttribute("aria-describedby") ?? ""} ${gloss.id}`.trim());
    }
  }
  $("glossary").querySelector("dl").replaceChildren(...jargon.flatMap(({ word, line }) => [
    Object.assign(document.createElement("dt"), { textContent: word }),
    Object.assign(document.createElement("dd"), { textContent: line }),
  ]));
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

// The arrows' slider's words under it, and as its value heard.
function showKeep(keep, keptCount) {
  ui.keepOut.textContent = describeKeep(keep, keptCount);
  ui.keepSlider.setAttribute("aria-valuetext", describeKeep(keep));
}

function showControls() {
  showPicture(setting.show);
  for (const radio of ui.modelRadios) radio.checked = radio.value === setting.model;
  ui.root.dataset.model = setting.model;
  $("classic-controls").hidden = setting.model !== "classic";
  $("elastic-controls").hidden = setting.model !== "elastic";
  $("chamber-controls").hidden = setting.model !== "chamber";
  $("dyke-controls").hidden = !setting.fed;
  $("dyke-on").setAttribute("aria-pressed", String(setting.fed));
  $("dyke-off").setAttribute("aria-pressed", String(!setting.fed));
  $("metres-controls").hidden = setting.model === "classic";
  for (const radio of ui.typeRadios) radio.checked = radio.value === setting.classic.type;
  for (const radio of ui.componentRadios) radio.checked = radio.value === setting.component;
  for (const radio of document.querySelectorAll('input[name="view"]')) radio.checked = radio.value === setting.view;
  for (const control of numberControls) {
    const text = textsOf(control)[control.p.name];
    control.box.value = text;
    placeSlider(control, text);
  }
  if (setting.keep === null) ui.keepSlider.value = ui.keepSlider.max;
  else ui.keepSlider.value = setting.keep;
  showKeep(setting.keep);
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
  showKeep(setting.keep);
  settingChanged();
});
ui.overlayToggle.addEventListener("change", () => {
  setting.overlay = ui.overlayToggle.checked;
  ui.pictures.classList.toggle("bare", !setting.overlay);
  writeFragment();
  drawFurniture();
});
for (const radio of document.querySelectorAll('input[name="view"]')) {
  radio.addEventListener("change", () => {
    if (!radio.checked) return;
    setting.view = radio.value;
    settingChanged();
  });
}
ui.paletteToggle.addEventListener("change", () => {
  setting.palette = ui.paletteToggle.checked ? 1 : 0;
  settingChanged();
});
window.addEventListener("hashchange", () => {
  if (vocabulary === null) return;
  setting = readSetting();
  showControls();
  request(false);
});

