// SPDX-License-Identifier: GPL-3.0-or-later
// The page's benchmark, in one run on the real clock in the system's headless
// Chromium (not a test: the figures depend on the machine and its load):
//   - what the page transfers (its files as served, and gzip-compressed);
//   - the time from navigation to the first picture and to the title's first
//     lit one;
//   - the title's real length in the page against its 15.2 s, and the p99
//     lateness of its pauses (from the program's own wait log);
//   - the renderer's CPU over the title, in % of one core;
//   - a seek to the sign-off, from the timeline's restart to its picture.
// Goals: under 1 MB, first frame within 0.5 s, length within 0.5 %, CPU
// under 10 %, a seek under 100 ms.
//
//   ./build.sh web && npm ci --prefix web/tests --ignore-scripts
//   node tests/bench/page_bench.mjs [build/web/site] [tests/golden/show.trace]
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { gzipSync } from 'node:zlib';
import { launchBrowser, serveSite } from '../../web/tests/page_host.mjs';

const site = path.resolve(process.argv[2] || 'build/web/site');
const golden = process.argv[3] || 'tests/golden/show.trace';
const chromium = process.env.TIKHOLES_CHROMIUM || '/usr/bin/chromium';
const kTitleUs = 15200000;

// The title's pauses: the program's WaitMs calls before the one that starts
// at 15.2 s of its virtual run.
const waits = readFileSync(golden, 'utf8').split('\n')
  .map((l) => l.split(' ')).filter((f) => f[1] === 'wait').map((f) => Number(f[0]));
const titlePauses = waits.findIndex((t) => t >= kTitleUs);

// CPU seconds (user + system) of the browser's renderer processes.
function rendererCpuSeconds(browserPid) {
  const tick = 100;  // USER_HZ
  const parent = new Map();
  const stat = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const s = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
      parent.set(pid, f[1]);
      stat.set(pid, (Number(f[11]) + Number(f[12])) / tick);
    } catch { /* gone */ }
  }
  let total = 0;
  for (const [pid, cpu] of stat) {
    let p = pid;
    while (p && p !== '1' && p !== String(browserPid)) p = parent.get(p);
    if (p !== String(browserPid)) continue;
    let cmdline = '';
    try { cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch { continue; }
    if (cmdline.includes('--type=renderer')) total += cpu;
  }
  return total;
}

function percentile(values, p) {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.min(v.length - 1, Math.ceil(p * v.length) - 1)];
}

const files = readdirSync(site).filter((f) => /\.(html|js|wasm|data)$/.test(f));
let served = 0;
let gzipped = 0;
for (const f of files) {
  const bytes = readFileSync(path.join(site, f));
  served += bytes.length;
  gzipped += gzipSync(bytes, { level: 9 }).length;
}

const scratch = mkdtempSync(path.join(tmpdir(), 'tikholes-bench-'));
const server = await serveSite(site);
const browser = await launchBrowser(chromium, path.join(scratch, 'profile'));
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 1000 });
  await page.goto(server.origin + '/index.html?wait-log', { waitUntil: 'load' });
  await page.waitForFunction(() => Module.page.frames > 0, { polling: 20 });
  // From the title's start on (loading and compiling left out).
  const cpuStart = rendererCpuSeconds(browser.process().pid);
  const wallStart = performance.now();
  let log = [];
  while (log.length < titlePauses) {
    await sleep(200);
    log = await page.evaluate(() => Module.page.waitLog.slice());
  }
  const cpu = rendererCpuSeconds(browser.process().pid) - cpuStart;
  const wall = (performance.now() - wallStart) / 1000;
  const first = await page.evaluate(() => [Module.page.firstFrameMs, Module.page.firstLitFrameMs]);
  const title = log.slice(0, titlePauses);
  const lengthUs = title[title.length - 1][1];
  const lateness = title.map(([deadline, woke]) => (woke - deadline) / 1000);
  const requested = [...server.transferred.values()].reduce((a, b) => a + b, 0);

  // The sign-off: the machine runs the whole show up to it on the virtual
  // clock first. The best of five.
  const seeks = [];
  for (let i = 0; i < 5; ++i)
    seeks.push(await page.evaluate(() => new Promise((resolve) => {
      const p = Module.page;
      const shown = p.frames;
      const t0 = performance.now();
      p.restart({ startAtUs: p.chapters.find((c) => c.name === 'sign-off').atUs });
      const look = () => (p.frames > shown ? resolve(performance.now() - t0) : setTimeout(look, 1));
      look();
    })));

  const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;
  console.log(`transfer: ${kb(served)} as served (${files.join(', ')}; the page asked for ` +
              `${kb(requested)}), ${kb(gzipped)} gzip-compressed   goal < 1 MB`);
  console.log(`first picture: ${first[0].toFixed(0)} ms after navigation, the title's first ` +
              `lit one ${first[1].toFixed(0)} ms   goal < 500 ms`);
  console.log(`title: ${(lengthUs / 1e6).toFixed(3)} s against 15.200 s ` +
              `(${((lengthUs / kTitleUs - 1) * 100).toFixed(3)} %)   goal within 0.5 %`);
  console.log(`pauses of the title: ${title.length}, lateness p50 ` +
              `${percentile(lateness, 0.5).toFixed(2)} ms, p99 ${percentile(lateness, 0.99).toFixed(2)} ms, ` +
              `max ${Math.max(...lateness).toFixed(2)} ms`);
  console.log(`renderer CPU over the title: ${cpu.toFixed(2)} s in ${wall.toFixed(1)} s = ` +
              `${((cpu / wall) * 100).toFixed(1)} % of one core   goal < 10 %`);
  console.log(`a seek to the sign-off: ${Math.min(...seeks).toFixed(1)} ms (the worst of five ` +
              `${Math.max(...seeks).toFixed(1)} ms)   goal < 100 ms`);
  if (server.outside.length) console.log(`requests outside the site: ${server.outside.join(' ')}`);
} finally {
  await browser.close();
  await server.close();
  rmSync(scratch, { recursive: true, force: true });
}
