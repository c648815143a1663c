// What joined web guests cost the server process: its threads and resident
// memory with 0 guests, then with more and more guests joined through the
// web port (kept alive by their pages' beat), in one running server.
//   bench/web/run --scale [--steps 0,200,1000] [--feeds] [--server PATH]
// --feeds then opens every guest's live feed, as its page does, times a chat
// line from one guest until every page has it, and closes the feeds again
// before the next guests join (each join sends every open page the whole
// list of names). --server measures another
// build of lirune-server (an older one, say).
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import http from 'node:http';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const option = (name, fallback) => { const i = process.argv.indexOf(name); return i > 0 ? process.argv[i + 1] : fallback; };
const steps = option('--steps', '0,200,1000').split(',').map(Number);
const withFeeds = process.argv.includes('--feeds');
const serverBin = option('--server', path.join(process.env.LIRUNE_BIN_DIR || path.join(root, 'build/bin'), 'lirune-server'));

const freePort = () => new Promise((resolve) => {
  const s = createServer();
  s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
});
const status = (pid) => readFileSync(`/proc/${pid}/status`, 'utf8');
const threads = (pid) => Number(status(pid).match(/Threads:\s+(\d+)/)[1]);
const rssMb = (pid) => Number(status(pid).match(/VmRSS:\s+(\d+)/)[1]) / 1024;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One request on a connection of its own, from `localAddress`.
function call(port, method, p, body, localAddress = '127.0.0.1') {
  return new Promise((resolve, reject) => {
    const data = body ? JSON.stringify(body) : '';
    const req = http.request({ host: '127.0.0.1', port, path: p, method, localAddress, agent: false,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data), Connection: 'close' } },
    (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve(JSON.parse(text)));
    });
    req.on('error', reject);
    req.end(data);
  });
}

// The room's member count as the display's first event gives it.
function roomCount(port) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/api/display-events', agent: false }, (res) => {
      let text = '';
      res.on('data', (d) => {
        text += d;
        const m = text.match(/data: (.*)\n\n/);
        if (m) { req.destroy(); resolve(JSON.parse(m[1]).count); }
      });
    });
    req.on('error', (e) => { if (e.code !== 'ECONNRESET') reject(e); });
  });
}

const work = mkdtempSync(path.join(tmpdir(), 'lirune-scalebench-'));
execFileSync(path.join(root, 'scripts/make-demo-library'), [path.join(work, 'music')], { stdio: 'ignore' });
const webPort = await freePort();
const server = spawn(serverBin, ['--headless', '--port', String(await freePort()), '--web-port', String(webPort),
  '--config-dir', path.join(work, 'config'), '--music-dir', path.join(work, 'music'), '--catalog-port', '0',
  '--audio-output', 'null'], { stdio: ['pipe', 'pipe', 'ignore'] });
let out = '';
server.stdout.on('data', (d) => { out += d; });
while (!out.includes('手机加入：')) await sleep(50);
await sleep(2000); // start-up's own work settles

const tokens = [];
const feeds = []; // per guest with an open feed: whether the awaited line came
const feedRequests = [];
let awaited = '';
const refusals = new Map();
// The pages' beat, every 10 s each, spread out as phones' are: a guest not
// heard from for 30 s leaves the room.
let beating = true;
const beats = (async () => {
  while (beating) {
    const started = Date.now();
    const list = tokens.slice();
    for (let k = 0; k < list.length && beating; k += 8) {
      await Promise.all(list.slice(k, k + 8).map((t) => call(webPort, 'POST', '/api/alive', { token: t })
        .catch(() => {})));
    }
    while (beating && Date.now() - started < 10000) await sleep(100);
  }
})();
// A guest's page: its live feed, collecting what arrives.
function openFeed(token) {
  const feed = { tail: '', got: false };
  const req = http.get({ host: '127.0.0.1', port: webPort, path: `/api/events?token=${token}`, agent: false }, (res) => {
    res.setEncoding('utf8');
    res.on('data', (d) => {
      const text = feed.tail + d;
      if (awaited && text.includes(awaited)) feed.got = true;
      feed.tail = text.slice(-64);
    });
  });
  req.on('error', () => {});
  feedRequests.push(req);
  feeds.push(feed);
}

console.log(`guests asked  joined  in room  threads  RSS MB   join s${withFeeds ? '  feeds  line to all ms  RSS w/ feeds' : ''}`);
for (const target of steps) {
  const t0 = Date.now();
  for (let i = tokens.length + [...refusals.values()].reduce((a, b) => a + b, 0); i < target; i++) {
    // Joins are limited per phone address: each guest comes from its own
    // loopback address (all of 127/8 is this machine).
    const j = await call(webPort, 'POST', '/api/join', { nickname: `访客${i}` },
      `127.${1 + Math.floor(i / 40000)}.${1 + Math.floor(i / 200) % 200}.${1 + (i % 200)}`);
    if (j.token) tokens.push(j.token);
    else refusals.set(j.error, (refusals.get(j.error) || 0) + 1);
  }
  const joinSeconds = (Date.now() - t0) / 1000;
  await sleep(2000);
  const count = await roomCount(webPort);
  const joinedThreads = threads(server.pid);
  const joinedRss = rssMb(server.pid);
  let feedColumns = '';
  if (withFeeds && tokens.length > 0) {
    tokens.forEach(openFeed);
    await sleep(3000);
    const line = `第${target}步`;
    awaited = line;
    const t1 = Date.now();
    await call(webPort, 'POST', '/api/say', { token: tokens[0], text: line });
    let reached = 0;
    while (Date.now() - t1 < 30000) {
      reached = feeds.filter((f) => f.got).length;
      if (reached === feeds.length) break;
      await sleep(5);
    }
    feedColumns = `  ${String(reached).padStart(5)}  ${String(Date.now() - t1).padStart(14)}`;
    feedColumns += `  ${rssMb(server.pid).toFixed(1).padStart(10)}`;
    feedRequests.splice(0).forEach((r) => r.destroy());
    feeds.length = 0;
  }
  console.log(`${String(target).padStart(12)}  ${String(tokens.length).padStart(6)}  ${String(count).padStart(7)}  ` +
    `${String(joinedThreads).padStart(7)}  ${joinedRss.toFixed(1).padStart(6)}  ` +
    `${joinSeconds.toFixed(1).padStart(7)}${feedColumns}`);
}
for (const [error, n] of refusals) console.log(`refused ${n}: ${error}`);
beating = false;
await beats;
feedRequests.forEach((r) => r.destroy());
server.stdin.write('quit\n');
await new Promise((r) => server.on('exit', r));
rmSync(work, { recursive: true, force: true, maxRetries: 5 });
