// SPDX-License-Identifier: GPL-3.0-or-later
// F5 and Ctrl+R reload the page while the show runs, as in any page: the
// system's Chromium in a window on an X server of its own (Xvfb), the keys
// typed as a user types them (xdotool), since a browser's own keys are not
// seen in keys sent through its debugging protocol, nor in a headless one.
//
//   node --test page_reload_test.mjs  (TIKHOLES_SITE, TIKHOLES_CHROMIUM)
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { closeAll, launchBrowser, serveSite, waitFor } from './page_host.mjs';

const site = process.env.TIKHOLES_SITE;
const chromium = process.env.TIKHOLES_CHROMIUM || '/usr/bin/chromium';
const tool = (name) => ['/usr/bin', '/bin'].map((d) => path.join(d, name)).find(existsSync);
const skip = !existsSync(chromium) ? `no browser at ${chromium} (Debian package chromium)` :
  !tool('Xvfb') ? 'no Xvfb (Debian package xvfb)' :
    !tool('xdotool') ? 'no xdotool (Debian package xdotool)' : false;

let server, browser, scratch, xvfb, display;

// Starts Xvfb on a display number of its own choosing, which it says on
// the pipe it is given (-displayfd).
async function startXvfb() {
  // -noreset: the server would reset as its last client leaves, turning
  // away whoever connects meanwhile.
  const args = ['-displayfd', '3', '-screen', '0', '1024x768x24', '-nolisten', 'tcp', '-noreset'];
  const x = spawn(tool('Xvfb'), args, { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((resolve, reject) => {
    let said = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not say its display within 30 s')), 30000);
    x.stdio[3].on('data', (d) => {
      said += d;
      if (said.includes('\n')) {
        clearTimeout(timer);
        resolve(said.trim());
      }
    });
    x.once('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { process: x, display: `:${number}` };
}

function xdotool(...args) {
  return execFileSync(tool('xdotool'), args,
    { env: { ...process.env, DISPLAY: display }, timeout: 30000 }).toString().trim();
}

before(async () => {
  if (skip) return;
  scratch = mkdtempSync(path.join(tmpdir(), 'tikholes-reload-'));
  server = await serveSite(site);
  ({ process: xvfb, display } = await startXvfb());
  browser = await launchBrowser(chromium, path.join(scratch, 'profile'), display);
});

after(() => closeAll({ browser, xvfb, server, scratch }));

test('F5 and Ctrl+R reload the page while the show runs', { skip }, async () => {
  const [page] = await browser.pages();
  await page.goto(server.origin + '/index.html', { waitUntil: 'load' });
  // The window has the keyboard, and the page in it.
  const chromiumWindow = (await waitFor(async () => xdotool('search', '--onlyvisible', '--class', 'chromium'),
    30000, 'Chromium\'s window')).split('\n').pop();
  xdotool('windowfocus', '--sync', chromiumWindow);
  for (const keys of ['F5', 'ctrl+r']) {
    await waitFor(() => page.evaluate(() => window.Module && Module.page &&
      Module.page.state === 'running' && Module.page.frames > 0), 60000, 'the show');
    await page.evaluate(() => { window.beforeReload = true; });
    const requests = server.requests.get('/index.html');
    xdotool('key', '--clearmodifiers', keys);
    await waitFor(async () => server.requests.get('/index.html') > requests &&
      page.evaluate(() => !window.beforeReload && document.readyState === 'complete'), 30000,
    `a reload by ${keys}`);
    assert.equal(await page.evaluate(() => performance.getEntriesByType('navigation')[0].type), 'reload');
  }
  await waitFor(() => page.evaluate(() => Module.page && Module.page.state === 'running'), 60000,
    'the show after the reload');
});
