// SPDX-License-Identifier: GPL-3.0-or-later
// A hidden tab holds the show, as the Pause key does, and when it is seen
// again the show goes on where it was and on time: in the system's headless
// Chromium on the real clock (a hidden tab's timers are the browser's own
// matter, which virtual time would hide), read from the program's own log
// of its pauses (?wait-log: each pause's deadline and when it woke, in
// microseconds of its clock, whose deadlines a hold puts off).
//
//   node --test page_hidden_test.mjs  (TIKHOLES_SITE, TIKHOLES_CHROMIUM)
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { closeAll, launchBrowser, serveSite, waitFor } from './page_host.mjs';

const site = process.env.TIKHOLES_SITE;
const chromium = process.env.TIKHOLES_CHROMIUM || '/usr/bin/chromium';
const skip = existsSync(chromium) ? false : `no browser at ${chromium} (Debian package chromium)`;

// The title: 190 pauses of 80 ms.
const kTitlePauses = 190;
const kPauseUs = 80000;
const kHiddenMs = 3000;
// A browser's timers in a hidden tab wake once a second: a pause that ends
// this late was not held but played in steps.
const kStepUs = 500000;

let server, browser, scratch;

before(async () => {
  if (skip) return;
  scratch = mkdtempSync(path.join(tmpdir(), 'tikholes-hidden-'));
  server = await serveSite(site);
  browser = await launchBrowser(chromium, path.join(scratch, 'profile'));
});

after(() => closeAll({ browser, server, scratch }));

test('a hidden tab holds the show; seen again, it goes on where it was, on time', { skip }, async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 800, height: 640 });
  await page.goto(server.origin + '/index.html?wait-log', { waitUntil: 'load' });
  await page.evaluate(() => {
    window.seen = [];
    document.addEventListener('visibilitychange',
      () => seen.push([document.visibilityState, performance.now()]));
  });
  const log = () => page.evaluate(() => (Module.page && Module.page.waitLog ? Module.page.waitLog.slice() : []));
  await waitFor(async () => (await log()).length >= 20, 60000, 'the title\'s 20th pause');

  // Another tab in front hides this one.
  const other = await browser.newPage();
  await other.bringToFront();
  await waitFor(() => page.evaluate(() => document.visibilityState === 'hidden'), 10000, 'hiding');
  const hidden = { log: (await log()).length, frames: await page.evaluate(() => Module.page.frames) };
  // While hidden nothing of the show goes on: no picture, and no pause ends
  // but the one it was in when hidden, if that was just ending.
  const until = Date.now() + kHiddenMs;
  while (Date.now() < until) {
    await sleep(250);
    assert.ok((await log()).length <= hidden.log + 1, 'the show went on in the hidden tab');
    assert.ok(await page.evaluate(() => Module.page.frames) <= hidden.frames + 1,
      'pictures went on in the hidden tab');
  }
  await page.bringToFront();
  await other.close();
  const pauses = await waitFor(async () => {
    const l = await log();
    return l.length >= kTitlePauses && l;
  }, 60000, 'the end of the title');
  const [[, hiddenAtMs], [shownState, shownAtMs]] = await page.evaluate(() => seen);
  assert.equal(shownState, 'visible');
  const hiddenUs = (shownAtMs - hiddenAtMs) * 1000;

  // The title goes on where it was: its pauses keep their 80 ms apart (a
  // little more where the machine was busy), but for the one that the hold
  // put off by as long as the tab was hidden.
  const title = pauses.slice(0, kTitlePauses);
  const gaps = title.slice(1).map(([deadline], i) => deadline - title[i][0]);
  const longest = Math.max(...gaps);
  assert.ok(Math.abs(longest - kPauseUs - hiddenUs) < 300000,
    `the hold put the title off by ${(longest - kPauseUs) / 1000} ms, the tab was hidden ` +
    `${hiddenUs / 1000} ms`);
  const others = gaps.filter((g, i) => i !== gaps.indexOf(longest) && g - kPauseUs >= kStepUs);
  assert.deepEqual(others, [], 'the title was put off more than once');
  // And on time: every pause woke when it was due, not in a hidden tab's
  // one-second steps.
  const late = title.map(([deadline, woke]) => woke - deadline);
  assert.ok(Math.max(...late) < kStepUs, `a pause woke ${Math.max(...late) / 1000} ms late`);
  await page.close();
});
