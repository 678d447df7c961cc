// The page for people who do not see it or use no mouse, in each engine
// (support.mjs's Engines), served from 127.0.0.1: axe-core's rules hold at
// the prompt, with the picture and after the run. And what axe cannot see,
// in the engines page.test.mjs does not run: the keyboard alone reaches the
// buttons once a run has ended, and the prompt, the reply, a report and the
// status can be read from the accessibility tree.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import {
  Engines, Prompt, launchEngine, runNative, serve, waitForPrompt, waitForState, webBuild,
} from './support.mjs';

const require = createRequire(import.meta.url);
const AxeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// axe-core's violations of the page as it stands, one line each: the rule,
// its impact and the elements it names.
async function axeViolations(page) {
  return page.evaluate(async (source) => {
    if (!window.axe) {
      const script = document.createElement('script');
      script.textContent = source;
      document.head.append(script);
      script.remove();
    }
    const results = await window.axe.run(document);
    return results.violations.map((violation) => `${violation.id} (${violation.impact}): ` +
      violation.nodes.map((node) => node.target.join(' ')).join(', '));
  }, AxeSource);
}

// A run from its prompt to its end: the reply, its picture, the key.
async function plotAndEnd(page, reply, key) {
  await waitForPrompt(page);
  await page.type(reply);
  await page.press('Enter');
  await waitForState(page, 'picture');
  await page.press(key);
  await waitForState(page, 'ended');
}

// The accessibility tree's text once it holds every one of `wanted` (live
// regions are filled after the terminal), or as it is after ten seconds.
async function readableWith(page, wanted) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const text = await page.readableText();
    if (wanted.every((part) => text.includes(part)) || Date.now() > deadline) return text;
    await delay(50);
  }
}

for (const name of Engines) {
  describe(name, () => {
    let engine;
    let server;
    before(async () => {
      engine = await launchEngine(name);
      server = await serve(path.join(webBuild, 'site'));
    });
    after(async () => {
      await engine?.close();
      await server?.close();
    });

    test('axe finds nothing at the prompt, with the picture and after the run', async () => {
      const page = await engine.open(server.url);
      await waitForPrompt(page);
      assert.deepEqual(await axeViolations(page), [], 'at the prompt');
      await page.type('0 360');
      await page.press('Enter');
      await waitForState(page, 'picture');
      assert.deepEqual(await axeViolations(page), [], 'with the picture');
      await page.press('q');
      await waitForState(page, 'ended');
      assert.deepEqual(await axeViolations(page), [], 'after the run');
      await page.close();
    });

    // page.test.mjs checks these two in Chromium, with its own tree.
    if (name === 'chromium') return;

    test('once a run has ended, Tab reaches Run again and Save PNG, and Enter runs again',
      async () => {
        const page = await engine.open(server.url);
        await plotAndEnd(page, '0 360', 'q');
        const order = [await page.focused()];
        while (order.length < 8 && !(order.includes('run-again') && order.includes('save'))) {
          await page.press('Tab');
          order.push(await page.focused());
        }
        const reached = order.includes('run-again') && order.includes('save') &&
          order.indexOf('save') === order.indexOf('run-again') + 1;
        assert.ok(reached, `Tab went: ${order.join(', ')}`);
        assert.equal(await page.evaluate(() => document.getElementById('save').disabled), false);
        await page.press('Tab', { shift: true });
        assert.equal(await page.focused(), 'run-again');
        // The new run has the keyboard.
        await page.press('Enter');
        await plotAndEnd(page, '45 45', 'Escape');
        assert.deepEqual(await page.errors(), []);
        await page.close();
      });

    test('the prompt, the reply, a report and the status can be read from the accessibility tree',
      async () => {
        const page = await engine.open(server.url);
        await waitForPrompt(page);
        const atPrompt = await readableWith(page, [Prompt]);
        assert.ok(atPrompt.includes(Prompt), atPrompt);
        await page.type('abc 1');
        await page.press('Enter');
        await waitForState(page, 'ended');
        const report = runNative('abc 1\n').stdout.replace(Prompt, '').trim();
        const wanted = ['abc 1', report, 'exit status 106'];
        const ended = await readableWith(page, wanted);
        for (const part of wanted) assert.ok(ended.includes(part), `${part} in:\n${ended}`);
        await page.close();
      });
  });
}
