// The page in headless Chromium, opened from disk and from a static server:
// its canvases must hold the native programs' rasters pixel for pixel (the
// elastic fault's those of the module as one instance draws them, and of the
// tool), its downloads the programs' files, its pictures in view on the
// screens it is made for, and neither it nor its workers may ask for anything
// but the page itself.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { spawnSync } = require("node:child_process");
const { openSlipkit } = require("../slipkit_module.js");
const words = require("../page_words.js");
const { pagePath, pageWasm, nativeFiles, difference, tiffAt, toolWithoutElastic, toolElastic, toolModel, placeIn, toolStationMisfit } = require("./support.js");

let puppeteer;
try {
  puppeteer = require("puppeteer-core");
} catch {
  throw new Error("puppeteer-core is missing: run `PUPPETEER_SKIP_DOWNLOAD=1 npm ci` in web/test");
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    const file = path.join(dir, "chromium");
    if (dir && fs.existsSync(file)) return file;
  }
  throw new Error("no chromium on PATH (apt-get install chromium), nor CHROMIUM set");
}

// A static server that serves the page and notes every request it gets.
function startServer() {
  const asked = [];
  const page = fs.readFileSync(pagePath);
  const server = http.createServer((request, response) => {
    asked.push(request.url);
    if (request.url.split("?")[0] === "/slipkit.html") {
      response.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(page);
    } else {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({ server, asked })));
}

// The native rasters as the canvases should show them, RGBA.
function expectedPixels(answers) {
  const files = nativeFiles(answers);
  const fringe = Buffer.alloc(512 * 512 * 4);
  const arrows = Buffer.alloc(512 * 512 * 4);
  for (let p = 0; p < 512 * 512; ++p) {
    // The colour map's red, green and blue tables of 16-bit entries e x 256.
    const entry = 2 * files.fringe[tiffAt.fringePixels + p] + 1;
    const { red, green, blue } = tiffAt;
    fringe.set([files.fringe[red + entry], files.fringe[green + entry], files.fringe[blue + entry], 255], 4 * p);
    const grey = files.arrow[tiffAt.arrowPixels + p];
    arrows.set([grey, grey, grey, 255], 4 * p);
  }
  return { files, fringe, arrows };
}

async function canvasPixels(page, id) {
  const base64 = await page.evaluate((canvasId) => {
    const canvas = document.getElementById(canvasId);
    const bytes = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }, id);
  return Buffer.from(base64, "base64");
}

// A request's address as the server sees it: some browsers report the
// fragment with it, some do not.
const withoutFragment = (url) => url.split("#")[0];

const atPixel = (at) => ` (row ${Math.floor(at / 4 / 512)}, column ${Math.floor(at / 4) % 512})`;

// Waits until the page (a tab, or a frame in one) shows the setting of
// `hash`, drawn or refused. A tab is brought to the front first: a tab behind
// another gets no animation frames, by which the wait polls.
async function shown(page, hash, state) {
  const tab = typeof page.bringToFront === "function" ? page : page.page();
  await tab.bringToFront();
  await page.waitForFunction(
    (h, s) => document.documentElement.dataset.shown === h && document.documentElement.dataset.state === s,
    { timeout: 30_000 },
    hash,
    state,
  );
}

async function checkPictures(page, answers) {
  const expected = expectedPixels(answers);
  assert.equal(difference(await canvasPixels(page, "fringe"), expected.fringe, atPixel), null, "fringe canvas");
  assert.equal(difference(await canvasPixels(page, "arrows"), expected.arrows, atPixel), null, "arrow canvas");
  return expected;
}

const hashOf = ({ type, strike, alpha, keep }) =>
  `#type=${type}&strike=${strike}&alpha=${alpha}${keep === null ? "" : `&keep=${keep}`}`;

// The reasons the page shows over its pictures, and under each control.
async function reasons(page) {
  return page.evaluate(() => ({
    banner: [...document.querySelectorAll("#not-drawn p")].map((p) => p.textContent),
    fields: Object.fromEntries(
      [...document.querySelectorAll(".refusal")].filter((p) => p.textContent).map((p) => [p.id.replace(/-refusal$/, ""), p.textContent]),
    ),
  }));
}

test("the page in headless Chromium", async (t) => {
  const { server, asked } = await startServer();
  const port = server.address().port;
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), "slipkit-chromium-"));
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "slipkit-downloads-"));
  const args = [
    "--headless",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--hide-scrollbars",  // for the screenshot
    `--user-data-dir=${userDataDir}`,
  ];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    args,
    ignoreDefaultArgs: true,  // exactly the flags above
    pipe: true,
  });
  const complaints = [];

  // A new tab at `url`, and the list its requests go into; its errors go to
  // `heard`.
  async function openPage(url, heard = complaints) {
    const page = await browser.newPage();
    const requests = [];
    await page.setViewport({ width: 1500, height: 1000, deviceScaleFactor: 1 });
    page.on("console", (m) => m.type() === "error" && heard.push(`console: ${m.text()}`));
    page.on("pageerror", (e) => heard.push(`page error: ${e.message}`));
    // The worker's requests and messages come here too.
    page.on("request", (r) => requests.push(r.url()));
    await page.goto(url);
    return { page, requests };
  }

  // Saves the page's three downloads into a fresh folder and compares them
  // with the programs' files for `answers`.
  const session = await browser.target().createCDPSession();
  async function checkDownloads(page, answers) {
    const folder = fs.mkdtempSync(path.join(downloads, "files-"));
    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder });
    const native = nativeFiles(answers);
    for (const [file, name] of [["grid", "slipgrid.out"], ["fringe", "fringemap.tif"], ["arrow", "arrowmap.tif"]]) {
      await page.click(`button[data-name="${name}"]`);
      const saved = path.join(folder, name);
      const deadline = Date.now() + 20_000;
      const complete = () => fs.existsSync(saved) && fs.statSync(saved).size === native[file].length;
      while (!complete() && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
      assert.equal(difference(fs.readFileSync(saved), native[file]), null, name);
    }
    await checkPngs(page, folder);
  }

  // The PNG downloads: both pictures as shown, without what is drawn over them.
  async function checkPngs(page, folder) {
    for (const [id, name] of [["fringe", "fringes.png"], ["arrows", "arrows.png"]]) {
      await page.click(`button[data-name="${name}"]`);
      const saved = path.join(folder, name);
      const deadline = Date.now() + 20_000;
      const complete = () => fs.existsSync(saved) && fs.statSync(saved).size > 0 && !fs.existsSync(`${saved}.crdownload`);
      while (!complete() && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
      await new Promise((resolve) => setTimeout(resolve, 100));
      const png = fs.readFileSync(saved);
      // Decoded in the page, the file must give the canvas's very pixels.
      const decoded = await page.evaluate(async (base64) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        canvas.getContext("2d").drawImage(bitmap, 0, 0);
        const data = canvas.getContext("2d").getImageData(0, 0, bitmap.width, bitmap.height).data;
        let binary = "";
        for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
        return btoa(binary);
      }, png.toString("base64"));
      assert.equal(difference(Buffer.from(decoded, "base64"), await canvasPixels(page, id), atPixel), null, name);
    }
  }

  try {
    const fileUrl = pathToFileURL(pagePath).href;
    const first = { type: "tl", strike: "-37.5", alpha: "3.25", keep: "0.3" };
    const { page, requests } = await openPage(fileUrl + hashOf(first));

    await t.test("opened from disk with a fragment, it draws the programs' pixels", async () => {
      await shown(page, hashOf(first), "drawn");
      await checkPictures(page, first);
      const controls = await page.evaluate(() => [
        document.querySelector('input[name="type"]:checked')?.value,
        document.getElementById("classic-strike-box").value,
        document.getElementById("classic-alpha-box").value,
      ]);
      assert.deepEqual(controls, ["tl", "-37.5", "3.25"]);
    });

    await t.test("its downloads are the programs' files", () => checkDownloads(page, first));

    await t.test("keys move the controls, the fragment and the pictures", async () => {
      const start = { type: "n", strike: "30", alpha: "2", keep: null };
      await page.evaluate((h) => (location.hash = h), hashOf(start));
      await shown(page, hashOf(start), "drawn");
      let before = await checkPictures(page, start);
      // key presses on a control, and the setting they lead to
      const steps = [
        ["#classic-strike-slider", "ArrowRight", { ...start, strike: "31" }],
        ["#keep-slider", "ArrowLeft", { ...start, strike: "31", keep: "0.99" }],
        ['input[name="type"]:checked', "ArrowDown", { type: "tr", strike: "31", alpha: "2", keep: "0.99" }],
      ];
      for (const [control, key, answers] of steps) {
        await page.focus(control);
        await page.keyboard.press(key);
        await shown(page, hashOf(answers), "drawn");
        assert.equal(await page.evaluate(() => location.hash), hashOf(answers));
        const after = await checkPictures(page, answers);
        assert.ok(!after.arrows.equals(before.arrows), `${key} on ${control} changed the arrows`);
        before = after;
      }
    });

    await t.test("a refused value shows a plain reason and is not drawn", async () => {
      await page.click("#classic-strike-box", { clickCount: 3 });
      await page.keyboard.type("1e308");
      const refusedHash = "#type=tr&strike=1e308&alpha=2&keep=0.99";
      await shown(page, refusedHash, "refused");
      const reason = "Strike: '1e308' is too large for the model; take a strike of a few turns at most, such as 30";
      const seen = await page.evaluate(() => [
        location.hash,
        [...document.querySelectorAll("button[data-file]")].every((b) => b.disabled),
      ]);
      assert.deepEqual(seen, [refusedHash, true]);
      assert.deepEqual(await reasons(page), { banner: [reason], fields: { "classic-strike": reason } });

      // fragment, and each refused control's reason in the user's terms,
      // naming no program; the typed text shown as typed.
      const digits = "is not a number, type digits such as 30 or -12.5";
      const kindList = "r (reverse thrust fault), n (normal fault), tr (transform right-lateral), tl (transform left-lateral)";
      const refusals = [
        ["#type=x&strike=30&alpha=2", { type: `Fault type: 'x' is not a fault type; choose one of ${kindList}` }],
        ["#type=n&strike=thirty&alpha=2", { "classic-strike": `Strike: 'thirty' ${digits}` }],
        ["#type=n&strike=30%C2%B0&alpha=2", { "classic-strike": `Strike: '30°' ${digits}` }],
        ["#type=n&strike=30&alpha=1e999", { "classic-alpha": "Alpha: '1e999' is too large for any number" }],
        ["#type=n&strike=30&alpha=", { "classic-alpha": "Alpha: empty; type digits such as 30 or -12.5" }],
        [
          "#type=tr&strike=1e308&alpha=abc",
          { "classic-strike": "Strike: '1e308' is too large for the model; take a strike of a few turns at most, such as 30", "classic-alpha": `Alpha: 'abc' ${digits}` },
        ],
        ["#type=n&strike=30&alpha=2&keep=half", { keep: `Arrows drawn: 'half' ${digits}` }],
        [
          "#model=elastic&strike=30&dip=95&rake=90&slip=1&opening=0&length=20&width=10&top=1&poisson=0.5&x=0&y=0&cell=0.2&component=los&heading=-12&incidence=39&wavelength=0",
          {
            "elastic-dip": "Dip: '95' is out of range; it must be more than 0 and at most 90 degrees",
            "elastic-poisson": "Poisson's ratio: '0.5' is out of range; it must be from 0 to less than 0.5",
            "elastic-wavelength": "Wavelength: '0' is out of range; it must be more than 0 and at most 1000 cm",
          },
        ],
      ];
      for (const [hash, fields] of refusals) {
        await page.evaluate((h) => (location.hash = h), hash);
        await shown(page, hash, "refused");
        assert.deepEqual(await reasons(page), { banner: Object.values(fields), fields }, hash);
        const downloads = await page.evaluate(() => [...document.querySelectorAll("button[data-file]")].map((b) => b.disabled));
        assert.ok(downloads.every((disabled) => disabled), `${hash}: nothing to download`);
      }
    });

    await t.test("a screen reader hears the pictures, each control's reason, and its live regions", async () => {
      // Every node of the accessibility tree, flat.
      const nodes = async () => {
        const all = [];
        const walk = (node) => {
          all.push(node);
          (node.children ?? []).forEach(walk);
        };
        walk(await page.accessibility.snapshot({ interestingOnly: false }));
        return all;
      };
      const liveRegions = () =>
        page.evaluate(() => [...document.querySelectorAll("[aria-live], [role=status], [role=alert], [role=log], output")].map((e) => e.id));
      const drawnHash = hashOf({ type: "n", strike: "30", alpha: "2", keep: null });
      await page.evaluate((h) => (location.hash = h), drawnHash);
      await shown(page, drawnHash, "drawn");
      // The live regions (why nothing is drawn, what Solve found, and
      // "copied") stay in the tree while empty, so that filling them is heard;
      // Solve's is hidden with its exercise.
      assert.deepEqual(await liveRegions(), ["not-drawn", "solve-status", "copied"]);
      assert.equal((await nodes()).filter((n) => n.role === "status").length, 2);
      const images = (await nodes()).filter((n) => n.role === "image").map((n) => n.name);
      // Each picture's text alternative says what it shows, for this setting.
      assert.ok(images.includes("Colour fringes of the east displacement for a normal fault, strike 30 degrees, alpha 2; one cycle is π/8"), images.join("; "));
      assert.ok(images.includes("Arrows of the displacement at every 25th row and column for a normal fault, strike 30 degrees, alpha 2, all 400 arrows"), images.join("; "));

      const hash = "#type=x&strike=1e308&alpha=2";
      await page.evaluate((h) => (location.hash = h), hash);
      await shown(page, hash, "refused");
      const described = Object.fromEntries((await nodes()).filter((n) => n.description).map((n) => [`${n.role} ${n.name}`, n.description]));
      const typeReason = "Fault type: 'x' is not a fault type; choose one of r (reverse thrust fault), n (normal fault), tr (transform right-lateral), tl (transform left-lateral)";
      assert.equal(described["radio tl transform left-lateral"], typeReason);
      assert.equal(described["textbox Strike (degrees) strike, degrees clockwise from north"], "Strike: '1e308' is too large for the model; take a strike of a few turns at most, such as 30");
    });

    await t.test("settings sent faster than drawn end with the newest, its controls and its files", async () => {
      const start = { type: "n", strike: "30", alpha: "2", keep: null };
      await page.evaluate((h) => (location.hash = h), hashOf(start));
      await shown(page, hashOf(start), "drawn");
      // The first change goes to the worker at once; the others wait, and only
      // the last of them is drawn after it.
      const older = { ...start, type: "tl" };
      const newest = { type: "r", strike: "-12.5", alpha: "4", keep: "0.3" };
      const seen = await page.evaluate((last) => new Promise((resolve) => {
        const root = document.documentElement;
        const states = [];
        // Each reply's state once the page has handled it.
        const observer = new MutationObserver(() => {
          states.push({
            shown: root.dataset.shown,
            type: document.querySelector('input[name="type"]:checked')?.value ?? null,
            keep: document.getElementById("keep-out").textContent,
            downloads: [...document.querySelectorAll("button[data-file]")].some((b) => !b.disabled),
          });
          if (root.dataset.shown === last) {
            observer.disconnect();
            resolve(states);
          }
        });
        observer.observe(root, { attributeFilter: ["data-shown"] });
        const choose = (value) => {
          const radio = document.querySelector(`input[name="type"][value="${value}"]`);
          radio.checked = true;
          radio.dispatchEvent(new Event("change"));
        };
        const type = (id, text) => {
          const control = document.getElementById(id);
          control.value = text;
          control.dispatchEvent(new Event("input"));
        };
        choose("tl");
        type("classic-strike-box", "-12.5");
        type("classic-alpha-box", "4");
        type("keep-slider", "0.3");
        choose("r");
      }), hashOf(newest));
      const slipkit = await openSlipkit(pageWasm());
      for (const [question, text] of [["type", "r"], ["strike", "-12.5"], ["alpha", "4"], ["fraction", "0.3"]]) {
        slipkit.answer(question, text);
      }
      slipkit.makeGrid();
      const kept = slipkit.makeArrows(true).kept;
      assert.deepEqual(seen, [
        { shown: hashOf(older), type: "r", keep: "fraction 0.3", downloads: false },
        { shown: hashOf(newest), type: "r", keep: `fraction 0.3: ${kept} of 400 arrows`, downloads: true },
      ]);
      await shown(page, hashOf(newest), "drawn");
      await checkPictures(page, newest);
      await checkDownloads(page, newest);
    });

    await t.test("a module that does not compile keeps its reason on show", async () => {
      const broken = path.join(downloads, "broken.html");
      const html = fs.readFileSync(pagePath, "utf8");
      fs.writeFileSync(broken, html.replace(/(id="module-wasm">\s*)[A-Za-z0-9+/=]+/, "$1AAAAAAAA"));
      const heard = [];
      const { page: tab } = await openPage(pathToFileURL(broken).href + hashOf(first), heard);
      await tab.waitForFunction(() => document.documentElement.dataset.state === "failed", { timeout: 30_000 });
      // A later setting must neither be sent nor replace the reason.
      await tab.evaluate((h) => (location.hash = h), hashOf({ ...first, strike: "10" }));
      await new Promise((resolve) => setTimeout(resolve, 500));
      const after = await tab.evaluate(() => [document.documentElement.dataset.state, document.querySelector("#not-drawn p").textContent]);
      assert.equal(after[0], "failed");
      assert.match(after[1], /^CompileError/);
      assert.equal(heard.length, 1);
      assert.match(heard[0], /CompileError/);
      await tab.close();
    });

    await t.test("the strike slider wraps and a slider's range follows a typed value", async () => {
      await page.evaluate((h) => (location.hash = h), hashOf({ type: "tr", strike: "30", alpha: "2", keep: null }));
      await shown(page, "#type=tr&strike=30&alpha=2", "drawn");
      // typed into a box, and what its slider and the box then show
      const cases = [
        ["classic-strike", "-45", "315"],
        ["classic-strike", "400", "40"],
        ["classic-strike", "720", "0"],
        ["classic-alpha", "25", "25"],
        ["classic-alpha", "-3", "-3"],
      ];
      for (const [key, typed, slider] of cases) {
        await page.click(`#${key}-box`, { clickCount: 3 });
        await page.keyboard.type(typed);
        const seen = await page.evaluate((k) => [document.getElementById(`${k}-slider`).value, document.getElementById(`${k}-box`).value], key);
        assert.deepEqual(seen, [slider, typed], `${key} ${typed}`);
      }
    });

    // A setting of the elastic fault as the page's fragment holds it; the
    // parameters not named are at their defaults.
    const elasticDefaults = await (async () => {
      const { parameters } = (await openSlipkit(pageWasm())).vocabulary();
      const texts = (rows) => Object.fromEntries(rows.map((p) => [p.name, String(p.fallback)]));
      return { elastic: texts(parameters.elastic), radar: texts(parameters.radar) };
    })();
    const elasticSetting = ({ elastic = {}, radar = {}, component = "los", keep = null, palette = 0 }) => ({
      elastic: { ...elasticDefaults.elastic, ...elastic }, radar: { ...elasticDefaults.radar, ...radar }, component, keep, palette,
    });
    const elasticHash = (s, extra = "") => {
      const pairs = [["model", "elastic"], ...Object.entries(s.elastic), ["component", s.component], ...Object.entries(s.radar)];
      if (s.keep !== null) pairs.push(["keep", s.keep]);
      return `#${pairs.map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join("&")}${extra}`;
    };
    // The elastic pictures as one instance of the module draws them, RGBA.
    async function moduleElastic(s) {
      const slipkit = await openSlipkit(pageWasm());
      const { parameters, components } = slipkit.vocabulary();
      for (const table of ["elastic", "radar"]) {
        parameters[table].forEach((p, row) => assert.equal(slipkit.answerParameter(table, row, s[table][p.name]), null, p.name));
      }
      if (s.keep !== null) slipkit.answer("fraction", s.keep);
      slipkit.chooseComponent(components.findIndex(({ word }) => word === s.component));
      slipkit.choosePalette(s.palette);
      slipkit.elasticColumns(0, 512);
      const drawn = slipkit.drawElastic(s.keep !== null);
      return { fringe: Buffer.from(drawn.fringePixels.buffer), arrows: Buffer.from(drawn.arrowPixels.buffer), grid: slipkit.gridFile() };
    }
    const elasticCases = [
      elasticSetting({}),
      elasticSetting({ elastic: { strike: "-45", dip: "90", rake: "180", slip: "2.5", top: "0" }, component: "east", keep: "0.5" }),
      elasticSetting({ elastic: { dip: "12", rake: "-90", opening: "0.5", length: "3", width: "40", cell: "0.05" }, component: "up", radar: { wavelength: "23.6" } }),
      elasticSetting({ elastic: { strike: "200", rake: "0" }, component: "north", radar: { heading: "-168" } }),
    ];

    await t.test("the elastic fault's canvases, made by several workers, equal one module's pictures", async () => {
      for (const s of elasticCases) {
        await page.evaluate((h) => (location.hash = h), elasticHash(s));
        await shown(page, elasticHash(s), "drawn");
        const expected = await moduleElastic(s);
        assert.equal(difference(await canvasPixels(page, "fringe"), expected.fringe, atPixel), null, `${elasticHash(s)}: fringes`);
        assert.equal(difference(await canvasPixels(page, "arrows"), expected.arrows, atPixel), null, `${elasticHash(s)}: arrows`);
      }
      // Its downloads: the grid file and the pictures as shown.
      const s = elasticCases[1];
      await page.evaluate((h) => (location.hash = h), elasticHash(s));
      await shown(page, elasticHash(s), "drawn");
      const folder = fs.mkdtempSync(path.join(downloads, "elastic-"));
      await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder });
      await page.click('button[data-name="elastic.out"]');
      const saved = path.join(folder, "elastic.out");
      const deadline = Date.now() + 20_000;
      while (!(fs.existsSync(saved) && fs.statSync(saved).size === 3145728) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      assert.equal(difference(fs.readFileSync(saved), (await moduleElastic(s)).grid), null, "elastic.out");
      await checkPngs(page, folder);
    });

    await t.test("the elastic fault's canvases equal the slipkit tool's pictures", async (tt) => {
      const missing = toolWithoutElastic();
      if (missing) return tt.skip(missing);
      for (const s of elasticCases) {
        await page.evaluate((h) => (location.hash = h), elasticHash(s));
        await shown(page, elasticHash(s), "drawn");
        const tool = toolElastic(s);
        const decoded = async (png) => Buffer.from(await page.evaluate(async (base64) => {
          const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
          const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
          const canvas = new OffscreenCanvas(512, 512);
          canvas.getContext("2d").drawImage(bitmap, 0, 0);
          const data = canvas.getContext("2d").getImageData(0, 0, 512, 512).data;
          let binary = "";
          for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
          return btoa(binary);
        }, png.toString("base64")), "base64");
        assert.equal(difference(await canvasPixels(page, "fringe"), await decoded(tool["fringes.png"]), atPixel), null, "fringes");
        assert.equal(difference(await canvasPixels(page, "arrows"), await decoded(tool["arrows.png"]), atPixel), null, "arrows");
      }
    });

    await t.test("the classic model starts one worker, the elastic fault one a core: 3, 5, 6 or 7", async () => {
      const s = elasticCases[2];
      const expected = await moduleElastic(s);
      const classic = hashOf({ type: "tr", strike: "30", alpha: "2", keep: null });
      for (const cores of [3, 5, 6, 7]) {
        const tab = await browser.newPage();
        await tab.setViewport({ width: 1500, height: 1000, deviceScaleFactor: 1 });
        await tab.evaluateOnNewDocument((n) => Object.defineProperty(navigator, "hardwareConcurrency", { get: () => n }), cores);
        await tab.goto(fileUrl + classic);
        await shown(tab, classic, "drawn");
        const started = () => tab.evaluate(() => document.documentElement.dataset.workers);
        assert.equal(await started(), "1", `${cores} cores, the classic model`);
        await tab.evaluate((h) => (location.hash = h), elasticHash(s));
        await shown(tab, elasticHash(s), "drawn");
        assert.equal(await started(), String(cores));
        assert.equal(difference(await canvasPixels(tab, "fringe"), expected.fringe, atPixel), null, `${cores} workers: fringes`);
        assert.equal(difference(await canvasPixels(tab, "arrows"), expected.arrows, atPixel), null, `${cores} workers: arrows`);
        await tab.close();
      }
    });

    await t.test("the furniture: the strike's arrowhead, the scale bar and the cycle's note", async () => {
      // A screen where a picture pixel is one CSS and one device pixel.
      await page.setViewport({ width: 1366, height: 768, deviceScaleFactor: 1 });
      // Whether the fringes' overlay has ink at picture pixels [x, y] (one CSS
      // and one device pixel each at this viewport).
      const inked = (points) => page.evaluate((ps) => {
        const context = document.getElementById("fringe-overlay").getContext("2d");
        return ps.map(([x, y]) => context.getImageData(Math.round(x), Math.round(y), 1, 1).data[3] > 0);
      }, points);
      const cases = [
        // setting, strike, the scale bar's left end, the cycle's note (the elastic
        // fault's arrowhead lies past its end, here 200 pixels out)
        [hashOf({ type: "tr", strike: "30", alpha: "2", keep: null }), 30, 398, "one cycle = π/8 of the profile's unit, east displacement"],
        [elasticHash(elasticSetting({ elastic: { strike: "200", dip: "90", length: "120", cell: "0.3" } })), 200, 498 - 50 / 0.3, "one cycle = 2.773 cm towards the satellite"],
        [elasticHash(elasticSetting({ elastic: { strike: "300", dip: "90", length: "60", cell: "0.1" }, component: "up", radar: { wavelength: "23.6" } })),
          300, 398, "one cycle = 11.8 cm of upward motion"],
      ];
      for (const [hash, strike, barStart, note] of cases) {
        await page.evaluate((h) => (location.hash = h), hash);
        await shown(page, hash, "drawn");
        await new Promise((resolve) => setTimeout(resolve, 50));
        const a = (strike * Math.PI) / 180;
        const [dx, dy] = [Math.sin(a), -Math.cos(a)];
        // Inside the arrowhead 200 pixels from the centre along the strike,
        // beside the line; and as far the other way, where only the line runs.
        const at = (sign) => [256.5 + sign * 204 * dx - 5 * dy, 256.5 + sign * 204 * dy + 5 * dx];
        const bar = [[barStart + 2, 478], [barStart - 4, 478], [496, 478]];
        assert.deepEqual(await inked([at(1), at(-1), ...bar]), [true, false, true, false, true], hash);
        assert.equal(await page.evaluate(() => document.getElementById("cycle-note").textContent), note, hash);
      }
      await page.setViewport({ width: 1500, height: 1000, deviceScaleFactor: 1 });
    });

    await t.test("the signed view: a diverging map in cm, and the motion read at a point by keyboard", async () => {
      const s = { ...elasticSetting({ component: "up" }), view: "signed" };
      const hash = elasticHash(s, "&view=signed");
      await page.evaluate((h) => (location.hash = h), hash);
      await shown(page, hash, "drawn");
      const slipkit = await openSlipkit(pageWasm());
      const { parameters, components } = slipkit.vocabulary();
      for (const table of ["elastic", "radar"]) parameters[table].forEach((p, row) => slipkit.answerParameter(table, row, s[table][p.name]));
      slipkit.chooseComponent(components.findIndex(({ word }) => word === "up"));
      slipkit.elasticColumns(0, 512);
      slipkit.drawElastic(false);
      const values = slipkit.signedValues();
      const { rgba, top } = words.signedPicture(values);
      assert.equal(difference(await canvasPixels(page, "fringe"), Buffer.from(rgba.buffer), atPixel), null, "the signed picture");
      // Up is red, down blue, still ground white.
      const centre = values[256 * 512 + 256];
      assert.ok(centre > 0 && rgba[4 * (256 * 512 + 256)] > rgba[4 * (256 * 512 + 256) + 2], "uplift at the centre is red");
      const seen = await page.evaluate(() => ({
        view: document.querySelector('input[name="view"]:checked')?.value,
        ticks: [...document.querySelectorAll("#colour-ticks span")].map((e) => e.textContent),
        note: document.getElementById("cycle-note").textContent,
      }));
      const cm = top * 100;
      assert.deepEqual(seen, { view: "signed", ticks: words.signedTicks(top).map((t) => t.text), note: `signed up motion, red up, blue down; the full colour at ${words.numberWord(top * 100)} cm and beyond` });
      assert.equal(seen.ticks.at(-1), `${words.numberWord(cm)} cm`);
      // Focus on the picture, two steps right and one up: 16 pixels east, 8 north of the centre.
      await page.focus("#fringe");
      for (const key of ["ArrowRight", "ArrowRight", "ArrowUp"]) await page.keyboard.press(key);
      await page.waitForFunction(() => document.getElementById("readout").textContent.startsWith("At 3.2 km east, 1.6 km north"), { timeout: 10_000 });
      const [e, n, u, los] = slipkit.pointValues(256 - 8, 256 + 16);
      const read = await page.evaluate(() => document.getElementById("readout").textContent);
      const c = (m) => `${words.numberWord(m * 100)} cm`;
      assert.equal(read, `At 3.2 km east, 1.6 km north: east ${c(e)}, north ${c(n)}, up ${c(u)}, line of sight ${c(los)} (towards the satellite)`);
    });

    await t.test("the profile line: dragged by mouse or touch, moved by keys, kept in the link", async (tt) => {
      const tab = await browser.newPage();
      tt.after(() => tab.close());
      // A screen where a picture pixel is one CSS pixel.
      await tab.setViewport({ width: 1366, height: 768, deviceScaleFactor: 1, hasTouch: true });
      const start = elasticHash(elasticSetting({}));
      await tab.goto(fileUrl + start);
      await shown(tab, start, "drawn");
      // Picture pixel [x, y] of a picture on the screen, as large as it is shown.
      const onScreen = async (id, [x, y]) => {
        const box = await tab.evaluate((i) => document.getElementById(i).getBoundingClientRect().toJSON(), id);
        return [box.left + (x * box.width) / 512, box.top + (y * box.height) / 512];
      };
      const line = async () => words.profileLineOf(await tab.evaluate(() => new URLSearchParams(location.hash.slice(1)).get("profile") ?? ""));
      const settled = () => tab.waitForFunction(() => document.documentElement.dataset.state === "drawn" && document.documentElement.dataset.shown === location.hash, { timeout: 30_000 });
      const near = (got, want, what) => got.flat().forEach((v, i) => assert.ok(Math.abs(v - want.flat()[i]) < 0.25, `${what}: ${JSON.stringify(got)} against ${JSON.stringify(want)}`));
      // Across the strike at first: B at the map's edge, 256 pixels right of the strike from the centre.
      const across = words.acrossStrike(30, 256 * 0.2);
      const pixel = ([e, n]) => [256.5 + e / 0.2, 256.5 - n / 0.2];
      const b = pixel(across[1]);
      // The mouse takes B on the fringes and moves it 60 pixels left and 30 up.
      await tab.mouse.move(...(await onScreen("fringe", b)));
      await tab.mouse.down();
      await tab.mouse.move(...(await onScreen("fringe", [b[0] - 30, b[1] - 15])), { steps: 3 });
      await tab.mouse.move(...(await onScreen("fringe", [b[0] - 60, b[1] - 30])), { steps: 3 });
      await tab.mouse.up();
      await settled();
      const dragged = [across[0], [across[1][0] - 60 * 0.2, across[1][1] + 30 * 0.2]];
      near(await line(), dragged, "B dragged by the mouse");
      assert.equal(await tab.evaluate(() => document.getElementById("readout").textContent.startsWith("Click")), true, "a drag reads no point");
      // A finger on the arrows takes the line by its middle and moves it 40 pixels down.
      const [a2, b2] = dragged.map(pixel);
      const middle = [(a2[0] + b2[0]) / 2, (a2[1] + b2[1]) / 2];
      const touch = await tab.touchscreen.touchStart(...(await onScreen("arrows", middle)));
      await touch.move(...(await onScreen("arrows", [middle[0], middle[1] + 20])));
      await touch.move(...(await onScreen("arrows", [middle[0], middle[1] + 40])));
      await touch.end();
      await settled();
      const touched = dragged.map(([e, n]) => [e, n - 40 * 0.2]);
      near(await line(), touched, "the line moved by touch");
      // Keys on the profile: the right arrow moves the line 8 pixels east; Home puts it back across the strike.
      await tab.focus("#profile");
      await tab.keyboard.press("ArrowRight");
      await settled();
      near(await line(), touched.map(([e, n]) => [e + 8 * 0.2, n]), "ArrowRight");
      const link = await tab.evaluate(() => location.hash);
      assert.equal(await tab.evaluate(() => document.getElementById("profile-caption").textContent), "East, north, up and line-of-sight motion along the line A to B on the map");
      // The link opens the line where it was left.
      const other = await browser.newPage();
      await other.setViewport({ width: 1500, height: 1000, deviceScaleFactor: 1 });
      await other.goto(fileUrl + link);
      await shown(other, link, "drawn");
      assert.equal(await other.evaluate(() => location.hash), link);
      await other.close();
      await tab.keyboard.press("Home");
      await settled();
      assert.equal(await line(), null);
      assert.equal(await tab.evaluate(() => location.hash), start);
    });

    await t.test("the volcano: a chamber and a dyke fed by it, the tool's model, from its own controls and link", async (tt) => {
      const missing = toolWithoutElastic();
      if (missing) return tt.skip(missing);
      const tab = await browser.newPage();
      tt.after(() => tab.close());
      await tab.setViewport({ width: 1500, height: 1000, deviceScaleFactor: 1 });
      await tab.goto(`${fileUrl}#model=chamber&depth=5&volume=-3e6`);
      const settled = () => tab.waitForFunction(() => document.documentElement.dataset.state === "drawn" && document.documentElement.dataset.shown === location.hash, { timeout: 30_000 });
      await settled();
      // The preset, by keyboard: the dyke fed by the chamber, under its place.
      await tab.focus("#chamber-x-box");
      await tab.keyboard.press("ArrowUp");
      await settled();
      await tab.focus("#dyke-on");
      await tab.keyboard.press("Enter");
      await settled();
      const hash = await tab.evaluate(() => location.hash);
      const keys = Object.fromEntries(new URLSearchParams(hash.slice(1)));
      assert.deepEqual([keys.model, keys.depth, keys.volume, keys.x, keys.dyke, keys["dyke-dip"], keys["dyke-opening"], keys["dyke-x"], keys["dyke-top"]],
        ["chamber", "5", "-3e6", "0.05", "1", "90", "1", "0.05", "0.5"]);
      // Its grid is the tool's for the same two sources.
      const number = (name) => Number(keys[name]);
      const chamber = { kind: "chamber", ...Object.fromEntries(["depth", "volume", "x", "y", "poisson"].map((n) => [n, number(n)])) };
      const dyke = { kind: "fault", ...Object.fromEntries(Object.keys(elasticDefaults.elastic).filter((n) => n !== "cell").map((n) => [n, number(`dyke-${n}`)])) };
      const folder = fs.mkdtempSync(path.join(downloads, "volcano-"));
      await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder });
      await tab.click('button[data-name="volcano.out"]');
      const saved = path.join(folder, "volcano.out");
      const deadline = Date.now() + 20_000;
      while (!(fs.existsSync(saved) && fs.statSync(saved).size === 3145728) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      assert.equal(difference(fs.readFileSync(saved), toolModel([chamber, dyke], number("cell")), placeIn.grid), null, "volcano.out");
      // The link opens the same volcano, its dyke's controls filled.
      const other = await browser.newPage();
      await other.setViewport({ width: 1500, height: 1000, deviceScaleFactor: 1 });
      await other.goto(fileUrl + hash);
      await shown(other, hash, "drawn");
      assert.deepEqual(await other.evaluate(() => [document.querySelector('input[name="model"]:checked').value, document.getElementById("dyke-opening-box").value,
        document.getElementById("dyke-controls").hidden, document.getElementById("chamber-depth-box").value]), ["chamber", "1", false, "5"]);
      // A refused value of either source is said under its own control.
      const refused = hash.replace("dyke-dip=90", "dyke-dip=95").replace("depth=5", "depth=0");
      await other.evaluate((h) => (location.hash = h), refused);
      await shown(other, refused, "refused");
      assert.deepEqual((await reasons(other)).fields, {
        "chamber-depth": "Depth: '0' is out of range; it must be more than 0 and at most 10\u00a0000\u00a0000 km",
        "dyke-dip": "Dyke: Dip: '95' is out of range; it must be more than 0 and at most 90 degrees",
      });
      // "the chamber alone" leaves the dyke out of the model and the link.
      await other.click("#dyke-off");
      await other.waitForFunction(() => !location.hash.includes("dyke"), { timeout: 10_000 });
      await other.close();
    });

    await t.test("station arrows from a chosen or dropped CSV, with the tool's misfit for the fault and the volcano", async (tt) => {
      const missing = toolWithoutElastic();
      if (missing) return tt.skip(missing);
      const csv = path.join(__dirname, "stations.csv");
      const tab = await browser.newPage();
      tt.after(() => tab.close());
      await tab.setViewport({ width: 1500, height: 1000, deviceScaleFactor: 1 });
      const fault = { strike: "10", top: "0", rake: "180" };
      const hash = elasticHash(elasticSetting({ elastic: fault }));
      await tab.goto(fileUrl + hash);
      await shown(tab, hash, "drawn");
      // The misfit's numbers as the note gives them.
      const numbers = () => tab.evaluate(() => {
        const found = /: (\d+) data, RMS (\S+) mm, explained (\S+) of the variance, chi-square (\S+?)\.?( |$)/.exec(document.getElementById("stations-note").textContent);
        return found && { data: found[1], rms_mm: found[2], explained: found[3], chi_square: found[4] };
      });
      // Ink on the arrows' overlay over station A1, 10 km west and 5 km north of the centre.
      const inkAtA1 = () => tab.evaluate(() => {
        const canvas = document.getElementById("arrows-overlay");
        const k = canvas.width / 512;  // the overlay's pixels a picture pixel
        return canvas.getContext("2d").getImageData(Math.floor((256.5 - 50) * k), Math.floor((256.5 - 25) * k), 1, 1).data[3] > 0;
      });
      assert.equal(await inkAtA1(), false);
      const input = await tab.$("#stations-file");
      await input.uploadFile(csv);
      await tab.waitForFunction(() => /RMS/.test(document.getElementById("stations-note").textContent) && document.documentElement.dataset.state === "drawn", { timeout: 30_000 });
      assert.deepEqual(await numbers(), toolStationMisfit(csv, Object.entries(fault).flatMap(([k, v]) => [`--${k}`, v])));
      assert.equal(await inkAtA1(), true, "the station's dot and arrows");
      // A change of the fault refits it.
      await tab.focus("#elastic-strike-box");
      await tab.keyboard.press("ArrowUp");
      await tab.waitForFunction(() => document.documentElement.dataset.state === "drawn" && document.documentElement.dataset.shown === location.hash && location.hash.includes("strike=11"), { timeout: 30_000 });
      assert.deepEqual(await numbers(), toolStationMisfit(csv, ["--strike", "11", "--top", "0", "--rake", "180"]));
      // Dropped on the pictures of the volcano.
      const volcano = "#model=chamber&depth=3&volume=2000000&x=1&y=2";
      await tab.evaluate((h) => (location.hash = h), volcano);
      await tab.waitForFunction((h) => document.documentElement.dataset.state === "drawn" && document.documentElement.dataset.shown.startsWith(h), { timeout: 30_000 }, volcano);
      await tab.evaluate(async (text) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([text], "dropped.csv", { type: "text/csv" }));
        document.getElementById("pictures").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, fs.readFileSync(csv, "utf8"));
      await tab.waitForFunction(() => /dropped\.csv\): \d+ data/.test(document.getElementById("stations-note").textContent) && document.documentElement.dataset.state === "drawn", { timeout: 30_000 });
      const dir = fs.mkdtempSync(path.join(downloads, "stations-"));
      fs.writeFileSync(path.join(dir, "model.json"), JSON.stringify([{ kind: "chamber", depth: 3, volume: 2e6, x: 1, y: 2 }]));
      assert.deepEqual(await numbers(), toolStationMisfit(csv, ["--model", path.join(dir, "model.json")]));
      // A table the reader refuses is said by its line, and draws no arrows.
      await tab.evaluate(async () => {
        const transfer = new DataTransfer();
        transfer.items.add(new File(["station,x,y,east,north\nA,1,2,abc,0\n"], "bad.csv"));
        document.getElementById("pictures").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      });
      await tab.waitForFunction(() => document.getElementById("stations-note").textContent.startsWith("bad.csv: line 2: east: 'abc'"), { timeout: 30_000 });
      await tab.waitForFunction(() => document.documentElement.dataset.state === "drawn", { timeout: 30_000 });
      assert.equal(await inkAtA1(), false);
    });

    await t.test("two settings side by side, each drawn as the module draws it, each with its own link, both in the page's", async (tt) => {
      const tab = await browser.newPage();
      tt.after(() => tab.close());
      await tab.setViewport({ width: 1920, height: 1080, deviceScaleFactor: 1 });
      const a = elasticSetting({ elastic: { dip: "60" } });
      await tab.goto(fileUrl + elasticHash(a));
      await shown(tab, elasticHash(a), "drawn");
      // "compare side by side" keeps this setting as A and takes the other pass as B.
      await tab.focus("#compare");
      await tab.keyboard.press("Enter");
      await tab.waitForFunction(() => document.documentElement.dataset.state === "comparing" && document.getElementById("side-b"), { timeout: 30_000 });
      const b = elasticSetting({ elastic: { dip: "60" }, radar: { heading: "-168" } });
      const sides = () => tab.evaluate(() => {
        const pairs = new URLSearchParams(location.hash.slice(1));
        return [pairs.get("compare"), `#${pairs.get("a")}`, `#${pairs.get("b")}`];
      });
      assert.deepEqual(await sides(), ["1", elasticHash(a), elasticHash(b)]);
      const frameOf = async (id) => (await tab.$(`#${id}`)).contentFrame();
      const [frameA, frameB] = [await frameOf("side-a"), await frameOf("side-b")];
      for (const [frame, s] of [[frameA, a], [frameB, b]]) {
        await shown(frame, elasticHash(s), "drawn");
        const expected = await moduleElastic(s);
        assert.equal(difference(await canvasPixels(frame, "fringe"), expected.fringe, atPixel), null, `${elasticHash(s)}: fringes`);
      }
      // A key in B moves B alone, and the page's address follows it.
      await frameB.focus("#elastic-dip-box");
      await tab.keyboard.press("ArrowUp");
      const moved = elasticHash({ ...b, elastic: { ...b.elastic, dip: "61" } });
      await shown(frameB, moved, "drawn");
      await tab.waitForFunction((h) => decodeURIComponent(location.hash).includes(`b=${h.slice(1)}`), { timeout: 10_000 }, moved);
      assert.deepEqual(await sides(), ["1", elasticHash(a), moved]);
      assert.equal(await frameA.evaluate(() => location.hash), elasticHash(a), "A stays");
      assert.equal(await frameB.evaluate(() => location.hash), moved, "B's own link");
      // The page's link opens both again.
      const again = await browser.newPage();
      await again.setViewport({ width: 1920, height: 1080, deviceScaleFactor: 1 });
      await again.goto(await tab.evaluate(() => location.href));
      await shown(await (await again.$("#side-b")).contentFrame(), moved, "drawn");
      await again.close();
    });

    await t.test("the guess exercise: score 0 at the hidden fault, growing away from it, by keyboard alone", async () => {
      const tab = await browser.newPage();
      await tab.setViewport({ width: 1500, height: 1000, deviceScaleFactor: 1 });
      await tab.goto(`${fileUrl}#exercise=guess&seed=7&noise=0`);
      await tab.waitForFunction(() => document.documentElement.dataset.state === "drawn", { timeout: 30_000 });
      // Reveal by keyboard: focus the button, Enter.
      await tab.focus("#reveal");
      await tab.keyboard.press("Enter");
      const answer = await tab.evaluate(() => document.getElementById("answer").textContent);
      const hidden = words.hiddenFault(7, elasticDefaults.elastic);
      assert.equal(answer, `The hidden fault: strike ${hidden.strike}°, dip ${hidden.dip}°, rake ${hidden.rake}° (${words.rakeWord(Number(hidden.rake))}), slip ${hidden.slip} m, ${hidden.length} by ${hidden.width} km, top ${hidden.top} km deep.`);
      const score = async (elastic) => {
        const s = elasticSetting({ elastic });
        const hash = `${elasticHash(s)}&exercise=guess&seed=7&noise=0`;
        await tab.evaluate((h) => (location.hash = h), hash);
        await shown(tab, hash, "drawn");
        const text = await tab.evaluate(() => document.getElementById("exercise-score").textContent);
        const [, rms, explained] = /^Residual RMS (\S+) cm; your fault explains (\S+) % of the signal$/.exec(text);
        return [Number(rms), Number(explained)];
      };
      assert.deepEqual(await score(hidden), [0, 100], "the hidden fault itself");
      const dip = Number(hidden.dip);
      const away = [];
      for (const step of [5, 10, 20]) away.push(await score({ ...hidden, dip: String(dip > 60 ? dip - step : dip + step) }));
      assert.ok(away[0][0] > 0 && away[0][0] < away[1][0] && away[1][0] < away[2][0], JSON.stringify(away));
      assert.ok(away[0][1] > away[2][1], JSON.stringify(away));
      // By keyboard: a key on the strike slider moves the guess, and the score with it.
      await tab.focus("#elastic-strike-slider");
      await tab.keyboard.press("ArrowRight");
      await tab.waitForFunction(() => !/RMS 0 cm/.test(document.getElementById("exercise-score").textContent) && document.documentElement.dataset.state === "drawn", { timeout: 30_000 });
      await tab.close();
    });

    await t.test("Solve finds the hidden fault in the workers, beside the guess, by keyboard; a newer Solve or leaving cancels one", async () => {
      const tab = await browser.newPage();
      await tab.setViewport({ width: 1500, height: 1000, deviceScaleFactor: 1 });
      await tab.goto(`${fileUrl}#exercise=guess&seed=42`);
      await tab.waitForFunction(() => document.documentElement.dataset.state === "drawn", { timeout: 30_000 });
      const status = () => tab.evaluate(() => document.getElementById("solve-status").textContent);
      // Leaving the exercise while solving: nothing is shown, then or later.
      await tab.click("#solve");
      await tab.click("#stop-guess");
      await new Promise((resolve) => setTimeout(resolve, 3000));
      assert.deepEqual(await tab.evaluate(() => [document.getElementById("solve-status").textContent, document.getElementById("solve-table").hidden]), ["", true]);
      await tab.evaluate(() => (location.hash = "#exercise=guess&seed=42"));
      await tab.waitForFunction(() => !document.getElementById("exercise").hidden && document.documentElement.dataset.state === "drawn", { timeout: 30_000 });
      // By keyboard, twice: the second Solve outdates the first, whose replies are dropped.
      await tab.focus("#solve");
      await tab.keyboard.press("Enter");
      await tab.keyboard.press("Enter");
      // The pictures follow the sliders while the search runs, and the table then shows the guess as it stands.
      const moved = `${elasticHash(elasticSetting({ elastic: { strike: "40" } }))}&exercise=guess&seed=42`;
      await tab.evaluate((h) => (location.hash = h), moved);
      await shown(tab, moved, "drawn");
      assert.match(await status(), /^Solving/);
      await tab.waitForFunction(() => document.getElementById("solve-status").textContent.startsWith("Solved"), { timeout: 240_000 });
      await tab.waitForFunction(() => document.querySelector("#solve-table tbody tr")?.cells[1].textContent === "40", { timeout: 30_000 });
      await tab.focus("#reveal");
      await tab.keyboard.press("Enter");
      const table = await tab.evaluate(() => [...document.querySelectorAll("#solve-table tr")].map((tr) => [...tr.cells].map((c) => c.textContent)));
      assert.deepEqual(table[0], ["", "Your guess", "Fitted", "Hidden"]);
      const row = (label) => table.find((r) => r[0] === label).slice(1).map(Number);
      const hidden = words.hiddenFault(42, elasticDefaults.elastic);
      assert.deepEqual(table.slice(1, 8).map((r) => r[3]), words.solveFree.map(({ name }) => hidden[name]));
      const [guessRms, fittedRms, hiddenRms] = row("Residual RMS (cm)");
      const [guessShare, fittedShare, hiddenShare] = row("Signal explained (%)");
      // The noise is 0.3 cm: the hidden fault leaves about that, the fit no more.
      assert.ok(hiddenRms > 0.2 && hiddenRms < 0.4, `hidden ${hiddenRms}`);
      assert.ok(fittedRms <= hiddenRms + 0.01 && fittedShare >= hiddenShare - 0.1, JSON.stringify(table));
      assert.ok(guessRms > fittedRms && guessShare < fittedShare, JSON.stringify(table));
      const [strike, dip] = table.slice(1, 3).map((r) => Number(r[2]));
      const plane = Math.abs(strike - Number(hidden.strike)) <= 5 && Math.abs(dip - Number(hidden.dip)) <= 5;
      const other = await tab.evaluate(() => document.getElementById("solve-other").textContent);
      assert.ok(plane || /conjugate plane/.test(other), `fitted strike ${strike}, dip ${dip}; ${other}`);
      assert.match(await status(), new RegExp(`^Solved: the fitted fault has strike ${table[1][2]}°, .*; it leaves ${table[8][2]} cm RMS, ${table[9][2]} % explained, your guess ${table[8][1]} cm RMS`));
      // The guess's column follows the sliders: set to the hidden fault, it leaves what that leaves.
      const hash = `${elasticHash(elasticSetting({ elastic: hidden }))}&exercise=guess&seed=42`;
      await tab.evaluate((h) => (location.hash = h), hash);
      await shown(tab, hash, "drawn");
      await tab.waitForFunction((rms) => [...document.querySelectorAll("#solve-table tr")].some((tr) => tr.cells[0].textContent === "Residual RMS (cm)" && tr.cells[1].textContent === rms), { timeout: 30_000 }, String(table[8][3]));
      await tab.close();
    });

    await t.test("the worksheets: twice the pixels, named after the setting, and what printing gives", async () => {
      const s = elasticSetting({ elastic: { top: "0" } });
      await page.evaluate((h) => (location.hash = h), elasticHash(s));
      await shown(page, elasticHash(s), "drawn");
      const folder = fs.mkdtempSync(path.join(downloads, "sheets-"));
      await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder });
      const sheets = {};
      for (const [file, name] of [["fringe-sheet", "thrust-strike30-dip45-los-ascending.png"], ["arrows-sheet", "thrust-strike30-dip45-los-ascending-arrows.png"]]) {
        await page.click(`button[data-file="${file}"]`);
        const saved = path.join(folder, name);
        const deadline = Date.now() + 20_000;
        while (!(fs.existsSync(saved) && fs.statSync(saved).size > 0 && !fs.existsSync(`${saved}.crdownload`)) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
        await new Promise((r) => setTimeout(r, 100));
        sheets[file] = fs.readFileSync(saved);
      }
      // Each picture pixel is a 2 x 2 block of the worksheet, where the
      // furniture leaves it: the fringes as they are, the arrows dark on white.
      const matched = await page.evaluate(async (pngs) => {
        const pixels = (id) => document.getElementById(id).getContext("2d").getImageData(0, 0, 512, 512).data;
        const out = [];
        for (const [base64, id, invert] of pngs) {
          const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], { type: "image/png" }));
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          canvas.getContext("2d").drawImage(bitmap, 0, 0);
          const sheet = canvas.getContext("2d").getImageData(0, 0, bitmap.width, bitmap.height).data;
          const picture = pixels(id);
          let same = 0;
          for (let y = 0; y < 512; ++y) {
            for (let x = 0; x < 512; ++x) {
              const want = [0, 1, 2].map((c) => (invert ? 255 - picture[4 * (512 * y + x) + c] : picture[4 * (512 * y + x) + c]));
              const block = [[0, 0], [1, 0], [0, 1], [1, 1]].every(([u, v]) => {
                const at = 4 * ((32 + 2 * y + v) * bitmap.width + 32 + 2 * x + u);
                return want.every((value, c) => sheet[at + c] === value);
              });
              if (block) ++same;
            }
          }
          out.push({ width: bitmap.width, height: bitmap.height, same: same / (512 * 512) });
        }
        return out;
      }, [[sheets["fringe-sheet"].toString("base64"), "fringe", false], [sheets["arrows-sheet"].toString("base64"), "arrows", true]]);
      for (const m of matched) {
        assert.equal(m.width, 1088);
        assert.ok(m.height > 1088 + 100, `a caption under the picture: ${m.height}`);
        assert.ok(m.same > 0.85 && m.same < 1, `${m.same} of the picture's pixels kept, the furniture over the rest`);
      }
    });

    await t.test("a link with every key opens that setting", async () => {
      const s = elasticSetting({
        elastic: { strike: "-20", dip: "60", rake: "-90", slip: "3", opening: "0.1", length: "15", width: "8", top: "2", poisson: "0.3", cell: "0.1" },
        radar: { heading: "-168", incidence: "34", wavelength: "23.6" },
        component: "up",
        keep: "0.4",
        palette: 1,
      });
      const hash = elasticHash(s, "&overlay=0&palette=safe&show=arrows");
      const { page: tab } = await openPage(fileUrl + hash);
      await shown(tab, hash, "drawn");
      const seen = await tab.evaluate((names) => ({
        model: document.querySelector('input[name="model"]:checked').value,
        component: document.querySelector('input[name="component"]:checked').value,
        boxes: Object.fromEntries(names.map((n) => [n, document.getElementById(`elastic-${n}-box`).value])),
        overlayShown: getComputedStyle(document.getElementById("fringe-overlay")).display !== "none",
        overlayBox: document.getElementById("overlay-toggle").checked,
        safe: document.getElementById("palette-toggle").checked,
        keep: document.getElementById("keep-out").textContent,
        show: document.getElementById("pictures").dataset.show,
      }), [...Object.keys(s.elastic), ...Object.keys(s.radar)]);
      assert.deepEqual(seen.boxes, { ...s.elastic, ...s.radar });
      assert.deepEqual([seen.model, seen.component, seen.overlayShown, seen.overlayBox, seen.safe, seen.show], ["elastic", "up", false, false, true, "arrows"]);
      assert.match(seen.keep, /^fraction 0\.4: \d+ of 400 arrows$/);
      const expected = await moduleElastic(s);
      assert.equal(difference(await canvasPixels(tab, "fringe"), expected.fringe, atPixel), null, "fringes in the safe palette");
      assert.equal(difference(await canvasPixels(tab, "arrows"), expected.arrows, atPixel), null, "arrows");
      // The copied link is the address, which holds every setting.
      assert.equal(await tab.evaluate(() => location.hash), hash);
      await tab.close();
    });

    await t.test("keyboard alone reaches every control", async () => {
      await page.evaluate((h) => (location.hash = h), elasticHash(elasticCases[0]));
      await shown(page, elasticHash(elasticCases[0]), "drawn");
      const wanted = await page.evaluate(() =>
        [...document.querySelectorAll("input, button, summary")]
          .filter((e) => !e.disabled && e.tabIndex >= 0 && e.getClientRects().length > 0 && !(e.type === "radio" && !e.checked))
          .map((e) => e.id || `${e.name || e.textContent.trim()}`));
      await page.evaluate(() => document.activeElement?.blur());
      const reached = new Set();
      for (let i = 0; i < 200; ++i) {
        await page.keyboard.press("Tab");
        reached.add(await page.evaluate(() => {
          const e = document.activeElement;
          return e.id || `${e.name || e.textContent.trim()}`;
        }));
      }
      assert.deepEqual(wanted.filter((w) => !reached.has(w)), []);
      // One tab stop a parameter: its box, whose arrow keys step it.
      assert.ok(!reached.has("elastic-dip-slider") && reached.has("elastic-dip-box"));
      await page.focus("#elastic-dip-box");
      for (const key of ["ArrowUp", "ArrowUp", "PageDown"]) await page.keyboard.press(key);
      const hash = elasticHash(elasticSetting({ elastic: { dip: "37" } }));
      await shown(page, hash, "drawn");
      assert.deepEqual(await page.evaluate(() => [document.getElementById("elastic-dip-box").value, document.getElementById("elastic-dip-slider").value,
        document.getElementById("elastic-dip-slider").getAttribute("aria-valuetext"), document.getElementById("elastic-dip-slider").getAttribute("aria-label")]),
      ["37", "37", "37 degrees", "Dip in degrees"]);
    });

    await t.test("each word of the trade has its line at hand: under its control on focus, heard with it, and in the list", async () => {
      // The word, the setting, the control whose focus shows the word's line.
      const cases = [
        ["Okada", elasticHash(elasticCases[0]), 'input[name="model"][value="elastic"]'],
        ["Mogi", elasticHash(elasticCases[0]), 'input[name="model"][value="elastic"]'],
        ["Poisson's ratio", elasticHash(elasticCases[0]), "#elastic-poisson-box"],
        ["half-space", elasticHash(elasticCases[0]), "#elastic-poisson-box"],
        ["rake", elasticHash(elasticCases[0]), "#elastic-rake-box"],
        ["incidence", elasticHash(elasticCases[0]), "#elastic-incidence-box"],
        ["heading", elasticHash(elasticCases[0]), "#elastic-heading-box"],
        ["cells", elasticHash(elasticCases[0]), "#elastic-cell-box"],
        ["alpha", hashOf({ type: "tr", strike: "30", alpha: "2", keep: null }), "#classic-alpha-box"],
      ];
      assert.deepEqual(cases.map(([word]) => word), words.jargon.map(({ word }) => word), "every word of the table");
      for (const [word, hash, control] of cases) {
        await page.evaluate((h) => (location.hash = h), hash);
        await shown(page, hash, "drawn");
        const { line } = words.jargon.find((j) => j.word === word);
        const lineShown = () => page.evaluate((text) => [...document.querySelectorAll(".gloss span")]
          .some((e) => e.textContent === text && e.getClientRects().length > 0), `${word}: ${line}`);
        await page.evaluate(() => document.activeElement?.blur());
        assert.equal(await lineShown(), false, `${word}: out of the way until wanted`);
        await page.focus(control);
        assert.equal(await lineShown(), true, `${word}: shown on focus`);
        const focusedNode = await page.accessibility.snapshot({ root: await page.$(control) });
        assert.ok(focusedNode.description?.includes(`${word}: ${line}`), `${word}: heard as ${JSON.stringify(focusedNode)}`);
      }
      const list = await page.evaluate(() => [...document.querySelectorAll("#glossary dt")].map((dt) => [dt.textContent, dt.nextElementSibling.textContent]));
      assert.deepEqual(list, words.jargon.map(({ word, line }) => [word, line]));
    });

    await t.test("the sliders are heard with their value and unit; the keep slider in arrows", async () => {
      await page.evaluate((h) => (location.hash = h), `${elasticHash(elasticCases[0])}&keep=0.5`);
      await shown(page, `${elasticHash(elasticCases[0])}&keep=0.5`, "drawn");
      const heard = await page.evaluate(() => ["elastic-strike-slider", "elastic-top-slider", "elastic-poisson-slider", "keep-slider"]
        .map((id) => document.getElementById(id).getAttribute("aria-valuetext")));
      assert.deepEqual(heard, ["30 degrees", "1 km", "0.25", "fraction 0.5"]);
    });

    await t.test("from disk it asked for nothing but itself", () => {
      const others = requests.filter((url) => withoutFragment(url) !== fileUrl && !/^(blob|data):/.test(url));
      assert.deepEqual(others, []);
    });

    await t.test("from a static server it asks for the page alone", async () => {
      const typical = { type: "tr", strike: "30", alpha: "2", keep: null };
      const pageUrl = `http://127.0.0.1:${port}/slipkit.html`;
      const { page: served, requests: servedRequests } = await openPage(pageUrl + hashOf(typical));
      await shown(served, hashOf(typical), "drawn");
      await checkPictures(served, typical);
      assert.deepEqual(asked, ["/slipkit.html"]);
      const others = servedRequests.filter((url) => withoutFragment(url) !== pageUrl && !url.startsWith("blob:"));
      assert.deepEqual(others, []);
      // The elastic fault's workers ask for nothing either.
      const elastic = elasticHash(elasticCases[0]);
      await served.evaluate((h) => (location.hash = h), elastic);
      await shown(served, elastic, "drawn");
      assert.deepEqual(asked, ["/slipkit.html"]);
      assert.deepEqual(servedRequests.filter((url) => withoutFragment(url) !== pageUrl && !url.startsWith("blob:")), []);
      if (process.env.SLIPKIT_SCREENSHOT) {
        // The line of sight with its furniture, as a laptop shows it on load.
        await served.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
        await shown(served, elastic, "drawn");
        await new Promise((resolve) => setTimeout(resolve, 300));
        await served.screenshot({ path: process.env.SLIPKIT_SCREENSHOT });
      }
    });

    // A PNG's RGBA pixels and size, decoded by the browser.
    async function decodedPng(tab, png) {
      const { base64, width, height } = await tab.evaluate(async (b64) => {
        const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], { type: "image/png" }));
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        canvas.getContext("2d").drawImage(bitmap, 0, 0);
        const data = canvas.getContext("2d").getImageData(0, 0, bitmap.width, bitmap.height).data;
        let binary = "";
        for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
        return { base64: btoa(binary), width: bitmap.width, height: bitmap.height };
      }, Buffer.from(png).toString("base64"));
      return { rgba: Buffer.from(base64, "base64"), width, height };
    }

    // Printed on A4, the page is one sheet holding the two worksheets pixel
    // for pixel, as the page makes them.
    async function checkPrinted(tab, landscape) {
      const folder = fs.mkdtempSync(path.join(downloads, "printed-"));
      const pdf = path.join(folder, "printed.pdf");
      await tab.pdf({ path: pdf, format: "A4", landscape, printBackground: true });
      const list = spawnSync("pdfimages", ["-list", pdf], { encoding: "utf8" });
      const images = list.stdout.split("\n").slice(2).filter((l) => l.trim()).map((l) => l.trim().split(/\s+/));
      assert.deepEqual(images.map((f) => [f[0], f[3]]), [["1", "1088"], ["1", "1088"]], list.stdout);
      spawnSync("pdftoppm", ["-r", "30", "-png", pdf, path.join(folder, "page")]);
      assert.ok(fs.existsSync(path.join(folder, "page-1.png")) && !fs.existsSync(path.join(folder, "page-2.png")), "one page");
      spawnSync("pdfimages", ["-png", pdf, path.join(folder, "image")]);
      // Each image of the PDF against the worksheet the page printed, compared
      // in the page: how many of their RGBA bytes differ.
      const printed = ["image-000.png", "image-001.png"].map((name) => fs.readFileSync(path.join(folder, name)).toString("base64"));
      const compared = await tab.evaluate(async (pngs) => {
        const rgba = async (blob) => {
          const bitmap = await createImageBitmap(blob);
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          canvas.getContext("2d").drawImage(bitmap, 0, 0);
          return canvas.getContext("2d").getImageData(0, 0, bitmap.width, bitmap.height);
        };
        const sheets = [...document.querySelectorAll("#print-sheets img")];
        return Promise.all(pngs.map(async (base64, i) => {
          const got = await rgba(new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], { type: "image/png" }));
          const made = await rgba(await (await fetch(sheets[i].src)).blob());
          let differ = got.data.length === made.data.length ? 0 : -1;
          for (let j = 0; differ >= 0 && j < got.data.length; ++j) if (got.data[j] !== made.data[j]) ++differ;
          return { size: [got.width, got.height], sheet: [made.width, made.height], differ };
        }));
      }, printed);
      for (const [i, which] of ["fringe", "arrows"].entries()) {
        assert.deepEqual(compared[i], { size: compared[i].sheet, sheet: compared[i].sheet, differ: 0 }, `the printed ${which} worksheet`);
      }
    }

    // The screens of a lesson's classrooms, and display scaling at 125 %: width and height in
    // CSS pixels, device pixels a CSS pixel, the pictures in view ("both", or
    // "one" with the other a switch away) and the paper's orientation.
    const screens = [
      [1024, 768, 1, "one", "landscape"],  // a projector
      [1280, 800, 1, "both", "landscape"],
      [1366, 768, 1, "both", "landscape"],
      [1920, 1080, 1, "both", "landscape"],
      [768, 1024, 2, "both", "portrait"],  // a tablet upright
      [1024, 768, 2, "both", "landscape"],  // a tablet on its side
      [390, 844, 3, "one", "portrait"],  // a phone
      [1280, 800, 1.25, "both", "portrait"],
      [1024, 640, 1.25, "one", "portrait"],  // a 1280 x 800 screen at 125 % scaling
    ];
    // Where the pictures, their unit, ticks, legend and enlarge button are, in
    // CSS pixels; and whether the fringes' overlay has ink where the
    // satellite's flight arrow starts (64 px in from the top right corner) and
    // 20 px along it.
    const placed = (tab) => tab.evaluate(() => {
      const rect = (e) => {
        const r = e.getBoundingClientRect();
        return { top: r.top, left: r.left, bottom: r.bottom, right: r.right, width: r.width, height: r.height, shown: r.width > 0 && r.height > 0,
          inView: r.width > 0 && r.top >= -0.5 && r.left >= -0.5 && r.bottom <= innerHeight + 0.5 && r.right <= innerWidth + 0.5 };
      };
      const frames = [...document.querySelectorAll("#pictures .frame")].filter((f) => f.getBoundingClientRect().width > 0);
      const overlay = document.getElementById("fringe-overlay");
      const size = overlay.getBoundingClientRect().width;
      const ink = ([x, y]) => overlay.getContext("2d").getImageData(Math.round(x * devicePixelRatio), Math.round(y * devicePixelRatio), 1, 1).data[3] > 0;
      const heading = (-12 * Math.PI) / 180;
      return {
        frames: frames.map((f) => rect(f)),
        fringe: rect(document.getElementById("fringe")),
        arrows: rect(document.getElementById("arrows")),
        controls: rect(document.getElementById("controls")),
        above: document.documentElement.dataset.place === "above",
        unit: { ...rect(document.getElementById("cycle-note")), text: document.getElementById("cycle-note").textContent },
        ticks: [...document.querySelectorAll("#colour-ticks span")].filter((e) => e.getBoundingClientRect().width > 0).length,
        satellite: [[size - 64, 64], [size - 64 + 20 * Math.sin(heading), 64 - 20 * Math.cos(heading)]].map(ink),
        switchShown: getComputedStyle(document.getElementById("switch")).display !== "none",
        rendering: getComputedStyle(document.getElementById("fringe")).imageRendering,
      };
    });
    // The pictures take the largest size that fits: a sixth larger, the
    // unit under them would leave the window at the bottom, or their row at
    // the right, or the controls beside them would be narrower than 220 px.
    const largest = (seen, frames, beside) => {
      const grow = frames[0].width / 6;
      const row = Math.max(...frames.map((f) => f.right));
      return seen.unit.bottom + grow > seen.window.height || row + frames.length * grow > seen.window.width
        || (beside && seen.controls.width - frames.length * grow < 220);
    };

    for (const [width, height, scale, promise, paper] of screens) {
      await t.test(`at ${width} x ${height} (x${scale}): ${promise === "both" ? "both pictures" : "the fringes, the arrows a switch away"}, the largest that fit; printed ${paper}`, async () => {
        const tab = await browser.newPage();
        await tab.setViewport({ width, height, deviceScaleFactor: scale, isMobile: width < 500, hasTouch: width < 500 });
        const look = async () => ({ ...(await placed(tab)), window: { width, height } });
        const check = async (when, satellite = true) => {
          const seen = await look();
          const frames = promise === "both" ? [seen.fringe, seen.arrows] : [seen.fringe];
          for (const [i, f] of frames.entries()) assert.ok(f.inView, `${when}: picture ${i + 1} in view: ${JSON.stringify(f)}`);
          assert.ok(promise === "both" || seen.switchShown, `${when}: the switch to the arrows`);
          assert.ok(seen.unit.inView && seen.unit.text.startsWith("one cycle = "), `${when}: the cycle's unit in view: ${JSON.stringify(seen.unit)}`);
          assert.equal(seen.ticks, 5, `${when}: the colour bar's ticks`);
          if (satellite) assert.deepEqual(seen.satellite, [true, true], `${when}: the satellite's arrows`);
          assert.ok(largest(seen, frames, !seen.above), `${when}: a larger picture would fit: ${JSON.stringify({ frames, unit: seen.unit, controls: seen.controls })}`);
          assert.equal(seen.rendering, "pixelated", "scaled by nearest pixels");
          return { seen, k: (seen.fringe.width * scale) / 512 };
        };
        // The legend is on the page, read in the window when scrolled to.
        const legend = () => tab.evaluate(() => {
          const e = document.getElementById("legend");
          e.scrollIntoView({ block: "nearest" });
          const r = e.getBoundingClientRect();
          const seen = { text: e.textContent, shown: r.height > 0 && r.top >= -0.5 && r.bottom <= innerHeight + 0.5 };
          window.scrollTo(0, 0);
          document.getElementById("pictures").scrollTop = 0;
          return seen;
        });
        const classic = hashOf({ type: "tr", strike: "30", alpha: "2", keep: null });
        await tab.goto(fileUrl + classic);
        await shown(tab, classic, "drawn");
        await check("the classic model", false);
        const classicLegend = await legend();
        assert.ok(classicLegend.shown && classicLegend.text.startsWith("Dashed line: the fault trace"), JSON.stringify(classicLegend));

        const hash = elasticHash(elasticCases[0]);
        await tab.evaluate((h) => (location.hash = h), hash);
        await shown(tab, hash, "drawn");
        const { k } = await check("on load");
        const elasticLegend = await legend();
        assert.ok(elasticLegend.shown && elasticLegend.text.startsWith("Outline: the fault plane seen from above"), JSON.stringify(elasticLegend));

        // At a whole number of device pixels a picture pixel, the screen
        // shows the picture's own pixels with nothing drawn over them.
        if (Math.abs(k - Math.round(k)) < 1e-6) {
          const bare = `${hash}&overlay=0`;
          await tab.evaluate((h) => (location.hash = h), bare);
          await shown(tab, bare, "drawn");
          // The enlarge button, over a corner of the picture, out of the way.
          // (The page at the top: a screenshot's clip is in the page's coordinates.)
          await tab.evaluate(() => {
            document.querySelectorAll(".enlarge").forEach((b) => (b.style.visibility = "hidden"));
            window.scrollTo(0, 0);
          });
          const r = (await look()).fringe;
          const shot = await decodedPng(tab, await tab.screenshot({ clip: { x: r.left, y: r.top, width: r.width, height: r.height }, captureBeyondViewport: false }));
          await tab.evaluate(() => document.querySelectorAll(".enlarge").forEach((b) => (b.style.visibility = "")));
          const picture = await canvasPixels(tab, "fringe");
          assert.equal(shot.width, 512 * k);
          const expected = Buffer.alloc(shot.rgba.length);
          for (let y = 0; y < shot.height; ++y) {
            for (let x = 0; x < shot.width; ++x) picture.copy(expected, 4 * (y * shot.width + x), 4 * (512 * Math.floor(y / k) + Math.floor(x / k)), 4 * (512 * Math.floor(y / k) + Math.floor(x / k)) + 4);
          }
          assert.equal(difference(shot.rgba, expected, (at) => ` (screen row ${Math.floor(at / 4 / shot.width)})`), null, `the screen at ${k} device pixels a picture pixel`);
          await tab.evaluate((h) => (location.hash = h), hash);
          await shown(tab, hash, "drawn");
        }
        if (hash.includes("model=elastic") && width >= 700) {
          // The cross-section stays in view, whole, while the dip is moved.
          await tab.focus("#elastic-dip-box");
          await tab.keyboard.press("ArrowUp");
          await shown(tab, hash.replace("&dip=45&", "&dip=46&"), "drawn");
          const section = await tab.evaluate(() => {
            const r = document.getElementById("section").getBoundingClientRect();
            const label = document.getElementById("section").getAttribute("aria-label");
            return { inView: r.height > 100 && r.top >= 0 && r.bottom <= innerHeight + 0.5 && r.right <= innerWidth + 0.5, label };
          });
          assert.ok(section.inView, "the cross-section in view while the dip moves");
          assert.match(section.label, /^Cross-section of the fault plane: dip 46°, edges 1 and /);
          // The page back at its top, as the dip's box had scrolled it.
          await tab.evaluate(() => {
            document.activeElement.blur();
            scrollTo(0, 0);
          });
          await tab.evaluate((h) => (location.hash = h), hash);
          await shown(tab, hash, "drawn");
        }

        // Enlarged, the fringes fill the window; Tab stays in them, Escape
        // brings the page back with the focus on the button.
        await tab.click("#fringe-figure .enlarge");
        const enlarged = await look();
        assert.ok(enlarged.fringe.inView && enlarged.unit.inView, `enlarged, in view: ${JSON.stringify([enlarged.fringe, enlarged.unit])}`);
        // Nothing of the page shows over it: the window is dark beside it.
        await tab.evaluate(() => window.scrollTo(0, 0));
        const f = enlarged.fringe;
        const beside = f.left >= 8 ? [[f.left / 2 - 2, height / 2], [(f.right + width) / 2 - 2, height / 4]] : [[width / 2, f.top / 2 - 2], [width / 4, f.top / 2 - 2]];
        for (const [x, y] of beside.map((p) => p.map(Math.round))) {
          const corner = await decodedPng(tab, await tab.screenshot({ clip: { x, y, width: 4, height: 4 }, captureBeyondViewport: false }));
          assert.ok(Math.max(...corner.rgba.filter((_, i) => i % 4 !== 3)) < 40, `the window at ${x}, ${y} beside the enlarged picture`);
        }
        assert.ok(largest(enlarged, [enlarged.fringe], false), `enlarged to the largest: ${JSON.stringify(enlarged.fringe)}`);
        const focused = [];
        for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab"]) {
          if (key === "Shift+Tab") {
            await tab.keyboard.down("Shift");
            await tab.keyboard.press("Tab");
            await tab.keyboard.up("Shift");
          } else {
            await tab.keyboard.press(key);
          }
          focused.push(await tab.evaluate(() => (document.activeElement.closest("figure.enlarged") ? document.activeElement.id || document.activeElement.className : `outside: ${document.activeElement.tagName}`)));
        }
        assert.deepEqual(focused, ["fringe", "enlarge", "fringe", "enlarge", "fringe"], "Tab kept in the enlarged picture");
        await tab.keyboard.press("Escape");
        const back = await tab.evaluate(() => [document.querySelectorAll("figure.enlarged").length, document.activeElement.matches("#fringe-figure .enlarge")]);
        assert.deepEqual(back, [0, true], "Escape: back, the focus on the enlarge button");

        await checkPrinted(tab, paper === "landscape");

        // A control moves (the last one, on a tall screen far below the picture).
        await tab.focus("#keep-slider");
        await tab.evaluate(() => document.getElementById("keep-slider").scrollIntoView());
        await tab.keyboard.press("ArrowLeft");
        await shown(tab, `${hash}&keep=0.99`, "drawn");
        await check("after a control moved");
        if (promise !== "both") {
          await tab.click('#switch button[data-show="arrows"]');
          assert.ok((await look()).arrows.inView, "the arrows in view after the switch");
        }
        await tab.close();
      });
    }

    await t.test("copy link copies the address with every choice, says so aloud each time, and warns from disk", async () => {
      const hash = `${elasticHash(elasticCases[1])}&view=signed&show=arrows`;
      const cases = [
        [fileUrl, "copied; this link opens the page from a file on this computer only: put slipkit.html on a web server to share it"],
        [`http://127.0.0.1:${port}/slipkit.html`, "copied"],
      ];
      for (const [url, said] of cases) {
        const tab = await browser.newPage();
        // The clipboard, as the page writes to it.
        await tab.evaluateOnNewDocument(() => {
          window.copiedLinks = [];
          Object.defineProperty(navigator, "clipboard", { value: { writeText: async (text) => window.copiedLinks.push(text) } });
        });
        await tab.goto(url + hash);
        await shown(tab, hash, "drawn");
        for (let i = 0; i < 2; ++i) {
          await tab.click("#copy-link");
          // Emptied, then said again: a live region speaks when it changes.
          await tab.waitForFunction(() => document.getElementById("copied").textContent === "", { timeout: 5_000 });
          await tab.waitForFunction((text) => document.getElementById("copied").textContent === text, { timeout: 5_000 }, said);
        }
        assert.deepEqual(await tab.evaluate(() => [window.copiedLinks, document.getElementById("copied").getAttribute("role")]), [[url + hash, url + hash], "status"]);
        await tab.close();
      }
    });

    await t.test("nothing was logged as an error", () => assert.deepEqual(complaints, []));
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
    fs.rmSync(downloads, { recursive: true, force: true });
  }
});
