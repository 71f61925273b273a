#!/usr/bin/env bash
# Writes the ABI check's lists of exported symbols and its abidw baselines (tests/abi/) anew from
# the default, windows-i686 and windows-x86_64 builds: run it after a change of the public
# interface, once the three presets are built, and commit tests/abi/ with the change.
#
#   cmake --build --preset default && cmake --build --preset windows-i686 &&
#     cmake --build --preset windows-x86_64
#   bash scripts/update-abi-baseline.sh
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for pair in default:linux-x86_64 windows-i686:windows-i686 windows-x86_64:windows-x86_64; do
  preset=${pair%%:*}
  platform=${pair#*:}
  if [ ! -e "build/$preset/CMakeCache.txt" ]; then
    echo "update-abi-baseline.sh: build/$preset is not configured; build the $preset preset first" >&2
    exit 1
  fi
  cmake --build --preset "$preset"
  cmake --install "build/$preset" --prefix "$work/$preset" > /dev/null
  bash scripts/abi.sh update "$platform" "$work/$preset"
done
