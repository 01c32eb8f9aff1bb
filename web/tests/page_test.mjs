// SPDX-License-Identifier: GPL-3.0-or-later
// The page in the system's headless Chromium, on virtual time (timers and
// performance.now() move only as the page waits, so every run sees the same
// moments): it loads with no console error and no request outside its
// folder; what it shows during the title and the first traveller is the
// machine's own screen at that moment, scaled as the page scales it; Esc
// brings the sign-off in light cyan, a key ends the program and the page
// says so, and "Play again" starts the show again.
//
//   node --test page_test.mjs  (TIKHOLES_SITE, TIKHOLES_PAGE_FRAMES,
//                               TIKHOLES_PICTURES, TIKHOLES_CHROMIUM)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { PNG } from 'pngjs';
import { launchBrowser, removeScratch, serveSite } from './page_host.mjs';

const site = process.env.TIKHOLES_SITE;
const framesTool = process.env.TIKHOLES_PAGE_FRAMES;
const pictures = process.env.TIKHOLES_PICTURES;
const chromium = process.env.TIKHOLES_CHROMIUM || '/usr/bin/chromium';
const skip = existsSync(chromium) ? false : `no browser at ${chromium} (Debian package chromium)`;

const kWidth = 320;
const kHeight = 200;
const kLightCyan = [85, 255, 255];

let server, browser, page, cdp, scratch;
const consoleErrors = [];
const foreignRequests = [];

// Lets the page run for ms of virtual time.
async function advance(ms) {
  const expired = new Promise((resolve) => cdp.once('Emulation.virtualTimeBudgetExpired', resolve));
  await cdp.send('Emulation.setVirtualTimePolicy', { policy: 'advance', budget: ms });
  await expired;
}

async function pageState() {
  return page.evaluate(() => {
    const p = Module.page;
    const r = document.getElementById('screen').getBoundingClientRect();
    return {
      state: p.state, frames: p.frames, lastFrameUs: p.lastFrameUs, exitCode: p.exitCode,
      rect: { x: r.x, y: r.y, w: r.width, h: r.height },
      ended: document.getElementById('ended').hidden ? '' :
        document.getElementById('ended-text').textContent,
      note: document.getElementById('note').hidden ? '' :
        document.getElementById('note').textContent,
    };
  });
}

// Clicks the middle of an element, as a user would (puppeteer's own click
// waits for a frame that paused virtual time does not give).
async function clickOn(selector, clickCount = 1) {
  const box = await page.evaluate((sel) => {
    const r = document.querySelector(sel).getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  }, selector);
  await page.mouse.click(box.x, box.y, { clickCount });
}

async function screenshot() {
  return PNG.sync.read(Buffer.from(await page.screenshot({ type: 'png' })));
}

// The machine's screens over [fromMs, toMs] of its virtual run.
function machineFrames(fromMs, toMs) {
  const out = path.join(scratch, `frames-${fromMs}-${toMs}`);
  execFileSync(framesTool, [pictures, String(fromMs), String(toMs), out]);
  const data = readFileSync(out);
  const frames = [];
  const size = 16 + kWidth * kHeight * 4;
  for (let at = 0; at + size <= data.length; at += size)
    frames.push({
      fromUs: Number(data.readBigInt64LE(at)),
      toUs: Number(data.readBigInt64LE(at + 8)),
      rgba: data.subarray(at + 16, at + size),
    });
  return frames;
}

// How much of the shot's picture is the frame: each source pixel sampled at
// its centre on the page, where the sharp scaling keeps its colour. Counted
// over the pixels lit in either, so that a mostly black screen does not
// match another one for its black.
function matchFraction(shot, rect, frame) {
  let same = 0;
  let lit = 0;
  for (let y = 0; y < kHeight; ++y)
    for (let x = 0; x < kWidth; ++x) {
      const sx = Math.floor(rect.x + (x + 0.5) * rect.w / kWidth);
      const sy = Math.floor(rect.y + (y + 0.5) * rect.h / kHeight);
      const s = (sy * shot.width + sx) * 4;
      const f = (y * kWidth + x) * 4;
      let close = true;
      let black = true;
      for (let c = 0; c < 3; ++c) {
        if (Math.abs(shot.data[s + c] - frame.rgba[f + c]) > 8) close = false;
        if (shot.data[s + c] > 8 || frame.rgba[f + c] > 8) black = false;
      }
      if (black) continue;
      ++lit;
      if (close) ++same;
    }
  return lit === 0 ? 1 : same / lit;
}

// The shot shows the machine's screen as it was when the page drew its
// last picture, or the one just before or after (a picture is drawn at
// most 70 times a second).
function expectShowsTheMachine(shot, st) {
  const t = st.lastFrameUs;
  const frames = machineFrames(Math.floor(t / 1000) - 30, Math.floor(t / 1000) + 30);
  assert.ok(frames.length > 0, `no machine frames around ${t} us`);
  let best = { fraction: 0 };
  for (const f of frames) {
    const fraction = matchFraction(shot, st.rect, f);
    if (fraction > best.fraction) best = { fraction, frame: f };
  }
  assert.ok(best.fraction >= 0.99,
    `the page at ${t} us matches no machine frame (best ${best.fraction.toFixed(4)})`);
  const current = frames.find((f) => f.fromUs <= t && t < f.toUs);
  assert.ok(best.frame === current || Math.abs(best.frame.fromUs - t) <= 15000 ||
            Math.abs(best.frame.toUs - t) <= 15000,
  `the page at ${t} us shows the machine's frame of ${best.frame.fromUs}-${best.frame.toUs} us`);
  return best.frame;
}

// The picture is 4:3, as large as fits, centred, with black around it.
function expectFourByThree(st, viewport, barHeight) {
  const stageH = viewport.height - barHeight;
  const fits = Math.min(viewport.width, stageH * 4 / 3);
  assert.ok(Math.abs(st.rect.w - fits) <= 1, `width ${st.rect.w}, want ${fits}`);
  assert.ok(Math.abs(st.rect.h - st.rect.w * 3 / 4) <= 1, `height ${st.rect.h}`);
  assert.ok(Math.abs(st.rect.x - (viewport.width - st.rect.w) / 2) <= 1);
}

// Pixels of the picture in light cyan (smoothing blends a glyph's edges
// with the black, so near it in hue), and pixels lit in any other colour
// but the light grey of the cursor on the next line.
function lightCyanText(shot, rect) {
  let cyan = 0;
  let other = 0;
  for (let y = Math.ceil(rect.y); y < rect.y + rect.h; ++y)
    for (let x = Math.ceil(rect.x); x < rect.x + rect.w; ++x) {
      const s = (y * shot.width + x) * 4;
      const [r, g, b] = [shot.data[s], shot.data[s + 1], shot.data[s + 2]];
      if (Math.max(r, g, b) < 40) continue;
      if (Math.abs(r - g) <= 8 && Math.abs(g - b) <= 8) continue;
      const k = g / kLightCyan[1];
      if (Math.abs(b - g) <= 8 && Math.abs(r - kLightCyan[0] * k) <= 10) ++cyan;
      else ++other;
    }
  return { cyan, other };
}

before(async () => {
  if (skip) return;
  scratch = mkdtempSync(path.join(tmpdir(), 'tikholes-page-'));
  server = await serveSite(site);
  browser = await launchBrowser(chromium, path.join(scratch, 'profile'));
  page = await browser.newPage();
  await page.setViewport({ width: 800, height: 640 });
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  page.on('request', (r) => {
    const url = r.url();
    if (!url.startsWith(server.origin + '/') && !url.startsWith('data:')) foreignRequests.push(url);
  });
  // The picture alone, at the size these tests measure it at: the subtitles'
  // line, which an English browser starts with, off (subtitles_test.mjs).
  await page.evaluateOnNewDocument(() => localStorage.setItem('tikholes.subtitles', 'off'));
  cdp = await page.createCDPSession();
  // The page loads on the real clock and runs on virtual time from then on.
  await page.goto(server.origin + '/index.html', { waitUntil: 'load' });
  await cdp.send('Emulation.setVirtualTimePolicy', { policy: 'pause' });
});

after(async () => {
  if (browser) await browser.close().catch((e) => console.error(`closing Chromium: ${e.message}`));
  if (server) await server.close();
  if (scratch) removeScratch(scratch);
});

test('the page plays the show, ends on a key and plays it again', { skip }, async (t) => {
  const viewport = page.viewport();
  // Below the picture: the timeline (timeline.js) and the bar.
  const barHeight = await page.evaluate(() => document.getElementById('bar').offsetHeight +
    (document.getElementById('timeline')?.offsetHeight || 0));

  await t.test('the title, as the machine shows it', async () => {
    await advance(3000);
    const st = await pageState();
    assert.equal(st.state, 'running');
    assert.ok(st.frames > 0);
    expectFourByThree(st, viewport, barHeight);
    const frame = expectShowsTheMachine(await screenshot(), st);
    assert.ok(frame.rgba.some((v, i) => i % 4 === 2 && v === 85), 'no title on the screen');
  });

  await t.test('the page has the keyboard, and asks for it back when it loses it', async () => {
    const focused = () => page.evaluate(() => document.activeElement.id);
    assert.equal(await focused(), 'screen');
    await page.focus('#fullscreen');
    assert.equal((await pageState()).note, 'click to focus');
    await clickOn('#screen');
    assert.equal(await focused(), 'screen');
    assert.equal((await pageState()).note, '');
  });

  await t.test('the first traveller, as the machine shows it', async () => {
    await advance(20000);
    const st = await pageState();
    assert.ok(st.lastFrameUs >= 19200000 && st.lastFrameUs < 27200000, `${st.lastFrameUs} us`);
    expectShowsTheMachine(await screenshot(), st);
  });

  await t.test('Esc brings the sign-off in light cyan', async () => {
    await page.keyboard.press('Escape');
    await advance(9000);  // the traveller's pause ends, its checkpoint reads the Esc
    const st = await pageState();
    assert.equal(st.state, 'running');
    const shot = await screenshot();
    if (process.env.TIKHOLES_PAGE_SHOTS)
      writeFileSync(path.join(process.env.TIKHOLES_PAGE_SHOTS, 'sign-off.png'), PNG.sync.write(shot));
    const text = lightCyanText(shot, st.rect);
    assert.ok(text.cyan > 2000, `${text.cyan} pixels of light cyan text`);
    assert.equal(text.other, 0, 'text in another colour');
    assert.equal(st.rect.w, Math.min(viewport.width, (viewport.height - barHeight) * 4 / 3));
  });

  await t.test('a key ends the program and the page says so', async () => {
    await page.keyboard.press('KeyX');
    await advance(100);
    const st = await pageState();
    assert.equal(st.state, 'ended');
    assert.equal(st.exitCode, 0);
    assert.match(st.ended, /The program has ended \(exit code 0\)\./);
  });

  await t.test('"Play again" starts the show again from its start', async () => {
    const framesBefore = (await pageState()).frames;
    await clickOn('#again');
    await advance(3000);
    const st = await pageState();
    assert.equal(st.state, 'running');
    assert.ok(st.frames > framesBefore);
    assert.ok(st.lastFrameUs < 3100000, `the machine's clock is at ${st.lastFrameUs} us`);
    expectShowsTheMachine(await screenshot(), st);
  });

  await t.test('Pause stops the show until the next key', async () => {
    await page.keyboard.press('Pause');
    await advance(200);
    const held = (await pageState()).frames;
    await advance(2000);
    assert.equal((await pageState()).frames, held, 'the title went on while paused');
    await page.keyboard.press('KeyZ');
    await advance(500);
    assert.ok((await pageState()).frames > held, 'the title did not go on after a key');
  });

  await t.test('F11, the button and a double-click switch full screen on and off', async () => {
    // The browser switches in its own time, not the page's virtual time.
    const fullscreenBecomes = async (want) => {
      for (let i = 0; i < 100; ++i) {
        if (await page.evaluate(() => document.fullscreenElement?.id || '') === want) return;
        await sleep(50);
      }
      assert.fail(`full screen is not ${want || 'off'}`);
    };
    await page.keyboard.press('F11');
    await fullscreenBecomes('stage');
    await page.keyboard.press('F11');
    await fullscreenBecomes('');
    await clickOn('#fullscreen');
    await fullscreenBecomes('stage');
    await clickOn('#screen', 2);
    await fullscreenBecomes('');
    assert.equal((await pageState()).state, 'running');
    assert.deepEqual(await page.evaluate(() => Module.page.keys), [], 'F11 reached the show');
  });

  await t.test('Ctrl+C stops the show at its next checkpoint with exit code 255', async () => {
    await clickOn('#screen');
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyC');
    await page.keyboard.up('Control');
    await advance(16000);  // the title's next checkpoint reads it
    const st = await pageState();
    assert.equal(st.state, 'ended');
    assert.equal(st.exitCode, 255);
    assert.match(st.ended, /exit code 255/);
  });

  await t.test('a missing picture: the show plays without it and the page says so', async () => {
    await page.evaluate(() => Module.FS.unlink('/tobrek.pcx'));
    await clickOn('#again');
    await advance(23000);  // the first traveller's turn, with no picture
    const shot = await screenshot();
    const st = await pageState();
    assert.equal(st.state, 'running');
    // Not the machine's frame with the picture (nor its palette, which the
    // picture brings), and not a blank screen either.
    const t = st.lastFrameUs;
    const withPicture = machineFrames(Math.floor(t / 1000) - 30, Math.floor(t / 1000) + 30)
      .find((f) => f.fromUs <= t && t < f.toUs);
    const fraction = matchFraction(shot, st.rect, withPicture);
    assert.ok(fraction < 0.9, `the page is ${fraction} the scene with the picture`);
    const colours = new Set();
    for (let y = Math.ceil(st.rect.y); y < st.rect.y + st.rect.h; y += 4)
      for (let x = Math.ceil(st.rect.x); x < st.rect.x + st.rect.w; x += 4)
        colours.add(shot.data.readUInt32LE((y * shot.width + x) * 4));
    assert.ok(colours.size > 1, 'a blank screen');
    await page.keyboard.press('Escape');
    await advance(9000);
    await page.keyboard.press('Enter');
    await advance(100);
    const end = await pageState();
    assert.equal(end.exitCode, 0);
    assert.match(end.ended, /1 of the 18 pictures is missing from \/: tobrek\.pcx/);
    assert.match(end.ended, /1 picture could not be loaded from \/: tobrek\.pcx/);
  });

  await t.test('no console error and no request outside the site', () => {
    assert.deepEqual(consoleErrors, []);
    assert.deepEqual(foreignRequests, []);
    assert.deepEqual(server.outside, []);
  });
});

// The timeline (timeline.js): the moment in the address, dragging to a
// chapter's mark, and the link to the moment shown.
test('the timeline opens on a moment, seeks to a chapter and links to it', { skip }, async (t) => {
  // Loads url in a tab of its own (a move within the page would only change
  // its address's moment), on the real clock and then on virtual time, and
  // lets it run until the show itself plays (its first run only finds the
  // chapters), then for ms more.
  const open = async (url, ms) => {
    const viewport = page.viewport();
    await page.close();
    page = await browser.newPage();
    await page.setViewport(viewport);
    page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
    page.on('pageerror', (e) => consoleErrors.push(String(e)));
    cdp = await page.createCDPSession();
    await page.goto(url, { waitUntil: 'load' });
    // Headless Chromium on virtual time answers a mouse event only once it
    // has drawn a frame, and draws none while nothing on the page changes: a
    // dot in the bar below the picture keeps changing, for the drag below.
    await page.evaluate(() => {
      const dot = document.createElement('span');
      dot.style.cssText = 'display: inline-block; width: 2px; height: 2px';
      document.getElementById('bar').appendChild(dot);
      const step = () => {
        dot.style.background = dot.style.background === 'red' ? 'blue' : 'red';
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
    await cdp.send('Emulation.setVirtualTimePolicy', { policy: 'pause' });
    for (let i = 0; i < 100; ++i) {
      const ready = await page.evaluate(() => Module.page.chapters !== null &&
        Module.page.state === 'running' && Module.page.frames > 0);
      if (ready) break;
      await advance(20);
    }
    await advance(ms);
    return pageState();
  };
  const chapterUs = (name) => page.evaluate(
    (n) => Module.page.chapters.find((c) => c.names.includes(n)).atUs, name);

  await t.test('index.html#fire opens on the fire', async () => {
    const st = await open(server.origin + '/index.html#fire', 50);
    const fire = await chapterUs('fire');
    assert.equal(fire, 112124285);
    // Still the fire's first step (160 ms), as the machine shows it.
    assert.ok(st.lastFrameUs >= fire && st.lastFrameUs < fire + 160000, `${st.lastFrameUs} us`);
    const frame = expectShowsTheMachine(await screenshot(), st);
    assert.ok(frame.fromUs >= fire, 'a frame from before the fire');
  });

  await t.test('dragging the timeline to the first traveller shows its frame', async () => {
    const box = await page.evaluate(() => {
      const track = document.getElementById('track').getBoundingClientRect();
      const mark = document.querySelector('#track .mark[title="crew.1"]').getBoundingClientRect();
      return { y: track.y + track.height / 2, from: track.x + 3, to: mark.x + mark.width / 2 };
    });
    await page.mouse.move(box.from, box.y);
    await page.mouse.down();
    for (let i = 1; i <= 5; ++i) {
      await page.mouse.move(box.from + (box.to + 2 - box.from) * i / 5, box.y);
      await advance(20);
    }
    await page.mouse.up();
    await advance(500);
    const st = await pageState();
    const traveller = await chapterUs('crew.1');
    assert.ok(st.lastFrameUs >= traveller && st.lastFrameUs < traveller + 8000000,
      `${st.lastFrameUs} us`);
    const frame = expectShowsTheMachine(await screenshot(), st);
    assert.equal(frame.fromUs, traveller);
  });

  await t.test('the link to this moment opens the page there again', async () => {
    await clickOn('#copy-link');
    const link = await page.evaluate(() => document.getElementById('copy-link').dataset.link);
    const m = /#t=(\d+\.\d{3})$/.exec(link);
    assert.ok(m, link);
    const at = Number(m[1]) * 1e6;
    const traveller = await chapterUs('crew.1');
    assert.ok(at >= traveller && at < traveller + 8000000, link);
    const st = await open(link, 100);
    assert.ok(st.lastFrameUs >= at - 1000 && st.lastFrameUs < at + 200000, `${st.lastFrameUs} us`);
    assert.equal(expectShowsTheMachine(await screenshot(), st).fromUs, traveller);
  });

  await t.test('no console error and no request outside the site', () => {
    assert.deepEqual(consoleErrors, []);
    assert.deepEqual(foreignRequests, []);
  });
});
