"""A second, independent reader and writer of ZQ11 archives.

It shares no code with the product: only zlib and struct. The interop test checks zqarc against
it in both directions, so a mistake made the same way on both sides of the C++ code (writer and
reader) still shows up here.

Layout, all integers little-endian unless noted:
    "ZQ11", version high and version low (u16 each, big-endian),
    directory: "RAW\\0", u32 D (bytes from offset 8 to the directory's end), u32 count,
               per entry u16 L (name length with its zero byte; 0 = empty name, no bytes),
               the name and its zero byte, u32 offset of the blob, u32 stored size of the blob,
    then one blob per entry: "PAC\\0" + u32 length + zlib stream (level 9),
                          or "RAW\\0" + u32 length + the bytes.
"""

import struct
import zlib

MAGIC = b"ZQ11"
DIRECTORY_TAG = b"RAW\0"
PAC = b"PAC\0"
RAW = b"RAW\0"
BLOB_HEADER = 8
HEADER = 8  # magic and version; the directory (and D) starts behind it


class FormatError(Exception):
    pass


class Entry:
    def __init__(self, name, offset, stored):
        self.name = name
        self.offset = offset
        self.stored = stored

    def __repr__(self):
        return "Entry(%r, offset=%d, stored=%d)" % (self.name, self.offset, self.stored)


class Archive:
    """A parsed archive: the header fields, the directory and the raw file bytes."""

    def __init__(self, data, version_high, version_low, directory_size, entries, directory_end):
        self.data = data
        self.version_high = version_high
        self.version_low = version_low
        self.directory_size = directory_size  # D as written in the header
        self.entries = entries
        self.directory_end = directory_end  # where the records really end

    def blob(self, entry):
        end = entry.offset + entry.stored
        if entry.stored < BLOB_HEADER or end > len(self.data):
            raise FormatError("entry %r: blob %d+%d outside the file" % (entry.name, entry.offset, entry.stored))
        return self.data[entry.offset:end]

    def read(self, entry):
        return inflate_blob(self.blob(entry))

    def contents(self):
        """{name: data} of every entry."""
        return {e.name: self.read(e) for e in self.entries}


def encode_name(name):
    return name.encode("latin-1") if isinstance(name, str) else bytes(name)


def make_blob(data, raw=False):
    """The blob the product writes for data; raw gives the uncompressed form."""
    if raw:
        return RAW + struct.pack("<I", len(data)) + data
    return PAC + struct.pack("<I", len(data)) + zlib.compress(data, 9)


def inflate_blob(blob):
    if len(blob) < BLOB_HEADER:
        raise FormatError("blob of %d bytes has no header" % len(blob))
    tag = blob[:4]
    (length,) = struct.unpack_from("<I", blob, 4)
    payload = blob[BLOB_HEADER:]
    if tag == RAW:
        data = payload
    elif tag == PAC:
        inflater = zlib.decompressobj()
        try:
            data = inflater.decompress(payload)
        except zlib.error as error:
            raise FormatError("bad zlib stream: %s" % error)
        if not inflater.eof:
            raise FormatError("zlib stream cut short")
        if inflater.unused_data:
            raise FormatError("%d bytes behind the zlib stream" % len(inflater.unused_data))
    else:
        raise FormatError("unknown blob tag %r" % tag)
    if len(data) != length:
        raise FormatError("blob holds %d bytes, its header says %d" % (len(data), length))
    return data


def record_size(name):
    encoded = encode_name(name)
    return 2 + (len(encoded) + 1 if encoded else 0) + 4 + 4


def directory_size(names):
    """D for a directory of these names: tag, D, count and the records."""
    return 4 + 4 + 4 + sum(record_size(n) for n in names)


def build(entries, version_high=0x0200, version_low=0):
    """The archive file for entries, a list of (name, data) or (name, data, raw).

    Blobs follow the directory in entry order, the first at 8 + D."""
    names = [e[0] for e in entries]
    size = directory_size(names)
    blobs = [make_blob(e[1], raw=len(e) > 2 and e[2]) for e in entries]
    records = []
    offset = HEADER + size
    for name, blob in zip(names, blobs):
        encoded = encode_name(name)
        if encoded:
            records.append(struct.pack("<H", len(encoded) + 1) + encoded + b"\0")
        else:
            records.append(struct.pack("<H", 0))
        records.append(struct.pack("<II", offset, len(blob)))
        offset += len(blob)
    header = MAGIC + struct.pack(">HH", version_high, version_low)
    directory = DIRECTORY_TAG + struct.pack("<II", size, len(entries)) + b"".join(records)
    assert len(directory) == size
    return header + directory + b"".join(blobs)


def parse(data):
    """Parses header and directory strictly: every record must lie inside the file."""
    if len(data) < 20:
        raise FormatError("file of %d bytes is too short for a header" % len(data))
    if data[:4] != MAGIC:
        raise FormatError("magic %r" % data[:4])
    version_high, version_low = struct.unpack_from(">HH", data, 4)
    if data[8:12] != DIRECTORY_TAG:
        raise FormatError("directory tag %r" % data[8:12])
    size, count = struct.unpack_from("<II", data, 12)
    position = 20
    entries = []
    for index in range(count):
        if position + 2 > len(data):
            raise FormatError("record %d cut off" % index)
        (length,) = struct.unpack_from("<H", data, position)
        position += 2
        if position + length + 8 > len(data):
            raise FormatError("record %d cut off" % index)
        raw_name = data[position:position + length]
        if length and raw_name[-1:] != b"\0":
            raise FormatError("name of record %d has no zero byte" % index)
        name = raw_name[:-1].decode("latin-1") if length else ""
        position += length
        offset, stored = struct.unpack_from("<II", data, position)
        position += 8
        entries.append(Entry(name, offset, stored))
    return Archive(data, version_high, version_low, size, entries, position)


def read_file(path):
    with open(path, "rb") as f:
        return parse(f.read())
