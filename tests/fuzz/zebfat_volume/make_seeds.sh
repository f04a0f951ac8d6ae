#!/usr/bin/env bash
# Makes the seed corpus of zebfat_volume_fuzzer: FAT12, FAT16 and FAT32
# volumes by mkfs.fat, with and without a partition table (sfdisk, an
# extended chain too), files and directories written by mtools, each turned
# into the target's disk description (disk size, then runs of the sectors
# that are not zero).
#
#   tests/fuzz/zebfat_volume/make_seeds.sh [corpus directory]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/corpus}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0

# image sectors
blank() { rm -f "$1"; truncate -s $(($2 * 512)) "$1"; }
# image offset sectors mkfs-options...
volume() {
  local img=$1 offset=$2 sectors=$3
  shift 3
  mkfs.fat "$@" --offset="$offset" "$img" $((sectors / 2)) 2>&1 >/dev/null | { grep -v "block count mismatch" || true; }
}
# image offset [lite]: files and directories of every kind the walk meets
# (a lite volume has one of each); contents stay short to keep seeds small.
fill() {
  local v="$1@@$(($2 * 512))"
  printf 'hello\n' >"$work/small"
  head -c 1100 /dev/zero | tr '\0' 'x' >"$work/big"
  mmd -i "$v" ::/Music
  mcopy -i "$v" "$work/big" "::/Music/Some Song Title.mp3"
  mcopy -i "$v" "$work/small" ::/README.TXT
  [ "${3:-}" = lite ] && return
  mmd -i "$v" ::/Music/Deep "::/Music/Deep/Nested Folder" ::/EMPTY
  mcopy -i "$v" "$work/small" "::/Long File Name.text"
  mcopy -i "$v" "$work/small" "::/Music/Deep/Nested Folder/x.dat"
  mcopy -i "$v" "$work/small" ::/gone.txt
  mdel -i "$v" ::/gone.txt
  mlabel -i "$v" ::SEEDVOL
}
# image seed-name: the disk description of an image
describe() {
  python3 - "$1" "$out/$2" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
sectors = len(data) // 512
out = bytearray(struct.pack('<I', sectors))
s = 0
while s < sectors:
    if not any(data[s * 512:(s + 1) * 512]):
        s += 1
        continue
    e = s
    while e < sectors and e - s < 0xFFFF and any(data[e * 512:(e + 1) * 512]):
        e += 1
    out += struct.pack('<IH', s, e - s) + data[s * 512:e * 512]
    s = e
open(sys.argv[2], 'wb').write(out)
EOF
}

img="$work/disk.img"

blank "$img" 2880 && volume "$img" 0 2880 -F 12 && fill "$img" 0
describe "$img" fat12_whole_disk

blank "$img" 20000 && volume "$img" 0 20000 -F 16 -s 1 && fill "$img" 0
describe "$img" fat16_whole_disk

blank "$img" 70000 && volume "$img" 0 70000 -F 32 -s 1 && fill "$img" 0
describe "$img" fat32_whole_disk

blank "$img" 32000
printf 'start=63, size=6000, type=1\nstart=6063, size=25000, type=6\n' | sfdisk -q "$img"
volume "$img" 63 6000 -F 12 && fill "$img" 63
volume "$img" 6063 25000 -F 16 -s 1 && fill "$img" 6063 lite
describe "$img" mbr_fat12_fat16

# A primary FAT16 partition and an extended partition holding two logical
# ones (FAT12, FAT16), chained by extended boot records.
blank "$img" 48000
printf 'start=63, size=12000, type=6\nstart=12063, size=35937, type=5\nstart=12126, size=8000, type=1\nstart=20189, size=27811, type=6\n' |
  sfdisk -q "$img"
volume "$img" 63 12000 -F 16 -s 1 && fill "$img" 63
volume "$img" 12126 8000 -F 12 && fill "$img" 12126 lite
volume "$img" 20189 27811 -F 16 -s 1 && fill "$img" 20189 lite
describe "$img" mbr_extended_chain

blank "$img" 72000
printf 'start=2048, size=69952, type=c\n' | sfdisk -q "$img"
volume "$img" 2048 69952 -F 32 -s 1 && fill "$img" 2048
describe "$img" mbr_fat32

ls -l "$out"
