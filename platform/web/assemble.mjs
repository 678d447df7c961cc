// Assembles the page in its two forms:
//   OUT/site/      index.html with its scripts and styles beside it, and the
//                  module's sinkos.js and sinkos.wasm: for any static web host
//   OUT/sinkos.html  the same page in one file (the module with its wasm
//                  inlined, the terminal library, the styles), which runs
//                  offline and from file://
// Both carry adapters.js, which gives the page the build's list of adapters
// (cmake/adapters.cmake) as `SinkosAdapters`.
// Usage: node assemble.mjs --page DIR --xterm DIR --module DIR --out DIR
//          --adapters NAME,NAME,...
import fs from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';

const { values: options } = parseArgs({
  options: {
    page: { type: 'string' },
    xterm: { type: 'string' },
    module: { type: 'string' },
    out: { type: 'string' },
    adapters: { type: 'string' },
  },
});
for (const name of ['page', 'xterm', 'module', 'out', 'adapters']) {
  if (!options[name]) throw new Error(`assemble.mjs: --${name} is missing`);
}

const read = (file) => fs.readFileSync(file, 'utf8');
// Source map comments point at files that are not shipped.
const withoutSourceMap = (text) => text.replace(/\n\/\/# sourceMappingURL=\S+\s*$/, '\n');

const adapters = options.adapters.split(',');
for (const name of adapters) {
  if (!/^[A-Z0-9]+$/.test(name)) throw new Error(`assemble.mjs: no adapter "${name}"`);
}

const template = read(path.join(options.page, 'index.html'));
const files = {
  'xterm.css': read(path.join(options.xterm, 'css', 'xterm.css')),
  'page.css': read(path.join(options.page, 'page.css')),
  'xterm.js': withoutSourceMap(read(path.join(options.xterm, 'lib', 'xterm.js'))),
  'adapters.js': `// Made by assemble.mjs from the build's list.\n` +
    `const SinkosAdapters = Object.freeze(${JSON.stringify(adapters)});\n`,
  'page.js': read(path.join(options.page, 'page.js')),
};

// The folder.
const site = path.join(options.out, 'site');
fs.mkdirSync(site, { recursive: true });
for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(site, name), text);
fs.copyFileSync(path.join(options.module, 'sinkos.js'), path.join(site, 'sinkos.js'));
fs.copyFileSync(path.join(options.module, 'sinkos.wasm'), path.join(site, 'sinkos.wasm'));
fs.writeFileSync(path.join(site, 'index.html'), template);

// The single file: each <link> and <script src> replaced by its contents.
// Text inside an inline element must not close it early.
const inlineStyle = (text) => `<style>\n${text.replaceAll('</style', '<\\/style')}</style>`;
const inlineScript = (text) => `<script>\n${text.replaceAll('</script', '<\\/script')}</script>`;
const single = {
  ...files,
  'sinkos.js': read(path.join(options.module, 'sinkos-single.js')),
};
let html = template.replace(/<link rel="stylesheet" href="([^"]+)">/g, (_, name) => {
  if (!(name in single)) throw new Error(`assemble.mjs: no style ${name}`);
  return inlineStyle(single[name]);
});
html = html.replace(/<script src="([^"]+)"><\/script>/g, (_, name) => {
  if (!(name in single)) throw new Error(`assemble.mjs: no script ${name}`);
  return inlineScript(single[name]);
});
fs.writeFileSync(path.join(options.out, 'sinkos.html'), html);
