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

// The names in the page's accessibility tree, as a screen reader reads them.
async function readableText(page) {
  const names = [];
  const walk = (node) => {
    if (node.name) names.push(node.name);
    for (const child of node.children || []) walk(child);
  };
  walk(await page.accessibility.snapshot());
  return names;
}

async function waitForReadable(page, text) {
  for (;;) {
    const names = await readableText(page);
    if (names.some((name) => name.includes(text))) return names;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
  }
}

// Saves downloads of `page` in a fresh folder; next() resolves with the
// next one's picture.
async function downloads(page) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'sinkos-downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior',
    { behavior: 'allow', downloadPath: folder, eventsEnabled: true });
  let waiting = null;
  session.on('Browser.downloadProgress', (event) => {
    if (event.state === 'completed' && waiting) waiting();
  });
  return {
    next: () => new Promise((resolve) => {
      waiting = () => {
        const file = path.join(folder, 'sinkos.png');
        const png = PNG.sync.read(fs.readFileSync(file));
        fs.rmSync(file);
        resolve({ width: png.width, height: png.height, rgba: png.data });
      };
    }),
    remove: () => fs.rmSync(folder, { recursive: true, force: true }),
  };
}

// A phone's screen: touch, and three device pixels to a CSS pixel.
const phone = (width, height) => ({ width, height, isMobile: true, hasTouch: true, deviceScaleFactor: 3 });

// Where the page and the picture stand, in CSS pixels.
function layout(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const shown = canvas.getBoundingClientRect();
    const area = document.querySelector('main');
    const line = document.getElementById('line');
    return {
      scrollWidth: document.documentElement.scrollWidth,
      scrollHeight: document.documentElement.scrollHeight,
      innerWidth, innerHeight,
      area: { width: area.clientWidth, height: area.clientHeight },
      canvas: { width: canvas.width, height: canvas.height },
      shown: { right: shown.right, bottom: shown.bottom, width: shown.width, height: shown.height },
      lineFits: line.scrollWidth <= line.clientWidth,
    };
  });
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

  test('an adapter that is not one of ours names the valid values, as the page does', async () => {
    const page = await open(`${server.url}?SINKOS_ADAPTER=VGA`);
    const valid = 'CGA, EGAVGA, IBM8514, HERC, ATT, PC3270';
    assert.equal(await page.$eval('#adapters', (element) => element.textContent), valid);
    await page.keyboard.type('0 360');
    await page.keyboard.press('Enter');
    await endsWithStatus(page, 1);
    // The line is longer than the terminal's 80 columns: it wraps.
    const unwrapped = (await screenText(page)).replace(/\n/g, '');
    assert.ok(unwrapped.includes('sinkos: cannot open graphics: SINKOS_ADAPTER is "VGA"; ' +
      `valid values: ${valid}`), unwrapped);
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
      ['EGAVGA', { width: 800, height: 600 }, 1],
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

  test('a picture larger than the window is reduced to fit it, by the same rule', async (t) => {
    const cases = [
      ['IBM8514', { width: 800, height: 600 }],
      ['EGAVGA', phone(360, 640)],
      ['EGAVGA', phone(390, 844)],
      ['CGA', phone(430, 932)],
    ];
    for (const [family, viewport] of cases) {
      await t.test(`${family} in ${viewport.width} x ${viewport.height}`, async () => {
        const page = await open(`${server.url}?SINKOS_ADAPTER=${family}`, viewport);
        await page.keyboard.type('0 360');
        await page.keyboard.press('Enter');
        await waitForState(page, 'picture');
        const native = runNative('0 360\n', { env: { SINKOS_ADAPTER: family } }).picture;
        const { area, canvas, shown, scrollWidth, innerWidth } = await layout(page);
        // Shown 1:1, the tighter side filling the area, the other in proportion.
        assert.deepEqual([shown.width, shown.height], [canvas.width, canvas.height]);
        assert.ok(canvas.width === area.width || canvas.height === area.height, JSON.stringify({ area, canvas }));
        assert.ok(canvas.width <= area.width && canvas.height <= area.height);
        assert.ok(Math.abs(canvas.width / canvas.height - native.width / native.height) < 0.02);
        assert.ok(shown.right <= innerWidth && scrollWidth <= innerWidth);
        await page.close();
      });
    }
  });

  test('the picture is fitted anew when the window changes and the phone turns', async () => {
    const page = await open(server.url, phone(390, 844));
    await page.keyboard.type('0 360');
    await page.keyboard.press('Enter');
    await waitForState(page, 'picture');
    const steps = [
      [phone(844, 390), (l) => l.canvas.height === l.area.height && l.canvas.height < 480],
      [phone(1400, 1100), (l) => l.canvas.width === 640 && l.shown.width === 1280],
      [phone(390, 844), (l) => l.canvas.width === l.area.width && l.shown.width === l.area.width],
    ];
    for (const [viewport, fits] of steps) {
      await page.setViewport(viewport);
      let now = await layout(page);
      for (let tries = 0; !fits(now) && tries < 100; ++tries) {
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 20)));
        now = await layout(page);
      }
      assert.ok(fits(now), `${viewport.width} x ${viewport.height}: ${JSON.stringify(now)}`);
    }
    await page.keyboard.press('x');
    await endsWithStatus(page, 0);
    await page.close();
  });

  test('on a phone nothing scrolls sideways, and the terminal is as wide as the screen', async (t) => {
    for (const width of [360, 390, 430]) {
      await t.test(`${width} px`, async () => {
        const page = await open(server.url, phone(width, 844));
        const fits = async (when) => {
          const now = await layout(page);
          assert.ok(now.scrollWidth <= now.innerWidth, `${when}: ${JSON.stringify(now)}`);
          assert.ok(now.lineFits, `${when}: the line of what to do next is cut`);
        };
        await fits('at the prompt');
        const terminal = await page.evaluate(() => {
          const screen = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
          const area = document.querySelector('main').getBoundingClientRect();
          return { right: screen.right, bottom: screen.bottom, areaRight: area.right, areaBottom: area.bottom };
        });
        assert.ok(terminal.right <= terminal.areaRight && terminal.bottom <= terminal.areaBottom,
          JSON.stringify(terminal));
        // A reply longer than the terminal's row wraps as at a narrow terminal.
        const reply = '0' + ' '.repeat(60) + '360';
        await page.keyboard.type(reply);
        await page.waitForFunction(() => document.querySelector('#terminal .xterm-rows')
          .textContent.replace(/\s+$/, '').endsWith('360'));
        const rows = (await screenText(page)).split('\n');
        assert.ok(rows.length >= 2 && rows.every((row) => row.length < 60), rows.join('|'));
        await page.keyboard.press('Enter');
        await waitForState(page, 'picture');
        await fits('with the picture');
        await page.keyboard.press('x');
        await endsWithStatus(page, 0);
        await fits('after the run');
        await page.close();
      });
    }
  });

  test('on a touch screen a tap brings the keyboard, its reply is read, a tap ends the picture', async () => {
    const page = await open(server.url, phone(390, 844));
    const terminal = await (await page.$('#terminal')).boundingBox();
    await page.touchscreen.tap(terminal.x + 100, terminal.y + 100);
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('xterm-helper-textarea')), true);
    // An on-screen keyboard sends its text as input events without key codes,
    // and its Enter as a line break.
    await page.keyboard.sendCharacter('0 360');
    await page.$eval('.xterm-helper-textarea', (textarea) => textarea.dispatchEvent(
      new InputEvent('beforeinput', { inputType: 'insertLineBreak', bubbles: true, cancelable: true })));
    await waitForState(page, 'picture');
    assert.equal(await page.$eval('#hint', (hint) => hint.textContent), 'Tap or press a key to end it.');
    const canvas = await (await page.$('#screen')).boundingBox();
    await page.touchscreen.tap(canvas.x + canvas.width / 2, canvas.y + canvas.height / 2);
    await endsWithStatus(page, 0);
    await page.close();
  });

  test('the text paints before the scripts run, and nothing shifts as the screens appear', async () => {
    // A context of its own: no service worker kept from the other tests
    // answers before the network.
    const context = await chromium.browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport(phone(390, 844));
    await page.evaluateOnNewDocument(() => {
      window.shifts = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.shifts += entry.value;
      }).observe({ type: 'layout-shift', buffered: true });
    });
    // The terminal library comes late: the page's text is painted before.
    await page.setCacheEnabled(false);
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      if (request.url().endsWith('/xterm.js')) setTimeout(() => request.continue(), 1000);
      else request.continue();
    });
    await page.goto(server.url);
    await waitForText(page, Prompt);
    // A script runs once it has come.
    const painted = await page.evaluate(() => ({
      paint: performance.getEntriesByName('first-contentful-paint')[0].startTime,
      script: performance.getEntriesByName(new URL('xterm.js', location.href).href)[0].responseEnd,
    }));
    assert.ok(painted.paint + 500 < painted.script, JSON.stringify(painted));
    await page.keyboard.type('0 360');
    await page.keyboard.press('Enter');
    await waitForState(page, 'picture');
    await page.keyboard.press('x');
    assert.equal(await exitStatus(page), 'exit status 0');
    assert.equal(await page.evaluate(() => window.shifts), 0);
    await context.close();
  });

  test('Save PNG saves the last picture, while it is shown and after the run', async () => {
    const page = await open(server.url);
    const saved = await downloads(page);
    try {
      const native = runNative('-180 180\n');
      await page.keyboard.type('-180 180');
      await page.keyboard.press('Enter');
      await waitForState(page, 'picture');
      let next = saved.next();
      await page.click('#save');
      assert.equal(pictureDifference(await next, native.picture), null);
      // The click left the next key to end the picture.
      await page.keyboard.press('x');
      await endsWithStatus(page, 0);
      next = saved.next();
      await page.click('#save');
      assert.equal(pictureDifference(await next, native.picture), null);
      await page.close();
    } finally {
      saved.remove();
    }
  });

  test('the keyboard alone reaches every button, during the picture and after the run', async () => {
    const page = await open(server.url);
    const saved = await downloads(page);
    const native = runNative('0 360\n').picture;
    const focused = () => page.evaluate(() => document.activeElement.id);
    try {
      await page.keyboard.type('0 360');
      await page.keyboard.press('Enter');
      await waitForState(page, 'picture');
      // Tab is not the picture's key: it reaches Save PNG.
      await page.keyboard.press('Tab');
      assert.equal(await focused(), 'save');
      let next = saved.next();
      await page.keyboard.press('Enter');
      assert.equal(pictureDifference(await next, native), null);
      await page.keyboard.press('Enter');
      await endsWithStatus(page, 0);
      assert.equal(await focused(), 'run-again');
      await page.keyboard.press('Tab');
      assert.equal(await focused(), 'save');
      next = saved.next();
      await page.keyboard.press('Enter');
      assert.equal(pictureDifference(await next, native), null);
      await page.keyboard.down('Shift');
      await page.keyboard.press('Tab');
      await page.keyboard.up('Shift');
      assert.equal(await focused(), 'run-again');
      await page.keyboard.press('Enter');
      await waitForText(page, Prompt);
      await plotsAsNative(page, '0 90');
      await page.close();
    } finally {
      saved.remove();
    }
  });

  test('the prompt, the reply, a report and the exit status can be read', async () => {
    const page = await open(server.url);
    await waitForReadable(page, Prompt);
    await page.keyboard.type('abc 1');
    await page.keyboard.press('Enter');
    await endsWithStatus(page, 106);
    const names = await waitForReadable(page, 'Runtime error 106');
    assert.ok(names.includes(`${Prompt}abc 1`), names.join('\n'));
    assert.ok(names.includes('exit status 106'), names.join('\n'));
    // Announced as they come: the terminal's live region and the status.
    assert.equal(await page.$eval('#status', (status) => status.getAttribute('aria-live')), 'polite');
    assert.ok(await page.$('#terminal [aria-live]'));
    await page.close();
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

describe('the site installed and offline', () => {
  test('the manifest names the program, its icons and a window of its own', async () => {
    const server = await serve(path.join(webBuild, 'site'));
    // A server of its own, an origin of its own; not a private window,
    // where nothing is installed.
    const page = await chromium.browser.newPage();
    try {
      await page.goto(server.url);
      await waitForText(page, Prompt);
      const session = await page.createCDPSession();
      const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors, []);
      const { errors } = await session.send('Page.getAppManifest');
      assert.deepEqual(errors, []);
      const manifest = JSON.parse(fs.readFileSync(path.join(webBuild, 'site/manifest.webmanifest'), 'utf8'));
      assert.equal(manifest.name, 'sinkos');
      assert.equal(manifest.display, 'standalone');
      // The icons are the program's picture at their sizes.
      for (const icon of manifest.icons) {
        const png = PNG.sync.read(fs.readFileSync(path.join(webBuild, 'site', icon.src)));
        assert.equal(`${png.width}x${png.height}`, icon.sizes);
      }
    } finally {
      await page.close();
      await server.close();
    }
  });

  test('after the first visit the page runs with the server gone', async () => {
    const server = await serve(path.join(webBuild, 'site'));
    const context = await chromium.browser.createBrowserContext();
    try {
      const page = await context.newPage();
      await page.goto(`${server.url}?SINKOS_ADAPTER=CGA`);
      await waitForText(page, Prompt);
      await page.evaluate(() => navigator.serviceWorker.ready);
      await server.close();
      await page.setOfflineMode(true);
      await page.reload();
      await waitForText(page, Prompt);
      await plotsAsNative(page, '0 360', { SINKOS_ADAPTER: 'CGA' });
      await page.keyboard.press('x');
      assert.equal(await exitStatus(page), 'exit status 0');
    } finally {
      await context.close();
      await server.close().catch(() => {});
    }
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

  // Its scripts stand inline, but are held until the text has painted: the
  // page is on the screen while the terminal library is still being run.
  test('paints its text before its scripts run', async () => {
    const page = await chromium.browser.newPage();
    await page.evaluateOnNewDocument(() => {
      Object.defineProperty(window, 'Terminal', {
        configurable: true,
        set(value) {
          window.libraryRanAt = performance.now();
          Object.defineProperty(window, 'Terminal', { value, writable: true, configurable: true });
        },
      });
    });
    await page.goto(`file://${folder}/sinkos.html`);
    await waitForText(page, Prompt);
    const times = await page.evaluate(() => ({
      paint: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? null,
      library: window.libraryRanAt ?? null,
    }));
    assert.ok(times.paint !== null && times.library !== null, JSON.stringify(times));
    assert.ok(times.paint < times.library, JSON.stringify(times));
    await page.close();
  });
});

// The reply's line on the page is drawn from the line's state after the
// prompt, as on a terminal: every edit leaves the prompt on its row, and a
// change of the terminal's width draws it again in the new width.
describe('the reply line on the page', () => {
  let server;
  before(async () => { server = await serve(path.join(webBuild, 'site')); });
  after(async () => { await server.close(); });

  // The screen once it reads `expected`; what it reads when it never does.
  async function screenReads(page, expected) {
    await page.waitForFunction((wanted) =>
      [...document.querySelectorAll('#terminal .xterm-rows > div')]
        .map((row) => row.textContent.trimEnd()).join('\n').trimEnd() === wanted,
    { timeout: 5000 }, expected).catch(() => {});
    return screenText(page);
  }

  test('Left, Backspace, Ctrl+U and Ctrl+W keep the prompt on its row', async () => {
    const page = await open(server.url);
    const steps = [
      [() => page.keyboard.type('0 36'), '0 36'],
      [async () => { await page.keyboard.press('ArrowLeft'); await page.keyboard.press('Backspace'); }, '0 6'],
      [() => control(page, 'KeyU'), '6'],
      [async () => { await page.keyboard.press('End'); await page.keyboard.type(' 99'); }, '6 99'],
      [() => control(page, 'KeyW'), '6'],
      [() => page.keyboard.type('360'), '6 360'],
    ];
    for (const [step, line] of steps) {
      await step();
      assert.equal(await screenReads(page, Prompt + line), Prompt + line);
    }
    await page.keyboard.press('Enter');
    await waitForState(page, 'picture');
    assert.equal(pictureDifference(await readCanvas(page), runNative('6 360\n').picture), null);
    await page.keyboard.press('x');
    await endsWithStatus(page, 0);
    await page.close();
  });

  // A tab like open()'s in which the test reaches the page's terminal
  // (window.pageTerminal, to resize it as a narrower page would) and counts
  // the key waits the program's time ran out on (window.timesUp).
  async function openWatched(url) {
    const page = await chromium.browser.newPage();
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error.message));
    await page.evaluateOnNewDocument(() => {
      window.timesUp = 0;
      const wrap = (name, wrapper) => {
        let wrapped;
        Object.defineProperty(window, name, {
          configurable: true,
          get: () => wrapped,
          set: (original) => { wrapped = wrapper(original); },
        });
      };
      wrap('Terminal', (Original) => class extends Original {
        constructor(...options) {
          super(...options);
          window.pageTerminal = this;
        }
      });
      wrap('Sinkos', (factory) => (options) => {
        const host = options.sinkosHost;
        const keyWaiting = host.keyWaiting.bind(host);
        host.keyWaiting = async (ms) => {
          const waiting = await keyWaiting(ms);
          if (!waiting) window.timesUp += 1;
          return waiting;
        };
        return factory(options);
      });
    });
    await page.setViewport({ width: 1400, height: 1100 });
    await page.goto(url);
    await waitForText(page, Prompt);
    return page;
  }

  test('the line is drawn again in the terminal\'s new width', async () => {
    const page = await openWatched(server.url);
    await page.keyboard.type('0 360');
    await screenReads(page, `${Prompt}0 360`);
    await page.evaluate(() => window.pageTerminal.resize(20, 25));
    // 20 columns: the prompt and "0 3" fill the first row.
    assert.equal(await screenReads(page, `${Prompt}0 3\n60`), `${Prompt}0 3\n60`);
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    assert.equal(await screenReads(page, `${Prompt}0 3`), `${Prompt}0 3`);
    await page.keyboard.press('Enter');
    await waitForState(page, 'picture');
    await page.keyboard.press('x');
    await endsWithStatus(page, 0);
    await page.close();
  });

  test('a lone Escape is dropped once its time is up, and the key after it counts', async () => {
    const page = await openWatched(server.url);
    await page.keyboard.type('0 ');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.timesUp > 0);
    await page.keyboard.type('360');
    assert.equal(await screenReads(page, `${Prompt}0 360`), `${Prompt}0 360`);
    await page.keyboard.press('Enter');
    await waitForState(page, 'picture');
    assert.equal(pictureDifference(await readCanvas(page), runNative('0 360\n').picture), null);
    await page.keyboard.press('x');
    await endsWithStatus(page, 0);
    await page.close();
  });
});
