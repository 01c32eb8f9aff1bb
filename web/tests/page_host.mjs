// SPDX-License-Identifier: GPL-3.0-or-later
// What the page's tests and its benchmark share: the site served on
// 127.0.0.1 from its own folder, the system's Chromium (headless, or on an
// X server) and Firefox ESR, the page's state as its tests read it, and the
// machine's own frames to compare its pictures with.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createReadStream, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { PNG } from 'pngjs';
import puppeteer from 'puppeteer-core';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
};

// Serves the files of dir; `outside` collects every request for anything
// that is not a file in it. `transferred` counts the bytes sent per path,
// `requests` the requests.
export function serveSite(dir) {
  const root = path.resolve(dir);
  const outside = [];
  const transferred = new Map();
  const requests = new Map();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const file = path.resolve(root, '.' + decodeURIComponent(url.pathname));
    let size = -1;
    try {
      if (file.startsWith(root + path.sep)) size = statSync(file).isFile() ? statSync(file).size : -1;
    } catch {
      size = -1;
    }
    if (size < 0) {
      outside.push(req.url);
      res.writeHead(404).end();
      return;
    }
    transferred.set(url.pathname, (transferred.get(url.pathname) || 0) + size);
    requests.set(url.pathname, (requests.get(url.pathname) || 0) + 1);
    res.writeHead(200, {
      'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream',
      'Content-Length': size,
      'Cache-Control': 'no-store',
    });
    createReadStream(file).pipe(res);
  });
  const noLoopback = (e) => new Error(
    `cannot serve the page on 127.0.0.1 (${e.code || e.message}): ` +
    'no loopback network (the tests need lo up, with 127.0.0.1)');
  return new Promise((resolve, reject) => {
    server.once('error', (e) => reject(noLoopback(e)));
    server.listen(0, '127.0.0.1', () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      const site = {
        origin,
        outside,
        transferred,
        requests,
        close: () => new Promise((done) => server.close(done)),
      };
      // A socket can be bound where lo is down: one request tells.
      http.get(`${origin}/`, { timeout: 5000 }, (res) => {
        res.resume();
        outside.length = 0;
        transferred.clear();
        requests.clear();
        resolve(site);
      }).on('timeout', function onTimeout() {
        this.destroy(Object.assign(new Error('no answer in 5 s'), { code: 'ETIMEDOUT' }));
      }).on('error', (e) => server.close(() => reject(noLoopback(e))));
    });
  });
}

// Debian's chromium, headless, with a profile of its own, nothing of its
// own going to the network, and no download of a browser of puppeteer's.
// With display (an X server's name) it runs in a window there instead, where
// the browser's own keys (F5, Ctrl+R) work as they do for a user. A browser
// that does not start says so in one sentence, with its reason.
export async function launchBrowser(executablePath, userDataDir, display = null) {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  // Chromium's sandbox cannot start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const windowed = display ? {
    headless: false, defaultViewport: null, env: { ...process.env, DISPLAY: display },
  } : { headless: true };
  if (display) args.push('--window-position=0,0', '--window-size=800,600');
  try {
    return await puppeteer.launch({
      executablePath, userDataDir, args, timeout: 120000, protocolTimeout: 300000, ...windowed,
    });
  } catch (e) {
    throw new Error(`Chromium did not start (${executablePath}): ${e.message}`);
  }
}

// Debian's firefox-esr, headless, through WebDriver BiDi.
export async function launchFirefox(executablePath, userDataDir) {
  try {
    return await puppeteer.launch({
      browser: 'firefox', executablePath, userDataDir, headless: true, timeout: 120000,
      protocolTimeout: 300000,
      extraPrefsFirefox: { 'app.update.enabled': false, 'browser.shell.checkDefaultBrowser': false },
    });
  } catch (e) {
    throw new Error(`Firefox did not start (${executablePath}): ${e.message}`);
  }
}

// A page in a browser context of its own, so in a renderer of its own: one
// page's virtual time never holds another's. Closing it closes the context.
export async function isolatedPage(browser) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const close = page.close.bind(page);
  page.close = async () => {
    await close();
    await context.close();
  };
  return page;
}

// The picture alone, at the size a test measures it at: the subtitles'
// line under it (web/subtitles.js), which an English browser starts with,
// off. Before the page is loaded.
export async function withoutSubtitles(page) {
  await page.evaluateOnNewDocument(() => localStorage.setItem('tikholes.subtitles', 'off'));
}

// The page on Chromium's virtual time: timers and performance.now() move
// only as advance() lets them, so every run sees the same moments. Starts
// paused.
export async function virtualTime(page) {
  const cdp = await page.createCDPSession();
  await cdp.send('Emulation.setVirtualTimePolicy', { policy: 'pause' });
  return {
    cdp,
    // Lets the page run for ms of virtual time.
    async advance(ms) {
      const expired = new Promise((resolve) => cdp.once('Emulation.virtualTimeBudgetExpired', resolve));
      await cdp.send('Emulation.setVirtualTimePolicy', { policy: 'advance', budget: ms });
      await expired;
    },
  };
}

// What the page shows and says, as its tests read it.
export async function pageState(page) {
  return page.evaluate(() => {
    const p = Module.page;
    const r = document.getElementById('screen').getBoundingClientRect();
    const shown = (id) => (document.getElementById(id).hidden ? '' :
      document.getElementById(id).textContent);
    return {
      state: p.state, frames: p.frames, lastFrameUs: p.lastFrameUs, exitCode: p.exitCode,
      mode: p.displayMode, paused: p.isPaused,
      rect: { x: r.x, y: r.y, w: r.width, h: r.height },
      ended: shown('ended') && document.getElementById('ended-text').textContent,
      note: shown('note'),
      notice: shown('notice') && document.getElementById('notice-text').textContent,
      words: [...document.getElementById('words').children].map((e) => e.textContent),
    };
  });
}

// Clicks the middle of an element, as a user would (puppeteer's own click
// waits for a frame that paused virtual time does not give).
export async function clickOn(page, selector, clickCount = 1) {
  const box = await middleOf(page, selector);
  await page.mouse.click(box.x, box.y, { clickCount });
}

export async function middleOf(page, selector) {
  return page.evaluate((sel) => {
    const r = document.querySelector(sel).getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  }, selector);
}

export async function screenshot(page) {
  return PNG.sync.read(Buffer.from(await page.screenshot({ type: 'png' })));
}

const kWidth = 320;
const kHeight = 200;

// The machine's screens over [fromMs, toMs] of its virtual run (web/host/
// page_frames), each with the stretch of time it stood.
export function machineFrames(env, fromMs, toMs) {
  const out = path.join(env.scratch, `frames-${fromMs}-${toMs}`);
  execFileSync(env.framesTool, [env.pictures, String(fromMs), String(toMs), out]);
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
export function matchFraction(shot, rect, frame) {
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

// The shot (its picture at rect, in the shot's pixels) shows the machine's
// screen as it was at machine time tUs, or the one just before or after (a
// picture is drawn at most once a display frame). Returns that frame.
export function expectShowsTheMachine(env, shot, rect, tUs) {
  const frames = machineFrames(env, Math.floor(tUs / 1000) - 40, Math.floor(tUs / 1000) + 40);
  assert.ok(frames.length > 0, `no machine frames around ${tUs} us`);
  let best = { fraction: 0 };
  for (const f of frames) {
    const fraction = matchFraction(shot, rect, f);
    if (fraction > best.fraction) best = { fraction, frame: f };
  }
  assert.ok(best.fraction >= 0.99,
    `the page at ${tUs} us matches no machine frame (best ${best.fraction.toFixed(4)})`);
  const current = frames.find((f) => f.fromUs <= tUs && tUs < f.toUs);
  assert.ok(best.frame === current || Math.abs(best.frame.fromUs - tUs) <= 20000 ||
            Math.abs(best.frame.toUs - tUs) <= 20000,
  `the page at ${tUs} us shows the machine's frame of ${best.frame.fromUs}-${best.frame.toUs} us`);
  return best.frame;
}

// Waits for what() (a promise) to give something true, and returns it:
// looking every 50 ms, for at most ms, and failing with what was awaited
// (said). A what() that fails counts as not yet.
export async function waitFor(what, ms, said) {
  const deadline = Date.now() + ms;
  for (;;) {
    const got = await what().catch(() => false);
    if (got) return got;
    assert.ok(Date.now() < deadline, `${said} did not happen within ${ms / 1000} s`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Every text in the page's accessibility tree.
export async function accessibleTexts(page) {
  const texts = [];
  const walk = (node) => {
    if (!node) return;
    if (node.name) texts.push(node.name);
    for (const child of node.children || []) walk(child);
  };
  walk(await page.accessibility.snapshot({ interestingOnly: false }));
  return texts;
}

// Removes a scratch folder that a browser may still be writing in as it
// ends; a failure to remove it is reported, never thrown over the test's
// own result.
export function removeScratch(dir) {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (e) {
    console.error(`could not remove ${dir}: ${e.message}`);
  }
}

// What a test file started, ended at its end in the reverse order: the
// browser, the X server, the site's server, the scratch folder (any of them
// may never have started).
export async function closeAll({ browser, xvfb, server, scratch }) {
  if (browser) await browser.close().catch((e) => console.error(`closing Chromium: ${e.message}`));
  if (xvfb) xvfb.kill();
  if (server) await server.close();
  if (scratch) removeScratch(scratch);
}
