#!/usr/bin/env bash
# Builds the consumers with plain Make against the SDK installed in PREFIX, found through its
# pkg-config files, checks the version they report, and runs them.
#   run.sh PREFIX OUT EXPECTED_VERSION [extra compiler and linker flags]
set -euo pipefail
prefix=$1 out=$2 expected=$3 extra=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
pc_path=$(dirname "$(find "$prefix" -name CZelTiffFile.pc -print -quit)")
export PKG_CONFIG_PATH="$pc_path"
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
CFLAGS="$extra" CXXFLAGS="$extra" LDFLAGS="$extra" \
  make -s -f "$here/Makefile" SRC="$here/../find-package" OUT="$out" CC="${CC:-cc}" CXX="${CXX:-c++}" CCLD="$ccld"
"$out/consumer_c" "$out/consumer_c.tif"
"$out/consumer_cpp" "$out/consumer_cpp.tif"
