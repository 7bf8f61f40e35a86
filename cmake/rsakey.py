"""RSA keys in PEM form, read with the standard library only.

As a program it writes the C++ source of a public key built into a program:
    python3 rsakey.py --key=PUBLIC_KEY.pem [--symbol=NAME] OUT.cpp
An empty key path gives a key of size 0 (a setup without key accepts no update); the symbol
defaults to updatePublicKey, and NAME + "Size" holds the size.
The key is stored as a BCRYPT_RSAPUBLIC_BLOB: the header {"RSA1", bits, len(e), len(n), 0, 0}
(little-endian u32 each) followed by the exponent and the modulus, both big-endian.
"""

import base64
import struct
import sys


def _der(data, pos):
    """(tag, content, next position) of the DER element at pos."""
    tag = data[pos]
    length = data[pos + 1]
    pos += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    return tag, data[pos:pos + length], pos + length


def _sequence(data):
    tag, content, _ = _der(data, 0)
    if tag != 0x30:
        raise ValueError("not a DER sequence")
    items, pos = [], 0
    while pos < len(content):
        item_tag, item, pos = _der(content, pos)
        items.append((item_tag, item))
    return items


def _pem(path):
    lines = open(path).read().split("\n")
    body = "".join(l for l in lines if l and not l.startswith("-----"))
    return base64.b64decode(body)


def public_numbers(path):
    """(n, e) of a "BEGIN PUBLIC KEY" file."""
    spki = _sequence(_pem(path))
    bits = spki[1][1]
    n, e = _sequence(bits[1:])  # the bit string's first byte counts unused bits
    return int.from_bytes(n[1], "big"), int.from_bytes(e[1], "big")


def private_numbers(path):
    """(n, d) of a "BEGIN PRIVATE KEY" (PKCS#8) file."""
    info = _sequence(_pem(path))
    rsa = _sequence(info[2][1])
    return int.from_bytes(rsa[1][1], "big"), int.from_bytes(rsa[3][1], "big")


def _bytes(number):
    return number.to_bytes((number.bit_length() + 7) // 8, "big")


def bcrypt_public_blob(path):
    n, e = public_numbers(path)
    exponent, modulus = _bytes(e), _bytes(n)
    header = struct.pack("<6I", 0x31415352, n.bit_length(), len(exponent), len(modulus), 0, 0)
    return header + exponent + modulus


SHA256_DIGEST_INFO = bytes.fromhex("3031300d060960864801650304020105000420")


def sign_sha256(private_path, digest):
    """The RSA PKCS#1 v1.5 signature of a SHA-256 digest."""
    n, d = private_numbers(private_path)
    size = (n.bit_length() + 7) // 8
    t = SHA256_DIGEST_INFO + digest
    block = b"\x00\x01" + b"\xff" * (size - len(t) - 3) + b"\x00" + t
    return pow(int.from_bytes(block, "big"), d, n).to_bytes(size, "big")


def main():
    options = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--"))
    out_path = [a for a in sys.argv[1:] if not a.startswith("--")][0]
    key_path = options.get("key", "")
    symbol = options.get("symbol", "updatePublicKey")
    blob = bcrypt_public_blob(key_path) if key_path else b""
    rows = [", ".join("0x%02x" % b for b in blob[i:i + 12]) for i in range(0, len(blob), 12)]
    text = ["// Generated at build time from the update signing key's public half. Do not edit.",
            "#include \"UpdateSignature.h\"",
            "",
            "namespace QRX2 {",
            "",
            "extern const unsigned char %s[];" % symbol,
            "extern const unsigned %sSize;" % symbol,
            "const unsigned char %s[] = {" % symbol,
            "    " + ",\n    ".join(rows) + ("," if rows else "0"),
            "};",
            "const unsigned %sSize = %d;" % (symbol, len(blob)),
            "",
            "} // namespace QRX2",
            ""]
    new = "\n".join(text)
    try:
        if open(out_path).read() == new:
            return
    except OSError:
        pass
    open(out_path, "w").write(new)


if __name__ == "__main__":
    main()
