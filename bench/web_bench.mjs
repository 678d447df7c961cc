// The page's own figures, in headless Chromium from a server on 127.0.0.1:
//   - the bytes a browser fetches for the page (the folder build), gzip -9
//     each, and sinkos.html's;
//   - page load to prompt: from the navigation's start to the moment the
//     prompt stands on the terminal element;
//   - Enter to picture: from the Enter key's keydown to the moment the canvas
//     with the picture is shown, in an 800 x 600 window (the picture 1:1)
//     and on a phone's 390 x 844 (the picture reduced to fit).
// Both times are taken inside the page (performance.now(), observers set up
// before the page's own scripts run), over RUNS fresh tabs; the median, the
// fastest and the slowest are printed. Needs `cmake --build --preset web`.
// Usage: node bench/web_bench.mjs [RUNS]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { launchChromium, serve, webBuild } from '../tests/web/support.mjs';
import { observe, summary } from './web_times.mjs';

const runs = Number(process.argv[2] || 20);
const site = path.join(webBuild, 'site');
const gzip = (file) => zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;

const pageFiles = fs.readdirSync(site).sort();
let total = 0;
console.log('page bytes (gzip -9):');
for (const name of pageFiles) {
  const size = gzip(path.join(site, name));
  total += size;
  console.log(`  ${name.padEnd(21)} ${(size / 1024).toFixed(1).padStart(6)} KB` +
    ` (${(fs.statSync(path.join(site, name)).size / 1024).toFixed(1)} KB raw)`);
}
console.log(`  ${'all'.padEnd(21)} ${(total / 1024).toFixed(1).padStart(6)} KB (target <= 220 KB)`);
console.log(`sinkos.html    ${(gzip(path.join(webBuild, 'sinkos.html')) / 1024).toFixed(1)} KB gzip`);

const chromium = await launchChromium();
const server = await serve(site);
const prompt = [];
const picture = [];
const phonePicture = [];
try {
  // One load first, so that the measured ones find Chromium started.
  for (let run = -1; run < 2 * runs + 1; ++run) {
    const phone = run >= runs;
    const page = await chromium.browser.newPage();
    await page.setViewport(phone ? { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 }
      : { width: 800, height: 600 });
    await page.evaluateOnNewDocument(observe);
    await page.goto(server.url);
    await page.waitForFunction(() => window.sinkosTimes.prompt !== undefined);
    await page.keyboard.type('0 360');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.sinkosTimes.picture !== undefined);
    const times = await page.evaluate(() => window.sinkosTimes);
    if (run >= 0 && !phone) {
      prompt.push(times.prompt);
      picture.push(times.picture - times.enter);
    } else if (run > runs) {
      phonePicture.push(times.picture - times.enter);
    }
    await page.close();
  }
} finally {
  await server.close();
  await chromium.close();
}
console.log(`page load to prompt: ${summary(prompt)} (target <= 200 ms)`);
console.log(`Enter to picture:    ${summary(picture)} (target <= 10 ms)`);
console.log(`  on a phone:        ${summary(phonePicture)}`);
