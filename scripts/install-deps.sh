#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the SDK need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build clang libclang-rt-14-dev clang-format
  # TIFF library and the readers and writers the tests compare against
  libtiff-dev libtiff-tools python3 python3-tifffile python3-pil python3-numpy imagemagick
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # viewer and its X server for the real-viewer tests
  saods9 xpa-tools xvfb xauth x11-utils
  # Java bindings
  default-jdk-headless junit5
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
