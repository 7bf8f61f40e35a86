"""The loopback HTTP server of the network tests.

Serves the files below a root folder, plus a few made-up answers:
    /bytes/N          N bytes (i % 251) with a Content-Length
    /nolength/N       the same without Content-Length (the body ends when the connection closes)
    /short/N          announces N bytes, sends half of them and closes
    /status/CODE      an empty answer with that status
    /slowMS/REST      waits MS milliseconds, then answers REST as above
    /pieces/N         N bytes with a Content-Length, sent in flushed pieces of 100 with pauses
    /chunked/N        the same with chunked transfer encoding (HTTP/1.1) and no Content-Length
    /trickleMS/REST   answers REST as above (a file or a made-up answer), its body one byte
                      every MS milliseconds
    /stall/REST       takes the request and never answers
    POST /echo        answers "length=<Content-Length>\\ntype=<Content-Type>\\n" and the body
Every request is appended to ROOT/requests.log as "METHOD PATH".
"""

import http.server
import os
import re
import threading
import time


PIECE = 100
PIECE_PAUSE = 0.02
STALL_SECONDS = 600


def body_of(count):
    return bytes(i % 251 for i in range(count))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    trickle = None  # seconds between two bytes of a body, or None: all at once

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
        if self.trickle is None:
            self.wfile.write(body)
            return
        try:
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(self.trickle)
        except ConnectionError:
            pass  # the client gave up, as it should

    def _send_pieces(self, body, chunked):
        if chunked:
            self.protocol_version = "HTTP/1.1"
            self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        for start in range(0, len(body), PIECE):
            piece = body[start:start + PIECE]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
            self.wfile.flush()
            time.sleep(PIECE_PAUSE)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")

    def do_GET(self):
        self._log()
        path = self.path.split("?", 1)[0]
        if path.startswith("/stall/"):
            time.sleep(STALL_SECONDS)
            return
        slow = re.match(r"^/(slow|trickle)(\d+)(/.*)$", path)
        if slow:
            if slow.group(1) == "slow":
                time.sleep(int(slow.group(2)) / 1000.0)
            else:
                self.trickle = int(slow.group(2)) / 1000.0
            path = slow.group(3)
        made = re.match(r"^/(bytes|nolength|short|status|pieces|chunked)/(\d+)$", path)
        if made:
            kind, number = made.group(1), int(made.group(2))
            if kind in ("pieces", "chunked"):
                self._send_pieces(body_of(number), kind == "chunked")
            elif kind == "bytes":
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
