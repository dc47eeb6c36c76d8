#!/usr/bin/python3
"""Loopback HTTP server for the HTTP tests.

Prints its port on the first line of stdout, then serves until stdin closes or 60 s pass.
  GET  /status/<code>  answers <code> with an empty body
  GET  /hang           never answers (closes after 10 s)
  GET  /big/<n>        n bytes, byte i being i % 251
  GET  /cookies        sets the cookies named in the query (one Set-Cookie line per "c=" item)
  GET  /echo-cookie    the request's Cookie header as the body
  POST /echo           the request body as the body
"""
import http.server
import socketserver
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if code not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and code not in (204, 304):
            self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        if parts[0] == "status":
            self._send(int(parts[1]))
        elif parts[0] == "hang":
            time.sleep(10)
            self.close_connection = True
        elif parts[0] == "big":
            count = int(parts[1])
            self._send(200, (bytes(range(251)) * (count // 251 + 1))[:count])
        elif parts[0] == "cookies":
            lines = urllib.parse.parse_qs(url.query).get("c", [])
            self._send(200, b"", [("Set-Cookie", line) for line in lines])
        elif parts[0] == "echo-cookie":
            self._send(200, (self.headers.get("Cookie") or "").encode())
        else:
            self._send(404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        self._send(200, body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    # Ends when the test closes stdin (or exits), or at the deadline.
    reader = threading.Thread(target=sys.stdin.read, daemon=True)
    reader.start()
    reader.join(60)
    server.shutdown()


if __name__ == "__main__":
    main()
