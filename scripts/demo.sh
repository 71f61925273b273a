#!/usr/bin/env bash
# Builds the SDK and runs the main job: a synthetic camera frame saved as 16- and 8-bit TIFF,
# read back and checked, deinterlaced from a simulated quad readout, and shown in DS9 when a
# viewer and a display are available. Output files go to the folder given, or build/demo-output.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh demo
cmake --preset demo >/dev/null
cmake --build --preset demo --target zel_demo
out="${1:-build/demo-output}"
exec build/demo/examples/zel_demo "$out"
