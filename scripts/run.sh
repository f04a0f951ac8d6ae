#!/usr/bin/env bash
# Builds and starts one of the PC programs: scripts/run.sh <quillmark|brantwick|fenwright> [args]
# No board is attached here: Brantwick and Fenwright without arguments run
# against the simulated board (--simulated-board); arguments, when given, are
# passed as they are (see README.md for a real board).
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-}
case $program in
  quillmark | brantwick | fenwright) shift ;;
  *)
    echo "usage: scripts/run.sh <quillmark|brantwick|fenwright> [args]" >&2
    exit 2
    ;;
esac

scripts/setup.sh
cmake --preset pc >/dev/null
# The program and what it links, not the tests and benchmarks of the tree.
cmake --build --preset pc -j "$(nproc)" --target "$program"

binary=$(find build/pc/WindowsPlatform -type f -executable -name "$program" | head -n 1)
if [ -z "$binary" ]; then
  echo "$program was not built" >&2
  exit 3
fi
# The pc build carries AddressSanitizer; the desktop toolkit keeps some of
# its memory to the end, which is no leak of ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
if [ "$program" = brantwick ] && [ $# -eq 0 ]; then
  set -- --simulated-board
fi
if [ "$program" = fenwright ] && [ $# -eq 0 ]; then
  set -- --simulated-board
fi
exec "$binary" "$@"
