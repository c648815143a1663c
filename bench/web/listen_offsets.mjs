// How closely listeners follow the room: the offset between what a guest
// page in headless chromium hears and where the room's player is, over 60 s
// of one song, on a quiet machine and beside two busy loops; then the
// server's extra CPU per listener against the CPU of serving the song file
// once. With --client, the desktop client (under Xvfb, silent) as well.
//   bench/web/run --listen [--seconds 60] [--listeners 4] [--client]
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import {
  makeLibrary, startServer, launchChromium, serverClock, roomSampler, offsets, distribution, waitFor,
} from '../../tests/server/web/harness.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const seconds = arg('--seconds', 60);
const listeners = arg('--listeners', 4);
const withClient = process.argv.includes('--client');
const bin = process.env.LIRUNE_BIN_DIR || path.join(root, 'build/bin');

const work = mkdtempSync(path.join(tmpdir(), 'lirune-listenbench-'));
const library = path.join(work, 'music');
// Long enough for every phase on one song.
makeLibrary(root, library, [['Listen Band/Bench Song.mp3', 3 * seconds + 180, 'Bench Song']]);
const room = await startServer({ binDir: bin, work, library });
room.command('interval 0');
const browser = await launchChromium(process.env.CHROMIUM || '/usr/bin/chromium',
  ['--autoplay-policy=no-user-gesture-required']);
const clock = await serverClock(room.web);
const sampler = roomSampler(room.web, clock);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function guest(nick) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  const page = await context.newPage();
  await page.goto(`${room.web}/`);
  await page.fill('#nickname', nick);
  await page.click('#join');
  await page.waitForSelector('#roomScreen:not([hidden])');
  return page;
}

const first = await guest('bench');
await first.evaluate(async () => {
  const token = localStorage.getItem('lirune.token');
  const found = await (await fetch(`/api/search?token=${token}&q=Bench`)).json();
  const s = found.songs[0];
  await fetch('/api/request', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ token, id: s.id, name: s.name, artists: s.artists }) });
});
const song = await waitFor(async () => {
  const s = await (await fetch(`${room.web}/api/listen`)).json();
  return s.playing && s.audio ? s.song : 0;
}, 'the bench song');

// ---- the server's CPU: idle, serving the file, with listeners ----
const ticks = () => {
  const f = readFileSync(`/proc/${room.process.pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(f[11]) + Number(f[12]); // utime + stime, in clock ticks (1/100 s)
};
async function cpuOver(ms) {
  const a = ticks();
  await sleep(ms);
  return (ticks() - a) * 10; // ms of CPU
}
const window = 10000;
// The catalogue measures the library's loudness after start-up: let it finish.
await sleep(15000);
const idleBefore = await cpuOver(window);
let served = 0;
const serveStart = ticks();
let size = 0;
for (let i = 0; i < 20; i++) {
  size = (await (await fetch(`${room.web}/listen/audio/${song}`)).arrayBuffer()).byteLength;
  served += 1;
}
const perFile = ((ticks() - serveStart) * 10) / served;

const pages = [first];
for (let i = 1; i < listeners; i++) pages.push(await guest(`bench${i}`));
// From the first tap: fetching the song is part of what a listener costs.
const listenStart = ticks();
const listenStartAt = Date.now();
for (const p of pages) await p.click('#listen');
await sleep(window);
const withListeners = ((ticks() - listenStart) * 10 * window) / (Date.now() - listenStartAt);
for (const p of pages) await p.click('#listen'); // off again
await sleep(1000);
const idleAfter = await cpuOver(window);
await first.click('#listen');
await sleep(3000);
const idle = (idleBefore + idleAfter) / 2;
const perListener = (withListeners - idle) / listeners;

// ---- offsets ----
async function recordPage(page, ms) {
  const samples = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    samples.push(await page.evaluate(() => LiruneListen.sample()));
    await sleep(100);
  }
  return samples;
}

function busyLoops(n) {
  return Array.from({ length: n }, () => spawn(process.execPath, ['-e', 'for(;;){}'], { stdio: 'ignore' }));
}

const report = (what, values) => {
  const d = distribution(values);
  console.log(`${what.padEnd(34)} n=${String(d.n).padStart(4)}  median ${d.median.toFixed(1).padStart(6)} ms` +
    `  p95 ${d.p95.toFixed(1).padStart(6)} ms  max ${d.max.toFixed(1).padStart(6)} ms`);
};

console.log(`song ${size} bytes; server CPU: ${perFile.toFixed(1)} ms to serve the file once, ` +
  `${perListener.toFixed(1)} ms extra per listener over ${window / 1000} s (without listeners ` +
  `${idleBefore} and ${idleAfter} ms, with ${listeners} listeners ${withListeners.toFixed(0)} ms)`);
const quiet = recordPage(first, seconds * 1000);
report(`page, quiet, ${seconds} s`, offsets(sampler.samples, await quiet));
const loops = busyLoops(2);
await sleep(2000);
const busy = await recordPage(first, seconds * 1000);
for (const l of loops) l.kill();
report(`page, two busy loops, ${seconds} s`, offsets(sampler.samples, busy));

if (withClient) {
  const { clientOffsets } = await import('./listen_client.mjs');
  report(`desktop, quiet, ${seconds} s`, await clientOffsets({ bin, room, sampler, clock, seconds, busy: 0 }));
  report(`desktop, two busy loops, ${seconds} s`, await clientOffsets({ bin, room, sampler, clock, seconds, busy: 2 }));
}

sampler.stop();
await browser.close();
await room.stop();
rmSync(work, { recursive: true, force: true, maxRetries: 5 });
