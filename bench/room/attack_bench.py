#!/usr/bin/env python3
"""The room port under one bad machine: what the members elsewhere feel.

Starts lirune-server (or two: --baseline-server, e.g. a build from before a
change) with its own catalogue over a folder of short songs, then for each
attack from 127.0.0.2 runs members on 127.0.0.3 and up that chat once a
second each, search the catalogue, and each search for a song, request it
and wait for it to play. Reports their chat latency (p50, p99, max), the
searches answered, how long a request took to show in the queue and to
start playing (the "歌曲播放" the member receives), the server's CPU and RSS
while the attack ran, and what the attack achieved.

Attacks (each bounded in time and count, loopback only):
  pictures    connections that never joined send 100 KB pictures nonstop
  halfmsg     connections announce 8 MiB and stop 64 bytes short
  chatflood   a joined member sends chat as fast as the socket takes it
  reconnect   a member requests, leaves, rejoins, requests again (60 s interval)

Standard library only; e.g.
  bench/room/attack_bench.py --server build/bin/lirune-server \\
      --baseline-server /path/to/main/build/bin/lirune-server
"""
import argparse
import asyncio
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from room_bench import (FIELD_SEP, PIECE, HEADER, LiruneServer, cpu_seconds, decode_message,  # noqa: E402
                        encode_message, frames, percentile, rss_mb)

CHAT = "发送信息"
CHAT_BACK = "收到信息".encode("gbk")
QUEUE = "已点歌曲".encode("gbk")
PLAYING = "歌曲播放".encode("gbk")
SONG_SECONDS = 2


class Member(asyncio.Protocol):
    """A joined client that records its own chat's round trip and when its
    requests show in the queue."""

    def __init__(self, name):
        self.name = name
        self.buf = bytearray()
        self.partial = bytearray()
        self.code = 10
        self.transport = None
        self.latencies = []
        self.sent = {}
        self.queue_text = b""
        self.queue_seen = {}
        self.play_seen = {}  # song name: when "歌曲播放" named it
        self.joined = asyncio.get_event_loop().create_future()

    def connection_made(self, transport):
        self.transport = transport

    def connection_lost(self, exc):
        pass

    def send(self, command, payload):
        self.code = 11 if self.code >= 9999 else self.code + 1
        self.transport.write(frames(b"%04d" % self.code, encode_message(command, payload)))

    def data_received(self, data):
        self.buf += data
        pos = 0
        while len(self.buf) - pos >= 20:
            _, _, total, index, length = HEADER.unpack_from(self.buf, pos)
            end = pos + 20 + length
            if end > len(self.buf):
                break
            if index == 0:
                self.partial = bytearray()
            self.partial += self.buf[pos + 20:end]
            if len(self.partial) >= total:
                self.message(bytes(self.partial))
                self.partial = bytearray()
            pos = end
        del self.buf[:pos]

    def message(self, wrapped):
        command, payload = decode_message(wrapped[wrapped.index(b">", 9) + 1:])
        now = time.perf_counter()
        if command == "谁登陆了".encode("gbk") and not self.joined.done():
            self.joined.set_result(True)
        elif command == CHAT_BACK:
            fields = payload.split(FIELD_SEP)
            key = fields[-1]
            if fields[1] == self.name and key in self.sent:
                self.latencies.append((now - self.sent.pop(key)) * 1000)
        elif command == QUEUE:
            self.queue_text = payload
            for song, at in list(self.queue_seen.items()):
                if at is None and song in payload:
                    self.queue_seen[song] = now
        elif command == PLAYING:
            song = payload.split(FIELD_SEP)[1]
            if self.play_seen.get(song, 0) is None:
                self.play_seen[song] = now

    def chat(self, i):
        key = b"%s-%d" % (self.name, i)
        self.sent[key] = time.perf_counter()
        self.send(CHAT, b"a" + FIELD_SEP + self.name + FIELD_SEP + key)


async def connect(port, host, factory):
    loop = asyncio.get_event_loop()
    _, proto = await loop.create_connection(factory, "127.0.0.1", port, local_addr=(host, 0))
    return proto


async def join(port, host, name):
    m = await connect(port, host, lambda: Member(name.encode("gbk")))
    m.send("用户加入", name.encode("gbk") + FIELD_SEP + host.encode())
    await asyncio.wait_for(m.joined, 30)
    return m


# ------------------------------------------------------- the catalogue side

def make_library(folder, count):
    """Short songs Song00, Song01 ... of SONG_SECONDS each, so a request
    plays soon after it is made."""
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=%d:duration=%d" % (300 + 20 * i, SONG_SECONDS), "-metadata",
                        "title=Song%02d" % i, "-metadata", "artist=Bench", "-b:a", "64k",
                        os.path.join(folder, "song%02d.mp3" % i)], check=True)


async def search(host, port, words, timeout=5.0):
    """A member's catalogue search from its own address: (songs, ms), songs
    None when it was not answered within `timeout`."""
    start = time.perf_counter()
    writer = None
    try:
        reader, writer = await asyncio.wait_for(
            asyncio.open_connection("127.0.0.1", port, local_addr=(host, 0)), timeout)
        writer.write(("GET /search?keywords=%s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
                      % urllib.parse.quote(words)).encode())
        data = await asyncio.wait_for(reader.read(), timeout - (time.perf_counter() - start))
        head, _, body = data.partition(b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.1 200"):
            return None, (time.perf_counter() - start) * 1000
        return json.loads(body)["result"]["songs"], (time.perf_counter() - start) * 1000
    except (OSError, ValueError, KeyError, asyncio.TimeoutError):
        return None, (time.perf_counter() - start) * 1000
    finally:
        if writer:
            writer.close()


class Searches:
    """What the members' searches got: answered or not, and how fast."""

    def __init__(self):
        self.asked = 0
        self.answered = []

    async def run(self, host, port, words):
        self.asked += 1
        songs, ms = await search(host, port, words)
        if songs:
            self.answered.append(ms)
        return songs


async def request_and_play(m, host, catalog_port, title, searches, requests):
    """Searches for `title`, requests the song found and notes when it was
    sent; the member notes when it shows in the queue and starts playing."""
    songs = await searches.run(host, catalog_port, title)
    song = next((x for x in songs or [] if x.get("name") == title), None)
    if song is None:
        requests.append((m, title.encode(), None))
        return
    name = song["name"].encode("gbk")
    artists = "/".join(a["name"] for a in song.get("ar", [])).encode("gbk")
    song_id = str(song["id"]).encode()
    m.queue_seen[name] = None
    m.play_seen[name] = None
    m.send("点播歌曲", FIELD_SEP.join([m.name, name, artists, song_id, song_id, song_id]) + FIELD_SEP)
    requests.append((m, name, time.perf_counter()))


# ------------------------------------------------------------------ attacks

def vanish(transport):
    """Ends an attacker's connection with a reset. A plain close leaves
    what the server has not read yet in this machine's send buffers, still
    delivered (and the connection still counted against the address) for
    minutes at the rate the server reads, into the next attack."""
    sock = transport.get_extra_info("socket")
    if sock is not None:
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
    transport.abort()


class Raw(asyncio.Protocol):
    def __init__(self):
        self.transport = None
        self.closed = False

    def connection_made(self, transport):
        self.transport = transport

    def data_received(self, data):
        pass

    def connection_lost(self, exc):
        self.closed = True


async def raw_flood(port, count, once, loop_bytes, stop):
    conns = []
    for _ in range(count):
        try:
            conns.append(await connect(port, "127.0.0.2", Raw))
        except OSError:
            pass
    for c in conns:
        if once:
            c.transport.write(once)
    sent = 0
    while not stop.is_set() and loop_bytes:
        for c in conns:
            if not c.closed and c.transport.get_write_buffer_size() < 4 * len(loop_bytes):
                c.transport.write(loop_bytes)
                sent += 1
        await asyncio.sleep(0.005)
    await stop.wait()
    result = "%d of %d connections still open, %d messages written" % (
        sum(not c.closed for c in conns), count, sent)
    for c in conns:
        vanish(c.transport)
    return result


async def attack_pictures(port, stop):
    picture = frames(b"0011", encode_message("发送图片", b"a" + FIELD_SEP + "小明".encode("gbk") + FIELD_SEP +
                                             b"A" * 100000))
    return await raw_flood(port, 40, b"", picture, stop)


async def attack_halfmsg(port, stop):
    whole = frames(b"0011", encode_message(CHAT, b"B" * (8 << 20)))
    return await raw_flood(port, 50, whole[:-64], b"", stop)


async def attack_chatflood(port, stop):
    m = await join(port, "127.0.0.2", "刷屏")
    sent = 0
    while not stop.is_set():
        if m.transport.get_write_buffer_size() < 64 * 1024:
            for _ in range(50):
                m.send(CHAT, b"a" + FIELD_SEP + "小明".encode("gbk") + FIELD_SEP + b"spam %d" % sent)
                sent += 1
        await asyncio.sleep(0.002)
    vanish(m.transport)
    return "%d chat messages written" % sent


async def attack_reconnect(port, stop):
    queued = 0
    i = 0
    while not stop.is_set() and i < 20:
        m = await join(port, "127.0.0.2", "重连")
        song = b"rc%d" % i
        m.queue_seen[song] = None
        m.send("点播歌曲", FIELD_SEP.join(["重连".encode("gbk"), song, b"x", b"9", b"9", b"9"]) + FIELD_SEP)
        try:
            await asyncio.wait_for(wait_seen(m, song), 1.0)
            queued += 1
        except asyncio.TimeoutError:
            pass
        vanish(m.transport)
        i += 1
        await asyncio.sleep(0.1)
    await stop.wait()
    return "%d of %d requests queued by reconnecting" % (queued, i)


async def wait_seen(m, song):
    while m.queue_seen.get(song) is None:
        await asyncio.sleep(0.01)


ATTACKS = {
    "none": None,
    "pictures": attack_pictures,
    "halfmsg": attack_halfmsg,
    "chatflood": attack_chatflood,
    "reconnect": attack_reconnect,
}


async def run_attack(server, name, args, titles):
    hosts = ["127.0.0.%d" % (3 + k) for k in range(args.members)]
    try:
        members = [await join(server.port, hosts[k], "%s%d" % (name, k)) for k in range(args.members)]
    except asyncio.TimeoutError:
        # Still busy with what an earlier attack left behind.
        nan = float("nan")
        return {"attack": name, "p50": nan, "p99": nan, "max": nan, "samples": 0, "unanswered": 0,
                "searched": 0, "asked": 0, "search_ms": nan, "played": 0, "requested": 0,
                "request_ms": nan, "play_ms": nan, "cpu_s": nan, "rss_growth_mb": nan,
                "outcome": "members could not join within 30 s (the room was still busy)"}
    stop = asyncio.Event()
    cpu0 = cpu_seconds(server.pid)
    rss0 = rss_mb(server.pid)
    attack = asyncio.ensure_future(ATTACKS[name](server.port, stop)) if ATTACKS[name] else None
    await asyncio.sleep(1)
    for m in members:
        m.latencies = []
        m.sent = {}
    requests = []
    searches = Searches()
    tasks = []
    t0 = time.perf_counter()
    i = 0
    rss_peak = rss0
    while time.perf_counter() - t0 < args.seconds:
        for m in members:
            m.chat(i)
        # One search a second, by each member in turn; every third second
        # a member requests a song it searched for.
        k = i % len(members)
        tasks.append(asyncio.ensure_future(searches.run(hosts[k], server.catalog_port, "Song")))
        if i % 3 == 0 and i // 3 < len(members):
            k = i // 3
            tasks.append(asyncio.ensure_future(request_and_play(
                members[k], hosts[k], server.catalog_port, titles.pop(0), searches, requests)))
        i += 1
        rss_peak = max(rss_peak, rss_mb(server.pid))
        await asyncio.sleep(1.05)
    await asyncio.gather(*tasks)
    # The last request plays after those before it, each SONG_SECONDS long.
    deadline = time.perf_counter() + 5 + SONG_SECONDS * len(requests)
    while time.perf_counter() < deadline and any(at and m.play_seen.get(s) is None for m, s, at in requests):
        await asyncio.sleep(0.05)
    stop.set()
    outcome = await attack if attack else ""
    lat = [x for m in members for x in m.latencies]
    lost = sum(len(m.sent) for m in members)
    nan = float("nan")
    req = [((m.queue_seen.get(s) or nan) - at) * 1000 for m, s, at in requests if at]
    play = [((m.play_seen.get(s) or nan) - at) * 1000 for m, s, at in requests if at]
    for m in members:
        m.transport.abort()
    return {
        "attack": name,
        "p50": percentile(lat, 50), "p99": percentile(lat, 99), "max": max(lat) if lat else nan,
        "samples": len(lat), "unanswered": lost,
        "searched": len(searches.answered), "asked": searches.asked,
        "search_ms": max(searches.answered) if searches.answered else nan,
        "played": sum(x == x for x in play), "requested": len(requests),
        "request_ms": max(req) if req else nan, "play_ms": max(play) if play else nan,
        "cpu_s": cpu_seconds(server.pid) - cpu0, "rss_growth_mb": rss_peak - rss0,
        "outcome": outcome,
    }


async def run_server(binary, args, label, music):
    server = LiruneServer(binary, log=args.log and "%s.%s" % (args.log, label), music_dir=music)
    ini = os.path.join(server.dir, "sys.ini")
    with open(ini, "wb") as f:
        f.write(("[Wind]\n时间间隔=60\n[Lirune]\nReadStallSeconds=%d\n" % args.stall_seconds).encode("gbk"))
    await server.start([])
    titles = ["Song%02d" % i for i in range(args.members * len(args.attacks))]
    rows = []
    try:
        for name in args.attacks:
            r = await run_attack(server, name, args, titles)
            rows.append(r)
            print("%-8s %-10s chat p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  (%d answered, %d not)  "
                  "searches %d/%d answered (max %6.1f ms)  played %d/%d, queued after %7.1f ms, "
                  "playing after %7.1f ms  server CPU %5.1f s  RSS +%6.1f MB  attack: %s" % (
                      label, r["attack"], r["p50"], r["p99"], r["max"], r["samples"], r["unanswered"],
                      r["searched"], r["asked"], r["search_ms"], r["played"], r["requested"],
                      r["request_ms"], r["play_ms"], r["cpu_s"], r["rss_growth_mb"], r["outcome"]), flush=True)
    finally:
        await server.stop()
    return rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--server", default=os.path.join(here, "..", "..", "build", "bin", "lirune-server"))
    p.add_argument("--baseline-server", help="a second lirune-server run the same way, reported first")
    p.add_argument("--attacks", nargs="*", default=list(ATTACKS))
    p.add_argument("--members", type=int, default=4, help="members measuring, one address each")
    p.add_argument("--seconds", type=float, default=15, help="how long each attack runs")
    p.add_argument("--stall-seconds", type=int, default=20, help="sys.ini ReadStallSeconds")
    p.add_argument("--log", help="the server's output goes to LOG.before / LOG.after")
    args = p.parse_args()

    music = tempfile.mkdtemp(prefix="attack-bench-music-")
    make_library(music, args.members * len(args.attacks))

    async def run():
        if args.baseline_server:
            await run_server(args.baseline_server, args, "before", music)
        await run_server(args.server, args, "after", music)

    try:
        asyncio.run(run())
    finally:
        shutil.rmtree(music, ignore_errors=True)


if __name__ == "__main__":
    main()
