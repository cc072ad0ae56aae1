// Screenshots of the page for a look by eye: node shoot.js OUT.png WIDTH HEIGHT SCALE HASH [scroll-to-id]
"use strict";
const puppeteer = require("puppeteer-core");
const { pathToFileURL } = require("node:url");
(async () => {
  const [out, width, height, scale, hash, scrollTo] = process.argv.slice(2);
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", args: ["--headless", "--no-sandbox", "--hide-scrollbars"], pipe: true });
  const page = await browser.newPage();
  await page.setViewport({ width: Number(width), height: Number(height), deviceScaleFactor: Number(scale) });
  await page.goto(pathToFileURL(process.env.SLIPKIT_PAGE).href + hash);
  await page.waitForFunction(() => document.documentElement.dataset.state === "drawn", { timeout: 30000 });
  if (scrollTo) await page.evaluate((id) => document.getElementById(id).scrollIntoView(), scrollTo);
  await new Promise((r) => setTimeout(r, 300));
  await page.screenshot({ path: out });
  await browser.close();
})();
