#!/bin/sh
# Writes the starting seeds of the ZADUD chip fuzz target into corpus/ beside
# this script: the seed chips of make_seeds.cpp (built in the fuzz build)
# and the saved chip fixture of the ZADUD tests. The committed corpus is what
# a long run from these seeds kept, minimised to a few hundred KB, with the
# inputs that once found a fault (found-*).
#   tests/fuzz/zadud_chip/make_seeds.sh [build tree, default build/fuzz]
set -e
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../../.."
build="${1:-$root/build/fuzz}"
cmake --build "$build" --target zadud_chip_seeds
mkdir -p "$here/corpus"
"$build/tests/fuzz/zadud_chip/zadud_chip_seeds" "$here/corpus"
cp "$root/tests/fixtures/zadud/saved_chip.bin" "$here/corpus/saved_chip"
