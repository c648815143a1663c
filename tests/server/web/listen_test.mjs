// Listening along in a real browser: the real server plays a song with a
// silent output; guest pages in headless chromium (autoplay allowed by flag)
// play it themselves. The harness pairs the room player's readings with
// what each page hears, on this machine's clock, and checks the pages stay
// in step through a seek, a pause, a skip and a late start. The numbers
// this machine can reach are the benchmark's (bench/web/listen_offsets.mjs);
// here the bounds leave room for a loaded machine. A page behind a relay
// the test cuts shows that a listener whose network drops comes back in step.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import {
  waitFor, makeLibrary, startServer, launchChromium, serverClock, roomSampler, offsets, distribution, wallNow, tcpRelay,
} from './harness.mjs';

const binDir = process.env.LIRUNE_BIN_DIR;
const sourceDir = process.env.LIRUNE_SOURCE_DIR;
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
const shotDir = process.env.LIRUNE_SCREENSHOT_DIR || '';

const work = mkdtempSync(path.join(tmpdir(), 'lirune-listen-'));
let room; let browser; let clock; let sampler;

before(async () => {
  const library = path.join(work, 'music');
  makeLibrary(sourceDir, library, [['Listen Band/Long Song.mp3', 90, 'Long Song'],
    ['Listen Band/Far Song.mp3', 60, 'Far Song']]);
  room = await startServer({ binDir, work, library });
  room.command('interval 0');
  browser = await launchChromium(chromiumPath, ['--autoplay-policy=no-user-gesture-required']);
  clock = await serverClock(room.web);
  sampler = roomSampler(room.web, clock);
});

after(async () => {
  if (sampler) sampler.stop();
  if (browser) await browser.close();
  if (room) await room.stop();
  rmSync(work, { recursive: true, force: true, maxRetries: 5 });
});

async function guest(nick, base = room.web) {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true, locale: 'zh-CN',
  });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.goto(`${base}/`);
  await page.fill('#nickname', nick);
  await page.click('#join');
  await page.waitForSelector('#roomScreen:not([hidden])');
  return page;
}

async function request(page, words) {
  return page.evaluate(async (q) => {
    const token = localStorage.getItem('lirune.token');
    const found = await (await fetch(`/api/search?token=${token}&q=${encodeURIComponent(q)}`)).json();
    const song = found.songs[0];
    return (await fetch('/api/request', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ token, id: song.id, name: song.name, artists: song.artists }),
    })).json();
  }, words);
}

const listenState = async () => (await fetch(`${room.web}/api/listen`)).json();
const heard = (page) => page.evaluate(() => LiruneListen.sample());

// Records what the page hears for `ms`.
async function record(page, ms) {
  const samples = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    samples.push(await heard(page));
    await new Promise((r) => setTimeout(r, 100));
  }
  return samples;
}

// How far the page is from the room now (ms), once both have a reading of
// the same playing song; null otherwise.
async function offsetNow(page) {
  const s = await heard(page);
  await new Promise((r) => setTimeout(r, 120)); // a room sample after it
  const o = offsets(sampler.samples, [s]);
  return o.length ? o[0] : null;
}

// Waits until the page is within `ms` of the room, and says how long that took.
async function inStepWithin(page, deadlineMs, what, ms = 200) {
  const start = Date.now();
  await waitFor(async () => {
    const o = await offsetNow(page);
    return o !== null && Math.abs(o) < ms;
  }, async () => `${what}: the page in step (now ${await offsetNow(page)} ms)`, deadlineMs);
  return Date.now() - start;
}

let phone;
let song = 0;

test('the audio of nothing playing is refused; the server clock answers', async () => {
  const state = await listenState();
  assert.equal(state.t, 'listen');
  assert.equal(state.audio, false);
  assert.equal((await fetch(`${room.web}/listen/audio/1`)).status, 404);
  const t = await (await fetch(`${room.web}/api/time?c=1234.5`)).json();
  assert.equal(t.c, 1234.5);
  assert.ok(t.s >= t.r, 'sent after received, on one clock');
});

test('a listening page plays in step with the room for 30 s', async () => {
  phone = await guest('听众甲');
  assert.equal((await request(phone, 'Long Song')).ok, true);
  const state = await waitFor(async () => {
    const s = await listenState();
    return s.playing && s.audio ? s : null;
  }, 'the long song to play');
  song = state.song;
  await phone.click('#listen');
  await waitFor(async () => (await heard(phone)).playing, 'the page to play');
  await new Promise((r) => setTimeout(r, 3000)); // settle
  const samples = await record(phone, 30000);
  const d = distribution(offsets(sampler.samples, samples));
  assert.ok(d.n > 200, `pairs over 30 s: ${d.n}`);
  assert.ok(d.median <= 100, `median offset ${d.median.toFixed(1)} ms`);
  assert.ok(d.p95 <= 250, `95th percentile ${d.p95.toFixed(1)} ms`);
  assert.match(await phone.textContent('#listenOffset'), /^与现场相差 \d+ 毫秒$/);
  assert.equal(await phone.getAttribute('#listen', 'aria-pressed'), 'true');
  if (shotDir) await phone.screenshot({ path: path.join(shotDir, 'guest-listening.png') });
});

test('a seek in the room: the page follows within 1 s', async () => {
  room.command('seek 700');
  await waitFor(async () => (await listenState()).pos > 55, 'the room to seek');
  await inStepWithin(phone, 1000, 'after the seek');
});

test('a pause and a resume in the room: the page follows within 1 s each', async () => {
  room.command('pause');
  await waitFor(async () => !(await heard(phone)).playing, 'the page to pause', 1000);
  const still = await listenState();
  const h = await heard(phone);
  assert.ok(Math.abs(h.heard - still.pos) < 0.2, `paused at ${h.heard} s, the room at ${still.pos} s`);
  assert.equal(await phone.isHidden('#listenOffset'), true);
  room.command('resume');
  await waitFor(async () => (await heard(phone)).playing, 'the page to play again', 1000);
  await inStepWithin(phone, 1000, 'after the resume');
});

test('a guest who starts listening mid-song starts in step', async () => {
  const late = await guest('听众乙');
  await late.click('#listen');
  await waitFor(async () => (await heard(late)).playing, 'the late page to play', 5000);
  await inStepWithin(late, 2000, 'the late start', 100);
  assert.deepEqual(late.errors, []);
  await late.context().close();
});

test('a skip in the room: the page switches songs within 1 s of the room', async () => {
  assert.equal((await request(phone, 'Highway')).ok, true);
  room.command('skip');
  const next = await waitFor(async () => {
    const s = await listenState();
    return s.song !== song && s.playing ? s : null;
  }, 'the next song in the room');
  const took = await inStepWithin(phone, 1000, 'after the skip');
  assert.equal((await heard(phone)).song, next.song, `in step after ${took} ms`);
  song = next.song;
});

test('the audio endpoint serves the current song only, with ranges, and not the one before', async () => {
  const old = await fetch(`${room.web}/listen/audio/${song - 1}`);
  assert.equal(old.status, 404, 'the song the room moved on from');
  assert.equal((await fetch(`${room.web}/listen/audio/${song + 1}`)).status, 404, 'a song not yet playing');
  assert.equal((await fetch(`${room.web}/listen/audio/x`)).status, 404);
  const whole = await fetch(`${room.web}/listen/audio/${song}`);
  assert.equal(whole.status, 200);
  assert.equal(whole.headers.get('content-type'), 'audio/mpeg');
  const bytes = Buffer.from(await whole.arrayBuffer());
  const part = await fetch(`${room.web}/listen/audio/${song}`, { headers: { Range: 'bytes=100-199' } });
  assert.equal(part.status, 206);
  assert.equal(part.headers.get('content-range'), `bytes 100-199/${bytes.length}`);
  assert.deepEqual(Buffer.from(await part.arrayBuffer()), bytes.subarray(100, 200));
  const beyond = await fetch(`${room.web}/listen/audio/${song}`, { headers: { Range: `bytes=${bytes.length}-` } });
  assert.equal(beyond.status, 416);
  assert.deepEqual(phone.errors, []);
});

// Plays the long song found by `words` now, skipping what holds the room
// (the song before, a short one); resolves to the room's state once it plays.
async function playNext(words) {
  const before = (await listenState()).song;
  assert.equal((await request(phone, words)).ok, true);
  let skipped = 0;
  return waitFor(async () => {
    const s = await listenState();
    if (s.playing && s.audio && s.song !== before && s.dur > 50) return s;
    if (s.playing && s.song !== skipped && (s.song === before || s.dur <= 50)) {
      skipped = s.song;
      room.command('skip');
    }
    return null;
  }, `${words} to play`, 30000);
}

// The network between the page and the server goes away for `ms` while
// `meanwhile` changes the room, then comes back.
async function outage(relay, ms, meanwhile) {
  relay.cut();
  const back = Date.now() + ms;
  await meanwhile();
  await new Promise((r) => setTimeout(r, Math.max(0, back - Date.now())));
  await relay.open();
}

test('a page whose connection drops resumes in step, through a seek and a song change it missed', async () => {
  const relay = await tcpRelay(room.webPort);
  const away = await guest('听众丙', relay.url);
  try {
    const first = await playNext('Long Song');
    await away.click('#listen');
    await waitFor(async () => (await heard(away)).playing, 'the page behind the relay to play', 5000);
    await inStepWithin(away, 5000, 'before the drop');

    await outage(relay, 3000, async () => {
      room.command('seek 300');
      await waitFor(async () => Math.abs((await listenState()).pos - 27) < 3, 'the room to seek');
    });
    const seekTook = await inStepWithin(away, 5000, 'back after a drop with a seek');
    assert.equal((await heard(away)).song, first.song);

    let next = null;
    await outage(relay, 3000, async () => { next = await playNext('Far Song'); });
    const switchTook = await inStepWithin(away, 5000, 'back after a drop with a song change');
    assert.equal((await heard(away)).song, next.song, `in step ${seekTook} ms and ${switchTook} ms after the returns`);
    assert.equal(await away.getAttribute('#listen', 'aria-pressed'), 'true');
    assert.deepEqual(away.errors, []);
  } finally {
    relay.close();
    await away.context().close();
  }
});
