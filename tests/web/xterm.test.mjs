// The native program on a real terminal emulator: xterm.js with its image
// addon (VS Code's terminal, with images enabled) in headless Chromium,
// attached through tests/support's pty_relay to a pseudo-terminal that runs
// the release build's binary. The probe's questions are answered by
// xterm.js itself; the picture it draws is read back from the addon's
// canvas and compared with the PNG the same run writes; a key pressed on
// the page ends the run, and the terminal is then as it was.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { launchChromium, nativeBuild, root } from './support.mjs';

const Prompt = 'zadej rozsahy x :';
const relay = path.join(nativeBuild, 'tests/pty_relay');
const missing = ['sinkos', 'tests/pty_relay', 'EGAVGA.DRV']
  .map((name) => path.join(nativeBuild, name))
  .filter((file) => !fs.existsSync(file));
const skip = missing.length > 0 &&
  `needs the release build (cmake --build --preset release): no ${missing.join(', ')}`;
const modules = path.join(root, 'node_modules/@xterm');

let chromium;
before(async () => { if (!skip) chromium = await launchChromium(); });
after(async () => { if (chromium) await chromium.close(); });

// A page with an xterm.js terminal and its image addon, `page.rows` by
// `page.columns` cells: as many as give the picture an area a little
// larger than 640 x 480 pixels in the cells of the font Chromium has, so
// that it is drawn 1:1. What the terminal sends goes to `page.send`, or
// into `window.captured` while that is an array.
async function openTerminal() {
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  page.send = () => {};
  await page.exposeFunction('sendToPty', (data, binary) =>
    page.send(Buffer.from(data, binary ? 'latin1' : 'utf8')));
  await page.setViewport({ width: 1400, height: 1000 });
  await page.setContent('<!doctype html><html><body style="margin:0"><div id="terminal"></div></body></html>');
  await page.addStyleTag({ path: path.join(modules, 'xterm/css/xterm.css') });
  await page.addScriptTag({ path: path.join(modules, 'xterm/lib/xterm.js') });
  await page.addScriptTag({ path: path.join(modules, 'addon-image/lib/addon-image.js') });
  await page.evaluate(() => {
    const term = new Terminal({ allowProposedApi: true });
    const images = new ImageAddon.ImageAddon();
    term.loadAddon(images);
    term.open(document.getElementById('terminal'));
    const forward = (binary) => (data) => {
      if (window.captured) window.captured.push(data);
      else window.sendToPty(data, binary);
    };
    term.onData(forward(false));
    term.onBinary(forward(true));
    term.focus();
    Object.assign(window, { term, images, captured: null });
  });
  // The cell's size, asked for as the program asks (CSI 16 t); one row
  // more, which the picture leaves free.
  const [height, width] = (await ask(page, '\x1b[16t', /\x1b\[6;(\d+);(\d+)t/)).slice(1).map(Number);
  page.columns = Math.ceil(680 / width);
  page.rows = Math.ceil(520 / height) + 1;
  await page.evaluate((cols, rows) => window.term.resize(cols, rows), page.columns, page.rows);
  return page;
}

// Writes `question` to the terminal and waits for what it sends back to
// match `answer`; the match.
async function ask(page, question, answer) {
  await page.evaluate(() => { window.captured = []; });
  await write(page, question);
  await page.waitForFunction((source) => new RegExp(source).test(window.captured.join('')), {},
    answer.source);
  const replies = await page.evaluate(() => {
    const text = window.captured.join('');
    window.captured = null;
    return text;
  });
  return replies.match(answer);
}

// Writes `bytes` to the terminal; resolves once xterm.js has taken them in.
function write(page, bytes) {
  return page.evaluate((base64) => new Promise((resolve) => {
    window.term.write(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)), resolve);
  }), Buffer.from(bytes).toString('base64'));
}

// The terminal's state as a program may change it and must put back: its
// modes, its buffer, and (asked as the program asks, DECRQM) whether the
// cursor shows and the alternate screen is on.
async function terminalState(page) {
  const [replies] = await ask(page, '\x1b[?25$p\x1b[?1049$p', /\x1b\[\?25;\d\$y\x1b\[\?1049;\d\$y/);
  return page.evaluate((reported) => ({
    modes: { ...window.term.modes }, buffer: window.term.buffer.active.type, reported,
  }), replies);
}

// The rows of the active buffer as text, and the cursor.
function screen(page) {
  return page.evaluate(() => {
    const buffer = window.term.buffer.active;
    const rows = [];
    for (let y = 0; y < window.term.rows; ++y)
      rows.push(buffer.getLine(buffer.viewportY + y).translateToString(true));
    return { rows, cursor: [buffer.cursorY, buffer.cursorX] };
  });
}

// The picture the addon holds at the top left cell, once it is there (its
// decoding may finish after the bytes are in), taken out as a PNG.
async function pictureAtTopLeft(page) {
  await page.waitForFunction(() => window.images.getImageAtBufferCell(0, 0), { timeout: 10000 });
  const url = await page.evaluate(() => window.images.getImageAtBufferCell(0, 0).toDataURL('image/png'));
  const png = PNG.sync.read(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
  return { width: png.width, height: png.height, rgba: png.data };
}

// Pixels of `shown` whose colour is more than `tolerance` off the PNG's,
// in words; null when there are none.
function difference(shown, png, tolerance) {
  if (shown.width !== png.width || shown.height !== png.height)
    return `size ${shown.width}x${shown.height}, not ${png.width}x${png.height}`;
  let count = 0;
  let first = -1;
  for (let i = 0; i < png.data.length; i += 4) {
    for (let channel = 0; channel < 3; ++channel) {
      if (Math.abs(shown.rgba[i + channel] - png.data[i + channel]) > tolerance) {
        if (first < 0) first = i / 4;
        ++count;
        break;
      }
    }
  }
  return count === 0 ? null
    : `${count} pixels differ, the first at (${first % png.width}, ${Math.floor(first / png.width)})`;
}

// The program on the page's terminal through the relay, with `env` on top
// of a terminal that is VS Code's and no desktop.
function startProgram(page, env, snapshot) {
  const settings = {
    TERM: 'xterm-256color', TERM_PROGRAM: 'vscode', SINKOS_SNAPSHOT: snapshot,
    DISPLAY: '', WAYLAND_DISPLAY: '', TMUX: '', STY: '', LC_TERMINAL: '', COLORTERM: '', ...env,
  };
  const child = spawn(relay, [String(page.rows), String(page.columns),
    ...Object.entries(settings).map(([name, value]) => `${name}=${value}`)],
  { stdio: ['pipe', 'pipe', 'pipe'] });
  let writing = Promise.resolve();
  const output = [];
  child.stdout.on('data', (chunk) => {
    output.push(chunk);
    writing = writing.then(() => write(page, chunk));
  });
  let report = '';
  child.stderr.on('data', (chunk) => { report += chunk; });
  const sent = [];
  page.send = (bytes) => {
    sent.push(bytes);
    child.stdin.write(bytes);
  };
  const ended = new Promise((resolve) => child.on('close', (code) => resolve(code)));
  return {
    output: () => Buffer.concat(output).toString('latin1'),
    sent: () => Buffer.concat(sent).toString('latin1'),
    // The relay's report once the program has ended and xterm.js has taken
    // in all it wrote.
    async end() {
      const code = await ended;
      await writing;
      assert.equal(code, 0, `pty_relay: ${report}`);
      return JSON.parse(report.trim().split('\n').pop());
    },
    kill: () => child.kill('SIGKILL'),
  };
}

async function waitForText(page, text) {
  await page.waitForFunction((wanted) => {
    const buffer = window.term.buffer.active;
    for (let y = 0; y < buffer.length; ++y)
      if (buffer.getLine(y).translateToString(true).includes(wanted)) return true;
    return false;
  }, { timeout: 10000 }, text);
}

describe('xterm.js with its image addon', { skip }, () => {
  // [what, SINKOS_DISPLAY, how the picture arrives, colour tolerance]
  const cases = [
    // The probe alone finds sixel in xterm.js's answers. Sixel colours
    // are percentages: 0xAA comes back as 0xA8 to 0xAB.
    ['the picture the probe chooses', 'auto', '\x1bP0;1;0q', 3],
    // A PNG: exact.
    ['an iTerm2 picture asked for', 'terminal:iterm2', '\x1b]1337;File=', 0],
  ];
  for (const [what, display, start, tolerance] of cases) {
    test(what, { timeout: 60000 }, async () => {
      const work = fs.mkdtempSync(path.join(os.tmpdir(), 'sinkos-xterm-'));
      const snapshot = path.join(work, 'plot.png');
      const page = await openTerminal();
      const before = await terminalState(page);
      const program = startProgram(page, { SINKOS_DISPLAY: display }, snapshot);
      try {
        await waitForText(page, Prompt);
        await page.keyboard.type('0 360');
        await page.keyboard.press('Enter');

        const shown = await pictureAtTopLeft(page);
        assert.ok(program.output().includes(start), `no ${JSON.stringify(start)} in the output`);
        // The device attributes the table of terminals records for VS Code
        // (tests/e2e/terminals_test.cpp).
        assert.ok(program.sent().includes('\x1b[?62;4;9;22c'), JSON.stringify(program.sent()));
        await page.keyboard.press('x');
        const report = await program.end();
        assert.deepEqual(report, { status: 0, signal: 0, settings_as_before: true, waiting: 'x' },
          'status 0, the settings back, the key alone left for the shell');

        const png = PNG.sync.read(fs.readFileSync(snapshot));
        assert.equal(difference(shown, png, tolerance), null);
        assert.deepEqual(await terminalState(page), before);
        const after = await screen(page);
        assert.ok(after.rows.every((row) => row === ''), `text left: ${JSON.stringify(after.rows)}`);
        assert.deepEqual(after.cursor, [0, 0]);
        assert.deepEqual(page.errors, []);
      } finally {
        program.kill();
        await page.close();
        fs.rmSync(work, { recursive: true, force: true });
      }
    });
  }
});
