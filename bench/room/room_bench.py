#!/usr/bin/env python3
"""A room under load: N joined clients on loopback against the real
lirune-server, and the same client design against an MQTT broker (QoS 0, N
subscribers of one topic) in the same run.

Measures server CPU per delivery (utime + stime from /proc), chat latency
p50/p99 on a sample of clients, the join storm's wall and CPU time, and the
server's RSS after the clients have left, round after round. Optionally some
clients stop reading (stalled consumers) while the others are measured.

Standard library only; run it through bench/room/run.
"""
import argparse
import asyncio
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")

FIELD_SEP = "g【*】c".encode("gbk")
CMD_SEP = b"\x06" * 6
PACKED_MAGIC = b"\x0D\x0F\x3E\x03"
PIECE = 8192
HEADER = struct.Struct("<4s4sIII")


def cpu_times(pid):
    """(user, system) CPU seconds of the process, all its threads."""
    with open(f"/proc/{pid}/stat", "rb") as f:
        stat = f.read()
    fields = stat[stat.rindex(b")") + 2:].split()
    return int(fields[11]) / CLK_TCK, int(fields[12]) / CLK_TCK


def cpu_seconds(pid):
    return sum(cpu_times(pid))


def rss_mb(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * PAGE / 1e6


def find_descendant(root, name):
    """The first process called `name` among `root` and its descendants."""
    parents = {}
    names = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        pid = int(entry)
        names[pid] = stat[stat.index(b"(") + 1:stat.rindex(b")")].decode(errors="replace")
        parents[pid] = int(stat[stat.rindex(b")") + 2:].split()[1])
    for pid in sorted(names):
        p = pid
        while p > 1:
            if p == root:
                if names[pid].startswith(name[:15]):
                    return pid
                break
            p = parents.get(p, 0)
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def percentile(values, p):
    if not values:
        return float("nan")
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))]


# ---------------------------------------------------------------- lirune wire

def encode_message(command, payload):
    plain = command.encode("gbk") + CMD_SEP + payload
    return PACKED_MAGIC + struct.pack("<I", len(plain)) + zlib.compress(plain, 6)


def decode_message(block):
    if block[:4] != PACKED_MAGIC:
        return None, None
    plain = zlib.decompress(block[8:])
    sep = plain.find(CMD_SEP)
    return plain[:sep], plain[sep + 6:]


def frames(code, block):
    wrapped = b"<Msg%s>%d</Msg%s>" % (code, len(block), code) + block
    out = []
    for i in range(0, len(wrapped), PIECE):
        piece = wrapped[i:i + PIECE]
        out.append(HEADER.pack(b"EMSG", code, len(wrapped), i // PIECE, len(piece)) + piece)
    return b"".join(out)


CHAT_WORD = "收到信息".encode("gbk")


class Stats:
    """What the clients saw. Latency runs from the moment the sender hands
    its encoded message to the socket to the moment a sampled client's read
    returns it; what the messages say is decoded after the chat phase, so
    neither protocol's decoding in Python (the room's zlib, MQTT's plain
    bytes) delays the clients' reads or counts as the server's time."""

    def __init__(self):
        self.delivered = 0
        self.latencies = []
        self.measuring = False
        self.sent_ns = {}  # chat index -> when its bytes went to the socket
        self.arrivals = []  # (read time ns, bytes) of sampled clients

    def sent(self, index):
        self.sent_ns[index] = time.perf_counter_ns()

    def settle(self, index_of):
        """Turns the phase's arrivals into latencies in ms; `index_of` reads
        the chat index from a message's bytes (None: not a chat)."""
        self.latencies = []
        for at, raw in self.arrivals:
            i = index_of(raw)
            if i in self.sent_ns:
                self.latencies.append((at - self.sent_ns[i]) / 1e6)
        self.arrivals = []
        self.sent_ns = {}


class RoomClient(asyncio.Protocol):
    """One lirune client. Every client counts whole messages; sampled ones
    also decode chat messages and record their latency."""

    def __init__(self, stats, sampled):
        self.stats = stats
        self.sampled = sampled
        self.buf = bytearray()
        self.received = 0
        self.code = 10
        self.transport = None
        self.lost = asyncio.get_event_loop().create_future()
        self.partial = bytearray()

    def connection_made(self, transport):
        self.transport = transport

    def connection_lost(self, exc):
        if not self.lost.done():
            self.lost.set_result(True)

    def send(self, command, payload, chat_index=None):
        self.code = 11 if self.code >= 9999 else self.code + 1
        data = frames(b"%04d" % self.code, encode_message(command, payload))
        if chat_index is not None:
            self.stats.sent(chat_index)
        self.transport.write(data)

    def data_received(self, data):
        at = time.perf_counter_ns() if self.sampled else 0
        buf = self.buf
        buf += data
        pos = 0
        n = len(buf)
        got = 0
        while n - pos >= 20:
            _, _, total, index, length = HEADER.unpack_from(buf, pos)
            end = pos + 20 + length
            if end > n:
                break
            if self.sampled:
                if index == 0:
                    self.partial = bytearray()
                self.partial += buf[pos + 20:end]
                if len(self.partial) >= total:
                    self.sampled_message(bytes(self.partial), at)
                    self.partial = bytearray()
                    got += 1
            elif length + index * PIECE >= total:
                got += 1
            pos = end
        del buf[:pos]
        self.received += got
        self.stats.delivered += got

    def sampled_message(self, wrapped, at):
        if self.stats.measuring:
            self.stats.arrivals.append((at, wrapped))


def room_chat_index(wrapped):
    """The chat index a wrapped room message carries, or None."""
    block = wrapped[wrapped.index(b">", 9) + 1:]
    command, payload = decode_message(block)
    if command != CHAT_WORD:
        return None
    return int(payload.split(FIELD_SEP)[-1].split(b" ", 1)[0])


# ---------------------------------------------------------------- MQTT 3.1.1

def mqtt_remaining(n):
    out = bytearray()
    while True:
        b = n % 128
        n //= 128
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def mqtt_str(s):
    return struct.pack(">H", len(s)) + s


def mqtt_packet(first, body):
    return bytes([first]) + mqtt_remaining(len(body)) + body


class MqttClient(asyncio.Protocol):
    def __init__(self, stats, sampled, client_id):
        self.stats = stats
        self.sampled = sampled
        self.client_id = client_id
        self.buf = bytearray()
        self.transport = None
        self.subscribed = asyncio.get_event_loop().create_future()
        self.lost = asyncio.get_event_loop().create_future()

    def connection_made(self, transport):
        self.transport = transport
        body = mqtt_str(b"MQTT") + bytes([4, 0x02]) + struct.pack(">H", 600) + mqtt_str(self.client_id)
        transport.write(mqtt_packet(0x10, body))
        transport.write(mqtt_packet(0x82, struct.pack(">H", 1) + mqtt_str(b"room") + b"\x00"))

    def connection_lost(self, exc):
        if not self.lost.done():
            self.lost.set_result(True)

    def publish(self, payload, chat_index=None):
        data = mqtt_packet(0x30, mqtt_str(b"room") + payload)
        if chat_index is not None:
            self.stats.sent(chat_index)
        self.transport.write(data)

    def data_received(self, data):
        # The same shape and cost as RoomClient's loop: the chat messages of
        # this benchmark have a one-byte remaining length, so the common case
        # reads two bytes per packet; the varint loop is the rare path.
        at = time.perf_counter_ns() if self.sampled else 0
        buf = self.buf
        buf += data
        pos = 0
        n = len(buf)
        got = 0
        while n - pos >= 2:
            length = buf[pos + 1]
            start = pos + 2
            if length & 0x80:
                length, start = mqtt_long_length(buf, pos)
                if start < 0:
                    break
            end = start + length
            if end > n:
                break
            kind = buf[pos] >> 4
            if kind == 3:
                got += 1
                if self.sampled and self.stats.measuring:
                    self.stats.arrivals.append((at, bytes(buf[start:end])))
            elif kind == 9 and not self.subscribed.done():
                self.subscribed.set_result(True)
            pos = end
        del buf[:pos]
        self.stats.delivered += got


def mqtt_chat_index(body):
    """The chat index in a PUBLISH packet's body (topic, then payload)."""
    tlen = (body[0] << 8) | body[1]
    return int(body[2 + tlen:].split(b" ", 1)[0])


def mqtt_long_length(buf, pos):
    """A remaining length of more than one byte: (length, start of the
    variable header), or start -1 while the length is still incomplete."""
    length = 0
    mult = 1
    i = pos + 1
    while i < len(buf) and i < pos + 5:
        b = buf[i]
        length += (b & 0x7F) * mult
        mult *= 128
        i += 1
        if not b & 0x80:
            return length, i
    return 0, -1


# ---------------------------------------------------------------- helpers

async def wait_until(cond, timeout, what):
    deadline = time.monotonic() + timeout
    while not cond():
        if time.monotonic() > deadline:
            raise TimeoutError(what)
        await asyncio.sleep(0.01)


async def wait_idle(pid, quiet=0.5, timeout=120):
    """Until the process has used no CPU for `quiet` seconds."""
    deadline = time.monotonic() + timeout
    last = cpu_seconds(pid)
    while time.monotonic() < deadline:
        await asyncio.sleep(quiet)
        now = cpu_seconds(pid)
        if now - last < 0.01:
            return
        last = now


def chat_text(i, filler):
    # The chat's index leads the text (as wide as a time in ns would be); the
    # rest pads the message to about 100 bytes on the wire.
    return b"%016d %s" % (i, filler)


async def chat_phase(send, stats, messages, interval, expected_per_message, pid, index_of):
    stats.latencies = []
    stats.arrivals = []
    base = stats.delivered
    stats.measuring = True
    user0, system0 = cpu_times(pid)
    clients0 = time.process_time()
    start = time.perf_counter()
    next_at = start
    for i in range(messages):
        send(i)
        next_at += interval
        delay = next_at - time.perf_counter()
        if delay > 0:
            await asyncio.sleep(delay)
    expected = base + messages * expected_per_message
    await wait_until(lambda: stats.delivered >= expected, 300, "chat deliveries")
    user1, system1 = cpu_times(pid)
    # The clients' own share of a core: near 100 % they, not the server,
    # set the pace.
    clients_share = (time.process_time() - clients0) / (time.perf_counter() - start)
    stats.measuring = False
    stats.settle(index_of)
    deliveries = stats.delivered - base
    return {
        "cpu_per_delivery_us": (user1 - user0 + system1 - system0) / deliveries * 1e6,
        "user_per_delivery_us": (user1 - user0) / deliveries * 1e6,
        "clients_core_share": clients_share,
        "p50_ms": percentile(stats.latencies, 50),
        "p99_ms": percentile(stats.latencies, 99),
        "deliveries": deliveries,
    }


# ---------------------------------------------------------------- lirune run

# With --pin: the CPUs the servers run on; the clients keep the others.
SERVER_CPUS = None


def on_server_cpus():
    """In a server's child before exec: its threads all inherit the set."""
    if SERVER_CPUS:
        os.sched_setaffinity(0, SERVER_CPUS)


class LiruneServer:
    def __init__(self, binary, log=None, music_dir=None):
        self.binary = binary
        self.log = open(log, "ab") if log else None
        self.port = free_port()
        self.dir = tempfile.mkdtemp(prefix="room-bench-")
        self.proc = None
        # With a music folder the server runs its own catalogue on this port
        # and plays what members request; without, requests stay queued.
        self.music_dir = music_dir
        self.catalog_port = free_port() if music_dir else None

    async def start(self, extra):
        if self.music_dir:
            songs = ["--music-dir", self.music_dir, "--catalog-port", str(self.catalog_port)]
        else:
            dead = "http://127.0.0.1:%d" % free_port()
            songs = ["--music-api", dead, "--radio-api", dead]
        self.proc = await asyncio.create_subprocess_exec(
            self.binary, "--headless", "--port", str(self.port), "--config-dir", self.dir,
            *songs, "--audio-output", "null", *extra,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=on_server_cpus)
        self.ready = asyncio.get_event_loop().create_future()
        self.drain = asyncio.ensure_future(self._drain())
        await asyncio.wait_for(self.ready, 60)

    async def _drain(self):
        # The log must be read, or the server blocks on a full pipe.
        while True:
            line = await self.proc.stdout.readline()
            if not line:
                break
            if self.log:
                self.log.write(line)
                self.log.flush()
            if not self.ready.done() and "服务端启动成功".encode() in line:
                self.ready.set_result(True)

    @property
    def pid(self):
        # The server itself, also when --server is a wrapper (heaptrack, a
        # shell script) that starts it as a child.
        if getattr(self, "_pid", None) is None:
            self._pid = find_descendant(self.proc.pid, "lirune-server") or self.proc.pid
        return self._pid

    async def stop(self):
        if self.proc.returncode is None:
            try:
                os.kill(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                await asyncio.wait_for(self.proc.wait(), 20)
            except asyncio.TimeoutError:
                self.proc.kill()
                await self.proc.wait()
        self.drain.cancel()
        shutil.rmtree(self.dir, ignore_errors=True)


def source_host(i, hosts):
    # With hosts, client i is a LAN peer on 127.0.0.2 and up; else the
    # machine's own 127.0.0.1, which the per-connection limits exempt.
    return "127.0.0.%d" % (2 + i % hosts) if hosts else "127.0.0.1"


async def lirune_join_storm(server, stats, count, batch, sample, stalled, name_base, hosts=0):
    loop = asyncio.get_event_loop()
    clients = []
    cpu0 = cpu_seconds(server.pid)
    start = time.perf_counter()
    for first in range(0, count, batch):
        fresh = []
        for i in range(first, min(count, first + batch)):
            _, c = await loop.create_connection(
                lambda i=i: RoomClient(stats, i < sample), "127.0.0.1", server.port,
                local_addr=(source_host(i, hosts), 0))
            fresh.append(c)
        for c in fresh:
            i = len(clients)
            name = ("%s%04d" % (name_base, i)).encode("gbk")
            c.send("用户加入", name + FIELD_SEP + source_host(i, hosts).encode())
            clients.append(c)
        # A join is answered with 7 messages to everyone, the newcomer first.
        await wait_until(lambda: all(c.received >= 7 for c in fresh), 300, "join answers")
    n = len(clients)
    await wait_until(lambda: stats.delivered >= 7 * n * (n + 1) // 2, 600, "join storm deliveries")
    wall = time.perf_counter() - start
    cpu = cpu_seconds(server.pid) - cpu0
    for c in clients[sample:sample + stalled]:
        c.transport.pause_reading()
    return clients, {"wall_s": wall, "cpu_s": cpu, "deliveries": stats.delivered}


async def run_lirune(args):
    server = LiruneServer(args.server, args.server_log)
    if args.sys_ini:
        with open(os.path.join(server.dir, "sys.ini"), "wb") as f:
            f.write(("[Lirune]\n" + "\n".join(args.sys_ini) + "\n").encode("gbk"))
    await server.start(args.server_args)
    results = {"rounds": []}
    try:
        rss0 = rss_mb(server.pid)
        results["rss_start_mb"] = rss0
        for r in range(args.rounds):
            stats = Stats()
            clients, join = await lirune_join_storm(server, stats, args.clients, args.join_batch,
                                                    args.sample, args.stalled if r == 0 else 0, "u%d_" % r,
                                                    args.source_hosts)
            rnd = {"join": join}
            if r < args.chat_rounds:
                sender = clients[-1]
                filler = b"x" * args.filler
                avatar = b"http://127.0.0.1/a.png"
                # The sender's own name, as a correct client writes it.
                nick = ("u%d_%04d" % (r, len(clients) - 1)).encode("gbk")

                def send(i):
                    sender.send("发送信息", avatar + FIELD_SEP + nick + FIELD_SEP + chat_text(i, filler), i)

                live = len(clients) - (args.stalled if r == 0 else 0)
                perf = None
                if args.perf_out and r == 0:
                    # Call graphs of the server while it relays the chat.
                    perf = await asyncio.create_subprocess_exec(
                        "perf", "record", "-g", "-q", "-p", str(server.pid), "-o", args.perf_out,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    await asyncio.sleep(0.5)
                rnd["chat"] = await chat_phase(send, stats, args.messages, args.interval / 1000, live,
                                               server.pid, room_chat_index)
                if perf:
                    perf.send_signal(signal.SIGINT)
                    await perf.wait()
                if r == 0 and args.stalled:
                    rnd["chat"]["rss_with_stalled_mb"] = rss_mb(server.pid)
            for c in clients:
                c.transport.abort()
            await wait_idle(server.pid)
            # RSS as an operator would read it a few seconds later: the
            # server hands freed memory back shortly after a wave of leaves.
            await asyncio.sleep(args.settle)
            rnd["rss_after_mb"] = rss_mb(server.pid)
            if args.malloc_stats:
                # glibc's per-arena totals (system vs in use) go to the
                # server's log: tells a leak from memory the allocator keeps.
                subprocess.run(["gdb", "-p", str(server.pid), "-batch", "-ex", "call (void)malloc_stats()"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            results["rounds"].append(rnd)
            report_round("lirune", r, rnd)
    finally:
        await server.stop()
    return results


# ---------------------------------------------------------------- MQTT run

async def run_mqtt(args):
    port = free_port()
    conf = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
    conf.write("listener %d 127.0.0.1\nallow_anonymous true\nmax_connections -1\n"
               "max_queued_messages 1000\npersistence false\nlog_type none\n" % port)
    conf.close()
    proc = await asyncio.create_subprocess_exec(args.mosquitto, "-c", conf.name, stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL, preexec_fn=on_server_cpus)
    loop = asyncio.get_event_loop()
    try:
        for _ in range(500):
            try:
                with socket.create_connection(("127.0.0.1", port), 0.1):
                    break
            except OSError:
                await asyncio.sleep(0.02)
        stats = Stats()
        clients = []
        for first in range(0, args.clients, args.join_batch):
            fresh = []
            for i in range(first, min(args.clients, first + args.join_batch)):
                _, c = await loop.create_connection(
                    lambda i=i: MqttClient(stats, i < args.sample, b"bench%d" % i), "127.0.0.1", port)
                fresh.append(c)
            await asyncio.wait_for(asyncio.gather(*(c.subscribed for c in fresh)), 120)
            clients += fresh
        for c in clients[args.sample:args.sample + args.stalled]:
            c.transport.pause_reading()
        sender = clients[-1]
        filler = b"x" * args.filler

        def send(i):
            sender.publish(chat_text(i, filler) + b" bench", i)

        live = len(clients) - args.stalled
        chat = await chat_phase(send, stats, args.messages, args.interval / 1000, live, proc.pid, mqtt_chat_index)
        chat["rss_mb"] = rss_mb(proc.pid)
        for c in clients:
            c.transport.abort()
        report_round("mosquitto", 0, {"chat": chat})
        return chat
    finally:
        proc.terminate()
        await proc.wait()
        os.unlink(conf.name)


# ---------------------------------------------------------------- report

def report_round(who, r, rnd):
    parts = ["%-9s round %d:" % (who, r + 1)]
    if "join" in rnd:
        j = rnd["join"]
        parts.append("join storm %.1f s wall, %.1f s CPU, %d deliveries;" % (j["wall_s"], j["cpu_s"],
                                                                              j["deliveries"]))
    if "chat" in rnd:
        c = rnd["chat"]
        parts.append("chat %.2f us CPU/delivery (%.2f us user), p50 %.1f ms, p99 %.1f ms, clients %.0f %% of a core;" % (
            c["cpu_per_delivery_us"], c["user_per_delivery_us"], c["p50_ms"], c["p99_ms"],
            100 * c["clients_core_share"]))
        if "rss_with_stalled_mb" in c:
            parts.append("RSS with the stalled clients in %.1f MB;" % c["rss_with_stalled_mb"])
    if "rss_after_mb" in rnd:
        parts.append("RSS after leave %.1f MB" % rnd["rss_after_mb"])
    print(" ".join(parts), flush=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--server", default=os.path.join(here, "..", "..", "build", "bin", "lirune-server"))
    p.add_argument("--server-args", nargs="*", default=[], help="extra flags for lirune-server")
    p.add_argument("--baseline-server", help="a second lirune-server (e.g. before a change) run the same way")
    p.add_argument("--mosquitto", default=shutil.which("mosquitto") or "/usr/sbin/mosquitto")
    p.add_argument("--no-mqtt", action="store_true")
    p.add_argument("--clients", type=int, default=1000)
    p.add_argument("--messages", type=int, default=200)
    p.add_argument("--interval", type=float, default=5, help="ms between chat messages")
    p.add_argument("--filler", type=int, default=40, help="padding bytes in each chat text")
    p.add_argument("--sample", type=int, default=50, help="clients that record latency")
    p.add_argument("--join-batch", type=int, default=50)
    p.add_argument("--rounds", type=int, default=2)
    p.add_argument("--chat-rounds", type=int, default=1, help="rounds that also run the chat phase")
    p.add_argument("--settle", type=float, default=3, help="seconds after the leaves before RSS is read")
    p.add_argument("--server-log", help="append the server's output to this file")
    p.add_argument("--malloc-stats", action="store_true",
                   help="after each round, write glibc's malloc_stats into the server log (uses gdb)")
    p.add_argument("--stalled", type=int, default=0, help="clients that stop reading (round 1)")
    p.add_argument("--sys-ini", nargs="*", default=[], help="KEY=VALUE lines for the server's sys.ini [Lirune]")
    p.add_argument("--source-hosts", type=int, default=0,
                   help="clients connect from this many addresses, 127.0.0.2 and up (LAN peers the limits apply to)")
    p.add_argument("--perf-out", help="record the server's call graphs during its chat phase into this perf.data "
                   "(Debian's linux-perf; bench/room/run installs it when this is given)")
    p.add_argument("--pin", action="store_true",
                   help="each server on the last CPU alone and the clients on the others, so neither takes the "
                   "other's CPU in the middle of a fan-out (on a small machine that, not the server, makes the p99)")
    p.add_argument("--runs", type=int, default=1,
                   help="whole comparisons in a row; each is reported, then the best valid one")
    args = p.parse_args()
    global SERVER_CPUS
    if args.pin:
        cpus = sorted(os.sched_getaffinity(0))
        if len(cpus) < 2:
            sys.exit("--pin needs at least two CPUs")
        SERVER_CPUS = {cpus[-1]}
        os.sched_setaffinity(0, set(cpus[:-1]))

    try:
        # Debian's python3-uvloop: the clients then cost the machine far less,
        # so the latencies say more about the server than about Python.
        import uvloop
        uvloop.install()
    except ImportError:
        print("(uvloop not found: the clients run on asyncio's own loop)", file=sys.stderr)
    summaries = []
    for run in range(args.runs):
        if args.runs > 1:
            print("---- run %d of %d" % (run + 1, args.runs), flush=True)
        summaries.append(summarize(args, asyncio.run(compare(args))))
    if args.runs > 1:
        print("\n==== all runs")
        for i, line in enumerate(summaries):
            print("run %d: %s" % (i + 1, line["text"]))
        valid = [x for x in summaries if x["valid"] and "ratio" in x]
        if valid:
            best = min(valid, key=lambda x: x["ratio"])
            print("best valid run (lowest CPU ratio): run %d" % (summaries.index(best) + 1))
        else:
            print("no valid run")


async def compare(args):
    out = {}
    if not args.no_mqtt:
        out["mqtt"] = await run_mqtt(args)
    out["lirune"] = await run_lirune(args)
    if args.baseline_server:
        base = argparse.Namespace(**vars(args))
        base.server = args.baseline_server
        out["baseline"] = await run_lirune(base)
    return out


def ratio(a, b):
    return a / b if b else float("nan")


# Above this median latency a server's clients (or the server) have fallen
# behind, and CPU per delivery then measures the backlog, not the relay.
VALID_P50_MS = 50


def summarize(args, out):
    lr = out["lirune"]["rounds"]
    print()
    summary = {"valid": True, "text": ""}
    texts = []

    def judge(who, c):
        if not c["p50_ms"] <= VALID_P50_MS:
            summary["valid"] = False
            print("INVALID: %s p50 %.1f ms is over %d ms: the server or its clients fell behind" % (
                who, c["p50_ms"], VALID_P50_MS))

    if "chat" in lr[0]:
        c = lr[0]["chat"]
        print("lirune:    %.2f us CPU/delivery, %.2f us user, p50 %.1f ms, p99 %.1f ms" % (
            c["cpu_per_delivery_us"], c["user_per_delivery_us"], c["p50_ms"], c["p99_ms"]))
        judge("lirune", c)
        texts.append("lirune %.2f us (user %.2f), p50 %.1f, p99 %.1f ms" % (
            c["cpu_per_delivery_us"], c["user_per_delivery_us"], c["p50_ms"], c["p99_ms"]))
    if "mqtt" in out:
        m = out["mqtt"]
        print("mosquitto: %.2f us CPU/delivery, %.2f us user, p50 %.1f ms, p99 %.1f ms" % (
            m["cpu_per_delivery_us"], m["user_per_delivery_us"], m["p50_ms"], m["p99_ms"]))
        judge("mosquitto", m)
        texts.append("mosquitto %.2f us (user %.2f), p50 %.1f, p99 %.1f ms" % (
            m["cpu_per_delivery_us"], m["user_per_delivery_us"], m["p50_ms"], m["p99_ms"]))
        if "chat" in lr[0]:
            summary["ratio"] = ratio(c["cpu_per_delivery_us"], m["cpu_per_delivery_us"])
            print("ratio lirune/mosquitto: CPU per delivery %.2f, user %.2f, p99 %.2f" % (
                summary["ratio"], ratio(c["user_per_delivery_us"], m["user_per_delivery_us"]),
                ratio(c["p99_ms"], m["p99_ms"])))
            texts.append("ratio CPU %.2f, p99 %.2f" % (summary["ratio"], ratio(c["p99_ms"], m["p99_ms"])))
    texts.append("join storm %.1f s CPU" % lr[0]["join"]["cpu_s"])
    if "baseline" in out:
        b = out["baseline"]["rounds"]
        print("join storm CPU: %.1f s, baseline %.1f s, baseline/this %.2f" % (
            lr[0]["join"]["cpu_s"], b[0]["join"]["cpu_s"], b[0]["join"]["cpu_s"] / lr[0]["join"]["cpu_s"]))
        if "chat" in lr[0] and "chat" in b[0]:
            bc = b[0]["chat"]
            print("CPU per delivery: %.2f us, baseline %.2f us, this/baseline %.2f" % (
                c["cpu_per_delivery_us"], bc["cpu_per_delivery_us"],
                c["cpu_per_delivery_us"] / bc["cpu_per_delivery_us"]))
            judge("baseline", bc)
            texts.append("baseline %.2f us (user %.2f), p99 %.1f ms, join %.1f s CPU" % (
                bc["cpu_per_delivery_us"], bc["user_per_delivery_us"], bc["p99_ms"], b[0]["join"]["cpu_s"]))
    rss = [r["rss_after_mb"] for r in lr]
    print("RSS after each round (MB): " + ", ".join("%.1f" % x for x in rss))
    if len(rss) > 1:
        print("RSS last/first round: %.2f" % (rss[-1] / rss[0]))
    if not summary["valid"]:
        texts.append("INVALID")
    summary["text"] = "; ".join(texts)
    print(flush=True)
    return summary


if __name__ == "__main__":
    sys.exit(main())
