#!/usr/bin/env python3
"""What FAT makes of each character of the Basic Multilingual Plane when it
compares long names: its simple upper case. Python's str.upper() gives the
full upper case: where that is one character, it is the simple one too;
where it is several ("ß" is "SS"), the simple upper case is the title-case
letter whose lower case the character is, where there is one (the Greek
letters with ypogegrammeni: "ᾳ" is "ᾼ"), else the character itself.

Without arguments: one line per character (NUL and the surrogates left
out) with its UTF-8 bytes and those of what it folds to, in hexadecimal
("c3a9 c389"), for the oracle test of pc::FoldedFatName.
With --table: the same mapping as the runs of the fold table in
WindowsPlatform/Common/fat_names.cpp ({first, last, delta, stride}: every
stride-th character from first to last folds to itself plus delta), to
rebuild it when Python's Unicode version moves on.
"""
import sys
import unicodedata


def bmp():
    return (c for c in range(0x10000) if not 0xD800 <= c <= 0xDFFF)


def fold_map():
    title_case_of = {ord(chr(t).lower()): t for t in bmp()
                     if unicodedata.category(chr(t)) == "Lt" and len(chr(t).lower()) == 1}
    folds = {}
    for c in bmp():
        upper = chr(c).upper()
        simple = ord(upper) if len(upper) == 1 else title_case_of.get(c, c)
        if simple != c and simple < 0x10000:
            folds[c] = simple
    return folds


def runs(folds):
    """Runs of characters with one delta, every character (stride 1) or
    every other one (stride 2, the case pairs of Latin and Cyrillic); no two
    runs overlap."""
    out, taken = [], set()
    for c in sorted(folds):
        if c in taken:
            continue
        delta = folds[c] - c

        def fits(n):
            return folds.get(n) == n + delta and n not in taken

        stride = 2 if not fits(c + 1) and fits(c + 2) and c + 1 not in folds else 1
        last = c
        taken.add(c)
        while fits(last + stride) and (stride == 1 or last + 1 not in folds):
            last += stride
            taken.add(last)
        out.append((c, last, delta, stride))
    return out


def main():
    folds = fold_map()
    if sys.argv[1:] == ["--table"]:
        print(f"// Unicode {unicodedata.unidata_version}: {len(folds)} characters in {len(runs(folds))} runs.")
        cells = [f"{{0x{a:04X}, 0x{b:04X}, {d}, {s}}}," for a, b, d, s in runs(folds)]
        for i in range(0, len(cells), 4):
            print("    " + " ".join(cells[i:i + 4]))
        return
    for c in bmp():
        if c:
            print(chr(c).encode().hex(), chr(folds.get(c, c)).encode().hex())


main()
