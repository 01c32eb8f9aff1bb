// SPDX-License-Identifier: GPL-3.0-or-later
// What the page's tests and its benchmark share: the site served on
// 127.0.0.1 from its own folder, and the system's Chromium, headless.
import { createReadStream, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
};

// Serves the files of dir; `outside` collects every request for anything
// that is not a file in it. `transferred` counts the bytes sent per path.
export function serveSite(dir) {
  const root = path.resolve(dir);
  const outside = [];
  const transferred = new Map();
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
        close: () => new Promise((done) => server.close(done)),
      };
      // A socket can be bound where lo is down: one request tells.
      http.get(`${origin}/`, { timeout: 5000 }, (res) => {
        res.resume();
        outside.length = 0;
        resolve(site);
      }).on('timeout', function onTimeout() {
        this.destroy(Object.assign(new Error('no answer in 5 s'), { code: 'ETIMEDOUT' }));
      }).on('error', (e) => server.close(() => reject(noLoopback(e))));
    });
  });
}

// Debian's chromium, headless, with a profile of its own, nothing of its
// own going to the network, and no download of a browser of puppeteer's.
// A browser that does not start says so in one sentence, with its reason.
export async function launchBrowser(executablePath, userDataDir) {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  // Chromium's sandbox cannot start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  try {
    return await puppeteer.launch({
      executablePath, headless: true, userDataDir, args, timeout: 120000, protocolTimeout: 300000,
    });
  } catch (e) {
    throw new Error(`Chromium did not start (${executablePath}): ${e.message}`);
  }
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
