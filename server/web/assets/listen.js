// Listening along: the phone plays the room's song itself, in step with the
// room. The server's clock is learnt NTP-style (the sample with the
// shortest round trip of the last few); the room's feed says where the song
// was at a moment of that clock. The player then aims at where the room is
// now plus the browser's output latency: within 200 ms it trims the speed
// (at most 2 %, pitch kept) until the difference is gone; beyond, it seeks.
'use strict';

const LiruneListen = (() => {
  const SEEK_ABOVE = 0.2; // seconds
  const MAX_TRIM = 0.02;
  const DEAD_BAND = 0.003;
  const TRIM_SECONDS = 1.5; // a difference is trimmed away over about this long

  // ---- the server's clock ----
  // Samples of (offset, round trip); the estimate is the offset of the one
  // with the shortest round trip, whose error is at most half its trip. A
  // sample that disagrees with it by more than both trips allow means a
  // clock jumped: the older samples are dropped.
  function clockSync(keep = 8) {
    let samples = [];
    const sync = {
      offset: null,
      rtt: Infinity,
      add(t0, r, s, t3) {
        const rtt = (t3 - t0) - (s - r);
        const offset = ((r - t0) + (s - t3)) / 2;
        if (!(rtt >= 0)) return;
        if (sync.offset !== null && Math.abs(offset - sync.offset) > (rtt + sync.rtt) / 2 + 1) samples = [];
        samples.push({ offset, rtt });
        if (samples.length > keep) samples.shift();
        const best = samples.reduce((a, b) => (b.rtt < a.rtt ? b : a));
        sync.offset = best.offset;
        sync.rtt = best.rtt;
      },
      serverNow() { return performance.now() + sync.offset; },
    };
    return sync;
  }

  async function measure(sync, rounds) {
    for (let i = 0; i < rounds; i++) {
      const t0 = performance.now();
      try {
        const r = await (await fetch(`/api/time?c=${t0}`, { cache: 'no-store' })).json();
        sync.add(t0, r.r, r.s, performance.now());
      } catch (e) { /* the next round or the next minute */ }
    }
  }

  // ---- the player ----
  const audio = new Audio();
  audio.preload = 'auto';
  audio.preservesPitch = true;
  const sync = clockSync();
  let on = false;
  let room = null;      // the last listen event
  let song = 0;         // the song the audio element holds
  let ready = false;    // it can play
  let context = null;   // only for the output latency
  let timer = null;
  let resync = null;
  let offsetMs = null;
  // A seek or a start lands later than asked (decoding, the output
  // starting): by how much is learnt from each, and aimed ahead by it.
  let seekLead = 0.05;
  let learnAfter = null; // the reading due after this time (ms) teaches it
  let retries = 0;
  let onOffset = () => {};

  function latency() {
    if (!context) return 0;
    return (context.outputLatency || 0) + (context.baseLatency || 0);
  }

  // Where the room's song is now, in seconds, or null.
  function roomPosition() {
    if (!room || sync.offset === null) return null;
    if (!room.playing) return room.pos;
    const p = room.pos + (sync.serverNow() - room.at) / 1000;
    return room.dur > 0 ? Math.min(p, room.dur) : p;
  }

  function load(id) {
    song = id;
    ready = false;
    learnAfter = null;
    audio.src = `/listen/audio/${id}`;
    audio.load();
  }

  function stopAudio() {
    audio.pause();
    audio.removeAttribute('src');
    audio.load();
    song = 0;
    ready = false;
    learnAfter = null;
  }

  function tick() {
    if (!on) return;
    if (!room || !room.song || !room.audio) {
      if (song) stopAudio();
      report(null);
      return;
    }
    if (room.song !== song) load(room.song);
    const target = roomPosition();
    if (!ready || target === null) { report(null); return; }
    const aim = target + latency();
    const error = audio.currentTime - aim;
    if (!room.playing) {
      if (!audio.paused) audio.pause();
      if (Math.abs(error) > 0.05) audio.currentTime = Math.max(0, aim);
      audio.playbackRate = 1;
      report(null);
      return;
    }
    if (room.dur > 0 && target >= room.dur - 0.05) { report(null); return; }
    if (audio.paused) {
      jump(aim);
      audio.play().catch(() => {});
      report(null);
      return;
    }
    if (audio.seeking) { report(null); return; }
    if (learnAfter !== null) {
      // The position moves once the output plays again: read it a moment later.
      if (performance.now() < learnAfter) { report(null); return; }
      learnAfter = null;
      seekLead = Math.max(0, Math.min(0.5, seekLead - error));
      // Far off after a start: once more with what was just learnt, rather
      // than trimming for seconds.
      if (Math.abs(error) > 0.04 && retries > 0) {
        retries -= 1;
        jump(aim, true);
        report(error);
        return;
      }
    }
    if (Math.abs(error) > SEEK_ABOVE) {
      jump(aim);
      audio.playbackRate = 1;
    } else if (Math.abs(error) > DEAD_BAND) {
      const trim = Math.max(-MAX_TRIM, Math.min(MAX_TRIM, error / TRIM_SECONDS));
      audio.playbackRate = 1 - trim;
    } else {
      audio.playbackRate = 1;
    }
    report(error);
  }

  function jump(aim, retry) {
    audio.currentTime = Math.max(0, aim + seekLead);
    learnAfter = Infinity; // set when the seek has landed
    if (!retry) retries = 1;
  }

  function report(error) {
    offsetMs = error === null ? null : error * 1000;
    onOffset(offsetMs);
  }

  audio.addEventListener('canplay', () => { ready = true; tick(); });
  audio.addEventListener('seeked', () => {
    if (learnAfter !== null) learnAfter = performance.now() + 250;
    tick();
  });
  audio.addEventListener('error', () => {
    // The song went (the room moved on) or the network failed: ask again.
    ready = false;
    const failed = song;
    setTimeout(() => { if (on && song === failed) { song = 0; tick(); } }, 1000);
  });

  async function refresh() {
    try {
      const r = await (await fetch('/api/listen', { cache: 'no-store' })).json();
      update(r);
    } catch (e) { /* the feed brings it */ }
  }

  function update(e) {
    const moved = !room || e.song !== room.song || e.playing !== room.playing;
    room = e;
    if (on && moved) tick();
  }

  return {
    clockSync,
    update,
    get on() { return on; },
    get offsetMs() { return offsetMs; },
    set onOffset(f) { onOffset = f; },
    // The tap that lets the page make sound.
    async start() {
      if (on) return;
      on = true;
      const Context = window.AudioContext || window.webkitAudioContext;
      if (Context && !context) { try { context = new Context(); context.resume(); } catch (e) { context = null; } }
      // The element may only start sound inside the tap: play nothing now.
      audio.muted = true;
      audio.play().catch(() => {});
      audio.pause();
      audio.muted = false;
      await measure(sync, 8);
      await refresh();
      clearInterval(timer);
      timer = setInterval(tick, 100);
      clearInterval(resync);
      // Clocks drift apart slowly; a few samples a minute keep them together.
      resync = setInterval(() => measure(sync, 3), 20000);
      tick();
    },
    stop() {
      on = false;
      clearInterval(timer);
      clearInterval(resync);
      stopAudio();
      report(null);
    },
    // For the test harness and the benchmark: what is heard now.
    sample() {
      return { wall: performance.timeOrigin + performance.now(), heard: audio.currentTime - latency(),
        playing: !audio.paused, song, rate: audio.playbackRate, latency: latency() };
    },
    // After a reconnect: the feed may have missed changes.
    refresh,
  };
})();
