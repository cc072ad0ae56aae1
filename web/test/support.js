// What both page tests share: the built page and its module, the native
// programs run in scratch folders, and a readable account of differing bytes.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");

function required(name, what) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must name ${what} (ctest sets it)`);
  return value;
}

const pagePath = required("SLIPKIT_PAGE", "the built slipkit.html");
const nativeDir = required("SLIPKIT_NATIVE_DIR", "the folder of the native programs");

// The module's bytes, as the page carries them.
function pageWasm() {
  const html = fs.readFileSync(pagePath, "utf8");
  const found = /<script type="application\/wasm;base64" id="module-wasm">\s*([A-Za-z0-9+/=]+)\s*<\/script>/.exec(html);
  if (!found) throw new Error(`${pagePath} carries no module`);
  return Buffer.from(found[1], "base64");
}

// Runs a native program in `dir` with `input` on standard input.
function runNative(program, input, dir) {
  const file = path.join(nativeDir, program);
  if (!fs.existsSync(file)) {
    throw new Error(`${file} is missing: build the native programs first (cmake --workflow --preset test)`);
  }
  return spawnSync(file, [], { cwd: dir, input, encoding: "latin1" });
}

function inScratch(body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "slipkit-page-"));
  try {
    return body(dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The three files the programs write for answers { type, strike, alpha, keep }
// (keep null: arrowmap draws every arrow; else thinarrows keeps that fraction).
function nativeFiles({ type, strike, alpha, keep }) {
  return inScratch((dir) => {
    const steps = [
      ["slipgrid", `${type}\n${strike}\n${alpha}\n`],
      ["fringemap", ""],
      keep === null ? ["arrowmap", ""] : ["thinarrows", `${keep}\n`],
    ];
    for (const [program, input] of steps) {
      const run = runNative(program, input, dir);
      if (run.status !== 0) throw new Error(`${program} failed (${run.status}): ${run.stderr}`);
    }
    const read = (name) => fs.readFileSync(path.join(dir, name));
    return { grid: read("slipgrid.out"), fringe: read("fringemap.tif"), arrow: read("arrowmap.tif") };
  });
}

// The standard error of a native program that should refuse its answers.
function nativeRefusal(program, input) {
  return inScratch((dir) => {
    const run = runNative(program, input, dir);
    return { status: run.status, message: run.stderr.replace(/\n$/, "") };
  });
}

// The slipkit tool, or why the elastic fault cannot be checked against it: a
// tool without its `elastic` command is too old for that.
const toolPath = process.env.SLIPKIT_TOOL ?? path.join(__dirname, "../../build/default/cli/slipkit");
function toolWithoutElastic() {
  if (!fs.existsSync(toolPath)) return `no slipkit tool at ${toolPath} (SLIPKIT_TOOL names it)`;
  const run = spawnSync(toolPath, ["--help"], { encoding: "utf8" });
  return /^\s+elastic\s/m.test(run.stdout) ? null : `${toolPath} has no \`elastic\` command yet`;
}

// Runs the tool in a scratch folder and reads back the files it wrote.
function toolFiles(steps, names) {
  return inScratch((dir) => {
    for (const args of steps) {
      const run = spawnSync(toolPath, args, { cwd: dir, encoding: "utf8" });
      if (run.status !== 0) throw new Error(`slipkit ${args.join(" ")} failed (${run.status}): ${run.stderr}`);
    }
    return Object.fromEntries(names.map((name) => [name, fs.readFileSync(path.join(dir, name))]));
  });
}

// The tool's elastic grid and pictures for a page setting { elastic, radar,
// component, keep }: the grid file, and the PNG files' bytes.
function toolElastic({ elastic, radar, component, keep }) {
  const flags = (texts) => Object.entries(texts).flatMap(([name, value]) => [`--${name}`, value]);
  // The pictures from the netCDF grid, which says it holds the elastic fault.
  const steps = [
    ["elastic", ...flags(elastic), "-o", "grid.out"],
    ["elastic", ...flags(elastic), "-o", "grid.nc"],
    // The page's cycle is half the wavelength for every component; the tool
    // takes the radar's flags for the line of sight only, else the cycle.
    ["fringes", "-i", "grid.nc", "-o", "fringes.png", "--component", component,
      ...(component === "los" ? flags(radar) : ["--cycle", String(Number(radar.wavelength) / 100 / 2)])],
    ["arrows", "-i", "grid.nc", "-o", "arrows.png", ...(keep === null ? [] : ["--keep", keep])],
  ];
  return toolFiles(steps, ["grid.out", "fringes.png", "arrows.png"]);
}

// The tool's grid of a model of sources, [{ kind, name: number, ... }], on a
// lattice of `cell` km: the bytes of its .out file.
function toolModel(sources, cell) {
  return inScratch((dir) => {
    fs.writeFileSync(path.join(dir, "sources.json"), JSON.stringify(sources));
    const run = spawnSync(toolPath, ["model", "sources.json", "--cell", cell, "-o", "grid.out"], { cwd: dir, encoding: "utf8" });
    if (run.status !== 0) throw new Error(`slipkit model failed (${run.status}): ${run.stderr}`);
    return fs.readFileSync(path.join(dir, "grid.out"));
  });
}

// The tool's misfit line for the stations of `file` under `flags` (the fault's
// flags, or --model FILE): { data, rms_mm, explained, chi_square } as printed.
function toolStationMisfit(file, flags = []) {
  const run = spawnSync(toolPath, ["misfit", "--stations", file, ...flags], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`slipkit misfit failed (${run.status}): ${run.stderr}`);
  const [, line] = run.stdout.trim().split("\n");
  const [, data, rms_mm, explained, chi_square] = line.split("\t");
  return { data, rms_mm, explained, chi_square };
}

// Where two files differ: null when they are equal, else how many bytes
// differ and the first offset, with `where` naming what lies there.
function difference(actual, expected, where = () => "") {
  const a = Buffer.from(actual.buffer, actual.byteOffset, actual.byteLength);
  if (a.length !== expected.length) return `${a.length} bytes, not ${expected.length}`;
  let count = 0;
  let first = -1;
  for (let i = 0; i < a.length; ++i) {
    if (a[i] !== expected[i]) {
      if (first < 0) first = i;
      ++count;
    }
  }
  if (count === 0) return null;
  return `${count} of ${a.length} bytes differ, the first at offset ${first}${where(first)}`;
}

// Where the parts of the programs' TIFF files begin: fringemap.tif's colour
// map (red, green and blue tables of 256 16-bit entries), then its pixels,
// and arrowmap.tif's pixels after its header.
const tiffAt = { red: 186, green: 698, blue: 1210, fringePixels: 1722, arrowPixels: 174 };

// What lies at a byte of each file, for a difference's account.
const pixelAfter = (header) => (at) =>
  at < header ? " (header)" : ` (pixel row ${Math.floor((at - header) / 512)}, column ${(at - header) % 512})`;
const placeIn = {
  grid: (at) => {
    const record = Math.floor(at / 12);
    const component = "uvw"[Math.floor((at % 12) / 4)];
    return ` (${component} of row ${record % 512}, column ${Math.floor(record / 512)})`;
  },
  fringe: pixelAfter(tiffAt.fringePixels),
  arrow: pixelAfter(tiffAt.arrowPixels),
};

module.exports = {
  pagePath, pageWasm, nativeFiles, nativeRefusal, difference, placeIn, tiffAt, toolWithoutElastic, toolElastic, toolModel, toolStationMisfit,
};
