// The module under node as a command-line program, against the native build:
// the same standard output, status and picture for a table of replies and
// every adapter, the same stored samples, and graphics that fails to open for
// a missing or broken driver file or an unknown adapter.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { nativeBuild, pictureDifference, root, runModule, runNative, webBuild } from './support.mjs';

// [reply, why, what is left unread after a run that plots]
const Replies = [
  ['0 360\n', 'one period of each', ''],
  ['360 0\n', 'x steps downward'],
  ['45 45\n', 'constant values'],
  ['-720 720\n', 'four periods'],
  ['0.1 0.2\n', 'a range below one degree'],
  ['1e30 -1e30\n', 'huge arguments'],
  ['0\n\n360\n', 'numbers on separate lines, an empty line between', ''],
  ['0 360 anything\nnext line\n', 'the rest of the line dropped, the next line left', 'next line\n'],
  ['1e$A 0\n', 'a hexadecimal exponent'],
  ['1e-50 90\n', 'a value stored as zero'],
  ['abc 1\n', '106: not a number'],
  ['1x 5\n', '106: the whole run must be a number'],
  ['1e5000 0\n', '106: beyond the working precision'],
  ['0 1e39\n', '205: beyond the stored format'],
  ['', '106: no input at all'],
  ['0', '106: the end of input before the second number'],
];

test('a reply gives the native output, status and picture', async (t) => {
  for (const [reply, why, rest] of Replies) {
    await t.test(`${JSON.stringify(reply)} (${why})`, async () => {
      const web = await runModule(reply);
      const native = runNative(reply);
      assert.equal(web.stdout, native.stdout);
      assert.equal(web.stderr, native.stderr);
      assert.equal(web.status, native.status);
      assert.equal(pictureDifference(web.picture, native.picture), null);
      if (rest !== undefined) assert.equal(web.rest, rest);
    });
  }
});

test('every adapter gives the native picture', async (t) => {
  for (const adapter of ['EGAVGA', 'CGA', 'IBM8514', 'HERC', 'ATT', 'PC3270', ' cga ']) {
    await t.test(JSON.stringify(adapter), async () => {
      const env = { SINKOS_ADAPTER: adapter };
      const web = await runModule('0 360\n', { env });
      const native = runNative('0 360\n', { env });
      assert.equal(web.status, 0);
      assert.equal(pictureDifference(web.picture, native.picture), null);
    });
  }
});

test('an adapter that is not one of ours fails graphics with the valid values', async () => {
  const env = { SINKOS_ADAPTER: 'VGA' };
  const web = await runModule('0 360\n', { env });
  const native = runNative('0 360\n', { env });
  assert.equal(web.status, 1);
  assert.equal(web.stderr, native.stderr);
  assert.equal(web.stdout, 'zadej rozsahy x :');
  assert.equal(web.picture, null);
});

test('a driver file missing or broken fails graphics with status 1', async (t) => {
  const cases = [
    ['missing', (FS) => FS.unlink('/EGAVGA.DRV'),
      'sinkos: cannot open graphics: driver file EGAVGA.DRV not found in the current directory, /'],
    ['broken', (FS) => FS.writeFile('/EGAVGA.DRV', 'SINKOS-DRIVER 1\nfamily EGAVGA\n'),
      'sinkos: cannot open graphics: broken driver file EGAVGA.DRV: '],
    ['of another family', (FS) => FS.writeFile('/EGAVGA.DRV', FS.readFile('/CGA.DRV')),
      'sinkos: cannot open graphics: driver file EGAVGA.DRV is for CGA, not EGAVGA'],
  ];
  for (const [name, prepare, message] of cases) {
    await t.test(name, async () => {
      const web = await runModule('0 360\n', { prepare });
      assert.equal(web.status, 1);
      assert.equal(web.stdout, 'zadej rozsahy x :');
      assert.ok(web.stderr.startsWith(message), web.stderr);
      assert.equal(web.stderr.split('\n').length, 2, 'one line');
      assert.equal(web.picture, null);
    });
  }
});

test('the stored samples equal the native dump', () => {
  const replies = path.join(root, 'tests/dump/replies.txt');
  const run = (command, args) => {
    const result = spawnSync(command, args, {
      stdio: [fs.openSync(replies, 'r'), 'pipe', 'pipe'],
      maxBuffer: 64 << 20,
    });
    assert.equal(result.status, 0, result.stderr.toString().slice(-2000));
    return result.stdout.toString().split('\n');
  };
  const native = run(path.join(nativeBuild, 'tests/samples_dump'), []);
  const web = run(process.execPath, [path.join(webBuild, 'samples_dump.js')]);
  const lines = fs.readFileSync(replies, 'latin1').split('\n');
  assert.equal(web.length, native.length);
  for (let i = 0; i < native.length; ++i) {
    if (web[i] !== native[i]) assert.fail(`the stored samples differ for reply ${i + 1}: ${lines[i]}`);
  }
});
