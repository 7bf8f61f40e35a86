"""The update server's scenarios for the setup's end-to-end tests.

make_scenarios(root, child) writes, below root, one folder per scenario holding what an update
server publishes under "/ostrel2011/": toolboxupdate.txt (the version descriptor),
toolboxupdate.dat (an archive whose "Install.exe" is `child`, a program that leaves a marker)
and toolboxupdate.sig (RSA PKCS#1 v1.5 with SHA-256 over the descriptor's bytes followed by the
payload's, made with the test key under keys/).
"""

import hashlib
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "cmake"))
sys.path.insert(0, os.path.join(here, "..", "interop"))
import rsakey  # noqa: E402
import zq11  # noqa: E402

KEY = os.path.join(here, "keys", "update-test-private.pem")
OTHER_KEY = os.path.join(here, "keys", "other-test-private.pem")


def signature(key, descriptor, payload):
    return rsakey.sign_sha256(key, hashlib.sha256(descriptor + payload).digest())


def publish(root, name, descriptor, payload, sig):
    folder = os.path.join(root, name, "ostrel2011")
    os.makedirs(folder)
    for suffix, data in (("txt", descriptor), ("dat", payload), ("sig", sig)):
        if data is not None:
            with open(os.path.join(folder, "toolboxupdate." + suffix), "wb") as f:
                f.write(data)


def make_scenarios(root, child):
    with open(child, "rb") as f:
        program = f.read()
    newer = b"1.0.0.8\r\nOstrelBox2011 update\r\n"
    payload = zq11.build([("Install.exe", program), ("readme.txt", b"new setup\r\n")])
    other_payload = zq11.build([("Install.exe", program), ("readme.txt", b"changed\r\n")])
    good = signature(KEY, newer, payload)

    publish(root, "newer", newer, payload, good)
    same = b"1.0.0.7\r\n"
    publish(root, "same", same, payload, signature(KEY, same, payload))
    # An older pair, signed as it once was: it announces its own version.
    older = b"1.0.0.6\r\n"
    publish(root, "replayed", older, payload, signature(KEY, older, payload))
    publish(root, "tampered-payload", newer, other_payload, good)
    publish(root, "tampered-descriptor", b"1.0.0.9\r\n", payload, good)
    publish(root, "wrong-key", newer, payload, signature(OTHER_KEY, newer, payload))
    publish(root, "missing-signature", newer, payload, None)
    # Entries that try to leave the folder they are unpacked into, beside a good program.
    escaping = zq11.build([("..\\escaped-parent.txt", b"out"), ("C:\\escaped-root.txt", b"out"),
                           ("sub\\..\\..\\escaped-dots.txt", b"out"), ("Install.exe", program)])
    publish(root, "escape", newer, escaping, signature(KEY, newer, escaping))
