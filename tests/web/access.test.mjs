// The page for people who do not see it or use no mouse, in each engine
// (support.mjs's Engines), served from 127.0.0.1: axe-core's rules hold at
// the prompt, with the picture and after the run.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';
import { Engines, launchEngine, serve, waitForPrompt, waitForState, webBuild } from './support.mjs';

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
  });
}
