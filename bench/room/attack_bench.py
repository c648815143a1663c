#!/usr/bin/env python3
"""The room port under one bad machine: what the members elsewhere feel.

Starts lirune-server (or two: --baseline-server, e.g. a build from before a
change), then for each attack from 127.0.0.2 runs members on 127.0.0.3 and
up that chat once a second each and request a song, and reports their chat
latency (p50, p99, max), how long a request took to show in the queue, the
server's CPU and RSS while the attack ran, and what the attack achieved.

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
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from room_bench import (FIELD_SEP, PIECE, HEADER, LiruneServer, cpu_seconds, decode_message,  # noqa: E402
                        encode_message, frames, percentile, rss_mb)

CHAT = "发送信息"
CHAT_BACK = "收到信息".encode("gbk")
QUEUE = "已点歌曲".encode("gbk")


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


# ------------------------------------------------------------------ attacks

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
        c.transport.abort()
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
    m.transport.abort()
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
        m.transport.abort()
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


async def run_attack(server, name, args):
    try:
        members = [await join(server.port, "127.0.0.%d" % (3 + k), "%s%d" % (name, k)) for k in range(args.members)]
    except asyncio.TimeoutError:
        # Still busy with what an earlier attack left behind.
        nan = float("nan")
        return {"attack": name, "p50": nan, "p99": nan, "max": nan, "samples": 0, "unanswered": 0,
                "request_ms": nan, "cpu_s": nan, "rss_growth_mb": nan,
                "outcome": "members could not join within 30 s (the room was still busy)"}
    stop = asyncio.Event()
    cpu0 = cpu_seconds(server.pid)
    rss0 = rss_mb(server.pid)
    attack = asyncio.ensure_future(ATTACKS[name](server.port, stop)) if ATTACKS[name] else None
    await asyncio.sleep(1)
    for m in members:
        m.latencies = []
        m.sent = {}
    request_ms = []
    t0 = time.perf_counter()
    i = 0
    rss_peak = rss0
    while time.perf_counter() - t0 < args.seconds:
        for m in members:
            m.chat(i)
        if i % 3 == 0 and i // 3 < len(members):
            m = members[i // 3]
            song = b"%s-%s-%d" % (name.encode(), m.name, i)
            m.queue_seen[song] = None
            m.send("点播歌曲", FIELD_SEP.join([m.name, song, b"x", b"7", b"7", b"7"]) + FIELD_SEP)
            request_ms.append((m, song, time.perf_counter()))
        i += 1
        rss_peak = max(rss_peak, rss_mb(server.pid))
        await asyncio.sleep(1.05)
    await asyncio.sleep(2)
    stop.set()
    outcome = await attack if attack else ""
    lat = [x for m in members for x in m.latencies]
    lost = sum(len(m.sent) for m in members)
    req = [((m.queue_seen.get(s) or float("nan")) - at) * 1000 for m, s, at in request_ms]
    for m in members:
        m.transport.abort()
    return {
        "attack": name,
        "p50": percentile(lat, 50), "p99": percentile(lat, 99), "max": max(lat) if lat else float("nan"),
        "samples": len(lat), "unanswered": lost,
        "request_ms": max(req) if req else float("nan"),
        "cpu_s": cpu_seconds(server.pid) - cpu0, "rss_growth_mb": rss_peak - rss0,
        "outcome": outcome,
    }


async def run_server(binary, args, label):
    server = LiruneServer(binary)
    ini = os.path.join(server.dir, "sys.ini")
    with open(ini, "wb") as f:
        f.write(("[Wind]\n时间间隔=60\n[Lirune]\nReadStallSeconds=%d\n" % args.stall_seconds).encode("gbk"))
    await server.start([])
    rows = []
    try:
        for name in args.attacks:
            r = await run_attack(server, name, args)
            rows.append(r)
            print("%-8s %-10s chat p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  (%d answered, %d not)  "
                  "request shown after %7.1f ms  server CPU %5.1f s  RSS +%6.1f MB  attack: %s" % (
                      label, r["attack"], r["p50"], r["p99"], r["max"], r["samples"], r["unanswered"],
                      r["request_ms"], r["cpu_s"], r["rss_growth_mb"], r["outcome"]), flush=True)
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
    args = p.parse_args()

    async def run():
        if args.baseline_server:
            await run_server(args.baseline_server, args, "before")
        await run_server(args.server, args, "after")

    asyncio.run(run())


if __name__ == "__main__":
    main()
