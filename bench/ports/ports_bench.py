#!/usr/bin/env python3
"""The catalogue and web ports under one misbehaving LAN client.

Starts the real lirune-server (headless, its own catalogue over the demo
library, silent audio) and runs short attacks from 127.0.0.2, one at a time,
each bounded in connections and seconds. Meanwhile a legitimate guest's phone
(127.0.0.3) and the server's own machine (127.0.0.1) measure what they feel:
searches answered, the guest page answered, a requested song played. Prints
one line per attack; nothing is asserted (tests do that).

    bench/ports/run [--bin DIR] [--seconds N]

Standard library only. --bin picks the programs (to compare a build of
another revision with the same attacks).
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

ATTACKER = "127.0.0.2"
PHONE = "127.0.0.3"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def connect(source, port, rcvbuf=0, timeout=5.0):
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def http(source, port, method, path, body=b"", host="127.0.0.1", timeout=5.0, headers=""):
    """One request on its own connection: (status, body, seconds); status 0 on failure."""
    start = time.monotonic()
    try:
        s = connect(source, port, timeout=timeout)
        head = f"{method} {path} HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n{headers}"
        if body:
            head += f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
        s.sendall(head.encode() + b"\r\n" + body)
        data = b""
        deadline = start + timeout
        while time.monotonic() < deadline:
            s.settimeout(max(0.01, deadline - time.monotonic()))
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        status = int(data[9:12]) if data.startswith(b"HTTP/") else 0
        return status, data.partition(b"\r\n\r\n")[2], time.monotonic() - start
    except (OSError, ValueError):
        return 0, b"", time.monotonic() - start


class Legit:
    """Asks every `every` seconds in a thread; keeps (ok, seconds) per ask."""

    def __init__(self, ask, every):
        self.ask, self.every, self.results = ask, every, []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.stop.is_set():
            start = time.monotonic()
            self.results.append((self.ask(), time.monotonic() - start))
            self.stop.wait(max(0.0, self.every - (time.monotonic() - start)))

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()

    def summary(self):
        ok = [t for good, t in self.results if good]
        if not self.results:
            return "no asks"
        text = f"{len(ok)}/{len(self.results)} answered"
        if ok:
            text += f", p50 {statistics.median(ok) * 1000:.0f} ms, max {max(ok) * 1000:.0f} ms"
        return text


class Room:
    def __init__(self, bindir, music, work):
        self.web = free_port()
        self.catalog = free_port()
        self.proc = subprocess.Popen(
            [os.path.join(bindir, "lirune-server"), "--headless", "--port", str(free_port()), "--config-dir", work,
             "--web-port", str(self.web), "--music-dir", music, "--catalog-port", str(self.catalog),
             "--audio-output", "null", "--fresh"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and http(PHONE, self.web, "GET", "/")[0] != 200:
            time.sleep(0.2)
        self.joins = 0

    def close(self):
        self.proc.kill()
        self.proc.wait()

    def search_local(self, words="Road"):
        status, body, _ = http("127.0.0.1", self.catalog, "GET", "/search?keywords=" + urllib.parse.quote(words),
                               timeout=5)
        return status == 200 and b'"songs":[{' in body

    def guest(self):
        # Each guest from an address of its own: joins are limited per address.
        self.joins += 1
        source = f"127.0.0.{100 + self.joins}"
        status, body, _ = http(source, self.web, "POST", "/api/join",
                               json.dumps({"nickname": f"guest{self.joins}"}).encode())
        return json.loads(body or b"{}").get("token", "") if status == 200 else ""

    def guest_search(self, token, words="Road"):
        status, body, _ = http(PHONE, self.web, "GET",
                               f"/api/search?token={token}&q={urllib.parse.quote(words)}", timeout=5)
        songs = json.loads(body or b"{}").get("songs", []) if status == 200 else []
        return songs

    def now_title(self):
        try:
            s = connect(PHONE, self.web, timeout=2)
            s.sendall(b"GET /api/display-events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            data = b""
            while b"\n\n" not in data.partition(b"data: ")[2]:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
            s.close()
            event = json.loads(data.partition(b"data: ")[2].partition(b"\n")[0] or b"{}")
            return event.get("now", {}).get("title", "")
        except (OSError, ValueError):
            return ""

    def console(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()

    def request_played(self, words, wait=20):
        """A guest requests a song (the one playing is skipped first); seconds
        until the room plays it, or None."""
        token = self.guest()
        songs = self.guest_search(token, words) if token else []
        if not songs:
            return None
        start = time.monotonic()
        http(PHONE, self.web, "POST", "/api/request",
             json.dumps({"token": token, "id": songs[0]["id"], "name": songs[0]["name"]}).encode(), timeout=10)
        self.console("skip")
        while time.monotonic() - start < wait:
            if songs[0]["name"] in self.now_title():
                return round(time.monotonic() - start, 1)
            time.sleep(0.2)
        return None


def trickle(port, count, every, seconds, head=b"GET /search?keywords=a HTTP/1.1\r\nHost: 127.0.0.1\r\nX: "):
    """`count` connections sending one byte each `every` seconds for `seconds`; how many were still open."""
    conns = []
    for _ in range(count):
        try:
            conns.append(connect(ATTACKER, port))
        except OSError:
            pass
    sent = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        byte = head[sent:sent + 1] or b"x"
        for c in list(conns):
            try:
                c.send(byte)
            except OSError:
                conns.remove(c)
        sent += 1
        time.sleep(min(every, max(0, end - time.monotonic())))
    alive = 0
    for c in conns:
        try:
            c.setblocking(False)
            alive += c.recv(1) != b""
        except BlockingIOError:
            alive += 1
        except OSError:
            pass
        c.close()
    return alive


def stalled_audio(port, count, seconds, song):
    conns = []
    for _ in range(count):
        try:
            c = connect(ATTACKER, port, rcvbuf=4096)
            c.sendall(f"GET /audio/{song}.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
            conns.append(c)
        except OSError:
            pass
    time.sleep(seconds)
    for c in conns:
        c.close()
    return len(conns)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--seconds", type=float, default=20)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="lirune-ports-")
    music = os.path.join(work, "music")
    subprocess.run(["scripts/make-demo-library", music], check=True, stdout=subprocess.DEVNULL)
    # A long song, so that a reader who stops reading stalls the writer.
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=600", "-b:a", "320k", "-metadata",
                    "title=LongSong", os.path.join(music, "long.mp3")], check=True, stdin=subprocess.DEVNULL)
    room = Room(args.bin, music, work)
    secs = args.seconds
    try:
        print(f"programs: {args.bin}; each attack {secs:.0f} s from {ATTACKER}")
        token = room.guest()

        with Legit(room.search_local, 1) as local:
            time.sleep(5)
        print(f"quiet: local search {local.summary()}; request played after {room.request_played('Road')} s")

        result = {}
        attack = threading.Thread(target=lambda: result.update(alive=trickle(room.catalog, 30, 3, secs)))
        with Legit(room.search_local, 1) as local, Legit(lambda: bool(room.guest_search(token)), 1) as phone:
            attack.start()
            time.sleep(secs / 3)
            played = room.request_played("Lonely Night", wait=secs / 2)
            attack.join()
        alive = result.get("alive")
        print(f"catalogue slowloris (30 conns, a byte / 3 s): still open {alive}/30; local search {local.summary()};"
              f" guest search {phone.summary()}; request played after {played} s")

        status, body, _ = http("127.0.0.1", room.catalog, "GET", "/search?keywords=LongSong")
        song = json.loads(body)["result"]["songs"][0]["id"] if status == 200 else 0
        attack = threading.Thread(target=lambda: result.update(n=stalled_audio(room.catalog, 30, secs, song)))
        attack.start()
        time.sleep(1)
        with Legit(room.search_local, 1) as local:
            played = room.request_played("晴天娃娃", wait=secs)
            attack.join()
        print(f"catalogue never-read audio ({result.get('n')} conns): local search {local.summary()};"
              f" request played after {played} s")

        ranges = "bytes=" + ",".join(["0-999999"] * 100)
        s = connect(ATTACKER, room.catalog)
        s.sendall(f"GET /audio/{song}.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: {ranges}\r\n\r\n".encode())
        head = s.recv(4096).partition(b"\r\n\r\n")[0].decode(errors="replace")
        s.close()
        length = [l for l in head.split("\r\n") if l.lower().startswith("content-length")]
        size = os.path.getsize(os.path.join(music, "long.mp3"))
        print(f"100 overlapping ranges of a {size} byte file: {head.splitlines()[0]}, {length}")

        with Legit(lambda: http(PHONE, room.web, "GET", "/", timeout=3)[0] == 200, 0.5) as page:
            alive = trickle(room.web, 400, 10, secs, head=b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: ")
        print(f"web slowloris (400 conns, a byte / 10 s): still open {alive}/400; GET / {page.summary()}")

        catalogue = f"http://127.0.0.1:{room.catalog}"
        cover_statuses = []
        token = room.guest()
        with Legit(lambda: bool(room.guest_search(token)), 1) as phone:
            threads = [threading.Thread(target=lambda: cover_statuses.append(http(
                ATTACKER, room.web, "GET", "/cover?ref=" + urllib.parse.quote(f"{catalogue}/audio/{song}.mp3"),
                timeout=30)[0])) for _ in range(16)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            time.sleep(2)
        print(f"16 /cover of a catalogue audio file: statuses {sorted(set(cover_statuses))};"
              f" guest search {phone.summary()}")

        print("Host: rebound.example ->", http(PHONE, room.web, "GET", "/", host="rebound.example")[0])

        fake = b"\x89PNG\r\n\x1a\n"
        html = b"\xff\xd8\xff\xe0<html><script>alert(1)</script></html>"
        print("avatar: PNG signature alone ->", http(ATTACKER, room.catalog, "POST", "/avatar", fake)[0],
              "; JPEG magic + HTML ->", http(ATTACKER, room.catalog, "POST", "/avatar", html)[0])

        fake_token = room.guest()
        ids = room.guest_search(fake_token, "Road")
        answer = http(PHONE, room.web, "POST", "/api/request", json.dumps(
            {"token": fake_token, "id": ids[0]["id"], "name": "A made-up title"}).encode(), timeout=10) if ids else ""
        print("a guest's request named falsely:", answer[1].decode(errors="replace") if answer else "no search")
    finally:
        room.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
