// How fast a phone gets the guest page and the room display: cold loads in
// headless chromium over an emulated Wi-Fi link, against the floor of the
// same link (one tiny file from the same server, same conditions).
//   bench/web/run [--runs N]
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const require = createRequire(path.join(root, 'tests/server/web/package.json'));
const { chromium } = require('playwright-core');
const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 15;
const bin = process.env.LIRUNE_BIN_DIR || path.join(root, 'build/bin');

// A phone on ordinary home Wi-Fi: 40 ms round trip, 20 Mbit/s down, 10 up.
const WIFI = { offline: false, latency: 40, downloadThroughput: 20e6 / 8, uploadThroughput: 10e6 / 8 };

const freePort = () => new Promise((resolve) => {
  const s = createServer();
  s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
});
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

const work = mkdtempSync(path.join(tmpdir(), 'lirune-webbench-'));
const webPort = await freePort();
const server = spawn(path.join(bin, 'lirune-server'), ['--headless', '--port', String(await freePort()),
  '--web-port', String(webPort), '--config-dir', work, '--audio-output', 'null'], { stdio: ['pipe', 'pipe', 'pipe'] });
let out = '';
server.stdout.on('data', (d) => { out += d; });
while (!out.includes('手机加入：')) await new Promise((r) => setTimeout(r, 50));
const base = `http://127.0.0.1:${webPort}`;

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'] });

// One cold load (fresh context, no cache) until `ready` holds; ms and bytes.
async function load(url, ready, conditions, viewport) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  if (conditions) await cdp.send('Network.emulateNetworkConditions', conditions);
  let bytes = 0;
  cdp.on('Network.loadingFinished', (e) => { bytes += e.encodedDataLength; });
  const start = Date.now();
  await page.goto(url, { waitUntil: 'commit' });
  await page.waitForFunction(ready);
  const ms = Date.now() - start;
  await context.close();
  return { ms, bytes };
}

const phone = { width: 390, height: 844 };
const cases = [
  ['guest page', `${base}/`, () => { const j = document.getElementById('joinScreen'); return j && !j.hidden; }, phone],
  ['room display', `${base}/display`, () => {
    const q = document.getElementById('qr');
    return q && q.complete && q.naturalWidth > 0 && document.getElementById('guestUrl').textContent !== '';
  }, { width: 1920, height: 1080 }],
];
const floorReady = () => document.readyState === 'complete';
for (const [label, conditions] of [['Wi-Fi (40 ms, 20 Mbit/s)', WIFI], ['loopback', null]]) {
  const floor = [];
  for (let i = 0; i < runs; i++) floor.push((await load(`${base}/icon.svg`, floorReady, conditions, phone)).ms);
  console.log(`${label}: floor (one tiny file) median ${median(floor)} ms`);
  for (const [name, url, ready, viewport] of cases) {
    const times = []; let bytes = 0;
    for (let i = 0; i < runs; i++) { const r = await load(url, ready, conditions, viewport); times.push(r.ms); bytes = r.bytes; }
    console.log(`  ${name}: median ${median(times)} ms, max ${Math.max(...times)} ms, ${bytes} bytes; ` +
      `${(median(times) / median(floor)).toFixed(2)}x the floor, ${(median(times) / 1000).toFixed(3)} of the 1 s target`);
  }
}
await browser.close();
server.stdin.write('quit\n');
await new Promise((r) => server.once('exit', r));
rmSync(work, { recursive: true, force: true, maxRetries: 5 });
