// The page in headless Chromium, opened from disk and from a static server:
// its canvases must hold the native programs' rasters pixel for pixel, its
// downloads the programs' files, and neither it nor its worker may ask for
// anything but the page itself.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { openSlipkit } = require("../slipkit_module.js");
const { pagePath, pageWasm, nativeFiles, nativeRefusal, difference, tiffAt } = require("./support.js");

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

const atPixel = (at) => ` (row ${Math.floor(at / 4 / 512)}, column ${Math.floor(at / 4) % 512})`;

// Waits until the page shows the setting of `hash`, drawn or refused.
async function shown(page, hash, state) {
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
        document.getElementById("strike-box").value,
        document.getElementById("alpha-box").value,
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
        ["#strike-slider", "ArrowRight", { ...start, strike: "31" }],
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

    await t.test("a refused value shows the programs' reason and is not drawn", async () => {
      await page.click("#strike-box", { clickCount: 3 });
      await page.keyboard.type("1e308");
      const refusedHash = "#type=tr&strike=1e308&alpha=2&keep=0.99";
      await shown(page, refusedHash, "refused");
      const reason = "slipgrid: strike angle: '1e308' is too large for the model";
      const seen = await page.evaluate(() => [
        location.hash,
        [...document.querySelectorAll("button[data-file]")].every((b) => b.disabled),
      ]);
      assert.deepEqual(seen, [refusedHash, true]);
      assert.deepEqual(await reasons(page), { banner: [reason], fields: { strike: reason } });

      // fragment, each refused control's reason, and the program and input
      // that refuse the same answers: it must print the page's first reason.
      const refusals = [
        ["#type=x&strike=30&alpha=2", { type: "slipgrid: unknown fault type 'x'; the types are r, n, tr and tl" }, ["slipgrid", "x\n"]],
        ["#type=n&strike=thirty&alpha=2", { strike: "slipgrid: strike angle: 'thirty' is not a decimal number" }, ["slipgrid", "n thirty 2\n"]],
        ["#type=n&strike=30&alpha=1e999", { alpha: "slipgrid: alpha: '1e999' is too large" }, ["slipgrid", "n 30 1e999\n"]],
        [
          "#type=tr&strike=1e308&alpha=abc",
          { strike: "slipgrid: strike angle: '1e308' is too large for the model", alpha: "slipgrid: alpha: 'abc' is not a decimal number" },
          ["slipgrid", "tr 1e308 abc\n"],
        ],
        ["#type=n&strike=30&alpha=2&keep=half", { keep: "thinarrows: fraction of points to keep: 'half' is not a decimal number" }, ["thinarrows", "half\n"]],
      ];
      for (const [hash, fields, native] of refusals) {
        await page.evaluate((h) => (location.hash = h), hash);
        await shown(page, hash, "refused");
        assert.deepEqual(await reasons(page), { banner: Object.values(fields), fields }, hash);
        assert.deepEqual(nativeRefusal(...native), { status: 1, message: Object.values(fields)[0] }, hash);
      }
    });

    await t.test("a screen reader hears the pictures, each control's reason, and one live region", async () => {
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
      // The one live region stays in the tree while empty, so that filling it is heard.
      assert.deepEqual(await liveRegions(), ["not-drawn"]);
      assert.equal((await nodes()).filter((n) => n.role === "status").length, 1);
      const images = (await nodes()).filter((n) => n.role === "image").map((n) => n.name);
      assert.ok(images.includes("Colour fringes of the east displacement"), images.join("; "));
      assert.ok(images.includes("Arrows of the displacement at every 25th row and column"), images.join("; "));

      const hash = "#type=x&strike=1e308&alpha=2";
      await page.evaluate((h) => (location.hash = h), hash);
      await shown(page, hash, "refused");
      const described = Object.fromEntries((await nodes()).filter((n) => n.description).map((n) => [`${n.role} ${n.name}`, n.description]));
      const typeReason = "slipgrid: unknown fault type 'x'; the types are r, n, tr and tl";
      assert.equal(described["radio tl transform left-lateral"], typeReason);
      assert.equal(described["textbox Strike degrees clockwise from north"], "slipgrid: strike angle: '1e308' is too large for the model");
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
        type("strike-box", "-12.5");
        type("alpha-box", "4");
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

    await t.test("from disk it asked for nothing but itself", () => {
      const others = requests.filter((url) => !url.startsWith(`${fileUrl}#`) && !url.startsWith("blob:"));
      assert.deepEqual(others, []);
    });

    await t.test("from a static server it asks for the page alone", async () => {
      const typical = { type: "tr", strike: "30", alpha: "2", keep: null };
      const pageUrl = `http://127.0.0.1:${port}/slipkit.html`;
      const { page: served, requests: servedRequests } = await openPage(pageUrl + hashOf(typical));
      await shown(served, hashOf(typical), "drawn");
      await checkPictures(served, typical);
      assert.deepEqual(asked, ["/slipkit.html"]);
      const others = servedRequests.filter((url) => !url.startsWith(`${pageUrl}#`) && !url.startsWith("blob:"));
      assert.deepEqual(others, []);
      if (process.env.SLIPKIT_SCREENSHOT) {
        // The whole page in one view, without a scroll bar.
        const height = await served.evaluate(() => Math.ceil(document.body.getBoundingClientRect().bottom) + 1);
        await served.setViewport({ width: 1500, height, deviceScaleFactor: 1 });
        await served.screenshot({ path: process.env.SLIPKIT_SCREENSHOT });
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
