#!/usr/bin/python3
"""Loopback UDP peer for the client socket tests.

Prints its port, then one line "recv <hex>" per datagram it receives. Commands on stdin:
"send <hex>" sends the bytes to the last sender. Ends when stdin closes or after 120 s.
"""
import select
import socket
import sys
import time

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
print(sock.getsockname()[1], flush=True)
last = None
deadline = time.monotonic() + 120
while time.monotonic() < deadline:
    ready, _, _ = select.select([sock, sys.stdin], [], [], 0.5)
    if sock in ready:
        data, last = sock.recvfrom(65536)
        print("recv " + data.hex(), flush=True)
    if sys.stdin in ready:
        line = sys.stdin.readline()
        if not line:
            break
        words = line.split()
        if len(words) == 2 and words[0] == "send" and last is not None:
            sock.sendto(bytes.fromhex(words[1]), last)
