// What the browser scenarios and the listening benchmark share: waiting with
// a deadline, free ports, the real server over a demo library, chromium, and
// the pairs of (wall clock, room position) and (wall clock, what a listener
// hears) that say how far a listener is from the room.
import { spawn, execFileSync } from 'node:child_process';
import { createServer, connect } from 'node:net';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

export async function waitFor(condition, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${typeof what === 'function' ? await what() : what}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A loopback relay the test owns between listeners and a server's port: it
// listens on `host` (a LAN peer's address) and forwards every connection to
// 127.0.0.1:`port`. cut() drops every connection and refuses new ones, as a
// network that went away; open() lets them through again on the same port.
export async function tcpRelay(port, host = '127.0.0.2') {
  const sockets = new Set();
  const server = createServer((inbound) => {
    const outbound = connect(port, '127.0.0.1');
    for (const s of [inbound, outbound]) {
      sockets.add(s);
      s.on('error', () => {});
      s.on('close', () => { sockets.delete(s); inbound.destroy(); outbound.destroy(); });
    }
    inbound.pipe(outbound);
    outbound.pipe(inbound);
  });
  const listen = (at) => new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(at, host, () => { server.off('error', reject); resolve(server.address().port); });
  });
  const relayPort = await listen(0);
  return {
    url: `http://${host}:${relayPort}`,
    cut() {
      server.close();
      for (const s of sockets) s.destroy();
    },
    open: () => listen(relayPort),
    close() { this.cut(); },
  };
}

export const wallNow = () => performance.timeOrigin + performance.now();

// The demo library in `dir`, with songs of our own lengths beside it:
// [[relative path, seconds, title]].
export function makeLibrary(sourceDir, dir, longSongs = []) {
  execFileSync(path.join(sourceDir, 'scripts', 'make-demo-library'), [dir], { stdio: 'ignore' });
  for (const [file, seconds, title] of longSongs) {
    const target = path.join(dir, file);
    mkdirSync(path.dirname(target), { recursive: true });
    execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i',
      `sine=frequency=330:duration=${seconds}`, '-metadata', `title=${title}`, '-metadata', 'artist=Listen Band',
      '-c:a', 'libmp3lame', '-b:a', '128k', target]);
  }
}

// The real server, headless, over `library`, silent; resolves when its web
// page is up.
export async function startServer({ binDir, work, library, extraArgs = [] }) {
  const roomPort = await freePort();
  const webPort = await freePort();
  const server = spawn(path.join(binDir, 'lirune-server'), [
    '--headless', '--port', String(roomPort), '--web-port', String(webPort), '--config-dir', path.join(work, 'config'),
    '--music-dir', library, '--catalog-port', '0', '--audio-output', 'null', ...extraArgs,
  ], { stdio: ['pipe', 'pipe', 'pipe'] });
  const out = { text: '' };
  server.stdout.on('data', (d) => { out.text += d.toString(); });
  server.stderr.on('data', (d) => { out.text += d.toString(); });
  await waitFor(() => out.text.includes('手机加入：'), 'the server and its web page');
  return {
    process: server, out, roomPort, webPort, web: `http://127.0.0.1:${webPort}`,
    command(line) { server.stdin.write(`${line}\n`); },
    async stop() {
      if (server.exitCode !== null) return;
      // The server writes its files as it ends: let it finish first.
      const ended = new Promise((r) => server.once('exit', r));
      server.stdin.write('quit\n');
      await Promise.race([ended, new Promise((r) => setTimeout(r, 10000))]);
      server.kill('SIGKILL');
    },
  };
}

export function launchChromium(chromiumPath, extraArgs = []) {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...extraArgs],
  });
}

// The server's monotonic clock seen from here: wall = server time - offset,
// from the exchange with the shortest round trip.
export async function serverClock(web, rounds = 12) {
  let best = { rtt: Infinity, offset: 0 };
  for (let i = 0; i < rounds; i++) {
    const t0 = wallNow();
    const r = await (await fetch(`${web}/api/time?c=${t0}`)).json();
    const t3 = wallNow();
    const rtt = (t3 - t0) - (r.s - r.r);
    if (rtt < best.rtt) best = { rtt, offset: ((r.r - t0) + (r.s - t3)) / 2 };
  }
  return best;
}

// Samples the room's player every `everyMs`: {wall, pos, song, playing}.
export function roomSampler(web, clock, everyMs = 50) {
  const samples = [];
  let running = true;
  (async () => {
    while (running) {
      try {
        const r = await (await fetch(`${web}/api/listen`)).json();
        samples.push({ wall: r.readAt - clock.offset, pos: r.reading, song: r.song, playing: r.playing });
      } catch (e) { /* the next one */ }
      await new Promise((res) => setTimeout(res, everyMs));
    }
  })();
  return { samples, stop() { running = false; } };
}

// The room's position at `wall`, between two of its samples of the same
// playing song; null when there are none.
export function roomAt(samples, wall, song) {
  let lo = 0;
  let hi = samples.length - 1;
  if (hi < 1 || wall < samples[0].wall || wall > samples[hi].wall) return null;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (samples[mid].wall <= wall) lo = mid; else hi = mid;
  }
  const a = samples[lo];
  const b = samples[hi];
  if (a.song !== song || b.song !== song || !a.playing || !b.playing || b.wall - a.wall > 500) return null;
  return a.pos + ((b.pos - a.pos) * (wall - a.wall)) / (b.wall - a.wall);
}

// Listener minus room, in ms, for each listener sample {wall, heard, song, playing} that has a room position.
export function offsets(room, listener) {
  const out = [];
  for (const s of listener) {
    if (!s.playing) continue;
    const at = roomAt(room, s.wall, s.song);
    if (at !== null) out.push((s.heard - at) * 1000);
  }
  return out;
}

export function distribution(values) {
  const abs = values.map(Math.abs).sort((a, b) => a - b);
  const q = (p) => (abs.length ? abs[Math.min(abs.length - 1, Math.floor(p * abs.length))] : NaN);
  return { n: abs.length, median: q(0.5), p95: q(0.95), max: abs.length ? abs[abs.length - 1] : NaN };
}
