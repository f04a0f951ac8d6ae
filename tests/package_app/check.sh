#!/usr/bin/env bash
# Installs the sim and arm926 builds as the K5T40BSP package, builds the
# sample application against each, runs the sim ones under qemu-arm (the
# sample, and one that waits for more than an hour of virtual time), and checks
# that both applications and the installed libraries are ARM ELF objects.
# Expects build/sim and build/arm926 to be built.
set -euo pipefail
shopt -s nullglob
root=$(cd "$(dirname "$0")/../.." && pwd)

is_arm_elf() {  # every ELF header in the file (or archive) says ARM
  local machines
  machines=$(readelf -h "$1" | awk -F: '/Machine:/ {gsub(/^ +/, "", $2); print $2}' | sort -u)
  [ "$machines" = "ARM" ] || { echo "not ARM ELF: $1 ($machines)" >&2; return 1; }
}

for build in sim arm926; do
  prefix="$root/build/install-$build"
  app="$root/build/package-app-$build"
  case $build in
    sim) toolchain=arm926-sim.cmake ;;
    arm926) toolchain=arm926-baremetal.cmake ;;
  esac
  rm -rf "$prefix" "$app"
  cmake --install "$root/build/$build" --prefix "$prefix" >/dev/null
  cmake -S "$root/tests/package_app" -B "$app" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$toolchain" \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$app" >/dev/null
  is_arm_elf "$app/package_app"
  for archive in "$prefix"/lib/*.a; do
    is_arm_elf "$archive"
  done
  echo "package app ($build): built against $prefix"
done

qemu-arm -cpu arm926 -L /usr/arm-linux-gnueabi "$root/build/package-app-sim/package_app"
qemu-arm -cpu arm926 -L /usr/arm-linux-gnueabi "$root/build/package-app-sim/long_waits"
