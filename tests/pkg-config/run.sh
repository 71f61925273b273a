#!/usr/bin/env bash
# Builds the consumers with plain Make against the SDK installed in PREFIX, found through its
# pkg-config files and nothing else (PKG_CONFIG_LIBDIR is the install's folder alone, so no
# other package's .pc file is there to be needed), checks the version they report, and runs them.
#   run.sh PREFIX OUT EXPECTED_VERSION [extra compiler and linker flags]
# Environment: CC and CXX, the compilers; for a Windows cross build ZEL_TARGET_WINDOWS=1 and
# ZEL_RUN, the program that runs the consumers (wine-run).
set -euo pipefail
prefix=$1 out=$2 expected=$3 extra=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
pc_path=$(dirname "$(find "$prefix" -name CZelTiffFile.pc -print -quit)")
export PKG_CONFIG_LIBDIR="$pc_path" PKG_CONFIG_PATH=""
got=$(pkg-config --modversion CZelTiffFile CZelDisplay CZelDeinterlace | sort -u)
if [ "$got" != "$expected" ]; then
  echo "pkg-config reports version '$got', expected $expected" >&2
  exit 1
fi
# Flags from the environment, as a user's would be: the Makefile adds its own to them. A
# sanitized SDK needs the C++ parts of the sanitizer runtimes, so the C program is then linked by
# the C++ compiler.
ccld=${CC:-cc}
[ -z "$extra" ] || ccld=${CXX:-c++}
windows=()
exe=""
if [ -n "${ZEL_TARGET_WINDOWS:-}" ]; then
  exe=.exe
  windows=(ZEL_RPATH= EXE=.exe)
fi
CFLAGS="$extra" CXXFLAGS="$extra" LDFLAGS="$extra" \
  make -s -f "$here/Makefile" SRC="$here/../find-package" OUT="$out" CC="${CC:-cc}" CXX="${CXX:-c++}" CCLD="$ccld" \
  "${windows[@]}"
run=()
[ -z "${ZEL_RUN:-}" ] || run=("$ZEL_RUN")
"${run[@]}" "$out/consumer_c$exe" "$out/consumer_c.tif"
"${run[@]}" "$out/consumer_cpp$exe" "$out/consumer_cpp.tif"
