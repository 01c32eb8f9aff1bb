// SPDX-License-Identifier: GPL-3.0-or-later
// The page's files as a visitor may get them, in the system's headless
// Chromium: a picture damaged on the way and one cut off are named under
// the picture before the show starts, and the show plays without them;
// without its pictures' package it plays with none and names them all; a
// program file that is missing or broken, and the site's page opened from
// a disk, each give one plain sentence.
//
//   node --test page_files_test.mjs  (TIKHOLES_SITE, TIKHOLES_PAGE_FRAMES,
//                                     TIKHOLES_PICTURES, TIKHOLES_CHROMIUM)
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  closeAll, isolatedPage, launchBrowser, machineFrames, matchFraction, pageState, screenshot,
  serveSite, virtualTime, withoutSubtitles,
} from './page_host.mjs';

const site = process.env.TIKHOLES_SITE;
const chromium = process.env.TIKHOLES_CHROMIUM || '/usr/bin/chromium';
const skip = existsSync(chromium) ? false : `no browser at ${chromium} (Debian package chromium)`;

let browser, scratch, env;

// Where each picture lies in the package, from the program's own list.
function packed() {
  const js = readFileSync(path.join(site, 'tikholes.js'), 'utf8');
  const files = new Map();
  for (const m of js.matchAll(/"filename":"\/([^"]+)","start":(\d+),"end":(\d+)/g))
    files.set(m[1], { start: Number(m[2]), end: Number(m[3]) });
  return files;
}

// A copy of the site, changed by change(dir), served.
async function serveChanged(name, change) {
  const dir = path.join(scratch, name);
  cpSync(site, dir, { recursive: true });
  change(dir);
  return serveSite(dir);
}

// The page opened at url, once fn(page) is true there.
async function openWhen(url, fn) {
  const page = await isolatedPage(browser);
  await page.setViewport({ width: 800, height: 640 });
  await withoutSubtitles(page);
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(fn, { timeout: 60000 });
  return page;
}

// A note of one plain sentence: no raw error, no second line.
function expectOneSentence(note, want) {
  assert.match(note, want);
  assert.match(note, /^[^\n]+\.$/, `not one sentence: ${JSON.stringify(note)}`);
  assert.doesNotMatch(note, /Uncaught|Error:|undefined|at http/);
}

before(async () => {
  if (skip) return;
  scratch = mkdtempSync(path.join(tmpdir(), 'tikholes-files-'));
  env = { scratch, framesTool: process.env.TIKHOLES_PAGE_FRAMES, pictures: process.env.TIKHOLES_PICTURES };
  browser = await launchBrowser(chromium, path.join(scratch, 'profile'));
});

after(() => closeAll({ browser, scratch }));

test('a damaged and a missing picture are named before the show starts, and it plays without them',
  { skip }, async () => {
    const files = packed();
    const tobrek = files.get('tobrek.pcx');
    const last = [...files.entries()].sort((a, b) => b[1].start - a[1].start)[0];
    const server = await serveChanged('damaged', (dir) => {
      const data = readFileSync(path.join(dir, 'tikholes.data'));
      // 4 KiB garbled in the first traveller, and the last picture cut off.
      for (let i = 0; i < 4096; ++i) data[tobrek.start + 2000 + i] ^= (i * 37 + 11) & 0xFF;
      writeFileSync(path.join(dir, 'tikholes.data'), data.subarray(0, last[1].start));
    });
    const page = await openWhen(server.origin + '/index.html',
      () => window.Module && Module.page && Module.page.frames > 0);
    const time = await virtualTime(page);
    let st = await pageState(page);
    assert.ok(st.lastFrameUs < 100000, `the show had begun: ${st.lastFrameUs} us`);
    assert.match(st.notice, /1 of the 18 pictures is damaged: tobrek\.pcx; the show plays without them/);
    assert.match(st.notice, new RegExp(`1 of the 18 pictures is missing from /: ${last[0].replace('.', '\\.')}`));
    // The first traveller's turn: no stripes of a damaged picture, the
    // scene without one.
    await time.advance(23000);
    st = await pageState(page);
    const shot = await screenshot(page);
    const tUs = st.lastFrameUs;
    const withPicture = machineFrames(env, Math.floor(tUs / 1000) - 30, Math.floor(tUs / 1000) + 30)
      .find((f) => f.fromUs <= tUs && tUs < f.toUs);
    assert.ok(matchFraction(shot, st.rect, withPicture) < 0.9, 'the damaged picture is shown');
    const sceneColours = new Set();
    for (let y = Math.ceil(st.rect.y); y < st.rect.y + st.rect.h; y += 2)
      for (let x = Math.ceil(st.rect.x); x < st.rect.x + st.rect.w; x += 2)
        sceneColours.add(shot.data.readUInt32LE((y * shot.width + x) * 4));
    assert.ok(sceneColours.size > 1 && sceneColours.size < 16,
      `${sceneColours.size} colours where the scene without its picture has a few`);
    await page.close();
    await server.close();
  });

test('without its pictures\' package the show plays with none and names them', { skip }, async () => {
  const server = await serveChanged('no-data', (dir) => rmSync(path.join(dir, 'tikholes.data')));
  const page = await openWhen(server.origin + '/index.html',
    () => window.Module && Module.page && Module.page.frames > 0);
  const st = await pageState(page);
  assert.equal(st.state, 'running');
  assert.match(st.notice, /18 of the 18 pictures are missing/);
  assert.match(st.notice, /The page could not load tikholes\.data \(404 Not Found\)\./);
  await page.close();
  await server.close();
});

test('a program file missing or broken, or the site opened from a disk: one plain sentence',
  { skip }, async () => {
    const cases = [
      ['no tikholes.wasm', (dir) => rmSync(path.join(dir, 'tikholes.wasm')),
        /^The page could not load tikholes\.wasm \(404 Not Found\)\.$/],
      ['a broken tikholes.wasm', (dir) => writeFileSync(path.join(dir, 'tikholes.wasm'),
        readFileSync(path.join(dir, 'tikholes.wasm')).subarray(0, 5000)),
      /^The show cannot start: tikholes\.wasm is damaged or is not this page's\.$/],
      ['no tikholes.js', (dir) => rmSync(path.join(dir, 'tikholes.js')),
        /^The page could not load tikholes\.js \(404 Not Found\)\.$/],
      ['a broken tikholes.js', (dir) => writeFileSync(path.join(dir, 'tikholes.js'),
        readFileSync(path.join(dir, 'tikholes.js')).subarray(0, 40000)),
      /^The show cannot start: tikholes\.js is damaged\.$/],
    ];
    for (const [what, change, want] of cases) {
      const server = await serveChanged(what.replace(/ /g, '-'), change);
      const page = await openWhen(server.origin + '/index.html',
        () => !document.getElementById('note').hidden &&
              !/^Loading/.test(document.getElementById('note').textContent) &&
              document.getElementById('note').textContent !== '');
      expectOneSentence((await page.$eval('#note', (n) => n.textContent)), want);
      await page.close();
      await server.close();
    }
    const fromDisk = await openWhen('file://' + path.join(site, 'index.html'),
      () => document.getElementById('note').textContent !== '');
    expectOneSentence(await fromDisk.$eval('#note', (n) => n.textContent),
      /open tikholes\.html .*or serve this folder with a web server/);
    await fromDisk.close();
  });
