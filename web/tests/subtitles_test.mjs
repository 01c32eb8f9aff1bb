// SPDX-License-Identifier: GPL-3.0-or-later
// The page's subtitles in the system's headless Chromium, on virtual time:
// with the browser's language English the CC control starts on English and
// the line under the picture shows the title's English during the title,
// in the accessibility tree too, and the words of a run sought away from go
// with it; with Russian it starts off, and a choice made is remembered when
// the page is loaded again.
//
//   node --test subtitles_test.mjs  (TIKHOLES_SITE, TIKHOLES_CHROMIUM)
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { accessibleTexts, closeAll, launchBrowser, serveSite } from './page_host.mjs';

const site = process.env.TIKHOLES_SITE;
const chromium = process.env.TIKHOLES_CHROMIUM || '/usr/bin/chromium';
const skip = existsSync(chromium) ? false : `no browser at ${chromium} (Debian package chromium)`;

let server, browser, scratch;

before(async () => {
  if (skip) return;
  scratch = mkdtempSync(path.join(tmpdir(), 'tikholes-subtitles-'));
  server = await serveSite(site);
  browser = await launchBrowser(chromium, path.join(scratch, 'profile'));
});

after(() => closeAll({ browser, server, scratch }));

// The page in a browser of its own (its own storage) whose language is
// language, loaded, with virtual time paused.
async function openPage(context, language) {
  const page = await context.newPage();
  await page.setViewport({ width: 800, height: 640 });
  await page.evaluateOnNewDocument((l) => {
    Object.defineProperty(navigator, 'language', { get: () => l });
    Object.defineProperty(navigator, 'languages', { get: () => [l] });
  }, language);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  const cdp = await page.createCDPSession();
  await page.goto(server.origin + '/index.html', { waitUntil: 'load' });
  await cdp.send('Emulation.setVirtualTimePolicy', { policy: 'pause' });
  const advance = async (ms) => {
    const expired = new Promise((resolve) => cdp.once('Emulation.virtualTimeBudgetExpired', resolve));
    await cdp.send('Emulation.setVirtualTimePolicy', { policy: 'advance', budget: ms });
    await expired;
  };
  return { page, advance, errors };
}

async function subtitles(page) {
  return page.evaluate(() => {
    const line = document.getElementById('subtitle-line');
    const picture = document.getElementById('screen').getBoundingClientRect();
    const box = line.getBoundingClientRect();
    return {
      control: document.getElementById('cc').value,
      hidden: line.hidden,
      text: line.textContent,
      lang: line.lang,
      below: box.top >= picture.bottom - 0.5,
      state: Module.page.state,
      lastFrameUs: Module.page.lastFrameUs,
    };
  });
}

test('in English the title is subtitled under the picture', { skip }, async () => {
  const context = await browser.createBrowserContext();
  try {
    const { page, advance, errors } = await openPage(context, 'en-GB');
    await advance(3000);
    const s = await subtitles(page);
    assert.equal(s.state, 'running');
    assert.ok(s.lastFrameUs > 0 && s.lastFrameUs < 8800000, `${s.lastFrameUs} us`);
    assert.equal(s.control, 'en');
    assert.equal(s.hidden, false);
    assert.equal(s.text, 'The tale of how we went to Tikholes!');
    assert.equal(s.lang, 'en');
    assert.ok(s.below, 'the line is not under the picture');
    const names = await accessibleTexts(page);
    assert.ok(names.some((n) => n.includes('The tale of how we went to Tikholes!')),
      `the title's words are not in the accessibility tree: ${names.join(' | ')}`);

    // The first traveller: his name, transliterated.
    await advance(20000);
    assert.equal((await subtitles(page)).text, 'Tobrek');
    // In Russian, as the show writes it.
    await page.select('#cc', 'ru');
    const ru = await subtitles(page);
    assert.equal(ru.text, 'Тобрек');
    assert.equal(ru.lang, 'ru');
    // A seek starts the program afresh: the words of the run before go with
    // it, back in the title as anywhere.
    await page.evaluate(() => Module.page.restart({ startAtUs: 3000000 }));
    await advance(200);
    const sought = await subtitles(page);
    assert.ok(sought.lastFrameUs >= 3000000 && sought.lastFrameUs < 8800000,
      `${sought.lastFrameUs} us`);
    assert.equal(sought.text, 'Сказ про то, как мы ездили в Тихолес!');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('in Russian they start off, and a choice is remembered', { skip }, async () => {
  const context = await browser.createBrowserContext();
  try {
    let { page, advance } = await openPage(context, 'ru-RU');
    await advance(3000);
    let s = await subtitles(page);
    assert.equal(s.control, 'off');
    assert.equal(s.hidden, true);
    assert.equal(s.text, '');
    assert.ok(!(await accessibleTexts(page)).some((n) => n.includes('Tikholes')));

    await page.select('#cc', 'en');
    assert.equal((await subtitles(page)).text, 'The tale of how we went to Tikholes!');
    await page.close();
    ({ page, advance } = await openPage(context, 'ru-RU'));
    await advance(3000);
    s = await subtitles(page);
    assert.equal(s.control, 'en', 'the choice was not remembered');
    assert.equal(s.text, 'The tale of how we went to Tikholes!');
  } finally {
    await context.close();
  }
});
