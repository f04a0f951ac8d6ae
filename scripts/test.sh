#!/usr/bin/env bash
# Installs what the project needs, configures and builds the three builds
# (sim, pc, arm926), runs every test, and checks the installed package.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
for preset in sim pc arm926 fuzz; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

echo "== test sim"
ctest --preset sim -j "$jobs"
echo "== test pc"
# Desktop tests need a display; the others do not mind one.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset pc -j "$jobs"

echo "== fuzz (seed corpora, then a short bounded run each)"
ctest --preset fuzz -j "$jobs"

echo "== package"
tests/package_app/check.sh
