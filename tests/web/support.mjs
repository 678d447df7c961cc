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

// The engines the page's tests run in, by name: Debian's Chromium and
// Firefox ESR through puppeteer-core (DevTools and WebDriver BiDi), and
// WebKitGTK through Debian's WebKitWebDriver (W3C WebDriver) under an X
// server of its own.
export const Engines = ['chromium', 'firefox', 'webkit'];

// How long a wait on the page lasts before the test fails.
const WaitMilliseconds = 30000;

// The page as the tests drive it, the same in every engine. Functions handed
// to wait() and evaluate() run in the page and take JSON-able arguments.
//   goto(url)                   loads url and waits for the load to end
//   wait(fn, ...args)           until fn(...args) is truthy; returns its value
//   evaluate(fn, ...args)       fn(...args), awaited when it returns a promise
//   type(text)                  types text at the focused element
//   press(key, {control, shift})  one key: a character or Enter, Tab, Escape,
//                               Backspace, Delete, Home, End, Arrow*
//   click(selector)             clicks the element's centre
//   text(selector)              the text of every element that matches
//   canvas(selector)            the canvas's pixels: {width, height, rgba}
//   errors()                    the page's uncaught errors so far
//   readableText()              the text the DOM gives the accessibility
//                               tree, a line a node, blanks folded
//   focused()                   the focused element's id ('' for none)
//   close()
class EnginePage {
  // Read from the DOM, as Firefox's and WebKit's trees cannot be read over
  // their protocols: every text node outside elements that are hidden, not
  // rendered, or taken out of the tree with aria-hidden.
  readableText() {
    return this.evaluate(() => {
      const exposed = (element) => {
        for (let node = element; node; node = node.parentElement) {
          if (node.hidden || node.getAttribute('aria-hidden') === 'true') return false;
          const style = getComputedStyle(node);
          if (style.display === 'none' || style.visibility === 'hidden') return false;
        }
        return !['SCRIPT', 'STYLE', 'NOSCRIPT'].includes(element.tagName);
      };
      const lines = [];
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const text = node.data.replace(/\s+/g, ' ').trim();
        if (text && exposed(node.parentElement)) lines.push(text);
      }
      return lines.join('\n');
    });
  }

  focused() {
    return this.evaluate(() => {
      const element = document.activeElement;
      if (!element || element === document.body) return '';
      // The terminal takes the keyboard in an element of its own inside it.
      return element.id || element.closest('[id]')?.id || element.tagName.toLowerCase();
    });
  }

  text(selector) {
    return this.evaluate((wanted) =>
      [...document.querySelectorAll(wanted)].map((element) => element.textContent), selector);
  }

  async canvas(selector = 'canvas') {
    const { width, height, base64 } = await this.evaluate((wanted) => {
      const canvas = document.querySelector(wanted);
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let binary = '';
      for (let i = 0; i < data.length; i += 0x8000)
        binary += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      return { width: canvas.width, height: canvas.height, base64: btoa(binary) };
    }, selector);
    return { width, height, rgba: Buffer.from(base64, 'base64') };
  }
}

// A tab of a puppeteer-core browser (Chromium or Firefox).
class PuppeteerPage extends EnginePage {
  constructor(page) {
    super();
    this.page_ = page;
    this.errors_ = [];
    page.on('pageerror', (error) => this.errors_.push(error.message));
  }

  async goto(url) { await this.page_.goto(url); }
  async wait(fn, ...args) {
    const handle = await this.page_.waitForFunction(fn, { timeout: WaitMilliseconds }, ...args);
    const value = await handle.jsonValue();
    await handle.dispose();
    return value;
  }
  evaluate(fn, ...args) { return this.page_.evaluate(fn, ...args); }
  type(text) { return this.page_.keyboard.type(text); }
  async press(key, { control = false, shift = false } = {}) {
    const keyboard = this.page_.keyboard;
    if (control) await keyboard.down('Control');
    if (shift) await keyboard.down('Shift');
    await keyboard.press(key);
    if (shift) await keyboard.up('Shift');
    if (control) await keyboard.up('Control');
  }
  click(selector) { return this.page_.click(selector); }
  errors() { return [...this.errors_]; }
  close() { return this.page_.close(); }
}

// The one window of a WebDriver session (WebKitGTK): each goto() is a new
// document in it, and close() leaves it for the next page.
class WebDriverPage extends EnginePage {
  constructor(driver) {
    super();
    this.driver_ = driver;
  }

  // Classic WebDriver has no hook before the page's scripts run: errors are
  // collected from the end of the load on.
  async goto(url) {
    await this.driver_.get(url);
    await this.driver_.executeScript(() => {
      window.sinkosErrors = [];
      window.addEventListener('error', (event) => window.sinkosErrors.push(event.message));
      window.addEventListener('unhandledrejection',
        (event) => window.sinkosErrors.push(String(event.reason)));
    });
  }
  // The script's own function body returns the call's value; WebDriver
  // awaits a promise it returns.
  evaluate(fn, ...args) {
    return this.driver_.executeScript(`return (${fn}).apply(null, arguments);`, ...args);
  }
  async wait(fn, ...args) {
    let value;
    await this.driver_.wait(async () => (value = await this.evaluate(fn, ...args)),
      WaitMilliseconds, `waiting for ${fn}`, 20);
    return value;
  }
  type(text) { return this.driver_.actions().sendKeys(text).perform(); }
  async press(key, { control = false, shift = false } = {}) {
    const { Key } = await import('selenium-webdriver');
    const names = {
      Enter: Key.ENTER, Tab: Key.TAB, Escape: Key.ESCAPE, Backspace: Key.BACK_SPACE,
      Delete: Key.DELETE, Home: Key.HOME, End: Key.END, ArrowLeft: Key.ARROW_LEFT,
      ArrowRight: Key.ARROW_RIGHT, ArrowUp: Key.ARROW_UP, ArrowDown: Key.ARROW_DOWN,
    };
    if (key.length !== 1 && !names[key]) throw new Error(`no such key: ${key}`);
    let actions = this.driver_.actions();
    if (control) actions = actions.keyDown(Key.CONTROL);
    if (shift) actions = actions.keyDown(Key.SHIFT);
    actions = actions.sendKeys(names[key] || key);
    if (shift) actions = actions.keyUp(Key.SHIFT);
    if (control) actions = actions.keyUp(Key.CONTROL);
    await actions.perform();
  }
  async click(selector) {
    const { By } = await import('selenium-webdriver');
    await this.driver_.findElement(By.css(selector)).click();
  }
  async errors() { return this.evaluate(() => window.sinkosErrors || []); }
  async close() { await this.driver_.get('about:blank'); }
}

// What the page shows, read through an engine's page.
export const Prompt = 'zadej rozsahy x :';

// The terminal element's rows, as text, without trailing blank rows.
export function screenText(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('#terminal .xterm-rows > div')]
      .map((row) => row.textContent.trimEnd())
      .join('\n')
      .trimEnd());
}

// The terminal paints its rows in an animation frame after it has taken the
// text: waits for them to show `expected`, then returns what they show.
export async function screenShowing(page, expected) {
  await page.wait((wanted) => [...document.querySelectorAll('#terminal .xterm-rows > div')]
    .map((row) => row.textContent.trimEnd()).join('\n').trimEnd() === wanted, expected)
    .catch(() => {});
  return screenText(page);
}

export function waitForPrompt(page) {
  return page.wait((wanted) => [...document.querySelectorAll('#terminal .xterm-rows > div')]
    .some((row) => row.textContent.includes(wanted)), Prompt);
}

// The page's state: 'running', 'picture' or 'ended'.
export function waitForState(page, state) {
  return page.wait((wanted) => document.body.dataset.state === wanted, state);
}

// An X server of the caller's own on a display it picks: Xvfb writes the
// display's number on the descriptor -displayfd names once it takes clients.
export async function startXvfb({ width = 1600, height = 1200 } = {}) {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`,
    '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let complaint = '';
  child.stderr.on('data', (data) => { complaint += data; });
  const ended = new Promise((resolve) => child.once('exit', resolve));
  const display = await new Promise((resolve, reject) => {
    let number = '';
    child.stdio[3].on('data', (data) => {
      number += data;
      if (number.includes('\n')) resolve(`:${number.trim()}`);
    });
    child.once('error', reject);
    ended.then((code) => reject(new Error(`Xvfb ended (${code}): ${complaint.trim()}`)));
  });
  return {
    display,
    stop: async () => {
      child.kill('SIGTERM');
      await ended;
    },
  };
}

// A port on 127.0.0.1 that was free a moment ago, for a server that must be
// told its port.
async function freePort() {
  const probe = http.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

// WebKitGTK's own browser, which WebKitWebDriver starts for each session.
function miniBrowser() {
  if (process.env.SINKOS_WEBKIT_BROWSER) return process.env.SINKOS_WEBKIT_BROWSER;
  for (const lib of ['/usr/lib', ...fs.readdirSync('/usr/lib').map((name) => `/usr/lib/${name}`)]) {
    for (const version of ['webkit2gtk-4.1', 'webkit2gtk-4.0']) {
      const binary = path.join(lib, version, 'MiniBrowser');
      if (fs.existsSync(binary)) return binary;
    }
  }
  throw new Error('no MiniBrowser of WebKitGTK (package libwebkit2gtk-4.1-0)');
}

// WebKitGTK under Xvfb, driven by selenium-webdriver over W3C WebDriver
// classic: the client made for that protocol, pointed at Debian's
// WebKitWebDriver through a plain HTTP executor (what Builder's usingServer
// makes), so that it neither starts a driver of its own nor runs
// selenium-manager to download one. 4.46 is its last version for node 20.
async function launchWebKit({ width, height }) {
  const { Capabilities, WebDriver } = await import('selenium-webdriver');
  const { Executor, HttpClient } = await import('selenium-webdriver/http/index.js');
  const xvfb = await startXvfb({ width: width + 200, height: height + 200 });
  const port = await freePort();
  const driverProcess = spawn(process.env.SINKOS_WEBKIT_DRIVER || 'WebKitWebDriver',
    [`--port=${port}`], { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, DISPLAY: xvfb.display } });
  let complaint = '';
  driverProcess.stderr.on('data', (data) => { complaint += data; });
  const driverEnded = new Promise((resolve) => driverProcess.once('exit', resolve));
  const stopAll = async () => {
    if (driverProcess.exitCode === null) driverProcess.kill('SIGTERM');
    await driverEnded;
    await xvfb.stop();
  };
  try {
    // The driver takes sessions once it answers its status.
    const url = `http://127.0.0.1:${port}`;
    const deadline = Date.now() + WaitMilliseconds;
    for (;;) {
      if (driverProcess.exitCode !== null)
        throw new Error(`WebKitWebDriver ended: ${complaint.trim()}`);
      const ready = await fetch(`${url}/status`).then((response) => response.ok, () => false);
      if (ready) break;
      if (Date.now() > deadline) throw new Error('WebKitWebDriver does not answer');
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const driver = await WebDriver.createSession(new Executor(new HttpClient(url)),
      new Capabilities({
        'webkitgtk:browserOptions': { binary: miniBrowser(), args: ['--automation'] },
      }));
    await driver.manage().window().setRect({ x: 0, y: 0, width, height });
    const version = (await driver.getCapabilities()).getBrowserVersion();
    return {
      name: 'webkit',
      version: `WebKitGTK ${version}`,
      open: async (url) => {
        const page = new WebDriverPage(driver);
        await page.goto(url);
        return page;
      },
      close: async () => {
        await driver.quit();
        await stopAll();
      },
    };
  } catch (error) {
    await stopAll();
    throw error;
  }
}

// Debian's Firefox ESR, headless, through WebDriver BiDi in a profile that
// puppeteer makes and removes.
async function launchFirefox() {
  const puppeteer = (await import('puppeteer-core')).default;
  return puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: process.env.SINKOS_FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
  });
}

// An engine by name (one of Engines): open(url) is a new page at url, at the
// viewport's size where the engine sets one (WebKitGTK's window is that size).
export async function launchEngine(name, { viewport = { width: 1400, height: 1100 } } = {}) {
  if (name === 'webkit') return launchWebKit(viewport);
  let browser;
  let closeBrowser;
  if (name === 'chromium') {
    const chromium = await launchChromium();
    browser = chromium.browser;
    closeBrowser = chromium.close;
  } else if (name === 'firefox') {
    browser = await launchFirefox();
    closeBrowser = () => browser.close();
  } else {
    throw new Error(`no such engine: ${name}`);
  }
  return {
    name,
    version: await browser.version(),
    open: async (url) => {
      const tab = await browser.newPage();
      await tab.setViewport(viewport);
      const page = new PuppeteerPage(tab);
      await page.goto(url);
      return page;
    },
    close: closeBrowser,
  };
}
