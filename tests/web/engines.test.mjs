// The page's session in the engines other than Chromium (support.mjs's
// Engines), from a server on 127.0.0.1 (the folder build) and as sinkos.html
// copied alone and opened from file://: replies drawn exactly as the native
// program draws them, a key ending the picture, replies that fail with the
// native report and status, and Run again. page.test.mjs tests all of the
// page in Chromium.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  Engines, Prompt, launchEngine, pictureDifference, runNative, screenShowing, serve, waitForPrompt,
  waitForState, webBuild,
} from './support.mjs';

async function exitStatus(page) {
  await waitForState(page, 'ended');
  const [status] = await page.text('#status');
  return status;
}

// The native runs, each once for all engines and origins.
const nativeRuns = new Map();
function native(reply, adapter) {
  const key = `${reply}\n${adapter}`;
  if (!nativeRuns.has(key))
    nativeRuns.set(key, runNative(reply + '\n', { env: adapter ? { SINKOS_ADAPTER: adapter } : {} }));
  return nativeRuns.get(key);
}

// [reply, adapter (none: the default), the key that ends the picture]
const Pictures = [
  ['0 360', null, 'q'],
  ['-720 720', null, 'Enter'],
  ['45 45', 'CGA', 'Escape'],
  ['0 360', 'IBM8514', ' '],
];

// Each after Run again but the first, on the page the first ran on.
const Failures = [
  ['abc 1', 106],  // not a number
  ['0 1e39', 205],  // beyond the stored format
];

// page.test.mjs runs the same and more in Chromium.
for (const name of Engines.filter((engine) => engine !== 'chromium')) {
  describe(name, () => {
    let engine;
    let server;
    let folder;
    before(async () => {
      engine = await launchEngine(name);
      server = await serve(path.join(webBuild, 'site'));
      folder = fs.mkdtempSync(path.join(os.tmpdir(), 'sinkos-single-'));
      fs.copyFileSync(path.join(webBuild, 'sinkos.html'), path.join(folder, 'sinkos.html'));
    });
    after(async () => {
      await engine?.close();
      await server?.close();
      if (folder) fs.rmSync(folder, { recursive: true, force: true });
    });

    const origins = [
      ['from a server on 127.0.0.1', () => server.url],
      ['sinkos.html alone, from file://', () => `file://${folder}/sinkos.html`],
    ];
    for (const [origin, address] of origins) {
      describe(origin, () => {
        async function open(adapter) {
          const page = await engine.open(address() + (adapter ? `?SINKOS_ADAPTER=${adapter}` : ''));
          await waitForPrompt(page);
          return page;
        }

        test('a reply is drawn as the native program draws it, and a key ends it', async (t) => {
          for (const [reply, adapter, key] of Pictures) {
            await t.test(`${reply} on ${adapter || 'the default adapter'}, ended by ${JSON.stringify(key)}`,
              async () => {
                const page = await open(adapter);
                await page.type(reply);
                await page.press('Enter');
                await waitForState(page, 'picture');
                assert.equal(pictureDifference(await page.canvas('#screen'), native(reply, adapter).picture),
                  null);
                await page.press(key);
                assert.equal(await exitStatus(page), 'exit status 0');
                // Back on the text screen that graphics cleared.
                assert.equal(await page.evaluate(() => document.getElementById('screen').hidden), true);
                assert.equal(await screenShowing(page, ''), '');
                assert.deepEqual(await page.errors(), []);
                await page.close();
              });
          }
        });

        test('a reply that fails is reported below it with its status, and Run again starts anew',
          async () => {
            const page = await open();
            for (const [index, [reply, status]] of Failures.entries()) {
              if (index > 0) {
                await page.click('#run-again');
                await waitForPrompt(page);
              }
              await page.type(reply);
              await page.press('Enter');
              assert.equal(await exitStatus(page), `exit status ${status}`, reply);
              // The native output, with the reply echoed after the prompt.
              const expected = native(reply).stdout.replace(Prompt, Prompt + reply + '\n').trimEnd();
              assert.equal(await screenShowing(page, expected), expected, reply);
            }
            assert.deepEqual(await page.errors(), []);
            await page.close();
          });
      });
    }
  });
}
