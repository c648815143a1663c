// What web guests cost the server while a song plays: CPU time and threads
// of lirune-server with N guests joined and their live feeds open, against
// the same room with no guest (the floor: the room's own work).
//   bench/web/run --feeds [--guests N]
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import http from 'node:http';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const bin = process.env.LIRUNE_BIN_DIR || path.join(root, 'build/bin');
const arg = (name, fallback) => { const i = process.argv.indexOf(name); return i > 0 ? Number(process.argv[i + 1]) : fallback; };
const guests = arg('--guests', 50);
const seconds = arg('--seconds', 8);
const tick = 100; // USER_HZ of /proc/PID/stat

const freePort = () => new Promise((resolve) => {
  const s = createServer();
  s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
});
const cpuSeconds = (pid) => {
  const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(f[11]) + Number(f[12])) / tick;
};
const threads = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/Threads:\s+(\d+)/)[1]);

function joinFrom(port, localAddress, nickname) {
  return new Promise((resolve, reject) => {
    const body = JSON.stringify({ nickname });
    const req = http.request({ host: '127.0.0.1', port, path: '/api/join', method: 'POST', localAddress,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } }, (res) => {
      let data = '';
      res.on('data', (d) => { data += d; });
      res.on('end', () => resolve(JSON.parse(data)));
    });
    req.on('error', reject);
    req.end(body);
  });
}

const work = mkdtempSync(path.join(tmpdir(), 'lirune-feedbench-'));
execFileSync(path.join(root, 'scripts/make-demo-library'), [path.join(work, 'music')], { stdio: 'ignore' });

// `n` members: web guests with their feeds, or (desktop) protocol clients.
async function measure(n, desktop = false) {
  const webPort = await freePort();
  const server = spawn(path.join(bin, 'lirune-server'), ['--headless', '--port', String(await freePort()),
    '--web-port', String(webPort), '--config-dir', path.join(work, `config-${n}`), '--music-dir',
    path.join(work, 'music'), '--catalog-port', '0', '--audio-output', 'null'], { stdio: ['pipe', 'pipe', 'ignore'] });
  let out = '';
  server.stdout.on('data', (d) => { out += d; });
  while (!out.includes('手机加入：')) await new Promise((r) => setTimeout(r, 50));
  server.stdin.write('interval 0\n');
  const base = `http://127.0.0.1:${webPort}`;
  const post = async (p, body) => (await fetch(base + p, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })).json();
  const feeds = [];
  let events = 0;
  const tokens = [];
  for (let i = 0; i < Math.max(n, 1); i++) {
    // Joins are limited per phone address: each guest comes from its own
    // loopback address (all of 127/8 is this machine).
    const j = await joinFrom(webPort, `127.0.${1 + Math.floor(i / 200)}.${1 + (i % 200)}`, `访客${i}`);
    if (!j.token) throw new Error(`join ${i}: ${j.error}`);
    tokens.push(j.token);
  }
  // Songs play for the whole measurement: request them all.
  for (const id of ['1', '2', '3']) await post('/api/request', { token: tokens[0], id, name: `歌${id}`, artists: 'x' });
  if (n === 0 || desktop) await post('/api/leave', { token: tokens[0] });
  const peers = [];
  if (desktop) {
    const roomPort = server.spawnargs[server.spawnargs.indexOf('--port') + 1];
    for (let i = 0; i < n; i++) {
      const p = spawn(path.join(bin, 'web_test_peer'), [], { stdio: ['pipe', 'ignore', 'ignore'] });
      p.stdin.write(`connect ${roomPort}\njoin 桌面${i}\n`);
      peers.push(p);
    }
  }
  for (const token of desktop ? [] : tokens.slice(0, n)) {
    const controller = new AbortController();
    const response = await fetch(`${base}/api/events?token=${token}`, { signal: controller.signal });
    const reader = response.body.getReader();
    (async () => { try { for (;;) { const { done, value } = await reader.read(); if (done) break; events += value.length; } } catch {} })();
    feeds.push(controller);
  }
  await new Promise((r) => setTimeout(r, 2000));
  const beats = setInterval(() => tokens.slice(0, n).forEach((t) => post('/api/alive', { token: t })), 10000);
  const c0 = cpuSeconds(server.pid); const b0 = events;
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const cpu = cpuSeconds(server.pid) - c0; const bytes = events - b0;
  const t = threads(server.pid);
  clearInterval(beats);
  feeds.forEach((c) => c.abort());
  peers.forEach((p) => p.kill());
  server.stdin.write('quit\n');
  await new Promise((r) => server.on('exit', r));
  return { cpu: (100 * cpu) / seconds, threads: t, kbps: bytes / 1024 / seconds };
}

const floor = await measure(0);
console.log(`no guest (the room's own work): CPU ${floor.cpu.toFixed(1)} %, ${floor.threads} threads`);
const members = await measure(guests, true);
console.log(`${guests} desktop clients (the same members without the web): CPU ${members.cpu.toFixed(1)} %, ` +
  `${members.threads} threads`);
const loaded = await measure(guests);
console.log(`${guests} guests with live feeds: CPU ${loaded.cpu.toFixed(1)} %, ${loaded.threads} threads, ` +
  `${loaded.kbps.toFixed(0)} KB/s to the pages; ${(loaded.cpu - floor.cpu).toFixed(1)} % more CPU ` +
  `(${((loaded.cpu - floor.cpu) / guests).toFixed(2)} % a guest), ${(loaded.cpu / Math.max(floor.cpu, 0.1)).toFixed(2)}x ` +
  `the empty room, ${(loaded.cpu / Math.max(members.cpu, 0.1)).toFixed(2)}x the same members as desktop clients`);
rmSync(work, { recursive: true, force: true, maxRetries: 5 });
