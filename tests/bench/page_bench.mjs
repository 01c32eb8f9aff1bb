// SPDX-License-Identifier: GPL-3.0-or-later
// The page's benchmark, on the real clock in the system's headless Chromium
// (not a test: the figures depend on the machine and its load), at three
// window sizes and device pixel ratios (1280 x 720 x 1, 1920 x 1080 x 2 and
// 3840 x 2160 x 2):
//   - what the page transfers (its files as served, and gzip-compressed),
//     and the one-file page's size;
//   - the time from navigation to the first picture and to the title's first
//     lit one;
//   - the title's real length in the page against its 15.2 s, and the p99
//     lateness of its pauses (from the program's own wait log);
//   - the CPU of the browser's renderer and GPU processes over the title and
//     over the drip (its 2,000 pauses of 5 ms, the show's fastest drawing),
//     in % of one core. Chromium runs without a GPU (--disable-gpu), so the
//     compositing is done on the CPU and counted;
//   - a seek to the sign-off, from the timeline's restart to its picture.
// Goals: the title within 0.2 % of 15.2 s at every size; renderer + GPU at
// most 10 % of a core in the drip at 1920 x 1080 x 2; under 1 MB, the one
// file under 400 kB gzip-compressed; first picture within 0.5 s; a seek
// under 100 ms.
//
//   ./build.sh web && npm ci --prefix web/tests --ignore-scripts
//   node tests/bench/page_bench.mjs [--sizes 1920x1080x2,...] [--no-drip]
//        [--query draw=webgl] [--subtitles off|en|ru] [build/web/site]
//        [tests/golden/show.trace]
// (--query adds to the page's query: draw=webgl draws through WebGL even
// where it runs on the CPU, draw=2d on a canvas whatever the GPU.)
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { gzipSync } from 'node:zlib';
import { launchBrowser, serveSite } from '../../web/tests/page_host.mjs';

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i < 0 ? null : args.splice(i, 2)[1];
};
const sizes = (option('--sizes') || '1280x720x1,1920x1080x2,3840x2160x2').split(',')
  .map((s) => s.split('x').map(Number));
const extraQuery = option('--query');
const drip = !args.includes('--no-drip');
const subtitles = option('--subtitles');
const rest = args.filter((a) => !a.startsWith('--'));
const site = path.resolve(rest[0] || 'build/web/site');
const golden = rest[1] || 'tests/golden/show.trace';
const singlePage = path.join(path.dirname(site), 'tikholes.html');
const chromium = process.env.TIKHOLES_CHROMIUM || '/usr/bin/chromium';
const kTitleUs = 15200000;
const kDripWaitMs = 5;

// The program's pauses in order: the title's are those that start before
// 15.2 s of its virtual run; the drip's are its run of 5 ms ones.
const waits = readFileSync(golden, 'utf8').split('\n')
  .map((l) => l.split(' ')).filter((f) => f[1] === 'wait').map((f) => [Number(f[0]), Number(f[2])]);
const titlePauses = waits.findIndex(([t]) => t >= kTitleUs);
const dripFirst = waits.findIndex(([, ms]) => ms === kDripWaitMs);
let dripEnd = dripFirst;
while (dripEnd < waits.length && waits[dripEnd][1] === kDripWaitMs) ++dripEnd;

// CPU seconds (user + system) of the browser's renderer and GPU processes.
function cpuSeconds(browserPid) {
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
  const total = { renderer: 0, gpu: 0 };
  for (const [pid, cpu] of stat) {
    let p = pid;
    while (p && p !== '1' && p !== String(browserPid)) p = parent.get(p);
    if (p !== String(browserPid)) continue;
    let cmdline = '';
    try { cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch { continue; }
    if (cmdline.includes('--type=renderer')) total.renderer += cpu;
    if (cmdline.includes('--type=gpu-process')) total.gpu += cpu;
  }
  return total;
}

function percentile(values, p) {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.min(v.length - 1, Math.ceil(p * v.length) - 1)];
}

const kb = (n) => `${(n / 1024).toFixed(1)} KiB`;
const files = readdirSync(site).filter((f) => /\.(html|js|wasm|data)$/.test(f));
let served = 0;
let gzipped = 0;
for (const f of files) {
  const bytes = readFileSync(path.join(site, f));
  served += bytes.length;
  gzipped += gzipSync(bytes, { level: 9 }).length;
}
console.log(`transfer: ${kb(served)} as served (${files.join(', ')}), ${kb(gzipped)} ` +
            'gzip-compressed   goal < 1 MB');
if (existsSync(singlePage)) {
  const one = readFileSync(singlePage);
  console.log(`tikholes.html: ${kb(one.length)}, ${(gzipSync(one, { level: 9 }).length / 1000)
    .toFixed(1)} kB gzip-compressed   goal < 400 kB`);
}

// Waits until the wait log has n entries, and returns it. It looks twice a
// second, and at the log only once, so that watching costs the renderer
// next to nothing.
async function waitLogOf(page, n) {
  while (await page.evaluate(() => Module.page.waitLog.length) < n) await sleep(500);
  return page.evaluate(() => Module.page.waitLog.slice());
}

// CPU in % of a core over what until() waits for.
async function cpuOver(browser, until) {
  const pid = browser.process().pid;
  const before = cpuSeconds(pid);
  const wallStart = performance.now();
  const result = await until();
  const after = cpuSeconds(pid);
  const wall = (performance.now() - wallStart) / 1000;
  const share = (k) => ((after[k] - before[k]) / wall) * 100;
  return { result, renderer: share('renderer'), gpu: share('gpu'), wall };
}

const scratch = mkdtempSync(path.join(tmpdir(), 'tikholes-bench-'));
const server = await serveSite(site);
const browser = await launchBrowser(chromium, path.join(scratch, 'profile'));
try {
  for (const [width, height, ratio] of sizes) {
    const page = await browser.newPage();
    await page.setViewport({ width, height, deviceScaleFactor: ratio });
    if (subtitles) {
      await page.evaluateOnNewDocument((s) => localStorage.setItem('tikholes.subtitles', s), subtitles);
    }
    await page.goto(server.origin + '/index.html?wait-log' + (extraQuery ? '&' + extraQuery : ''),
      { waitUntil: 'load' });
    await page.waitForFunction(() => Module.page.frames > 0, { polling: 20 });
    const size = `${width} x ${height} x ${ratio}`;
    const drawer = await page.evaluate(() => Module.page.drawer);
    // From the title's start on (loading and compiling left out).
    const title = await cpuOver(browser, () => waitLogOf(page, titlePauses));
    const first = await page.evaluate(() => [Module.page.firstFrameMs, Module.page.firstLitFrameMs]);
    const pauses = title.result.slice(0, titlePauses);
    const startUs = pauses[0][0] - waits[0][1] * 1000;
    const lengthUs = pauses[pauses.length - 1][1] - startUs;
    const lateness = pauses.map(([deadline, woke]) => (woke - deadline) / 1000);
    console.log(`${size} (${drawer}): first picture ${first[0].toFixed(0)} ms after ` +
                `navigation, the title's first lit one ${first[1].toFixed(0)} ms   goal < 500 ms`);
    console.log(`${size}: title ${(lengthUs / 1e6).toFixed(4)} s against 15.2 s ` +
                `(${((lengthUs / kTitleUs - 1) * 100).toFixed(3)} %)   goal within 0.2 %; ` +
                `lateness of its ${pauses.length} pauses p50 ${percentile(lateness, 0.5).toFixed(2)} ms, ` +
                `p99 ${percentile(lateness, 0.99).toFixed(2)} ms, max ${Math.max(...lateness).toFixed(2)} ms`);
    console.log(`${size}: CPU over the title: renderer ${title.renderer.toFixed(1)} % + GPU ` +
                `${title.gpu.toFixed(1)} % = ${(title.renderer + title.gpu).toFixed(1)} % of a core`);
    if (drip) {
      await waitLogOf(page, dripFirst + 1);
      const d = await cpuOver(browser, () => waitLogOf(page, dripEnd));
      const dripPauses = d.result.slice(dripFirst, dripEnd);
      const dripUs = dripPauses[dripPauses.length - 1][1] - (dripPauses[0][0] - kDripWaitMs * 1000);
      console.log(`${size}: CPU over the drip (${(dripUs / 1e6).toFixed(3)} s for 10 s): renderer ` +
                  `${d.renderer.toFixed(1)} % + GPU ${d.gpu.toFixed(1)} % = ` +
                  `${(d.renderer + d.gpu).toFixed(1)} % of a core` +
                  (width === 1920 && ratio === 2 ? '   goal <= 10 %' : ''));
    }
    await page.close();
  }
  // The sign-off: the machine runs the whole show up to it on the virtual
  // clock first. The best of five.
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 720 });
  await page.goto(server.origin + '/index.html', { waitUntil: 'load' });
  await page.waitForFunction(() => Module.page && Module.page.chapters && Module.page.frames > 0,
    { polling: 50 });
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
  console.log(`a seek to the sign-off: ${Math.min(...seeks).toFixed(1)} ms (the worst of five ` +
              `${Math.max(...seeks).toFixed(1)} ms)   goal < 100 ms`);
  await page.close();
  if (server.outside.length) console.log(`requests outside the site: ${server.outside.join(' ')}`);
} finally {
  await browser.close();
  await server.close();
  rmSync(scratch, { recursive: true, force: true });
}
