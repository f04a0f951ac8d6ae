#!/usr/bin/env python3
"""Decodes a PNG snapshot with zlib alone (8-bit RGB, no filter) and prints
its size and the colour of the top-left pixel of each vertical bar:
  check_png.py FILE BARS
Checks every chunk's CRC and the zlib stream's own checksum on the way."""
import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
bars = int(sys.argv[2])
assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
pos, idat, width, height = 8, b"", 0, 0
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
    assert zlib.crc32(kind + body) == crc, "CRC of " + kind.decode()
    if kind == b"IHDR":
        width, height, depth, colour, _, _, _ = struct.unpack(">IIBBBBB", body)
        assert (depth, colour) == (8, 2), "8-bit RGB"
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
raw = zlib.decompress(idat)
stride = width * 3 + 1
assert len(raw) == stride * height, "image size"
colours = []
for bar in range(bars):
    x = bar * width // bars
    assert raw[0] == 0, "filter"
    colours.append("%02x%02x%02x" % tuple(raw[1 + 3 * x:4 + 3 * x]))
print("%dx%d %s" % (width, height, " ".join(colours)))
