#!/usr/bin/env python3
"""One desktop client for scripts/package-smoke: joins the room, says hello,
requests a song and waits until the room lists the request.

  smoke_client.py HOST PORT SONG_ID TITLE ARTIST [--nick NAME]
"""
import argparse
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "bench", "room"))
from room_bench import FIELD_SEP, HEADER, decode_message, encode_message, frames  # noqa: E402


class Client:
    def __init__(self, host, port):
        self.sock = socket.create_connection((host, port), timeout=30)
        self.code = 10
        self.buf = bytearray()
        self.partial = bytearray()

    def send(self, command, *fields, trailing=False):
        payload = FIELD_SEP.join(f.encode("gbk") for f in fields) + (FIELD_SEP if trailing else b"")
        self.code += 1
        self.sock.sendall(frames(b"%04d" % self.code, encode_message(command, payload)))

    def wait_for(self, command, seconds=30):
        """Reads until a message of `command` arrives; returns its payload."""
        deadline = time.monotonic() + seconds
        want = command.encode("gbk")
        while time.monotonic() < deadline:
            while len(self.buf) >= 20:
                _, _, total, index, length = HEADER.unpack_from(self.buf, 0)
                if len(self.buf) < 20 + length:
                    break
                if index == 0:
                    self.partial = bytearray()
                self.partial += self.buf[20:20 + length]
                del self.buf[:20 + length]
                if len(self.partial) >= total:
                    wrapped = bytes(self.partial)
                    got, payload = decode_message(wrapped[wrapped.index(b">", 9) + 1:])
                    if got == want:
                        return payload
            self.sock.settimeout(max(0.1, deadline - time.monotonic()))
            data = self.sock.recv(65536)
            if not data:
                raise SystemExit(f"the server closed the connection while waiting for {command}")
            self.buf += data
        raise SystemExit(f"no {command} within {seconds} s")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("host")
    ap.add_argument("port", type=int)
    ap.add_argument("song_id")
    ap.add_argument("title")
    ap.add_argument("artist")
    ap.add_argument("--nick", default="装包用户")
    a = ap.parse_args()
    c = Client(a.host, a.port)
    c.send("用户加入", a.nick, "127.0.0.1")
    c.wait_for("谁登陆了")
    c.send("发送信息", "", a.nick, "大家好")
    c.wait_for("收到信息")
    c.send("点播歌曲", a.nick, a.title, a.artist, a.song_id, a.song_id, a.song_id, trailing=True)
    c.wait_for("已点歌曲")
    print(f"{a.nick}: joined, chatted, requested {a.title}")


if __name__ == "__main__":
    main()
