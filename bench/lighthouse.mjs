// Lighthouse's mobile audit of the site (the folder build) over a server on
// 127.0.0.1, in Debian's Chromium: the four categories' scores and the load
// figures behind performance, the median of RUNS audits. A benchmark, not a
// test: the scores depend on the machine. Lighthouse is not one of the
// project's dependencies: this installs lighthouse@12.2.3 exactly, once,
// into build/lighthouse/. Needs `cmake --build --preset web`.
// Usage: node bench/lighthouse.mjs [RUNS]
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { root, serve, webBuild } from '../tests/web/support.mjs';

const runs = Number(process.argv[2] || 3);
const tool = path.join(root, 'build/lighthouse');
const cli = path.join(tool, 'node_modules/lighthouse/cli/index.js');
if (!fs.existsSync(cli)) {
  fs.mkdirSync(tool, { recursive: true });
  const installed = spawnSync('npm', ['i', '-E', '--no-save', '--no-audit', '--no-fund', '--prefix', tool,
    'lighthouse@12.2.3'], { stdio: 'inherit' });
  if (installed.status !== 0) throw new Error('npm could not install lighthouse@12.2.3');
}

const categories = ['performance', 'accessibility', 'best-practices', 'seo'];
const audits = ['first-contentful-paint', 'largest-contentful-paint', 'total-blocking-time',
  'cumulative-layout-shift', 'speed-index', 'interactive'];
const server = await serve(path.join(webBuild, 'site'));
const reports = [];
try {
  for (let run = 0; run < runs; ++run) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'sinkos-lighthouse-'));
    const flags = ['--headless', '--no-first-run', `--user-data-dir=${profile}`];
    if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
    // Not spawnSync: the server answers from this process.
    const audit = spawn(process.execPath, [cli, server.url, '--quiet', '--output=json',
      '--output-path=stdout', `--only-categories=${categories.join(',')}`,
      `--chrome-flags=${flags.join(' ')}`], {
      env: { ...process.env, CHROME_PATH: process.env.CHROME_PATH || '/usr/bin/chromium' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const out = [];
    const err = [];
    audit.stdout.on('data', (chunk) => out.push(chunk));
    audit.stderr.on('data', (chunk) => err.push(chunk));
    const status = await new Promise((resolve) => audit.on('close', resolve));
    fs.rmSync(profile, { recursive: true, force: true });
    if (status !== 0) throw new Error(`lighthouse failed: ${Buffer.concat(err)}`);
    reports.push(JSON.parse(Buffer.concat(out).toString()));
  }
} finally {
  await server.close();
}

const last = reports[reports.length - 1];
fs.writeFileSync(path.join(tool, 'last-report.json'), JSON.stringify(last));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`Lighthouse ${reports[0].lighthouseVersion}, mobile, median of ${runs}:`);
for (const name of categories)
  console.log(`  ${name.padEnd(26)} ${median(reports.map((r) => r.categories[name].score)).toFixed(2)}`);
for (const name of audits) {
  const unit = name === 'cumulative-layout-shift' ? '' : ' ms';
  const value = median(reports.map((r) => r.audits[name].numericValue));
  console.log(`  ${name.padEnd(26)} ${unit ? Math.round(value) : value.toFixed(3)}${unit}`);
}
const element = last.audits['largest-contentful-paint-element']?.details?.items?.[0]?.items?.[0]?.node;
if (element) console.log(`  the largest contentful paint: ${element.snippet}`);
// What keeps a category below 1: its audits that failed, in the last run.
for (const name of categories) {
  const failed = last.categories[name].auditRefs
    .filter((ref) => ref.weight > 0 && last.audits[ref.id].score !== null && last.audits[ref.id].score < 1)
    .map((ref) => `${ref.id} (${last.audits[ref.id].score})`);
  if (failed.length) console.log(`  ${name} below 1 in: ${failed.join(', ')}`);
}
