// The queue on the pages in a real browser: who asked for each song and when
// it plays, on the guest page and the room display, and "you're next" for the
// right member only: a phone guest's notice and buzz, a desktop member's
// chat line (web_test_peer, a real ClientChannel). Songs of minutes, so the
// times read as people see them.
//
//   node queue_test.mjs              run the scenarios (ctest does this)
//   LIRUNE_SCREENSHOT_DIR=DIR ...    also keep guest-queue.png and display-queue.png
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { waitFor, makeLibrary, startServer, launchChromium, joinedGuest, startPeer } from './harness.mjs';

const binDir = process.env.LIRUNE_BIN_DIR;
const sourceDir = process.env.LIRUNE_SOURCE_DIR;
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
const shotDir = process.env.LIRUNE_SCREENSHOT_DIR || '';

const work = mkdtempSync(path.join(tmpdir(), 'lirune-queue-'));
let room; let browser; let peer;
const DESK = '桌面用户';
// Seven, five and three minutes: whole minutes apart, far from a rounding edge.
const SONGS = [['Queue Band/Alpha.mp3', 420, 'Queue Alpha'], ['Queue Band/Bravo.mp3', 300, 'Queue Bravo'],
  ['Queue Band/Charlie.mp3', 180, 'Queue Charlie']];

const peerSend = (line) => peer.send(line);
// The chat lines the server itself sent the desktop member.
const deskLines = () => peer.got('收到信息').filter((m) => m.fields[1] === '服务端').map((m) => m.fields[2]);

before(async () => {
  const library = path.join(work, 'music');
  makeLibrary(sourceDir, library, SONGS);
  room = await startServer({ binDir, work, library });
  room.command('interval 0');
  peer = startPeer(binDir);
  peerSend(`connect ${room.roomPort}`);
  peerSend(`join ${DESK}`);
  await waitFor(() => peer.got('谁登陆了').length, 'the desktop member to join');
  browser = await launchChromium(chromiumPath);
});

after(async () => {
  if (browser) await browser.close();
  if (peer) { peerSend('quit'); peer.process.kill(); }
  if (room) await room.stop();
  rmSync(work, { recursive: true, force: true, maxRetries: 5 });
});

// A phone guest whose buzzes are recorded, looking at the queue.
async function guest(nick) {
  const page = await joinedGuest(browser, room.web, nick, () => {
    window.buzzes = [];
    navigator.vibrate = (pattern) => { window.buzzes.push(pattern); return true; };
  });
  await page.click('.tab[data-page="listPage"]');
  return page;
}

async function find(page, words) {
  return page.evaluate(async (q) => {
    const token = localStorage.getItem('lirune.token');
    return (await (await fetch(`/api/search?token=${token}&q=${encodeURIComponent(q)}`)).json()).songs[0];
  }, words);
}

async function request(page, words) {
  const song = await find(page, words);
  return page.evaluate(async (s) => (await fetch('/api/request', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ token: localStorage.getItem('lirune.token'), id: s.id, name: s.name, artists: s.artists }),
  })).json(), song);
}

// The rows of a page's queue as [song, requester, wait, mine].
const guestRows = (page) => page.$$eval('#queue li.queued', (rows) => rows.map((r) => [
  r.querySelector('.song-name').textContent, r.querySelector('.queued-requester').textContent,
  r.querySelector('.queued-wait').textContent, r.classList.contains('mine')]));
const displayRows = (page) => page.$$eval('#queue li.queued', (rows) => rows.map((r) => [
  r.querySelector('.queued-song').textContent, r.querySelector('.queued-requester').textContent,
  r.querySelector('.queued-wait').textContent]));
const minutes = (wait) => Number((/^约 (\d+) 分钟后$/.exec(wait) || [])[1]);
const noticeShown = (page) => page.$eval('#nextNotice', (n) => (n.hidden ? null : n.textContent));

let wang; let li; let display;

test('the queue shows who asked for each song and when it plays, own rows marked', async () => {
  wang = await guest('手机小王');
  li = await guest('手机小李');
  assert.equal((await request(wang, 'Alpha')).message, '点播歌曲《Queue Alpha》成功！');
  await waitFor(() => peer.got('歌曲播放').some((m) => m.fields[1] === 'Queue Alpha'),
    'Queue Alpha to play');
  const bravo = await find(wang, 'Bravo');
  peerSend(`request Queue Bravo|Queue Band|${bravo.id}`);
  await waitFor(async () => (await guestRows(li)).length === 1, 'the desk\'s request on the page');
  assert.equal((await request(li, 'Charlie')).message, '点播歌曲《Queue Charlie》成功！');

  // Bravo waits for what is left of seven minutes; Charlie five more.
  const rows = await waitFor(async () => {
    const r = await guestRows(li);
    return r.length === 2 && minutes(r[1][2]) - minutes(r[0][2]) === 5 ? r : null;
  }, async () => `the times on 手机小李's page, not ${JSON.stringify(await guestRows(li))}`);
  assert.ok([6, 7].includes(minutes(rows[0][2])), rows[0][2]);
  assert.deepEqual(rows.map((r) => r.slice(0, 2).concat(r[3])),
    [['Queue Bravo', `点歌人：${DESK}`, false], ['Queue Charlie', '我点的', true]]);
  const others = await waitFor(async () => {
    const r = await guestRows(wang);
    return r.length === 2 && minutes(r[1][2]) - minutes(r[0][2]) === 5 ? r : null;
  }, 'the queue on 手机小王\'s page');
  assert.deepEqual(others.map((r) => [r[0], r[1], r[3]]),
    [['Queue Bravo', `点歌人：${DESK}`, false], ['Queue Charlie', '点歌人：手机小李', false]]);
  if (shotDir) await li.screenshot({ path: path.join(shotDir, 'guest-queue.png') });
});

test('the room display lists what comes next with the wait', async () => {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  display = await context.newPage();
  await display.goto(`${room.web}/display`);
  const rows = await waitFor(async () => {
    const r = await displayRows(display);
    return r.length === 2 ? r : null;
  }, 'the display\'s 接下来 list');
  // The display opened after the lengths were known: right from the start.
  assert.deepEqual(rows.map((r) => r.slice(0, 2)), [['Queue Bravo', DESK], ['Queue Charlie', '手机小李']]);
  assert.ok([6, 7].includes(minutes(rows[0][2])), rows[0][2]);
  assert.equal(minutes(rows[1][2]), minutes(rows[0][2]) + 5);
  if (shotDir) await display.screenshot({ path: path.join(shotDir, 'display-queue.png') });
});

test('"you\'re next" reaches only the member whose song is next', async () => {
  // Bravo became next behind Alpha: the desk alone was told, in the chat.
  await waitFor(() => deskLines().length === 1, 'the desk\'s line');
  assert.deepEqual(deskLines(), ['下一首就是你点的《Queue Bravo》']);
  for (const page of [wang, li]) {
    assert.equal(await noticeShown(page), null);
    assert.deepEqual(await page.evaluate(() => window.buzzes), []);
  }

  // Skipped: Bravo plays, Charlie is next, so 手机小李's phone says so and buzzes.
  room.command('skip');
  await waitFor(() => noticeShown(li), 'the notice on 手机小李\'s page');
  assert.equal(await noticeShown(li), '下一首就是你点的《Queue Charlie》');
  assert.equal((await li.evaluate(() => window.buzzes)).length, 1);
  await waitFor(async () => {
    const r = await guestRows(li);
    return r.length === 1 && r[0][2] === '约 5 分钟后';
  }, async () => `Charlie five minutes away, not ${JSON.stringify(await guestRows(li))}`);
  await waitFor(async () => (await displayRows(display)).length === 1, 'the display after the skip');
  assert.equal(await noticeShown(wang), null);
  assert.deepEqual(await wang.evaluate(() => window.buzzes), []);
  assert.deepEqual(deskLines(), ['下一首就是你点的《Queue Bravo》']);
  for (const page of [wang, li]) assert.deepEqual(page.errors, []);
});

test('between the room\'s words a page counts down while the song plays, and holds still while it is paused', async () => {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  const page = await context.newPage();
  await page.clock.install();
  await page.goto(`${room.web}/display`);
  const wait = async () => ((await displayRows(page))[0] || [])[2];
  await waitFor(async () => (await wait()) === '约 5 分钟后', async () => `Charlie's wait, not ${await wait()}`);
  await page.clock.fastForward('02:00');
  await waitFor(async () => (await wait()) === '约 3 分钟后', async () => `two minutes less, not ${await wait()}`);

  // Paused: the room says so (and where things stand), and the page holds the wait.
  room.command('pause');
  await waitFor(async () => (await wait()) === '约 5 分钟后', async () => `the room's own wait, not ${await wait()}`);
  await page.clock.fastForward('02:00');
  assert.equal(await wait(), '约 5 分钟后');
  room.command('resume');
  await context.close();
});
