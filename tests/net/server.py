"""The loopback HTTP server of the network tests.

Serves the files below a root folder, plus a few made-up answers:
    /bytes/N          N bytes (i % 251) with a Content-Length
    /nolength/N       the same without Content-Length (the body ends when the connection closes)
    /short/N          announces N bytes, sends half of them and closes
    /status/CODE      an empty answer with that status
    /slowMS/REST      waits MS milliseconds, then answers REST as above
    POST /echo        answers "length=<Content-Length>\\ntype=<Content-Type>\\n" and the body
Every request is appended to ROOT/requests.log as "METHOD PATH".
"""

import http.server
import os
import re
import threading
import time


def body_of(count):
    return bytes(i % 251 for i in range(count))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def _log(self):
        with open(os.path.join(self.server.root, "requests.log"), "a") as log:
            log.write("%s %s\n" % (self.command, self.path))

    def _send(self, status, body, length=True):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self._log()
        path = self.path.split("?", 1)[0]
        slow = re.match(r"^/slow(\d+)(/.*)$", path)
        if slow:
            time.sleep(int(slow.group(1)) / 1000.0)
            path = slow.group(2)
        made = re.match(r"^/(bytes|nolength|short|status)/(\d+)$", path)
        if made:
            kind, number = made.group(1), int(made.group(2))
            if kind == "bytes":
                self._send(200, body_of(number))
            elif kind == "nolength":
                self._send(200, body_of(number), length=False)
            elif kind == "short":
                self.send_response(200)
                self.send_header("Content-Length", str(number))
                self.end_headers()
                self.wfile.write(body_of(number // 2))
            else:
                self._send(number, b"")
            return
        local = os.path.normpath(os.path.join(self.server.root, path.lstrip("/")))
        if not local.startswith(self.server.root + os.sep) or not os.path.isfile(local):
            self._send(404, b"not found")
            return
        with open(local, "rb") as f:
            self._send(200, f.read())

    def do_POST(self):
        self._log()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        head = "length=%s\ntype=%s\n" % (self.headers.get("Content-Length"),
                                          self.headers.get("Content-Type"))
        self._send(200, head.encode() + body)


class Server:
    """A server on 127.0.0.1 and a free port, serving root, on a thread of its own."""

    def __init__(self, root):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.httpd.root = os.path.realpath(root)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
