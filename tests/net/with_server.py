"""Runs a test program beside its own loopback HTTP server.

    python3 with_server.py [--updates MARKER_CHILD.exe] -- COMMAND...

Starts server.py on 127.0.0.1 and a free port with a fresh root folder, runs COMMAND with
QRX2_TEST_SERVER_PORT (the port), QRX2_TEST_SERVER_ROOT (the root, a Linux path; Wine sees it
below Z:) and QRX2_TEST_CLOSED_PORT (a port where nothing listens), then stops the server and
removes the root. Every test process gets a server of its own, so tests never share one.

With --updates, the root also holds the update scenarios of the setup's end-to-end tests (see
updates.py). The exit code is COMMAND's.
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import server  # noqa: E402


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    args = sys.argv[1:]
    split = args.index("--")
    options, command = args[:split], args[split + 1:]
    root = tempfile.mkdtemp(prefix="qrx2-http-")
    try:
        if options[:1] == ["--updates"]:
            import updates
            updates.make_scenarios(root, options[1])
        httpd = server.Server(root)
        env = dict(os.environ)
        env["QRX2_TEST_SERVER_PORT"] = str(httpd.port)
        env["QRX2_TEST_SERVER_ROOT"] = os.path.realpath(root)
        env["QRX2_TEST_CLOSED_PORT"] = str(closed_port())
        try:
            return subprocess.call(command, env=env)
        finally:
            httpd.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
