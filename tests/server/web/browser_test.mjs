// The web guest page and the room display in a real browser (Debian's
// chromium, headless, driven by playwright-core), next to a desktop member
// (web_test_peer, a real ClientChannel) in the room of the real server.
//
//   node browser_test.mjs            run the scenarios (ctest does this)
//   LIRUNE_SCREENSHOT_DIR=DIR ...    also keep guest-phone.png and display.png
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

import { waitFor, freePort, startPeer } from './harness.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const binDir = process.env.LIRUNE_BIN_DIR;
const sourceDir = process.env.LIRUNE_SOURCE_DIR;
const shotDir = process.env.LIRUNE_SCREENSHOT_DIR || '';
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

const work = mkdtempSync(path.join(tmpdir(), 'lirune-web-'));
let server; let peer; let browser; let web;
const serverOut = { text: '' };

// ---- helpers ----
const peerSend = (line) => peer.send(line);
const peerGot = (command) => peer.got(command);

function serverCommand(line) {
  server.stdin.write(`${line}\n`);
}

async function phonePage() {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true, locale: 'zh-CN',
  });
  const page = await context.newPage();
  page.dialogs = 0;
  page.on('dialog', (d) => { page.dialogs += 1; d.dismiss(); });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  return page;
}

const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));

// ---- the room ----
before(async () => {
  const library = path.join(work, 'music');
  execFileSync(path.join(sourceDir, 'scripts', 'make-demo-library'), [library], { stdio: 'ignore' });
  const roomPort = await freePort();
  const webPort = await freePort();
  server = spawn(path.join(binDir, 'lirune-server'), [
    '--headless', '--port', String(roomPort), '--web-port', String(webPort), '--config-dir', path.join(work, 'config'),
    '--music-dir', library, '--catalog-port', '0', '--audio-output', 'null',
  ], { stdio: ['pipe', 'pipe', 'pipe'] });
  server.stdout.on('data', (d) => { serverOut.text += d.toString(); });
  server.stderr.on('data', (d) => { serverOut.text += d.toString(); });
  await waitFor(() => serverOut.text.includes('手机加入：'), 'the server and its web page');
  web = `http://127.0.0.1:${webPort}`;

  peer = startPeer(binDir);
  peerSend(`connect ${roomPort}`);
  peerSend('join 桌面用户');
  await waitFor(() => peerGot('谁登陆了').length === 1, 'the desktop member to join');

  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (peer) { peerSend('quit'); peer.process.kill(); }
  if (server && server.exitCode === null) {
    // The server writes its files as it ends: let it finish first.
    const ended = new Promise((r) => server.once('exit', r));
    serverCommand('quit');
    await Promise.race([ended, new Promise((r) => setTimeout(r, 10000))]);
    server.kill('SIGKILL');
  }
  rmSync(work, { recursive: true, force: true, maxRetries: 5 });
});

// ---- the scenarios, in order: one phone guest's visit ----
let phone;
const NICK = '手机小王';

test('a phone joins with a nickname and is in the desktop member\'s online list', async () => {
  phone = await phonePage();
  await phone.goto(`${web}/`);
  await phone.fill('#nickname', NICK);
  await phone.click('#join');
  await phone.waitForSelector('#roomScreen:not([hidden])');
  await waitFor(() => peerGot('谁登陆了').some((m) => m.text === NICK), 'the join to reach the desktop member');
  await waitFor(() => peerGot('在线用户').some((m) => m.text === `在线用户（${NICK}|桌面用户|）`), 'the online list');
  await waitFor(async () => (await texts(phone, '#users .name')).join(',') === `${NICK},桌面用户`, 'the page\'s list');
  assert.equal(await phone.textContent('#onlineCount'), '（2）');
  assert.ok((await texts(phone, '#chat .sys-line')).includes(`${NICK} 进入了聊天室`));
});

test('chat goes both ways, emoticons included', async () => {
  await phone.fill('#input', '你好，桌面');
  await phone.click('#send');
  const got = await waitFor(() => peerGot('收到信息').find((m) => m.fields[2] === '你好，桌面'), 'the text at the desk');
  assert.equal(got.fields[1], NICK);
  assert.match(got.fields[0], /^http:\/\/[\d.]+:\d+\/avatar\.png$/);
  // Every member can fetch it: it is served by the web port (asked on loopback here).
  const avatar = await fetch(got.fields[0].replace(/^http:\/\/[\d.]+:\d+/, web));
  assert.equal(avatar.status, 200);
  assert.equal(avatar.headers.get('content-type'), 'image/png');
  await waitFor(async () => (await texts(phone, '.msg.own .bubble')).includes('你好，桌面'), 'the own bubble');

  peerSend('say 欢迎手机');
  await waitFor(async () => (await texts(phone, '.msg:not(.own) .bubble')).includes('欢迎手机'), 'the desk\'s text');

  await phone.click('#emojiToggle');
  await phone.click('.emoji[data-n="5"]');
  await waitFor(() => peerGot('收到表情5').length === 1, 'emoticon 5 at the desk');
  await waitFor(() => phone.$('.msg.own img.emoticon-img[src="/emoticon/5.png"]'), 'the emoticon bubble');
  const loaded = await phone.$eval('.msg.own img.emoticon-img', (img) => img.complete && img.naturalWidth > 0);
  assert.ok(loaded, 'the emoticon picture loads');
});

test('markup in a message shows as text everywhere', async () => {
  const evil = '<img src=x onerror=alert(1)>';
  await phone.fill('#input', evil);
  await phone.click('#send');
  await waitFor(() => peerGot('收到信息').some((m) => m.fields[2] === evil), 'the text at the desk, unchanged');
  peerSend(`say ${evil}<script>alert(2)</script>`);
  await waitFor(async () => (await texts(phone, '.bubble')).includes(`${evil}<script>alert(2)</script>`), 'as text');
  assert.equal(await phone.$$eval('#chat img[src="x"], #chat script', (n) => n.length), 0);
  assert.equal(phone.dialogs, 0);
});

test('search the demo library, request a song, see it play with progress and lyric', async () => {
  await phone.click('.tab[data-page="songPage"]');
  await phone.fill('#searchBox', 'Highway');
  await phone.click('#searchButton');
  await phone.waitForSelector('#results .song');
  assert.equal(await phone.textContent('#results .song .song-name'), 'Road Trip');
  await phone.click('#results .song button.request');
  await waitFor(async () => (await phone.textContent('#toast')) === '点播歌曲《Road Trip》成功！', 'the request answer');
  const started = await waitFor(() => peerGot('歌曲播放')[0], 'the song to start at the desk');
  assert.deepEqual(started.fields.slice(0, 3), [NICK, 'Road Trip', 'Highway Band']);

  await phone.click('.tab[data-page="chatPage"]');
  await waitFor(async () => (await phone.textContent('#nowTitle')) === 'Road Trip - Highway Band', 'now playing');
  assert.equal(await phone.textContent('#nowRequester'), `点歌人：${NICK}`);
  await waitFor(async () => parseFloat(await phone.$eval('#progressFill', (e) => e.style.width)) > 2, 'progress');
  // The bar is the room's progress on the scale of a requested song (578, the
  // desktop client's bar in pixels), which the page takes from the server.
  // (The browser keeps the width to about six digits.)
  await waitFor(async () => {
    const width = parseFloat(await phone.$eval('#progressFill', (e) => e.style.width));
    return width > 2 && peerGot('歌曲进度').some((m) => Math.abs((100 * Number(m.text)) / 578 - width) < 0.01);
  }, async () => `the bar (${await phone.$eval('#progressFill', (e) => e.style.width)}) at the room's progress, ` +
    `one of ${peerGot('歌曲进度').slice(-3).map((m) => m.text).join(', ')}`);
  await waitFor(async () => /^00:0[1-9] \| 00:2\d$/.test(await phone.textContent('#time')), 'the time');
  const lyric = await waitFor(async () => {
    const t = await phone.textContent('#lyric');
    return t && t !== 'Road Trip-Highway Band' ? t : null;
  }, 'a lyric line');
  assert.ok(peerGot('歌词变更').some((m) => m.text === lyric), `the lyric line "${lyric}" is the room's`);
  await waitFor(() => phone.$eval('#cover', (img) => !img.hidden && img.complete && img.naturalWidth > 0), 'the cover');
  if (shotDir) await phone.screenshot({ path: path.join(shotDir, 'guest-phone.png') });
});

test('a reload keeps the nickname and the room sees no leave', async () => {
  const joins = peerGot('谁登陆了').length;
  await phone.reload();
  await phone.waitForSelector('#roomScreen:not([hidden])');
  await waitFor(async () => (await texts(phone, '#users .name')).includes(NICK), 'the list after the reload');
  await phone.fill('#input', '我刷新了');
  await phone.click('#send');
  const got = await waitFor(() => peerGot('收到信息').find((m) => m.fields[2] === '我刷新了'), 'a text after reload');
  assert.equal(got.fields[1], NICK);
  assert.equal(peerGot('谁登陆了').length, joins);
  assert.equal(peerGot('谁离开了').length, 0);
  assert.ok((await texts(phone, '.msg.own .bubble')).includes('你好，桌面'), 'the chat so far comes back');
});

test('a display opened on a song paused mid-line shows its line, time and progress at once', async () => {
  serverOut.text = '';
  serverCommand('pause');
  await waitFor(() => serverOut.text.includes('已暂停'), 'the pause');
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  const display = await context.newPage();
  await display.goto(`${web}/display`);
  await waitFor(async () => (await display.textContent('#nowTitle')) === 'Road Trip - Highway Band', 'the title');
  // Paused, the room sends no more lines: what the display shows comes with the state it opened on.
  const last = (command) => peerGot(command).at(-1).text;
  await waitFor(async () => (await display.textContent('#lyric')) === last('歌词变更'),
    async () => `the room's line "${last('歌词变更')}", not "${await display.textContent('#lyric')}"`);
  assert.equal(await display.textContent('#time'), last('歌曲时间'));
  const width = parseFloat(await display.$eval('#progressFill', (e) => e.style.width));
  assert.ok(Math.abs((100 * Number(last('歌曲进度'))) / 578 - width) < 0.01, `the bar (${width}%)`);
  // A join restates the song to everyone; the bar stays where the song is.
  const post = (api, body) => fetch(`${web}/api/${api}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  }).then((r) => r.json());
  const { token } = await post('join', { nickname: '路过的' });
  await waitFor(async () => (await display.textContent('#onlineCount')) === '3', 'the join on the display');
  assert.equal(parseFloat(await display.$eval('#progressFill', (e) => e.style.width)), width);
  await post('leave', { token });
  await waitFor(async () => (await display.textContent('#onlineCount')) === '2', 'the leave on the display');
  await context.close();
  serverCommand('resume');
});

test('the room display shows the song, the queue, the chat and the QR code', async () => {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  const display = await context.newPage();
  await display.goto(`${web}/display`);
  await waitFor(async () => (await display.textContent('#nowTitle')) === 'Road Trip - Highway Band', 'the title');
  assert.equal(await display.textContent('#nowRequester'), `点歌人：${NICK}`);
  await waitFor(() => display.$eval('#qr', (img) => img.complete && img.naturalWidth > 0), 'the QR code');
  assert.match(await display.textContent('#guestUrl'), /^http:\/\/[\d.]+:\d+\/$/);
  assert.equal(await display.textContent('#onlineCount'), '2');
  await waitFor(async () => (await texts(display, '#chat .bubble')).includes('我刷新了'),
    async () => `the last chat lines, not ${JSON.stringify(await texts(display, '#chat > *'))}`);
  const svg = await (await fetch(`${web}/qr.svg`)).text();
  assert.match(svg, /^<svg[^>]*viewBox="0 0 (\d+) \1"/);
  if (shotDir) await display.screenshot({ path: path.join(shotDir, 'display.png') });
  await context.close();
});

// The guest's row number in the operator's list.
async function guestRow() {
  serverOut.text = '';
  serverCommand('users');
  return waitFor(() => {
    const m = serverOut.text.match(new RegExp(`(\\d+)\\t${NICK}\\t`));
    return m && m[1];
  }, 'the guest\'s row');
}

test('a picture from the phone reaches the desktop member; a big one is refused', async () => {
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
    'base64');
  await phone.setInputFiles('#pictureInput', { name: 'dot.png', mimeType: 'image/png', buffer: png });
  const got = await waitFor(() => peerGot('收到图片')[0], 'the picture at the desk');
  assert.deepEqual(got.fields.slice(1), [NICK, png.toString('base64')]);
  await waitFor(() => phone.$('.msg.own img.chat-img[src^="data:image/png;base64,"]'), 'the picture bubble');
  const big = Buffer.concat([png, Buffer.alloc(104858 - png.length)]);
  await phone.setInputFiles('#pictureInput', { name: 'big.png', mimeType: 'image/png', buffer: big });
  await waitFor(async () => (await phone.textContent('#toast')) === '图片不能超过100KB', 'the refusal');
  assert.equal(peerGot('收到图片').length, 1);
});

test('the operator\'s switches reach the page: skipping allowed, requests banned', async () => {
  serverCommand('allowskip on');
  await phone.waitForSelector('#skip:not([hidden])');
  assert.ok((await texts(phone, '#chat .sys-line')).includes('切歌功能已开启'));

  const row = await guestRow();
  serverCommand(`ban ${row}`);
  await waitFor(async () => (await phone.textContent('#toast')) === '你已经被禁止点歌了！', 'the ban notice');
  // The server side refuses too, whatever the page does.
  const answer = await phone.evaluate(async () => (await fetch('/api/request', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ token: localStorage.getItem('lirune.token'), id: '1', name: 'Road Trip', artists: 'x' }),
  })).json());
  assert.equal(answer.error, '你已经被禁止点歌了！');
  serverCommand(`unban ${row}`);
  await waitFor(async () => (await phone.textContent('#toast')) === '你已经可以正常点歌了！', 'the lifted ban');
});

test('a request the queue rules refuse tells the phone alone why', async () => {
  serverCommand('interval 0');
  serverCommand('dupes on');
  await waitFor(() => serverOut.text.includes('不重复点歌已开启'), 'the rule to be on');
  // Every notice the page shows, however briefly.
  await phone.evaluate(() => {
    window.toasts = [];
    const t = document.getElementById('toast');
    new MutationObserver(() => window.toasts.push(t.textContent)).observe(t, { childList: true, characterData: true, subtree: true });
  });
  await phone.click('.tab[data-page="songPage"]');
  await phone.fill('#searchBox', 'Highway');
  await phone.click('#searchButton');
  await phone.waitForSelector('#results .song');
  // Road Trip may still play from before; the second request meets the first in any case.
  await phone.click('#results .song button.request');
  await waitFor(() => phone.evaluate(() => window.toasts.length > 0), 'the first answer');
  await phone.click('#results .song button.request');
  const refusal = '《Road Trip》已在队列中';
  await waitFor(() => phone.evaluate((text) => window.toasts.includes(text), refusal),
    async () => `the notice, not ${JSON.stringify(await phone.evaluate(() => window.toasts))}`);
  await phone.click('.tab[data-page="chatPage"]');
  assert.ok((await texts(phone, '#chat .sys-line')).includes(refusal), 'the notice stays in the chat');
  await waitFor(() => serverOut.text.includes(`已拒绝点歌（不重复点歌）：${NICK} - Road Trip：${refusal}`), 'the log');
  assert.ok(!peerGot('收到信息').some((m) => m.fields[2] === refusal), 'the desktop member hears nothing of it');
  serverCommand('dupes off');
  serverCommand('interval 1');
});

test('a kick reaches the page, which does not rejoin by itself', async () => {
  const row = await guestRow();
  serverCommand(`kick ${row}`);
  await phone.waitForSelector('#kickedScreen:not([hidden])');
  await waitFor(() => peerGot('谁离开了').some((m) => m.text === NICK), 'the leave at the desk');
  const joins = peerGot('谁登陆了').length;
  await phone.reload();
  await phone.waitForSelector('#kickedScreen:not([hidden])');
  await new Promise((r) => setTimeout(r, 500)); // a silent rejoin would have shown by now
  assert.equal(peerGot('谁登陆了').length, joins);

  // Asking to come back at once: the page says why and stays on the join
  // screen, and the room does not see a join.
  await phone.click('#rejoin');
  await phone.waitForSelector('#joinScreen:not([hidden])');
  assert.equal(await phone.inputValue('#nickname'), NICK);
  await phone.click('#join');
  const why = await waitFor(async () => (await phone.textContent('#joinError')) || '', 'the refusal on the page');
  assert.match(why, /^你刚被请出聊天室，请 \d+ 秒后再来$/);
  assert.ok(await phone.isVisible('#joinScreen'));
  assert.ok(await phone.isHidden('#roomScreen'));
  assert.equal(peerGot('谁登陆了').length, joins);
  assert.deepEqual(phone.errors, []);
});
