// The desktop client's offsets for listen_offsets.mjs: listen_probe plays
// the room's song through the client's ListenSession (silent) and prints
// what it hears on the steady clock the server's readings use.
import { spawn } from 'node:child_process';
import path from 'node:path';

import { offsets } from '../../tests/server/web/harness.mjs';

export async function clientOffsets({ bin, room, sampler, clock, seconds, busy }) {
  const loops = Array.from({ length: busy }, () => spawn(process.execPath, ['-e', 'for(;;){}'], { stdio: 'ignore' }));
  const probe = spawn(path.join(bin, 'listen_probe'), [room.web, String(seconds + 5)], { stdio: ['ignore', 'pipe', 'inherit'] });
  let text = '';
  probe.stdout.on('data', (d) => { text += d.toString(); });
  await new Promise((r) => probe.once('exit', r));
  for (const l of loops) l.kill();
  const samples = text.split('\n').filter(Boolean).map((l) => JSON.parse(l))
    .map((s) => ({ wall: s.at - clock.offset, heard: s.heard, song: s.song, playing: s.playing }));
  const start = samples.findIndex((s) => s.playing);
  // After the same settling time the page gets.
  const settled = samples.slice(start < 0 ? samples.length : start + 30);
  return offsets(sampler.samples, settled);
}
