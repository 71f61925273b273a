#!/usr/bin/env bash
# Builds and runs every test: the default build (C++, C, Java, real-viewer and package tests),
# then the C++ tests and the fuzz run under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the deinterlace tests with the portable kernel under the same sanitizers, the C++ tests under
# ThreadSanitizer, and last the 32-bit Windows build with its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --workflow --preset default
cmake --workflow --preset asan
# The deinterlacer's portable kernel, which the x86 builds above do not use.
cmake --workflow --preset asan-portable-kernel
# The C++ tests under ThreadSanitizer, which sees the races that AddressSanitizer cannot.
cmake --workflow --preset tsan
# The 32-bit Windows build (MinGW-w64 cross compilers), its tests run under Wine.
cmake --workflow --preset windows-i686
