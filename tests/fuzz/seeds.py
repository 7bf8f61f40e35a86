#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into a folder: small, valid and nearly valid
inputs from which the fuzzer mutates. Usage: seeds.py OUTDIR"""
import os
import struct
import sys
import zlib


def blob(data, raw=False):
    if raw:
        return b"RAW\0" + struct.pack("<I", len(data)) + data
    return b"PAC\0" + struct.pack("<I", len(data)) + zlib.compress(data, 9)


def archive(entries, version=(0x0200, 0)):
    records = b""
    blobs = []
    for name, data, raw in entries:
        blobs.append(blob(data, raw))
    names = [n.encode() + b"\0" for n, _, _ in entries]
    d = 12 + sum(10 + len(n) for n in names)
    offset = 8 + d
    for n, b in zip(names, blobs):
        records += struct.pack("<H", len(n)) + n + struct.pack("<II", offset, len(b))
        offset += len(b)
    head = b"ZQ11" + struct.pack(">HH", *version) + b"RAW\0" + struct.pack("<II", d, len(entries))
    return head + records + b"".join(blobs)


def xml_seeds():
    """Property files in the XML form: the install caption, every type and letter case, nested
    and top-level sets, and bytes that are not XML at all (the shipped placeholder)."""
    return {
        "caption": b'<?xml version="1.0" encoding="ISO-8859-1"?>\n<propertyset name="install">\n'
                   b'  <property name="caption" type="string" value="OstrelBox2011 Setup &amp; SDK"/>\n'
                   b'</propertyset>\n',
        "types": b"<PropertySet NAME='Root'><PROPERTY name='n' TYPE='Integer' value=' -42px'/>"
                 b"<property name='f' type='FLOAT' value='1,5'/><property name='bad' type='float' value='1-2'/>"
                 b"<property name='odd' type='colour' value='#FF8000'/><property name='lost' type='string'/>"
                 b"</PropertySet>",
        "nested": b"<config><property name='outside' type='string' value='x'/>"
                  b"<propertyset name='one'><group><propertyset name='a'><propertyset name='b'>"
                  b"<property name='p' type='integer' value='1'/></propertyset></propertyset></group>"
                  b"<propertyset name='A'/></propertyset>"
                  b"<propertyset name='two'><?pi data?><!-- c --><![CDATA[text]]></propertyset></config>",
        "placeholder": b"This is a placeholder for the install property file.\r\n",
    }


def table_seeds():
    """Property tables: a quoted header and rows with the cell, quote and line-end cases."""
    return {
        "example": b'"Name","Value","Comment"\r\nalpha,\'1\'\r\n',
        "rows": b"'a','b','c'\r\n\"x\",'y',\"\"\r\n1,\"2',ab\r\n\r\na\r\nabc\n\n1\x002\r\nlast,'q',\"quoted\"",
        "header": b"x,'one',y,,'two'\r\n1,2,3,4,5\r\n",
        "nocr": b"'a','b'\n1,2\n",
    }


def uninstall_seeds():
    """Removal records: the smallest one (one file, no folders), a typical run, an entry without
    text, a later version and a count far beyond the data."""
    def record(files, folders, version=0):
        def paths(items):
            out = struct.pack("<I", len(items))
            for p in items:
                out += b"\0\0" if p is None else struct.pack("<H", len(p) + 1) + p + b"\0"
            return out
        return struct.pack("<I", version) + paths(files) + paths(folders)

    return {
        "example": bytes.fromhex("00000000" "01000000" "0500" "433a5c6100" "00000000"),
        "run": record([b"C:\\Toolbox\\QRX2_Resources\\a.css", b"C:\\Max\\Plugins\\x.dlu",
                       b"C:\\Toolbox\\Uninstall.info"],
                      [b"C:\\Toolbox\\QRX2_Resources\\", b"C:\\Max\\Plugins\\", b"C:\\Toolbox\\"]),
        "notext": record([None, b"C:\\a"], [None]),
        "newer": record([b"C:\\a"], [], version=1),
        "huge": struct.pack("<II", 0, 0xFFFFFFFF) + struct.pack("<H", 5) + b"C:\\a\0"
                + struct.pack("<I", 0x7FFFFFFF),
    }


def journal_seeds():
    """Upgrade journals: each state, with moves, writes and folders in the product's folders, and
    entries outside them (beside the toolbox folder, a sibling of a recorded folder, a drive's
    root, "..", a relative path, an aside elsewhere or not named as ours, a share)."""
    head = b"OstrelBox2011 upgrade journal 1\n"
    aside = b".~OstrelBox2011-aside-"

    def journal(state, lines):
        return head + b"state " + state + b"\n" + b"".join(l + b"\n" for l in lines) + b"end\n"

    moves = [b"move 1|C:\\Max\\Plugins\\Ostrel.dlu|C:\\Max\\Plugins\\" + aside + b"1.tmp",
             b"move 0|C:\\Toolbox\\Uninstall.info|C:\\Toolbox\\" + aside + b"2.tmp"]
    return {
        "moving": journal(b"moving", moves + [
            b"write C:\\Max\\Plugins\\Ostrel.dlu", b"write C:\\Toolbox\\Uninstall.info",
            b"write C:/Toolbox/QRX2_Resources/a.css", b"folder C:\\Max\\Plugins",
            b"folder C:\\Max\\Plugins\\sub", b"folder c:\\max\\sdk\\include"]),
        "committed": journal(b"committed", moves),
        "empty": journal(b"moving", []),
        "refused": journal(b"moving", [
            b"write C:\\victim.dat", b"write C:\\Max\\Plugins2\\x.dll", b"folder C:\\",
            b"write C:\\Toolbox\\..\\victim.dat", b"write victim.dat", b"folder Empty",
            b"write \\\\server\\share\\x.dll", b"write \\\\?\\C:\\Toolbox\\x.dll",
            b"move 0|C:\\Max\\Plugins\\x.dll|C:\\Max\\" + aside + b"3.tmp",
            b"move 0|C:\\Max\\Plugins\\x.dll|C:\\Max\\Plugins\\victim.dll",
            b"move 0|C:\\victim.dll|C:\\" + aside + b"4.tmp", b"move 0|C:\\Toolbox\\a.dll|",
            b"write C:\\Windows\\x.dll", b"write C:\\Toolbox\\a|b", b"write C:\\Toolbox\\a\rb"]),
        "torn": journal(b"committed", moves)[:-3],
    }


def targets_seeds():
    """Targets files: as a run writes them (none, one, every kind of folder) and nearly so."""
    head = b"OstrelBox2011 targets 1\r\n"
    return {
        "none": head,
        "one": head + b"2\tC:\\Max2008\\Plugins\\\r\n",
        "run": head + b"4\tC:\\Program Files\\Autodesk\\3ds Max 2010\\Plugins\\\r\n"
               b"10\te:/Autodesk/3ds Max 2011/Plugins/\r\n"
               b"19\tC:\\Program Files (x86)\\Ostrel\\SDK\\\r\n",
        "cut": head + b"3\tC:\\Max2009\\Plug",
        "network": head + b"5\t\\\\fs\\max\\Plugins\\\r\n",
    }


def main(out):
    seeds = {
        "archive": {
            "empty": archive([]),
            "one": archive([("a.txt", b"hello hello hello", False)]),
            "tree": archive([("SDK\\include\\a.h", b"#define A 1\n" * 20, False),
                             ("3DSMax2009\\x.dlu", bytes(range(256)), True),
                             ("QRX2_Resources\\templates\\e.css", b"", False)]),
        },
        "blob": {
            "pac": blob(b"The quick brown fox " * 30),
            "raw": blob(b"12345", raw=True),
            "empty": blob(b""),
            "plain": b"\x80plain bytes",
        },
        "xml": xml_seeds(),
        "table": table_seeds(),
        "uninstall": uninstall_seeds(),
        "journal": journal_seeds(),
        "targets": targets_seeds(),
        # Update descriptors: as published, with the cases of the number reader.
        "version": {
            "published": b"1.0.0.8\r\nOstrelBox2011 update\r\n",
            "spaces": b"  1. 0.\t0 .8",
            "signs": b"-1.+2.-0.2147483647",
            "three": b"1.0.8",
            "long": b" " * 72 + b"1.0.0.18",
        },
    }
    for target, files in seeds.items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
