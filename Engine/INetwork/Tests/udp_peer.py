#!/usr/bin/python3
"""Loopback UDP peer for the client socket tests.

Prints its port, then one line "recv <hex>" per datagram it receives. Commands on stdin:
"send <hex>" sends the bytes to the last sender; "sync" prints every datagram already received, then
"synced", and forgets the sender (a test that shares the peer reads up to there). Ends when stdin
closes or after 120 s.
"""
import os
import select
import socket
import sys
import time

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
print(sock.getsockname()[1], flush=True)
last = None
# Commands are read from the descriptor itself: lines buffered in sys.stdin would not wake select.
stdin = sys.stdin.fileno()
pending = b""
deadline = time.monotonic() + 120
while time.monotonic() < deadline:
    ready, _, _ = select.select([sock, stdin], [], [], 0.5)
    if sock in ready:
        data, last = sock.recvfrom(65536)
        print("recv " + data.hex(), flush=True)
    if stdin in ready:
        chunk = os.read(stdin, 65536)
        if not chunk:
            break
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            words = line.decode().split()
            if len(words) == 2 and words[0] == "send" and last is not None:
                sock.sendto(bytes.fromhex(words[1]), last)
            elif words == ["sync"]:
                sock.setblocking(False)
                while True:
                    try:
                        data = sock.recv(65536)
                    except BlockingIOError:
                        break
                    print("recv " + data.hex())
                sock.setblocking(True)
                # As a fresh peer: no one to answer until the next datagram.
                last = None
                print("synced", flush=True)
