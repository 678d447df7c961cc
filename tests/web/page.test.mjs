// The page in Debian's Chromium, headless, as a user meets it: served from
// 127.0.0.1 (the folder), and sinkos.html copied alone to another folder and
// opened from file://. Replies are typed at the terminal element; the canvas
// is read back and compared with the native program's PNG.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { launchChromium, pictureDifference, runNative, serve, webBuild } from './support.mjs';

const Prompt = 'zadej rozsahy x :';
const Families = ['EGAVGA', 'CGA', 'IBM8514', 'HERC', 'ATT', 'PC3270'];

// The terminal element's rows, as text, without trailing blank rows.
function screenText(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('#terminal .xterm-rows > div')]
      .map((row) => row.textContent.trimEnd())
      .join('\n')
      .trimEnd());
}

async function waitForState(page, state) {
  await page.waitForFunction((wanted) => document.body.dataset.state === wanted, {}, state);
}

async function waitForText(page, text) {
  await page.waitForFunction((wanted) =>
    [...document.querySelectorAll('#terminal .xterm-rows > div')]
      .some((row) => row.textContent.includes(wanted)), {}, text);
}

// The canvas as RGBA, read while the picture is shown.
async function readCanvas(page) {
  const { width, height, base64 } = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 0x8000)
      binary += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, base64: btoa(binary) };
  });
  return { width, height, rgba: Buffer.from(base64, 'base64') };
}

// Presses `key` with Control held.
async function control(page, key) {
  await page.keyboard.down('Control');
  await page.keyboard.press(key);
  await page.keyboard.up('Control');
}

async function exitStatus(page) {
  await waitForState(page, 'ended');
  return page.evaluate(() => document.getElementById('status').textContent);
}

let chromium;
before(async () => { chromium = await launchChromium(); });
after(async () => { await chromium.close(); });

// A fresh tab at `url` with the prompt on its terminal. `page.requests` lists
// every URL it asked for.
async function open(url, viewport = { width: 1400, height: 1100 }) {
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  page.requests = [];
  page.on('request', (request) => page.requests.push(request.url()));
  await page.setViewport(viewport);
  await page.goto(url);
  await waitForText(page, Prompt);
  return page;
}

// Types `reply` and Enter, and checks the picture against the native one.
async function plotsAsNative(page, reply, env = {}) {
  await page.keyboard.type(reply);
  await page.keyboard.press('Enter');
  await waitForState(page, 'picture');
  const native = runNative(reply + '\n', { env });
  assert.equal(pictureDifference(await readCanvas(page), native.picture), null);
}

async function endsWithStatus(page, status) {
  assert.equal(await exitStatus(page), `exit status ${status}`);
  assert.deepEqual(page.errors, []);
}

describe('the page from a server on 127.0.0.1', () => {
  let server;
  before(async () => { server = await serve(path.join(webBuild, 'site')); });
  after(async () => { await server.close(); });

  test('a reply is plotted as the native program plots it, and a key ends it', async (t) => {
    for (const reply of ['0 360', '360 0', '-720 720', '0.1 0.2', '1e30 -1e30']) {
      await t.test(reply, async () => {
        const page = await open(server.url);
        await plotsAsNative(page, reply);
        await page.keyboard.press('q');
        await endsWithStatus(page, 0);
        // Back on the text screen that graphics cleared.
        assert.equal(await page.$eval('#screen', (canvas) => canvas.hidden), true);
        assert.equal(await screenText(page), '');
        await page.close();
      });
    }
  });

  test('every adapter from the address gives its native picture', async (t) => {
    for (const family of Families) {
      await t.test(family, async () => {
        const page = await open(`${server.url}?SINKOS_ADAPTER=${family}`);
        await plotsAsNative(page, '0 360', { SINKOS_ADAPTER: family });
        await page.keyboard.press('Enter');
        await endsWithStatus(page, 0);
        await page.close();
      });
    }
  });

  test('an adapter that is not one of ours names the valid values', async () => {
    const page = await open(`${server.url}?SINKOS_ADAPTER=VGA`);
    await page.keyboard.type('0 360');
    await page.keyboard.press('Enter');
    await endsWithStatus(page, 1);
    // The line is longer than the terminal's 80 columns: it wraps.
    const unwrapped = (await screenText(page)).replace(/\n/g, '');
    assert.ok(unwrapped.includes('sinkos: cannot open graphics: SINKOS_ADAPTER is "VGA"; ' +
      'valid values: CGA, EGAVGA, IBM8514, HERC, ATT, PC3270'), unwrapped);
    await page.close();
  });

  test('a reply that is not a number is reported below it', async (t) => {
    const cases = [
      ['abc 1', 106],
      ['0 1e39', 205],
    ];
    for (const [reply, code] of cases) {
      await t.test(reply, async () => {
        const page = await open(server.url);
        await page.keyboard.type(reply);
        await page.keyboard.press('Enter');
        await endsWithStatus(page, code);
        // The native output with the echoed reply after the prompt.
        const native = runNative(reply + '\n').stdout;
        assert.equal(await screenText(page), native.replace(Prompt, Prompt + reply + '\n').trimEnd());
        await page.close();
      });
    }
  });

  test('the break key while typing writes ^C and ends with 255', async () => {
    const page = await open(server.url);
    await page.keyboard.type('12');
    await control(page, 'KeyC');
    await endsWithStatus(page, 255);
    assert.equal(await screenText(page), `${Prompt}12^C`);
    await page.close();
  });

  test('the reply is edited as in a shell', async (t) => {
    const type = (text) => (page) => page.keyboard.type(text);
    const press = (key) => (page) => page.keyboard.press(key);
    const ctrl = (key) => (page) => control(page, key);
    // Each sequence edits its way to "0 360".
    const cases = [
      ['Home inserts at the start', [type('360'), press('Home'), type('0 ')]],
      ['Ctrl+A and Ctrl+E go to the ends', [type('360'), ctrl('KeyA'), type('0 '), ctrl('KeyE')]],
      ['Left, then End', [type('0 30'), press('ArrowLeft'), type('6'), press('End')]],
      ['Backspace removes before the cursor', [type('0 3600'), press('Backspace')]],
      ['Delete removes under the cursor', [type('x0 360'), press('Home'), press('Delete')]],
      ['Ctrl+U removes everything before', [type('abc'), ctrl('KeyU'), type('0 360')]],
      ['Ctrl+K removes everything after', [type('0 360 9'), press('ArrowLeft'), ctrl('KeyK')]],
      ['Ctrl+W removes the word before', [type('0 99'), ctrl('KeyW'), type('360')]],
      ['Up and Down are ignored', [type('0 360'), press('ArrowUp'), press('ArrowDown')]],
    ];
    for (const [name, steps] of cases) {
      await t.test(name, async () => {
        const page = await open(server.url);
        for (const step of steps) await step(page);
        await page.keyboard.press('Enter');
        await waitForState(page, 'picture');
        const native = runNative('0 360\n');
        assert.equal(pictureDifference(await readCanvas(page), native.picture), null);
        await page.keyboard.press('x');
        await endsWithStatus(page, 0);
        await page.close();
      });
    }
  });

  test('a lone modifier leaves the picture up, and the next key ends it', async () => {
    const page = await open(server.url);
    await page.keyboard.type('0 360');
    await page.keyboard.press('Enter');
    await waitForState(page, 'picture');
    for (const modifier of ['Shift', 'Control', 'Alt', 'Meta', 'CapsLock'])
      await page.keyboard.press(modifier);
    // A key ends the picture within milliseconds; none must come in half a second.
    await assert.rejects(page.waitForFunction(() => document.body.dataset.state !== 'picture',
      { timeout: 500 }));
    await page.keyboard.press('q');
    await endsWithStatus(page, 0);
    await page.close();
  });

  test('Ctrl+D on an empty line is the end of input', async () => {
    const page = await open(server.url);
    await control(page, 'KeyD');
    await endsWithStatus(page, 106);
    await page.close();
  });

  test('a key typed before the picture is up ends it at once', async () => {
    const page = await open(server.url);
    await page.keyboard.type('0 360');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await endsWithStatus(page, 0);
    await page.close();
  });

  test('the picture fits the window at the largest whole scale, and says what it is', async (t) => {
    const cases = [
      ['EGAVGA', { width: 1400, height: 1100 }, 2],
      ['EGAVGA', { width: 1400, height: 900 }, 1],
      ['CGA', { width: 2000, height: 1100 }, 3],
      ['IBM8514', { width: 1400, height: 1100 }, 1],
    ];
    for (const [family, viewport, scale] of cases) {
      await t.test(`${family} in ${viewport.width} x ${viewport.height}`, async () => {
        const page = await open(`${server.url}?SINKOS_ADAPTER=${family}`, viewport);
        await page.keyboard.type('0 360');
        await page.keyboard.press('Enter');
        await waitForState(page, 'picture');
        const shown = await page.$eval('#screen', (canvas) => ({
          width: canvas.getBoundingClientRect().width / canvas.width,
          height: canvas.getBoundingClientRect().height / canvas.height,
          rendering: getComputedStyle(canvas).imageRendering,
          label: canvas.getAttribute('aria-label'),
        }));
        assert.deepEqual([shown.width, shown.height], [scale, scale]);
        assert.equal(shown.rendering, 'pixelated');
        assert.match(shown.label, /sine .* cosine/);
        await page.close();
      });
    }
  });

  test('Save PNG saves the picture shown', async () => {
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'sinkos-downloads-'));
    try {
      const page = await open(server.url);
      const session = await page.createCDPSession();
      await session.send('Browser.setDownloadBehavior',
        { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
      const saved = new Promise((resolve) => session.on('Browser.downloadProgress', (event) => {
        if (event.state === 'completed') resolve();
      }));
      await page.keyboard.type('-180 180');
      await page.keyboard.press('Enter');
      await waitForState(page, 'picture');
      await page.click('#save');
      await saved;
      const png = PNG.sync.read(fs.readFileSync(path.join(downloads, 'sinkos.png')));
      const native = runNative('-180 180\n');
      assert.equal(pictureDifference({ width: png.width, height: png.height, rgba: png.data },
        native.picture), null);
      await page.close();
    } finally {
      fs.rmSync(downloads, { recursive: true, force: true });
    }
  });

  test('the page has the keyboard on load, and Run again runs the program anew', async () => {
    const page = await open(server.url);
    assert.equal(await page.evaluate(() =>
      document.getElementById('terminal').contains(document.activeElement)), true);
    // Nothing to run again or save yet.
    assert.equal(await page.$eval('#run-again', (button) => button.disabled), true);
    assert.equal(await page.$eval('#save', (button) => button.disabled), true);
    await page.keyboard.type('abc');
    await page.keyboard.press('Enter');
    await endsWithStatus(page, 106);
    await page.click('#run-again');
    await waitForText(page, Prompt);
    await plotsAsNative(page, '45 45');
    await page.keyboard.press('x');
    await endsWithStatus(page, 0);
    await page.close();
  });
});

describe('sinkos.html alone, from file://', () => {
  let folder;
  before(() => {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'sinkos-single-'));
    fs.copyFileSync(path.join(webBuild, 'sinkos.html'), path.join(folder, 'sinkos.html'));
  });
  after(() => { fs.rmSync(folder, { recursive: true, force: true }); });

  test('runs a whole session, fetching nothing', async () => {
    const page = await open(`file://${folder}/sinkos.html?SINKOS_ADAPTER=HERC`);
    await plotsAsNative(page, '0 360', { SINKOS_ADAPTER: 'HERC' });
    await page.keyboard.press('x');
    await endsWithStatus(page, 0);
    await page.click('#run-again');
    await waitForText(page, Prompt);
    await page.keyboard.type('1x 5');
    await page.keyboard.press('Enter');
    await endsWithStatus(page, 106);
    assert.deepEqual(page.requests.filter((url) => !url.startsWith('data:')),
      [`file://${folder}/sinkos.html?SINKOS_ADAPTER=HERC`]);
    await page.close();
  });
});
