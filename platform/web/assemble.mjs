// Assembles the page in its two forms:
//   OUT/site/      index.html with its scripts and styles beside it, the
//                  module's sinkos.js and sinkos.wasm, the web app manifest
//                  with the program's icons, and the service worker that keeps
//                  the site running offline: for any static web host
//   OUT/sinkos.html  the same page in one file (the module with its wasm
//                  inlined, the terminal library, the styles), which runs
//                  offline and from file://; nothing to install there
// Both name the build's adapters (cmake/adapters.cmake) where the page's
// template holds <span id="adapters"></span>.
// Scripts and styles are minified (esbuild); the terminal library comes so.
// Usage: node assemble.mjs --page DIR --xterm DIR --fit DIR --module DIR
//          --icons DIR --out DIR --adapters NAME,NAME,...
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { transformSync } from 'esbuild';

const { values: options } = parseArgs({
  options: {
    page: { type: 'string' },
    xterm: { type: 'string' },
    fit: { type: 'string' },
    module: { type: 'string' },
    icons: { type: 'string' },
    out: { type: 'string' },
    adapters: { type: 'string' },
  },
});
for (const name of ['page', 'xterm', 'fit', 'module', 'icons', 'out', 'adapters']) {
  if (!options[name]) throw new Error(`assemble.mjs: --${name} is missing`);
}

const read = (file) => fs.readFileSync(file, 'utf8');
// Source map comments point at files that are not shipped.
const withoutSourceMap = (text) => text.replace(/\n\/\/# sourceMappingURL=\S+\s*$/, '\n');
const minified = (text, loader) => transformSync(text, { loader, minify: true, legalComments: 'inline' }).code;

const adapters = options.adapters.split(',');
for (const name of adapters) {
  if (!/^[A-Z0-9]+$/.test(name)) throw new Error(`assemble.mjs: no adapter "${name}"`);
}
const adapterSlot = '<span id="adapters"></span>';
const pageTemplate = read(path.join(options.page, 'index.html'));
if (!pageTemplate.includes(adapterSlot)) throw new Error('assemble.mjs: the template has no adapter list');
const template = pageTemplate.replace(adapterSlot, `<span id="adapters">${adapters.join(', ')}</span>`);
const files = {
  'xterm.css': minified(read(path.join(options.xterm, 'css', 'xterm.css')), 'css'),
  'page.css': minified(read(path.join(options.page, 'page.css')), 'css'),
  'xterm.js': withoutSourceMap(read(path.join(options.xterm, 'lib', 'xterm.js'))),
  'addon-fit.js': withoutSourceMap(read(path.join(options.fit, 'lib', 'addon-fit.js'))),
  'page.js': minified(read(path.join(options.page, 'page.js')), 'js'),
};

// The folder.
// Made anew: the service worker keeps whatever the folder holds.
const site = path.join(options.out, 'site');
fs.rmSync(site, { recursive: true, force: true });
fs.mkdirSync(site, { recursive: true });
for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(site, name), text);
fs.writeFileSync(path.join(site, 'sinkos.js'), minified(read(path.join(options.module, 'sinkos.js')), 'js'));
fs.copyFileSync(path.join(options.module, 'sinkos.wasm'), path.join(site, 'sinkos.wasm'));
for (const icon of ['icon-192.png'])
  fs.copyFileSync(path.join(options.icons, icon), path.join(site, icon));
fs.copyFileSync(path.join(options.page, 'manifest.webmanifest'), path.join(site, 'manifest.webmanifest'));
// The page's scripts run once its text has painted, in order: nothing of
// theirs stands between the page and its first paint, which their size (and
// on the site a slow network) would otherwise delay.
const afterFirstPaint = (body) => minified(`requestAnimationFrame(() => setTimeout(() => {
  ${body}
}));`, 'js');
// The site asks for them then.
const scripts = [...template.matchAll(/<script defer src="([^"]+)"><\/script>\n/g)];
const loader = afterFirstPaint(`for (const name of ${JSON.stringify(scripts.map((match) => match[1]))}) {
    const script = document.createElement('script');
    script.src = name;
    script.async = false;
    document.body.appendChild(script);
  }`);
let siteHtml = template;
for (const [tag] of scripts) siteHtml = siteHtml.replace(tag, '');
fs.writeFileSync(path.join(site, 'index.html'),
  siteHtml.replace('</body>', () => `<script>${loader}</script>\n</body>`));
// The service worker keeps every file but itself, under a name that changes
// with any of them.
const kept = fs.readdirSync(site).filter((name) => name !== 'sw.js').sort();
const version = crypto.createHash('sha256');
for (const name of kept) version.update(name).update(fs.readFileSync(path.join(site, name)));
fs.writeFileSync(path.join(site, 'sw.js'), minified(read(path.join(options.page, 'sw.js'))
  .replace('@VERSION@', version.digest('hex').slice(0, 16))
  .replace('@FILES@', JSON.stringify(['./', ...kept])), 'js'));

// The single file: each <link> and <script src> replaced by its contents.
// Text inside an inline element must not close it early. There is no
// manifest: a file is not installed.
const inlineStyle = (text) => `<style>\n${text.replaceAll('</style', '<\\/style')}</style>`;
const inlineScript = (text) => `<script>\n${text.replaceAll('</script', '<\\/script')}</script>`;
const single = {
  ...files,
  'sinkos.js': minified(read(path.join(options.module, 'sinkos-single.js')), 'js'),
};
let html = template.replace(/<link rel="manifest"[^>]*>\n/, '');
html = html.replace(/<link rel="stylesheet" href="([^"]+)">/g, (_, name) => {
  if (!(name in single)) throw new Error(`assemble.mjs: no style ${name}`);
  return inlineStyle(single[name]);
});
// The single file holds them inline, kept from running as they are parsed
// (a type the browser does not run), and puts each in a script of its own
// then: a script put into the page runs at once, so they run in order.
const heldType = 'text/x-sinkos-held';
html = html.replace(/<script defer src="([^"]+)"><\/script>/g, (_, name) => {
  if (!(name in single)) throw new Error(`assemble.mjs: no script ${name}`);
  return inlineScript(single[name]).replace('<script>', `<script type="${heldType}">`);
});
const release = afterFirstPaint(`for (const held of document.querySelectorAll('script[type="${heldType}"]')) {
    const script = document.createElement('script');
    script.textContent = held.textContent;
    held.replaceWith(script);
  }`);
html = html.replace('</body>', () => `<script>${release}</script>\n</body>`);
if (/<link rel="manifest"|<script defer/.test(html)) throw new Error('assemble.mjs: the template changed');
fs.writeFileSync(path.join(options.out, 'sinkos.html'), html);
