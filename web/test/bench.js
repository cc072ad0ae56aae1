// The page's live speed in headless Chromium, run by hand (not a test):
//   SLIPKIT_PAGE=build/web/web/slipkit.html node web/test/bench.js
// Each time runs to the frame that shows the picture: a requestAnimationFrame
// callback after both canvases are drawn, so the browser's own paint is in it.
// 1. Load to first picture, for the classic model and the elastic fault.
// 2. The classic model: 20 steps of the strike slider to warm up, then 200,
//    one a frame, each timed from its input event to its frame.
// 3. The elastic fault: a half-second drag to warm up, then the strike slider
//    dragged at 60 steps a second for two seconds: pictures a second, each
//    an exact full-resolution one (the page draws no coarse preview), and the
//    frame times; then, for 20 last changes, the time to the exact picture's frame.
"use strict";

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const puppeteer = require("puppeteer-core");

const page = process.env.SLIPKIT_PAGE ?? path.join(__dirname, "../../build/web/web/slipkit.html");
const chromium = process.env.CHROMIUM ?? "/usr/bin/chromium";

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(p * values.length))];
const spread = (values) => `median ${percentile(values, 0.5).toFixed(1)} ms, 95th percentile ${percentile(values, 0.95).toFixed(1)} ms`;

// In the page: the helpers the measurements share.
const inPage = () => {
  window.benchFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
  window.benchWait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // Resolves at the frame after the redraw count passes `count`.
  window.benchShown = async (count) => {
    while (window.slipkitRedraws.length <= count) await window.benchWait(0);
    return window.benchFrame();
  };
};

(async () => {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "slipkit-bench-"));
  const args = ["--headless", "--no-first-run", `--user-data-dir=${userDataDir}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: chromium, args, ignoreDefaultArgs: true, pipe: true });
  try {
    const tab = await browser.newPage();
    await tab.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
    const open = async (fragment) => {
      await tab.goto("about:blank");  // a new document each time, not a change of fragment
      await tab.goto(`${pathToFileURL(page).href}#${fragment}`);
      await tab.waitForFunction(() => document.documentElement.dataset.state === "drawn", { timeout: 30_000 });
      await tab.evaluate(inPage);
      return tab.evaluate(() => window.slipkitRedraws[0].at);
    };
    const cores = await tab.evaluate(() => navigator.hardwareConcurrency);

    const classicLoad = await open("type=tr&strike=30&alpha=2");
    const classic = await tab.evaluate(async () => {
      const slider = document.getElementById("classic-strike-slider");
      const times = [];
      for (let i = 0; i < 220; ++i) {
        await window.benchFrame();
        slider.value = String((31 + i) % 360);
        const before = window.slipkitRedraws.length;
        const input = performance.now();
        slider.dispatchEvent(new Event("input"));
        const frame = await window.benchShown(before);
        if (i >= 20) times.push(frame - input);
      }
      return times;
    });
    const within = classic.filter((ms) => ms <= 2000 / 60).length;
    console.log(`load to first picture: classic ${classicLoad.toFixed(0)} ms`);
    console.log(`classic: 200 strike steps, input to the frame that shows it: ${spread(classic)};`
      + ` ${within} (${((100 * within) / classic.length).toFixed(1)} %) within two 60 Hz frames`);

    const elasticLoad = await open("model=elastic");
    console.log(`load to first picture: elastic ${elasticLoad.toFixed(0)} ms`);
    const workers = await tab.evaluate(() => Number(document.documentElement.dataset.workers));
    const elastic = await tab.evaluate(async () => {
      const slider = document.getElementById("elastic-strike-slider");
      const drag = async (steps, from) => {
        for (let i = 0; i < steps; ++i) {
          slider.value = String((from + i) % 360);
          slider.dispatchEvent(new Event("input"));
          await window.benchWait(1000 / 60);
        }
      };
      await drag(30, 200);
      await window.benchShown(window.slipkitRedraws.length - 1);
      const start = window.slipkitRedraws.length;
      const began = performance.now();
      await drag(120, 31);
      const seconds = (performance.now() - began) / 1000;
      const shown = window.slipkitRedraws.slice(start);
      const exact = [];
      for (let j = 0; j < 20; ++j) {
        await drag(6, 100 + 7 * j);
        const last = performance.now();
        while (document.documentElement.dataset.state !== "drawn") await window.benchWait(1);
        exact.push((await window.benchFrame()) - last);
        await window.benchWait(100);
      }
      return { pictures: shown.length / seconds, latency: shown.map((r) => r.ms), exact };
    });
    console.log(`elastic (${workers} workers, ${cores} cores): ${elastic.pictures.toFixed(0)} exact full pictures a second while the strike is dragged`
      + ` (each from its change to its canvases: ${spread(elastic.latency)});`
      + ` the exact picture's frame ${percentile(elastic.exact, 0.5).toFixed(0)} ms after the last change (median of 20), at most ${Math.max(...elastic.exact).toFixed(0)} ms`);
  } finally {
    await browser.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  }
})();
