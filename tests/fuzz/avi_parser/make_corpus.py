#!/usr/bin/env python3
"""Writes the seed corpus of the AVI parser's fuzz target: small AVI files
that take the parser's main roads (PCM and IMA ADPCM audio, mono and stereo,
sparse key frames, an odd chunk with its pad byte, absolute index offsets,
a stream list the parser refuses). The frames are not real pictures: the
parser never decodes them.
  make_corpus.py DIR"""
import os
import struct
import sys


def chunk(fourcc, body):
    pad = b"\0" if len(body) % 2 else b""
    return fourcc + struct.pack("<I", len(body)) + body + pad


def lst(kind, body):
    return chunk(b"LIST", kind + body)


def strh(kind, handler, scale, rate, length, bufsize, sample_size):
    return chunk(b"strh", kind + handler + struct.pack("<IHHIIIIIIIIHHHH", 0, 0, 0, 0, scale, rate, 0, length,
                                                          bufsize, 0xFFFFFFFF, sample_size, 0, 0, 16, 16))


def movie(audio="pcm", channels=1, frames=4, key_every=1, odd=False, absolute=False, extra_stream=False):
    rate = 8000
    if audio == "pcm":
        align, bits, tag = 2 * channels, 16, 1
        fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)
        au = strh(b"auds", b"\0\0\0\0", 1, rate, rate // 2, 4096, align)
        audio_chunks = [bytes(200 * channels + (1 if odd else 0))] * 2
    else:
        align = 256 * channels
        spb = (align - 4 * channels) * 2 // channels + 1
        fmt = struct.pack("<HHIIHHHH", 0x11, channels, rate, rate * align // spb, align, 4, 2, spb)
        au = strh(b"auds", b"\0\0\0\0", spb, rate, 2, 4096, align)
        block = b"".join(struct.pack("<hBB", 0, 0, 0) for _ in range(channels)) + bytes(align - 4 * channels)
        audio_chunks = [block, block]
    vid = strh(b"vids", b"MJPG", 1, 5, frames, 8192, 0)
    bmp = struct.pack("<IiiHHIIiiII", 40, 16, 16, 1, 24, 0x47504A4D, 768, 0, 0, 0, 0)
    streams = lst(b"strl", vid + chunk(b"strf", bmp)) + lst(b"strl", au + chunk(b"strf", fmt))
    if extra_stream:
        streams += lst(b"strl", chunk(b"strh", b"txts" + bytes(52)) + chunk(b"strf", bytes(4)))
    avih = chunk(b"avih", struct.pack("<14I", 200000, 0, 0, 0x10, frames, 0, 2, 8192, 16, 16, 0, 0, 0, 0))
    hdrl = lst(b"hdrl", avih + streams)
    frame = b"\xff\xd8" + bytes(30) + b"\xff\xd9"
    data, index = b"", []
    order = [("00dc", frame, i) for i in range(frames)]
    for n, a in enumerate(audio_chunks):
        order.insert(n * 3, ("01wb", a, None))
    for fcc, body, i in order:
        flags = 0x10 if i is None or i % key_every == 0 else 0
        index.append((fcc.encode(), flags, 4 + len(data), len(body)))
        data += chunk(fcc.encode(), body)
    movi = lst(b"movi", data)
    head = b"AVI " + hdrl
    movi_at = 12 + len(hdrl) + 8  # file offset of the movi list type
    entries = b""
    if absolute:
        entries += b"7Fxx" + struct.pack("<III", 0, 0, 0)
    for fcc, flags, off, size in index:
        entries += fcc + struct.pack("<III", flags, off + (movi_at if absolute else 0), size)
    body = head + movi + chunk(b"idx1", entries)
    return b"RIFF" + struct.pack("<I", len(body)) + body


seeds = {
    "pcm_mono": movie(),
    "pcm_stereo_sparse_keys": movie(channels=2, frames=6, key_every=3),
    "adpcm_mono": movie(audio="adpcm"),
    "adpcm_stereo": movie(audio="adpcm", channels=2),
    "odd_audio_chunk": movie(odd=True),
    "absolute_offsets": movie(absolute=True),
    "text_stream_refused": movie(extra_stream=True),
}
os.makedirs(sys.argv[1], exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(sys.argv[1], name + ".avi"), "wb") as f:
        f.write(data)
