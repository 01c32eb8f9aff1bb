// SPDX-License-Identifier: GPL-3.0-or-later
// The page in one file, tikholes.html, opened from a disk (file://) as a
// double-click or a mail attachment opens it: it is under 400 kB
// gzip-compressed, asks for no other file, and plays the first traveller at
// 23 s as the machine shows it, in Chromium (on virtual time) and in
// Firefox ESR (on the real clock: Firefox has no virtual time).
//
//   node --test page_single_test.mjs  (TIKHOLES_SINGLE_PAGE, TIKHOLES_PAGE_FRAMES,
//                                      TIKHOLES_PICTURES, TIKHOLES_CHROMIUM, TIKHOLES_FIREFOX)
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { gzipSync } from 'node:zlib';
import {
  expectShowsTheMachine, launchBrowser, launchFirefox, pageState, removeScratch, screenshot,
  virtualTime,
} from './page_host.mjs';

const single = process.env.TIKHOLES_SINGLE_PAGE;
const chromium = process.env.TIKHOLES_CHROMIUM || '/usr/bin/chromium';
const firefox = process.env.TIKHOLES_FIREFOX || '/usr/bin/firefox-esr';
const noChromium = existsSync(chromium) ? false : `no browser at ${chromium} (Debian package chromium)`;
const noFirefox = existsSync(firefox) ? false : `no browser at ${firefox} (Debian package firefox-esr)`;
const url = 'file://' + single;

const kFirstTraveller = 'Тобрек';
const kTravellerFromUs = 19200000;
const kTravellerToUs = 27200000;
const kAtUs = 23000000;

let scratch, env;

before(() => {
  scratch = mkdtempSync(path.join(tmpdir(), 'tikholes-single-'));
  env = { scratch, framesTool: process.env.TIKHOLES_PAGE_FRAMES, pictures: process.env.TIKHOLES_PICTURES };
});

after(() => {
  if (scratch) removeScratch(scratch);
});

test('tikholes.html is under 400 kB gzip-compressed', () => {
  const size = gzipSync(readFileSync(single), { level: 9 }).length;
  assert.ok(size < 400000, `${size} bytes gzip-compressed`);
});

// The first traveller, as the machine shows it, and its name in the words.
async function expectFirstTraveller(page) {
  const st = await pageState(page);
  assert.equal(st.state, 'running');
  assert.ok(st.lastFrameUs >= kTravellerFromUs && st.lastFrameUs < kTravellerToUs, `${st.lastFrameUs} us`);
  assert.deepEqual(st.words, [kFirstTraveller]);
  assert.equal(st.notice, '');
  expectShowsTheMachine(env, await screenshot(page), st.rect, st.lastFrameUs);
}

test('from a disk in Chromium it plays the first traveller at 23 s', { skip: noChromium }, async () => {
  const browser = await launchBrowser(chromium, path.join(scratch, 'chromium'));
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 800, height: 640 });
    const elsewhere = [];
    page.on('request', (r) => { if (!r.url().startsWith('file:') && !r.url().startsWith('data:')) elsewhere.push(r.url()); });
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.Module && Module.page && Module.page.state === 'running',
      { timeout: 60000 });
    const time = await virtualTime(page);
    await time.advance((kAtUs - (await pageState(page)).lastFrameUs) / 1000);
    await expectFirstTraveller(page);
    assert.deepEqual(elsewhere, []);
  } finally {
    await browser.close();
  }
});

test('from a disk in Firefox ESR it plays the first traveller at 23 s', { skip: noFirefox }, async () => {
  const browser = await launchFirefox(firefox, path.join(scratch, 'firefox'));
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 800, height: 640 });
    await page.goto(url, { waitUntil: 'load' });
    // The real clock: the page's own time since its show started.
    const deadline = Date.now() + 120000;
    const at = () => page.evaluate(() => (Module.page && Module.page.state === 'running' ?
      performance.now() - Module.page.runStartMs : -1)).catch(() => -1);
    while (await at() < kAtUs / 1000) {
      assert.ok(Date.now() < deadline, `the show did not reach 23 s within 120 s: ${JSON.stringify(
        await pageState(page).catch((e) => e.message))}`);
      await sleep(250);
    }
    await expectFirstTraveller(page);
  } finally {
    await browser.close();
  }
});
