// SPDX-License-Identifier: GPL-3.0-or-later
// The page's own program, run under Node.js on the virtual clock from any
// folder, plays the very same show as the desktop's: its trace equals the
// stored one line by line (the 48-bit reals, the generator, the fire's
// wrap, every CRC). Pictures missing or damaged in its package are named
// before the show, which plays without them; no package at all ends it at
// once.
//
//   node --test trace_test.mjs  (TIKHOLES_SITE, TIKHOLES_GOLDEN_TRACE)
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import test, { after } from 'node:test';

const site = process.env.TIKHOLES_SITE;
const golden = process.env.TIKHOLES_GOLDEN_TRACE;

// Started from a folder of its own, as a user starts it from anywhere: the
// program reads its files from beside itself.
const elsewhere = mkdtempSync(path.join(tmpdir(), 'tikholes-trace-'));
after(() => rmSync(elsewhere, { recursive: true, force: true }));

function runProgram(args, program = path.join(site, 'tikholes.js')) {
  return spawnSync(process.execPath, [program, ...args],
    { cwd: elsewhere, encoding: 'utf8', maxBuffer: 64 << 20, timeout: 120000 });
}

// A copy of the program beside a package of pictures changed by change
// (null: none at all).
function programWithPackage(name, change) {
  const dir = path.join(elsewhere, name);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir);
  for (const f of ['tikholes.js', 'tikholes.wasm', 'tikholes.data']) {
    if (f === 'tikholes.data' && change === null) continue;
    copyFileSync(path.join(site, f), path.join(dir, f));
  }
  if (change) {
    const data = path.join(dir, 'tikholes.data');
    writeFileSync(data, change(readFileSync(data)));
  }
  return path.join(dir, 'tikholes.js');
}

// Where a picture lies in the package, from the program's own list.
function packedAt(name) {
  const js = readFileSync(path.join(site, 'tikholes.js'), 'utf8');
  const m = js.match(new RegExp(`"filename":"/${name.replace('.', '\\.')}","start":(\\d+),"end":(\\d+)`));
  return { start: Number(m[1]), end: Number(m[2]) };
}

// The program with some of its pictures taken out of its folder before it
// starts (once the package is unpacked).
function runWithout(pictures, args) {
  const js = path.resolve(site, 'tikholes.js');
  const script = `
    process.argv = [process.argv[0], ${JSON.stringify(js)}, ...${JSON.stringify(args)}];
    const program = require(${JSON.stringify(js)});
    program.onRuntimeInitialized = () => {
      for (const p of ${JSON.stringify(pictures)}) program.FS.unlink('/' + p);
    };`;
  return spawnSync(process.execPath, ['-e', script],
    { cwd: elsewhere, encoding: 'utf8', maxBuffer: 64 << 20, timeout: 120000 });
}

function firstDifference(got, want) {
  const a = got.split('\n');
  const b = want.split('\n');
  for (let i = 0; i < Math.max(a.length, b.length); ++i)
    if (a[i] !== b[i])
      return `line ${i + 1}: got ${JSON.stringify(a[i])}, want ${JSON.stringify(b[i])}`;
  return null;
}

test('the whole show traces as the stored trace', () => {
  const run = runProgram(['--trace', '-']);
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stderr, '');
  assert.equal(firstDifference(run.stdout, readFileSync(golden, 'utf8')), null);
});

test('Esc at a checkpoint: the sign-off, a key, exit code 0', () => {
  // Esc during the title's first pause, read at its next checkpoint; then
  // the sign-off in light cyan waits for the x.
  const run = runProgram(['--trace', '-', '--keys', '100=esc,5000=x']);
  assert.equal(run.status, 0, run.stderr);
  const events = run.stdout.trim().split('\n').map((l) => l.split(' ').slice(1).join(' '));
  const tail = events.slice(events.indexOf('key 27'));
  assert.deepEqual(tail.filter((e) => !e.startsWith('line')),
    ['key 27', 'mode 3', 'color 11', 'key 120', 'color 7', 'exit 0']);
});

test('Ctrl+Break ends it with exit code 255 and "^C", still in graphics mode', () => {
  const run = runProgram(['--trace', '-', '--keys', '100=ctrl-break']);
  assert.equal(run.status, 255, run.stderr);
  const events = run.stdout.trim().split('\n').map((l) => l.split(' ').slice(1).join(' '));
  assert.deepEqual(events.slice(-2), ['line 5e43', 'exit 255']);
  assert.ok(!events.includes('mode 3'));
});

test('a missing picture: the show goes on without it, and says so when it ends', () => {
  const run = runWithout(['tobrek.pcx'], ['--trace', '-']);
  assert.equal(run.status, 0, run.stderr);
  assert.match(run.stderr, new RegExp(
    '^tikholes: 1 of the 18 pictures is missing from /: tobrek\\.pcx; the show plays without them\n' +
    'tikholes: 1 picture could not be loaded from /: tobrek\\.pcx\n$'));
  // The same show up to the first traveller, whose picture is not drawn.
  const want = readFileSync(golden, 'utf8');
  const difference = firstDifference(run.stdout, want);
  assert.match(difference, /^line \d+: got "19200000 wait 8000 /);
  assert.equal(run.stdout.split('\n').length, want.split('\n').length);
});

test('a damaged picture is named before the show, which plays without it', () => {
  const tobrek = packedAt('tobrek.pcx');
  const program = programWithPackage('damaged', (data) => {
    for (let i = 0; i < 4096; ++i) data[tobrek.start + 1000 + i] ^= 0x5A;
    return data;
  });
  const run = runProgram(['--trace', '-'], program);
  assert.equal(run.status, 0, run.stderr);
  assert.match(run.stderr, new RegExp(
    '^tikholes: 1 of the 18 pictures is damaged: tobrek\\.pcx; the show plays without them\n' +
    'tikholes: 1 picture could not be loaded from /: tobrek\\.pcx\n$'));
  // As the show without that picture plays.
  assert.equal(run.stdout, runWithout(['tobrek.pcx'], ['--trace', '-']).stdout);
});

test('a package cut short: what it lacks is missing, the picture it cuts is damaged', () => {
  const zemfal = packedAt('zemfal.pcx');
  const program = programWithPackage('cut', (data) => data.subarray(0, zemfal.start + 100));
  const run = runProgram(['--trace', '-'], program);
  assert.equal(run.status, 0, run.stderr);
  const lines = run.stderr.split('\n');
  assert.equal(lines[0], 'tikholes: 1 of the 18 pictures is damaged: zemfal.pcx; the show plays without them');
  assert.match(lines[1], /^tikholes: \d+ of the 18 pictures are missing from \/: .*; the show plays without them$/);
});

test('without its pictures it fails at once with exit code 1 and one line', () => {
  const run = runProgram(['--trace', '-'], programWithPackage('no-data', null));
  assert.equal(run.status, 1);
  assert.equal(run.stdout, '');
  assert.match(run.stderr, /^tikholes: cannot read its pictures from .*tikholes\.data \(ENOENT\)\n$/);
});

test('a command line the web build does not take is refused with exit code 2', () => {
  for (const [args, message] of [
    [['--record', 'show.gif'], /^tikholes: unknown option '--record'/],
    [['--trace', 'show.trace'], /^tikholes: the trace goes to standard output: --trace -/],
    [['--keys', '100=nokey'], /^tikholes: .*nokey/],
    [[], /^tikholes: outside its page the program plays no show/],
  ]) {
    const run = runProgram(args);
    assert.equal(run.status, 2, args.join(' '));
    assert.match(run.stderr, message);
  }
});
