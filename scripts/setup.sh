#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent: it asks apt only
# for what is missing, so a second run costs a dpkg query.
set -euo pipefail

packages=(
  # host build
  build-essential cmake ninja-build pkg-config
  # 'sim' preset: the chip's instruction set under user-mode emulation
  gcc-arm-linux-gnueabi g++-arm-linux-gnueabi qemu-user
  # 'arm926' preset: bare-metal toolchain with newlib and its C++ library
  gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib binutils-arm-none-eabi
  # tests and benchmarks (GoogleTest is also built from these sources for 'sim')
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the SHA-256 benchmark compares against OpenSSL's libcrypto
  libssl-dev
  # desktop programs and their headless tests
  libwxgtk3.2-dev xvfb xauth
  # fuzz build: clang with libFuzzer and the sanitizer runtimes, the symbolizer
  clang libclang-rt-14-dev llvm
  # outside oracles of the tests
  mtools dosfstools fdisk ffmpeg python3 openssl libc-bin
  # the JPEG codec stand-in decodes with stb_image; its pc test reads with libjpeg-turbo
  libstb-dev libjpeg62-turbo-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
