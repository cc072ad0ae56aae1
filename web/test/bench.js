// The page's live speed in headless Chromium, run by hand (not a test):
//   SLIPKIT_PAGE=build/web/web/slipkit.html node web/test/bench.js
// 1. The classic model: 200 steps of the strike slider, one a frame; each
//    step's time from the input event to both canvases drawn.
// 2. The elastic fault: the strike slider dragged at 60 steps a second for two
//    seconds, the pictures shown a second meanwhile; then, for 20 last
//    changes, the time to the exact full picture.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const puppeteer = require("puppeteer-core");

const page = process.env.SLIPKIT_PAGE ?? path.join(__dirname, "../../build/web/web/slipkit.html");
const chromium = process.env.CHROMIUM ?? "/usr/bin/chromium";

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(p * values.length))];

(async () => {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "slipkit-bench-"));
  const args = ["--headless", "--no-first-run", `--user-data-dir=${userDataDir}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: chromium, args, ignoreDefaultArgs: true, pipe: true });
  try {
    const tab = await browser.newPage();
    await tab.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
    const drawn = () => tab.waitForFunction(() => document.documentElement.dataset.state === "drawn", { timeout: 30_000 });

    await tab.goto(`${pathToFileURL(page).href}#type=tr&strike=30&alpha=2`);
    await drawn();
    const classic = await tab.evaluate(async () => {
      const slider = document.getElementById("classic-strike-slider");
      const times = [];
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      for (let i = 0; i < 200; ++i) {
        await frame();
        slider.value = String((31 + i) % 360);
        const before = window.slipkitRedraws.length;
        slider.dispatchEvent(new Event("input"));
        while (window.slipkitRedraws.length === before) await new Promise((resolve) => setTimeout(resolve, 0));
        times.push(window.slipkitRedraws.at(-1).ms);
      }
      return times;
    });
    const within = classic.filter((ms) => ms <= 1000 / 60).length;
    console.log(`classic: ${within} of ${classic.length} strike steps (${((100 * within) / classic.length).toFixed(1)} %) redrawn within one 60 Hz frame;`
      + ` median ${percentile(classic, 0.5).toFixed(1)} ms, 95th percentile ${percentile(classic, 0.95).toFixed(1)} ms`);

    await tab.goto(`${pathToFileURL(page).href}#model=elastic`);
    await drawn();
    const workers = await tab.evaluate(() => Math.min(8, navigator.hardwareConcurrency || 4));
    const elastic = await tab.evaluate(async () => {
      const slider = document.getElementById("elastic-strike-slider");
      const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
      const drag = async (steps, from) => {
        for (let i = 0; i < steps; ++i) {
          slider.value = String((from + i) % 360);
          slider.dispatchEvent(new Event("input"));
          await wait(1000 / 60);
        }
      };
      const start = window.slipkitRedraws.length;
      const began = performance.now();
      await drag(120, 31);
      const seconds = (performance.now() - began) / 1000;
      const pictures = window.slipkitRedraws.slice(start).length / seconds;
      const exact = [];
      for (let j = 0; j < 20; ++j) {
        await drag(6, 100 + 7 * j);
        const last = performance.now();
        while (document.documentElement.dataset.state !== "drawn") await wait(1);
        exact.push(performance.now() - last);
        await wait(100);
      }
      return { pictures, exact };
    });
    console.log(`elastic (${workers} workers): ${elastic.pictures.toFixed(0)} pictures a second while the strike is dragged;`
      + ` the exact picture ${percentile(elastic.exact, 0.5).toFixed(0)} ms after the last change (median of 20), at most ${Math.max(...elastic.exact).toFixed(0)} ms`);
  } finally {
    await browser.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  }
})();
