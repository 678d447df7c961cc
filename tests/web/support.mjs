// What the web tests share: the builds they compare, the module run under
// node as a command-line program, the native program's picture, a static
// server on 127.0.0.1, and headless Chromium.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';

const require = createRequire(import.meta.url);
export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// The web build (cmake --preset web) and the native one it is compared with.
export const webBuild = process.env.SINKOS_WEB_BUILD || path.join(root, 'build/web');
export const nativeBuild = process.env.SINKOS_NATIVE_BUILD || path.join(root, 'build/release');

// A finished run: what it wrote, its status, and the last picture it showed
// ({width, height, rgba}; null when it showed none).
export async function runModule(input, { env = {}, typed = false, prepare } = {}) {
  const factory = require(path.join(webBuild, 'sinkos.js'));
  const bytes = Buffer.from(input, 'latin1');
  let next = 0;
  const stdout = [];
  const stderr = [];
  let picture = null;
  let shown = false;
  const toByte = (byte) => (byte < 0 ? byte + 256 : byte);
  return new Promise((resolve, reject) => {
    factory({
      // Node's own fetch cannot load the module's wasm: hand it the bytes.
      wasmBinary: fs.readFileSync(path.join(webBuild, 'sinkos.wasm')),
      sinkosHost: {
        typed,
        nextByte: async () => (next < bytes.length ? bytes[next++] : -1),
        keyWaiting: async () => true,  // Piped input: a waiting byte or its end.
        show(rgba, width, height) {
          picture = { width, height, rgba: Buffer.from(rgba) };
          shown = true;
        },
        hide() {},
      },
      stdout: (byte) => byte !== null && stdout.push(toByte(byte)),
      stderr: (byte) => byte !== null && stderr.push(toByte(byte)),
      preRun: [(module) => {
        Object.assign(module.ENV, env);
        if (prepare) prepare(module.FS);
      }],
      quit: (code, toThrow) => { throw toThrow; },
      onExit: (status) => resolve({
        stdout: Buffer.from(stdout).toString('latin1'),
        stderr: Buffer.from(stderr).toString('latin1'),
        status,
        picture: shown ? picture : null,
        rest: bytes.subarray(next).toString('latin1'),
      }),
    }).catch(reject);
  });
}

// The native program's run of the same reply, with its snapshot decoded.
export function runNative(input, { env = {} } = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'sinkos-web-'));
  const snapshot = path.join(work, 'plot.png');
  try {
    const result = spawnSync(path.join(nativeBuild, 'sinkos'), [], {
      cwd: nativeBuild,
      input: Buffer.from(input, 'latin1'),
      env: { ...process.env, SINKOS_DISPLAY: 'none', SINKOS_SNAPSHOT: snapshot, ...env },
      timeout: 30000,
    });
    if (result.error) throw result.error;
    let picture = null;
    if (fs.existsSync(snapshot) && fs.statSync(snapshot).size > 0) {
      const png = PNG.sync.read(fs.readFileSync(snapshot));
      picture = { width: png.width, height: png.height, rgba: png.data };
    }
    return {
      stdout: result.stdout.toString('latin1'),
      stderr: result.stderr.toString('latin1'),
      status: result.status,
      picture,
    };
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

// How two pictures differ, in words; null when they are the same.
export function pictureDifference(actual, expected) {
  if (!actual || !expected) return actual === expected ? null : `picture ${actual} vs ${expected}`;
  if (actual.width !== expected.width || actual.height !== expected.height)
    return `size ${actual.width}x${actual.height}, not ${expected.width}x${expected.height}`;
  let count = 0;
  let first = -1;
  for (let i = 0; i < actual.rgba.length; i += 4) {
    if (actual.rgba.compare(expected.rgba, i, i + 4, i, i + 4) !== 0) {
      if (first < 0) first = i / 4;
      ++count;
    }
  }
  if (count === 0) return null;
  return `${count} pixels differ, the first at (${first % actual.width}, ${Math.floor(first / actual.width)})`;
}

// The replies of tests/dump/replies.txt, one per line.
export function dumpReplies() {
  return fs.readFileSync(path.join(root, 'tests/dump/replies.txt'), 'latin1').split('\n').filter(Boolean);
}

// Serves `directory` on 127.0.0.1 at a free port; close() ends it.
export async function serve(directory) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
    '.png': 'image/png', '.webmanifest': 'application/manifest+json' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const file = path.join(directory, name === '/' ? 'index.html' : name);
    if (!file.startsWith(directory) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Debian's Chromium, headless, in a profile of its own.
export async function launchChromium() {
  const puppeteer = (await import('puppeteer-core')).default;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'sinkos-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
  ];
  // Chromium refuses to run as root with its sandbox.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.SINKOS_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args,
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}
