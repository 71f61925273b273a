#!/usr/bin/env bash
# Builds and runs every test: the default build (C++, C, Java, real-viewer and package tests),
# then the C++ tests and the fuzz run under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the deinterlace and TIFF tests with the portable kernels under the same sanitizers, the C++ tests under
# ThreadSanitizer, the 32-bit and the 64-bit Windows builds with their tests under Wine, and last
# zel-api.jar with the native libraries of all three platforms, put together from the builds' own
# jars, and its tests.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --workflow --preset default
cmake --workflow --preset asan
# The portable kernels of the deinterlacer and of Read, which the x86 builds above do not use.
cmake --workflow --preset asan-portable-kernel
# The C++ tests under ThreadSanitizer, which sees the races that AddressSanitizer cannot.
cmake --workflow --preset tsan
# The 32-bit Windows build (MinGW-w64 cross compilers), its tests run under Wine.
cmake --workflow --preset windows-i686
# The 64-bit Windows build, its tests run under 64-bit Wine.
cmake --workflow --preset windows-x86_64
# The jar of every platform built above (build/jar/zel-api.jar).
cmake -S java/bundle -B build/jar -G Ninja \
  "-DZEL_JARS=build/default/java/zel-api.jar;build/windows-i686/java/zel-api.jar;build/windows-x86_64/java/zel-api.jar"
cmake --build build/jar
ctest --test-dir build/jar --output-on-failure
