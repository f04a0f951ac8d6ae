#!/usr/bin/env python3
"""Writes the seed corpus of the AVI parser's fuzz target: small AVI files
that take the parser's main roads (PCM and IMA ADPCM audio, mono and stereo,
sparse key frames, an odd chunk with its pad byte, absolute index offsets,
a stream list the parser refuses; the frames are not real pictures, the
parser never decodes them), and ffmpeg's own movies of each kind the media
tests make, kept to a few KB: tiny pictures, a few frames, 8 kHz sound.
  make_corpus.py DIR"""
import os
import struct
import subprocess
import sys
import tempfile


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


# An ffmpeg movie as the tests make them, with little room kept for the
# OpenDML indexes and half the video's length of sound; the title gives it
# an INFO list.
def ffmpeg_movie(video="mjpeg", size="16x16", rate="10", seconds=0.3, audio="pcm_s16le", channels=1,
                 sample_rate=8000, audio_seconds=None, vf=None, options=()):
    tone = "0.5*sin(440*2*PI*t)" + ("|0.4*sin(660*2*PI*t)" if channels == 2 else "")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "movie.avi")
        cmd = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size={size}:rate={rate}:d={seconds}",
               "-f", "lavfi", "-i", f"aevalsrc={tone}:s={sample_rate}:d={audio_seconds or seconds / 2}"]
        if vf:
            cmd += ["-vf", vf]
        cmd += ["-c:v", video, "-q:v", "5"] + (["-pix_fmt", "yuvj420p"] if video == "mjpeg" else [])
        cmd += ["-c:a", audio, *options, "-reserve_index_space", "1", "-metadata", "title=seed", "-fflags", "+bitexact",
                path]
        subprocess.run(cmd, check=True)
        with open(path, "rb") as f:
            return f.read()


def with_format_tag(avi, tag):
    strf = avi.index(b"strf", avi.index(b"strf") + 4)  # the audio stream's
    return avi[:strf + 8] + struct.pack("<H", tag) + avi[strf + 10:]


seeds["ffmpeg_mjpeg_pcm_mono"] = ffmpeg_movie()
seeds["ffmpeg_mjpeg_pcm_stereo_25fps"] = ffmpeg_movie(rate="25", seconds=0.12, channels=2)
seeds["ffmpeg_mjpeg_adpcm_mono_29_97fps"] = ffmpeg_movie(rate="30000/1001", seconds=0.2, audio="adpcm_ima_wav")
seeds["ffmpeg_mjpeg_adpcm_stereo_block512"] = ffmpeg_movie(rate="15", seconds=0.2, audio="adpcm_ima_wav", channels=2,
                                                           sample_rate=11025, options=("-block_size", "512"))
seeds["ffmpeg_mpeg4_sparse_keys"] = ffmpeg_movie(video="mpeg4", rate="20", seconds=0.3, options=("-g", "3"))
seeds["ffmpeg_mjpeg_1fps"] = ffmpeg_movie(rate="1", seconds=2, audio_seconds=0.15)
seeds["ffmpeg_mjpeg_odd_width"] = ffmpeg_movie(size="18x16", vf="crop=17:16:0:0:exact=1")
seeds["ffmpeg_mjpeg_large_frame"] = ffmpeg_movie(size="32x32", rate="5", seconds=0.6, audio_seconds=0.1,
                                                 vf="noise=alls=100:allf=t+u:enable='eq(n,1)'")
seeds["ffmpeg_mp3_format_tag"] = with_format_tag(seeds["ffmpeg_mjpeg_pcm_mono"], 0x55)

os.makedirs(sys.argv[1], exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(sys.argv[1], name + ".avi"), "wb") as f:
        f.write(data)
