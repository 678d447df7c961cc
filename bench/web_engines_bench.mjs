// Enter to picture in each engine the page's tests run in (Chromium, Firefox
// ESR, WebKitGTK), from a server on 127.0.0.1 and as sinkos.html from
// file://: from the Enter key's keydown to the moment the canvas with the
// picture is shown, taken inside the page with performance.now() by
// web_bench.mjs's observers, set up here at the prompt (WebDriver classic has
// no hook before the page's scripts, so load to prompt is left to
// web_bench.mjs). RUNS fresh
// pages each, after one that is not counted; the median, the fastest and the
// slowest are printed. Needs `cmake --build --preset web`.
// Usage: node bench/web_engines_bench.mjs [RUNS] [ENGINE...]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Engines, launchEngine, serve, webBuild } from '../tests/web/support.mjs';
import { observe, summary } from './web_times.mjs';

const runs = Number(process.argv[2] || 10);
const engines = process.argv.length > 3 ? process.argv.slice(3) : Engines;

const server = await serve(path.join(webBuild, 'site'));
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'sinkos-single-'));
fs.copyFileSync(path.join(webBuild, 'sinkos.html'), path.join(folder, 'sinkos.html'));
const origins = [['server', server.url], ['file://', `file://${folder}/sinkos.html`]];
try {
  for (const name of engines) {
    const engine = await launchEngine(name);
    try {
      for (const [origin, url] of origins) {
        const picture = [];
        for (let run = -1; run < runs; ++run) {
          const page = await engine.open(url);
          await page.wait(() => document.querySelector('#terminal .xterm-rows')
            ?.textContent.includes('zadej rozsahy x :'));
          await page.evaluate(observe);
          await page.type('0 360');
          await page.press('Enter');
          await page.wait(() => window.sinkosTimes.picture !== undefined);
          const times = await page.evaluate(() => window.sinkosTimes);
          if (run >= 0) picture.push(times.picture - times.enter);
          await page.press('q');
          await page.wait(() => document.body.dataset.state === 'ended');
          await page.close();
        }
        console.log(`${engine.version.padEnd(24)} ${origin.padEnd(8)} Enter to picture: ${summary(picture)}`);
      }
    } finally {
      await engine.close();
    }
  }
} finally {
  await server.close();
  fs.rmSync(folder, { recursive: true, force: true });
}
