#!/usr/bin/env python3
"""Checks a signed Install.exe from the Linux side, with osslsigncode and a PE reader of its own.

  check_signed_setup.py --ca CERT.pem --key KEY.pem --archive Archive.DAT SETUP.exe

CERT.pem is the (self-signed) certificate the setup was signed with, trusted here as the CA;
KEY.pem its encrypted key; Archive.DAT the payload as the build packed it. Prints one line per check,
"ok <check>" or "FAILED <check>: why", and exits non-zero when any check failed.
"""
import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SIGN_SCRIPT = os.path.join(HERE, "..", "..", "cmake", "authenticode-sign.sh")


class PeError(Exception):
    pass


class PeFile:
    """The parts of a PE image that signing touches: sections, the resource tree and the
    certificate table."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = self.u16(optional)
        if magic == 0x10B:
            directories = optional + 96
        elif magic == 0x20B:
            directories = optional + 112
        else:
            raise PeError("unknown optional header 0x%x" % magic)
        self.resource_rva, self.resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
        # The certificate table's "address" is a file offset, not an RVA.
        self.security_offset, self.security_size = struct.unpack_from("<II", data, directories + 4 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((rva, max(virtual_size, raw_size), raw_offset, raw_size))

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def file_offset(self, rva):
        for start, size, raw_offset, raw_size in self.sections:
            if start <= rva < start + size:
                if rva - start >= raw_size:
                    raise PeError("RVA 0x%x lies outside the section's file data" % rva)
                return raw_offset + rva - start
        raise PeError("RVA 0x%x is in no section" % rva)

    def end_of_sections(self):
        return max(raw_offset + raw_size for _, _, raw_offset, raw_size in self.sections)

    def _entries(self, directory):
        named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
            yield name, target

    def _name(self, name, root):
        if name & 0x80000000:
            at = root + (name & 0x7FFFFFFF)
            length = self.u16(at)
            return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
        return name

    def resource(self, kind, ident):
        """(file offset, size) of the first language of resource kind/ident."""
        if not self.resource_rva:
            raise PeError("no resources")
        root = self.file_offset(self.resource_rva)
        directory = root
        for key in (kind, ident):
            target = next((t for n, t in self._entries(directory) if self._name(n, root) == key), None)
            if target is None or not target & 0x80000000:
                raise PeError("no resource directory %s %s" % (kind, ident))
            directory = root + (target & 0x7FFFFFFF)
        target = next((t for _, t in self._entries(directory)), None)
        if target is None or target & 0x80000000:
            raise PeError("resource %s %s has no data entry" % (kind, ident))
        data_rva, size = struct.unpack_from("<II", self.data, root + target)
        return self.file_offset(data_rva), size


def verify(program, ca):
    run = subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", program],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return run.returncode, run.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ca", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--archive", required=True)
    parser.add_argument("setup")
    args = parser.parse_args()

    failures = 0

    def report(check, problem):
        nonlocal failures
        if problem:
            failures += 1
            print("FAILED %s: %s" % (check, problem))
        else:
            print("ok %s" % check)

    with open(args.setup, "rb") as f:
        signed = f.read()
    with open(args.archive, "rb") as f:
        archive = f.read()

    # 1. The signature verifies, and it is a SHA-256 one.
    status, output = verify(args.setup, args.ca)
    if status != 0:
        report("signature verifies", "osslsigncode verify answered %d:\n%s" % (status, output))
    elif "Message digest algorithm  : SHA256" not in output:
        report("signature verifies", "the signature's digest is not SHA-256:\n%s" % output)
    else:
        report("signature verifies", None)

    # 2. Signing appended the certificate table after the sections and left the payload as the
    #    build packed it, so that the setup's own digest check still passes.
    try:
        pe = PeFile(signed)
        offset, size = pe.resource("ARCHIVE", 105)
        digest_offset, digest_size = pe.resource("SHA256", 105)
        problem = None
        if not pe.security_size:
            problem = "no certificate table"
        elif pe.security_offset < pe.end_of_sections() or pe.security_offset + pe.security_size != len(signed):
            problem = "the certificate table (at %d, %d bytes) is not appended after the sections (end %d) of a %d-byte file" % (
                pe.security_offset, pe.security_size, pe.end_of_sections(), len(signed))
        elif signed[offset:offset + size] != archive:
            problem = "the ARCHIVE resource differs from the packed payload"
        elif signed[digest_offset:digest_offset + digest_size].decode("ascii", "replace") != hashlib.sha256(archive).hexdigest():
            problem = "the SHA256 resource does not match the payload"
        report("payload untouched by signing", problem)
    except (PeError, struct.error) as error:
        report("payload untouched by signing", "cannot read the program: %s" % error)
        return 1

    work = tempfile.mkdtemp(prefix="qrx2-sign-")
    try:
        # 3. The uninstaller the setup writes into the toolbox folder was signed before it was
        #    embedded.
        try:
            un_offset, un_size = pe.resource("UNINSTALLER", 106)
            embedded = os.path.join(work, "Uninstall.exe")
            with open(embedded, "wb") as f:
                f.write(signed[un_offset:un_offset + un_size])
            status, output = verify(embedded, args.ca)
            os.remove(embedded)
            report("embedded uninstaller verifies",
                   None if status == 0 else "osslsigncode verify answered %d:\n%s" % (status, output))
        except PeError as error:
            report("embedded uninstaller verifies", "cannot find it: %s" % error)

        # 4. One byte changed in the middle of the payload breaks the signature.
        damaged = os.path.join(work, "Install.exe")
        changed = bytearray(signed)
        changed[offset + size // 2] ^= 0x55
        with open(damaged, "wb") as f:
            f.write(changed)
        status, output = verify(damaged, args.ca)
        if status == 0:
            report("changed payload byte breaks the signature", "osslsigncode verify accepted it:\n%s" % output)
        elif "MISMATCH" not in output:
            report("changed payload byte breaks the signature", "refused, but not for its digest:\n%s" % output)
        else:
            report("changed payload byte breaks the signature", None)

        # 5. A signing that fails (here: a wrong passphrase) leaves neither the unsigned program
        #    nor a partial signed one behind, so no build can ship it.
        target = os.path.join(work, "Other.exe")
        shutil.copyfile(args.setup, target)
        env = dict(os.environ, QRX2_CHECK_WRONG_PASSPHRASE="not the passphrase")
        run = subprocess.run(["bash", SIGN_SCRIPT, "--certs", args.ca, "--key", args.key,
                              "--pass-env", "QRX2_CHECK_WRONG_PASSPHRASE", target],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        left = sorted(os.listdir(work))
        if run.returncode == 0:
            report("failed signing leaves no program", "the signing script reported success")
        elif left != ["Install.exe"]:
            report("failed signing leaves no program", "left behind: %s" % ", ".join(left))
        else:
            report("failed signing leaves no program", None)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
