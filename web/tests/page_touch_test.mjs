// SPDX-License-Identifier: GPL-3.0-or-later
// The page on a phone (390 x 844 CSS pixels at 3 device pixels each, touch
// only) in the system's headless Chromium, on virtual time: the bar is one
// row of controls big enough for a finger; a tap on the picture is a key,
// the show's Esc: it ends the show at its next pause point and then the
// sign-off; "Play again" and the bar's controls answer taps.
//
//   node --test page_touch_test.mjs  (TIKHOLES_SITE, TIKHOLES_CHROMIUM)
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  closeAll, launchBrowser, middleOf, pageState, serveSite, virtualTime,
} from './page_host.mjs';

const site = process.env.TIKHOLES_SITE;
const chromium = process.env.TIKHOLES_CHROMIUM || '/usr/bin/chromium';
const skip = existsSync(chromium) ? false : `no browser at ${chromium} (Debian package chromium)`;

// A finger is about 9 mm: 44 CSS pixels at the least (WCAG 2.5.5).
const kFinger = 44;

let server, browser, page, time, scratch;

async function tap(selector) {
  const at = await middleOf(page, selector);
  await page.touchscreen.tap(at.x, at.y);
}

before(async () => {
  if (skip) return;
  scratch = mkdtempSync(path.join(tmpdir(), 'tikholes-touch-'));
  server = await serveSite(site);
  browser = await launchBrowser(chromium, path.join(scratch, 'profile'));
  page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  await page.goto(server.origin + '/index.html', { waitUntil: 'load' });
  await page.waitForFunction(() => window.Module && Module.page && Module.page.state === 'running',
    { timeout: 60000 });
  time = await virtualTime(page);
});

after(() => closeAll({ browser, server, scratch }));

test('on a phone, taps end the show and the sign-off, and play it again', { skip }, async (t) => {
  await t.test('the bar is one row of controls a finger can hit, inside the screen', async () => {
    await time.advance(1000);
    const bar = await page.evaluate(() => {
      const box = (e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; };
      return {
        bar: box(document.getElementById('bar')),
        hints: getComputedStyle(document.getElementById('hints')).display,
        buttons: [...document.querySelectorAll('#bar button, #bar select')].map((b) => ({ id: b.id, ...box(b) })),
      };
    });
    assert.equal(bar.hints, 'none', 'the key hints are shown on a phone');
    assert.ok(bar.bar.h < 2 * kFinger, `the bar is ${bar.bar.h} px high: more than one row`);
    for (const b of bar.buttons) {
      assert.ok(b.w >= kFinger && b.h >= kFinger, `${b.id} is ${b.w} x ${b.h} px`);
      assert.ok(b.x >= 0 && b.x + b.w <= 390, `${b.id} runs off the screen at ${b.x + b.w} px`);
    }
  });

  await t.test('a tap on the picture ends the show at its next pause point', async () => {
    await tap('#screen');
    assert.equal((await pageState(page)).mode, 19);
    await time.advance(16000);  // the title's end is its next checkpoint
    const st = await pageState(page);
    assert.equal(st.state, 'running');
    assert.equal(st.mode, 3, 'no sign-off');
    assert.equal(await page.$eval('#end', (b) => b.textContent), 'Finish');
  });

  await t.test('a tap ends the sign-off, and the page says the program has ended', async () => {
    await time.advance(1000);
    await tap('#screen');
    await time.advance(100);
    const st = await pageState(page);
    assert.equal(st.state, 'ended');
    assert.equal(st.exitCode, 0);
    // A tap on the picture does nothing more once it has ended.
    await tap('#screen');
    await time.advance(100);
    assert.equal((await pageState(page)).state, 'ended');
  });

  await t.test('a tap on "Play again" starts the show again', async () => {
    await tap('#again');
    await time.advance(3000);
    const st = await pageState(page);
    assert.equal(st.state, 'running');
    assert.equal(st.mode, 19);
    assert.ok(st.lastFrameUs < 3100000, `the machine's clock is at ${st.lastFrameUs} us`);
  });

  await t.test('the bar\'s Pause holds the show, and its End show ends it from the pause', async () => {
    await tap('#pause');
    await time.advance(200);
    const held = await pageState(page);
    assert.equal(held.paused, true);
    await time.advance(2000);
    assert.equal((await pageState(page)).frames, held.frames, 'the show went on while paused');
    await tap('#end');
    await time.advance(16000);
    const st = await pageState(page);
    assert.equal(st.paused, false);
    assert.equal(st.mode, 3, 'no sign-off');
    await tap('#end');
    await time.advance(100);
    assert.equal((await pageState(page)).state, 'ended');
  });
});
