// SPDX-License-Identifier: GPL-3.0-or-later
// The page in the system's headless Chromium, on virtual time (timers and
// performance.now() move only as the page waits, so every run sees the same
// moments): it loads its three files once each, with no console error and
// no request outside its folder; what it shows is the machine's own screen
// at that moment, through the canvas and through WebGL; its words are in
// the accessibility tree; Tab reaches its controls and the browser keeps
// its own keys; Esc brings the sign-off in light cyan, a key ends the
// program and the page says so, and "Play again" starts the show again;
// Pause and the bar's Resume hold it and let it go; a picture missing is
// named before the show starts.
//
//   node --test page_test.mjs  (TIKHOLES_SITE, TIKHOLES_PAGE_FRAMES,
//                               TIKHOLES_PICTURES, TIKHOLES_CHROMIUM)
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { PNG } from 'pngjs';
import {
  accessibleTexts, clickOn, closeAll, expectShowsTheMachine, isolatedPage, launchBrowser,
  machineFrames, matchFraction, pageState, screenshot, serveSite, virtualTime, withoutSubtitles,
} from './page_host.mjs';

const site = process.env.TIKHOLES_SITE;
const chromium = process.env.TIKHOLES_CHROMIUM || '/usr/bin/chromium';
const skip = existsSync(chromium) ? false : `no browser at ${chromium} (Debian package chromium)`;

const kLightCyan = [85, 255, 255];
const kFirstTraveller = 'Тобрек';

let server, browser, page, time, scratch, env;
const consoleErrors = [];
const foreignRequests = [];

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

// The space the picture has: the window less the lines under it and the bar.
async function stageSize() {
  return page.evaluate(() => {
    const r = document.getElementById('stage').getBoundingClientRect();
    return { width: r.width, height: r.height };
  });
}

// The picture is 4:3, as large as fits, centred, with black around it.
function expectFourByThree(st, stage) {
  const fits = Math.min(stage.width, stage.height * 4 / 3);
  assert.ok(Math.abs(st.rect.w - fits) <= 1, `width ${st.rect.w}, want ${fits}`);
  assert.ok(Math.abs(st.rect.h - st.rect.w * 3 / 4) <= 1, `height ${st.rect.h}`);
  assert.ok(Math.abs(st.rect.x - (stage.width - st.rect.w) / 2) <= 1);
}

// Opens the page and waits for its program to run, then pauses its time.
async function openPage(query = '') {
  const p = await isolatedPage(browser);
  await p.setViewport({ width: 800, height: 640 });
  p.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  p.on('pageerror', (e) => consoleErrors.push(String(e)));
  p.on('request', (r) => {
    const url = r.url();
    if (!url.startsWith(server.origin + '/') && !url.startsWith('data:')) foreignRequests.push(url);
  });
  await withoutSubtitles(p);
  await p.goto(server.origin + '/index.html' + query, { waitUntil: 'load' });
  await p.waitForFunction(() => window.Module && Module.page && Module.page.state === 'running',
    { timeout: 60000 });
  // Each key press as it left the page: whether the page kept it from the
  // browser (window's listener runs after the page's own, on document).
  await p.evaluate(() => {
    window.keysSeen = [];
    window.addEventListener('keydown', (e) => keysSeen.push({ code: e.code, prevented: e.defaultPrevented }));
  });
  return p;
}

before(async () => {
  if (skip) return;
  scratch = mkdtempSync(path.join(tmpdir(), 'tikholes-page-'));
  env = { scratch, framesTool: process.env.TIKHOLES_PAGE_FRAMES, pictures: process.env.TIKHOLES_PICTURES };
  server = await serveSite(site);
  browser = await launchBrowser(chromium, path.join(scratch, 'profile'));
  page = await openPage();
  time = await virtualTime(page);
});

after(() => closeAll({ browser, server, scratch }));

test('the page plays the show, ends on a key and plays it again', { skip }, async (t) => {
  await t.test('it fetched each of its files once', () => {
    for (const f of ['/index.html', '/tikholes.js', '/timeline.js', '/subtitles.js', '/tikholes.wasm',
      '/tikholes.data'])
      assert.equal(server.requests.get(f), 1, f);
  });

  await t.test('the title, as the machine shows it', async () => {
    await time.advance(3000);
    const st = await pageState(page);
    assert.equal(st.state, 'running');
    assert.ok(st.frames > 0);
    expectFourByThree(st, await stageSize());
    const frame = expectShowsTheMachine(env, await screenshot(page), st.rect, st.lastFrameUs);
    assert.ok(frame.rgba.some((v, i) => i % 4 === 2 && v === 85), 'no title on the screen');
    assert.deepEqual(st.words, ['Сказ  про  то,  как  мы  ездили  в  Тихолес!']);
  });

  await t.test('Tab moves the focus through the controls, and the show gets no Tab', async () => {
    const taken = await page.evaluate(() => Module.page.inputsTaken);
    const reached = [];
    for (let i = 0; i < 8 && !reached.includes('fullscreen'); ++i) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.ok(reached.includes('fullscreen'), `Tab reached ${reached.join(', ')}`);
    const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    assert.notEqual(outline, 'none', 'the focus is not to be seen');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'fullscreen');
    assert.equal(await page.evaluate(() => Module.page.inputsTaken), taken);
    await page.evaluate(() => document.activeElement.blur());
  });

  await t.test('the first traveller\'s name is in the accessibility tree at 23 s', async () => {
    await time.advance(20000);
    const st = await pageState(page);
    assert.ok(st.lastFrameUs >= 19200000 && st.lastFrameUs < 27200000, `${st.lastFrameUs} us`);
    const texts = await accessibleTexts(page);
    assert.ok(texts.some((s) => s.includes(kFirstTraveller)),
      `no ${kFirstTraveller} in the accessibility tree: ${JSON.stringify(texts)} (words ${st.words})`);
    assert.equal(await page.evaluate(() => document.getElementById('words').getAttribute('aria-live')),
      'polite');
  });

  await t.test('the first traveller, as the machine shows it', async () => {
    const st = await pageState(page);
    expectShowsTheMachine(env, await screenshot(page), st.rect, st.lastFrameUs);
  });

  await t.test('Esc brings the sign-off in light cyan', async () => {
    const taken = await page.evaluate(() => Module.page.inputsTaken);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => Module.page.inputsTaken), taken + 1, 'Esc not taken');
    await time.advance(9000);  // the traveller's pause ends, its checkpoint reads the Esc
    const st = await pageState(page);
    assert.equal(st.state, 'running');
    assert.equal(st.mode, 3, `in mode ${st.mode} at ${st.lastFrameUs} us`);
    const shot = await screenshot(page);
    if (process.env.TIKHOLES_PAGE_SHOTS)
      writeFileSync(path.join(process.env.TIKHOLES_PAGE_SHOTS, 'sign-off.png'), PNG.sync.write(shot));
    const text = lightCyanText(shot, st.rect);
    assert.ok(text.cyan > 2000, `${text.cyan} pixels of light cyan text`);
    assert.equal(text.other, 0, 'text in another colour');
    const stage = await stageSize();
    assert.equal(st.rect.w, Math.min(stage.width, stage.height * 4 / 3));
    assert.ok(st.words.some((w) => w.includes('Кстати, эту небольшую программу написал Орвель')),
      `the sign-off is not among the words: ${st.words}`);
  });

  await t.test('a key ends the program and the page says so', async () => {
    await page.keyboard.press('KeyX');
    await time.advance(100);
    const st = await pageState(page);
    assert.equal(st.state, 'ended');
    assert.equal(st.exitCode, 0);
    assert.match(st.ended, /The program has ended \(exit code 0\)\./);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'again');
  });

  await t.test('"Play again" starts the show again from its start', async () => {
    const framesBefore = (await pageState(page)).frames;
    await clickOn(page, '#again');
    await time.advance(3000);
    const st = await pageState(page);
    assert.equal(st.state, 'running');
    assert.ok(st.frames > framesBefore);
    assert.ok(st.lastFrameUs < 3100000, `the machine's clock is at ${st.lastFrameUs} us`);
    assert.equal(st.notice, '');
    expectShowsTheMachine(env, await screenshot(page), st.rect, st.lastFrameUs);
  });

  await t.test('Pause and the bar\'s Resume hold the show and let it go', async () => {
    await page.keyboard.press('Pause');
    await time.advance(200);
    let st = await pageState(page);
    assert.equal(st.paused, true);
    assert.equal(await page.$eval('#pause', (b) => b.textContent), 'Resume');
    await time.advance(2000);
    assert.equal((await pageState(page)).frames, st.frames, 'the title went on while paused');
    await clickOn(page, '#pause');
    await time.advance(500);
    st = await pageState(page);
    assert.equal(st.paused, false);
    const held = st.frames;
    await time.advance(500);
    assert.ok((await pageState(page)).frames > held, 'the title did not go on after Resume');
    await clickOn(page, '#pause');
    await time.advance(200);
    assert.equal((await pageState(page)).paused, true);
    await page.keyboard.press('KeyZ');
    await time.advance(500);
    assert.equal((await pageState(page)).paused, false);
  });

  await t.test('F11 and the button switch full screen; leaving it otherwise says how to end', async () => {
    // The browser switches in its own time, not the page's virtual time,
    // and tells the page at its next frame.
    const fullscreenBecomes = async (want) => {
      for (let i = 0; i < 100; ++i) {
        if (await page.evaluate(() => document.fullscreenElement?.id || '') === want) {
          await time.advance(50);
          return;
        }
        await sleep(50);
      }
      assert.fail(`full screen is not ${want || 'off'}`);
    };
    await page.keyboard.press('F11');
    await fullscreenBecomes('player');
    await page.keyboard.press('F11');
    await fullscreenBecomes('');
    await clickOn(page, '#fullscreen');
    await fullscreenBecomes('player');
    await clickOn(page, '#screen', 2);
    await fullscreenBecomes('');
    await time.advance(500);
    assert.equal((await pageState(page)).note, '', 'the page left full screen itself');
    // As the browser's Esc does: full screen ends without the page.
    await clickOn(page, '#fullscreen');
    await fullscreenBecomes('player');
    await page.evaluate(() => document.exitFullscreen());
    await fullscreenBecomes('');
    // The page hears of it at one of its next frames.
    const kSays = /Press Esc again, or "End show", to end the show\./;
    for (let i = 0; i < 40 && !kSays.test((await pageState(page)).note); ++i) await time.advance(50);
    assert.match((await pageState(page)).note, kSays);
    assert.equal((await pageState(page)).state, 'running');
    assert.deepEqual(await page.evaluate(() => Module.page.inputs), [], 'F11 reached the show');
  });

  await t.test('Ctrl+C stops the show at its next checkpoint with exit code 255', async () => {
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyC');
    await page.keyboard.up('Control');
    await time.advance(16000);  // the title's next checkpoint reads it
    const st = await pageState(page);
    assert.equal(st.state, 'ended');
    assert.equal(st.exitCode, 255);
    assert.match(st.ended, /exit code 255/);
  });

  await t.test('a missing picture is named before the show starts, and it plays without it', async () => {
    await page.evaluate(() => Module.FS.unlink('/tobrek.pcx'));
    await clickOn(page, '#again');
    await time.advance(50);
    let st = await pageState(page);
    assert.ok(st.lastFrameUs < 100000, `the show is at ${st.lastFrameUs} us`);
    assert.match(st.notice, /1 of the 18 pictures is missing from \/: tobrek\.pcx/);
    await time.advance(23000);  // the first traveller's turn, with no picture
    const shot = await screenshot(page);
    st = await pageState(page);
    assert.equal(st.state, 'running');
    // Not the machine's frame with the picture (nor its palette, which the
    // picture brings), and not a blank screen either.
    const tUs = st.lastFrameUs;
    const withPicture = machineFrames(env, Math.floor(tUs / 1000) - 30, Math.floor(tUs / 1000) + 30)
      .find((f) => f.fromUs <= tUs && tUs < f.toUs);
    const fraction = matchFraction(shot, st.rect, withPicture);
    assert.ok(fraction < 0.9, `the page is ${fraction} the scene with the picture`);
    const colours = new Set();
    for (let y = Math.ceil(st.rect.y); y < st.rect.y + st.rect.h; y += 4)
      for (let x = Math.ceil(st.rect.x); x < st.rect.x + st.rect.w; x += 4)
        colours.add(shot.data.readUInt32LE((y * shot.width + x) * 4));
    assert.ok(colours.size > 1, 'a blank screen');
    await page.keyboard.press('Escape');
    await time.advance(9000);
    await page.keyboard.press('Enter');
    await time.advance(100);
    const end = await pageState(page);
    assert.equal(end.exitCode, 0);
    assert.match(end.ended, /1 picture could not be loaded from \/: tobrek\.pcx/);
  });

  await t.test('no console error and no request outside the site', () => {
    assert.deepEqual(consoleErrors, []);
    assert.deepEqual(foreignRequests, []);
    assert.deepEqual(server.outside, []);
  });
});

test('the browser keeps its keys; the show gets the keys it reads', { skip }, async () => {
  // A page of its own: the keys the show takes wait in its buffer for its
  // checkpoints, one a checkpoint, as on a PC.
  const p = await openPage();
  const press = async (keys) => {
    for (const k of keys.slice(0, -1)) await p.keyboard.down(k);
    await p.keyboard.press(keys[keys.length - 1]);
    for (const k of keys.slice(0, -1).reverse()) await p.keyboard.up(k);
  };
  const browsers = [['F5'], ['Control', 'KeyR'], ['Control', 'Shift', 'KeyR'], ['Control', 'KeyL'],
    ['Alt', 'KeyD'], ['F6'], ['Control', 'Equal'], ['Control', 'Minus'], ['Control', 'Digit0'],
    ['Alt', 'ArrowLeft'], ['Alt', 'ArrowRight'], ['Control', 'Tab'], ['Control', 'PageDown'],
    ['Control', 'Digit2'], ['F12'], ['Tab'], ['Shift', 'Tab']];
  const show = [['KeyA'], ['Shift', 'KeyA'], ['Space'], ['ArrowDown'], ['Backquote'], ['Enter'],
    ['Escape']];
  for (const keys of [...browsers, ...show]) {
    const taken = await p.evaluate(() => { keysSeen.length = 0; return Module.page.inputsTaken; });
    await press(keys);
    const seen = await p.evaluate(() => {
      document.activeElement.blur();
      return keysSeen.slice();
    });
    const last = seen[seen.length - 1];
    const byShow = show.includes(keys);
    assert.equal(last.prevented, byShow, `${keys.join('+')} ${byShow ? 'not ' : ''}kept from the browser`);
    assert.equal(await p.evaluate(() => Module.page.inputsTaken) - taken, byShow ? 1 : 0,
      `${keys.join('+')} ${byShow ? 'did not reach' : 'reached'} the show`);
  }
  await p.close();
});

test('through WebGL the page shows the machine\'s screen as sharply', { skip }, async () => {
  const gl = await openPage('?draw=webgl');
  const glTime = await virtualTime(gl);
  assert.equal(await gl.evaluate(() => Module.page.drawer), 'webgl');
  await glTime.advance(3000);
  const st = await pageState(gl);
  expectShowsTheMachine(env, await screenshot(gl), st.rect, st.lastFrameUs);
  await gl.close();
});

// The timeline (timeline.js): the moment in the address, dragging to a
// chapter's mark, and the link to the moment shown.
test('the timeline opens on a moment, seeks to a chapter and links to it', { skip }, async (t) => {
  // Loads url in a tab of its own (a move within the page would only change
  // its address's moment), on the real clock and then on virtual time, and
  // lets it run until the show itself plays (its first run only finds the
  // chapters), then for ms more.
  let page = null;
  let time = null;
  const open = async (url, ms) => {
    if (page) await page.close();
    page = await isolatedPage(browser);
    await page.setViewport({ width: 800, height: 640 });
    page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
    page.on('pageerror', (e) => consoleErrors.push(String(e)));
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => window.Module && Module.page && Module.page.state === 'running',
      { timeout: 60000 });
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
    time = await virtualTime(page);
    for (let i = 0; i < 100; ++i) {
      const ready = await page.evaluate(() => Module.page.chapters !== null &&
        Module.page.state === 'running' && Module.page.frames > 0);
      if (ready) break;
      await time.advance(20);
    }
    await time.advance(ms);
    return pageState(page);
  };
  const chapterUs = (name) => page.evaluate(
    (n) => Module.page.chapters.find((c) => c.names.includes(n)).atUs, name);

  await t.test('index.html#fire opens on the fire', async () => {
    const st = await open(server.origin + '/index.html#fire', 50);
    const fire = await chapterUs('fire');
    assert.equal(fire, 112124285);
    // Still the fire's first step (160 ms), as the machine shows it.
    assert.ok(st.lastFrameUs >= fire && st.lastFrameUs < fire + 160000, `${st.lastFrameUs} us`);
    const frame = expectShowsTheMachine(env, await screenshot(page), st.rect, st.lastFrameUs);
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
      await time.advance(20);
    }
    await page.mouse.up();
    await time.advance(500);
    const st = await pageState(page);
    const traveller = await chapterUs('crew.1');
    assert.ok(st.lastFrameUs >= traveller && st.lastFrameUs < traveller + 8000000,
      `${st.lastFrameUs} us`);
    const frame = expectShowsTheMachine(env, await screenshot(page), st.rect, st.lastFrameUs);
    assert.equal(frame.fromUs, traveller);
  });

  await t.test('the link to this moment opens the page there again', async () => {
    await clickOn(page, '#copy-link');
    const link = await page.evaluate(() => document.getElementById('copy-link').dataset.link);
    const m = /#t=(\d+\.\d{3})$/.exec(link);
    assert.ok(m, link);
    const at = Number(m[1]) * 1e6;
    const traveller = await chapterUs('crew.1');
    assert.ok(at >= traveller && at < traveller + 8000000, link);
    const st = await open(link, 100);
    assert.ok(st.lastFrameUs >= at - 1000 && st.lastFrameUs < at + 200000, `${st.lastFrameUs} us`);
    assert.equal(expectShowsTheMachine(env, await screenshot(page), st.rect, st.lastFrameUs).fromUs, traveller);
  });

  await t.test('no console error and no request outside the site', () => {
    assert.deepEqual(consoleErrors, []);
    assert.deepEqual(foreignRequests, []);
  });
  await page.close();
});
