#!/usr/bin/env bash
# The binary interface of the installed libraries against the lists and baselines kept in
# tests/abi/<platform>/:
#   <library>.symbols  every symbol the library exports (C++ names demangled), one a line;
#   <library>.abi      the abidw description of an SDK library's interface (ELF only).
#
#   abi.sh check  <platform> <install-prefix>   fails, saying what changed, when they differ
#   abi.sh update <platform> <install-prefix>   writes them anew from that install
#
# <platform> is linux-x86_64 (the default preset), windows-i686 or windows-x86_64 (the presets of
# those names).
# scripts/update-abi-baseline.sh runs the update for both builds.
#
# Besides matching the lists, each library must export only its public interface: the members of
# its exported class (whatever their access: a class is exported whole, with its type
# information and virtual table), its C functions and constants, or for a JNI library its
# natives. Any other symbol fails both the check and the update.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
refresh="scripts/update-abi-baseline.sh (after building the default, windows-i686 and windows-x86_64 presets), then commit tests/abi/"

# The installed libraries and what each may export (an extended regular expression).
libraries=(CZelTiffFile CZelDisplay CZelDeinterlace ZelTiffFileJAPI ZelDisplayJAPI ZelDeinterlaceJAPI
           ZelCustomExample)
# The SDK libraries, whose C and C++ interface abidiff compares.
abi_libraries=(CZelTiffFile CZelDisplay CZelDeinterlace)

class_rule() {  # <namespace::Class>: its members, type information and virtual table
  local c=$1
  printf '^%s::(operator[^(]*|~?[A-Za-z_][A-Za-z0-9_]*)(\\[abi:[a-z0-9]+\\])?(\\(|$)|^(typeinfo|typeinfo name|vtable) for %s$' "$c" "$c"
}
public_rule() {
  case $1 in
    CZelTiffFile) echo "^(ZelTiffFile|TIFF)_[A-Za-z0-9_]+\$|$(class_rule zel::tiff::CZelTiffFile)" ;;
    CZelDisplay) echo "^ZelDisplay_[A-Za-z0-9_]+\$|$(class_rule zel::display::CZelDisplay)" ;;
    CZelDeinterlace) echo "^(ZelDeinterlace|DEINTERLACE)_[A-Za-z0-9_]+\$|$(class_rule zel::deinterlace::CZelDeinterlace)" ;;
    Zel*JAPI) echo '^Java_zel_api_[A-Za-z0-9_]+$|^JNI_On(Load|Unload)$' ;;
    ZelCustomExample) echo '^ZelDeinterlace_GetCustomLibrary$' ;;
  esac
}

# Known exceptions: exported today, outside the public interface, and on their way out. They are
# left out of the lists and of both comparisons (abidw still describes them in the baseline;
# abidiff is told to ignore them), and named on every run, so that removing them changes nothing.
# None today.
known_exception() {
  case $1 in
    *) ;;
  esac
}

library_file() {  # <platform> <prefix> <library>
  local candidates
  case $1 in
    linux-*) candidates=("$2/lib/lib$3.so" "$2/lib/zel/custom/lib$3.so") ;;
    windows-*) candidates=("$2/bin/$3.dll" "$2/lib/zel/custom/$3.dll" "$2/bin/zel/custom/$3.dll") ;;
  esac
  local f
  for f in "${candidates[@]}"; do
    if [ -e "$f" ]; then
      readlink -f "$f"
      return
    fi
  done
  local found
  found=$(find "$2" \( -name "lib$3.so" -o -name "$3.dll" \) -print -quit)
  # Nothing found is no failure here: the caller names the missing library.
  [ -z "$found" ] || readlink -f "$found"
}

exported_symbols() {  # <platform> <file>
  case $1 in
    linux-*) nm -D --defined-only --format=posix "$2" | awk '{print $1}' ;;
    windows-*)
      # The export name table: "\t[   n] <name>" lines after "[Ordinal/Name Pointer] Table".
      local triplet=i686-w64-mingw32
      [ "$1" = windows-x86_64 ] && triplet=x86_64-w64-mingw32
      "${OBJDUMP:-$triplet-objdump}" -p "$2" |
        awk '/\[Ordinal\/Name Pointer\] Table/ {t = 1; next} t && /^\t\[/ {sub(/^\t\[ *[0-9]+\] /, ""); print; next} {t = 0}' ;;
  esac | c++filt | LC_ALL=C sort
}

suppressions() {  # <library> <file>: an abigail suppression of the library's known exception
  local known
  known=$(known_exception "$1")
  printf '[suppress_function]\n  name_regexp = %s\n' "${known:-^$}" > "$2"
}

baseline_abi() {  # <prefix> <file> <output> <suppressions>
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --drop-private-types --headers-dir "$1/include" \
        --suppressions "$4" "$2" |
    sed "s|$root/||g" > "$3"  # source paths relative to the checkout, wherever it is
}

usage() {
  echo "usage: abi.sh check|update <linux-x86_64|windows-i686|windows-x86_64> <install-prefix>" >&2
  exit 2
}

[ $# -eq 3 ] || usage
mode=$1
platform=$2
prefix=$(cd "$3" && pwd)
case $mode in check | update) ;; *) usage ;; esac
case $platform in linux-x86_64 | windows-i686 | windows-x86_64) ;; *) usage ;; esac
for tool in c++filt abidw abidiff; do
  if ! command -v "$tool" > /dev/null; then
    echo "ABI check: $tool is missing (Debian abigail-tools, binutils; scripts/install-deps.sh installs them)" >&2
    exit 1
  fi
done
dir=$root/tests/abi/$platform
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
for lib in "${libraries[@]}"; do
  file=$(library_file "$platform" "$prefix" "$lib")
  if [ -z "$file" ]; then
    echo "ABI check: $lib is not installed in $prefix" >&2
    failed=1
    continue
  fi
  exported_symbols "$platform" "$file" > "$work/$lib.all"
  known=$(known_exception "$lib")
  if [ -n "$known" ]; then
    grep -E "$known" "$work/$lib.all" | sed "s/^/ABI check: known exception, left out until it is removed: /" >&2 || true
    grep -Ev "$known" "$work/$lib.all" > "$work/$lib.symbols" || true
  else
    cp "$work/$lib.all" "$work/$lib.symbols"
  fi
  status=0
  outside=$(grep -Ev "$(public_rule "$lib")" "$work/$lib.symbols") || status=$?
  if [ "$status" -gt 1 ]; then
    echo "ABI check: the rule of $lib is not a valid expression: $(public_rule "$lib")" >&2
    exit 1
  elif [ "$status" -eq 0 ]; then
    echo "ABI check: $(basename "$file") exports symbols outside its public interface:" >&2
    sed 's/^/    /' <<< "$outside" >&2
    echo "  Keep such helpers out of the exported class (a function of the source file) or hidden." >&2
    failed=1
  fi

  list=$dir/$lib.symbols
  if [ "$mode" = update ]; then
    cp "$work/$lib.symbols" "$list"
  elif [ ! -e "$list" ]; then
    echo "ABI check: no list of the symbols of $lib for $platform ($list). Make it with $refresh." >&2
    failed=1
  elif ! diff -u "$list" "$work/$lib.symbols" > "$work/$lib.diff"; then
    echo "ABI check: the symbols that $(basename "$file") exports changed (+ new, - gone):" >&2
    tail -n +3 "$work/$lib.diff" | grep -E '^[-+]' | sed 's/^/    /' >&2
    echo "  If the change is intended, refresh the lists and baselines with $refresh." >&2
    failed=1
  fi
done

if [ "$platform" = linux-x86_64 ]; then
  for lib in "${abi_libraries[@]}"; do
    file=$(library_file "$platform" "$prefix" "$lib")
    [ -n "$file" ] || continue
    baseline=$dir/$lib.abi
    suppressions "$lib" "$work/$lib.suppr"
    if [ "$mode" = update ]; then
      baseline_abi "$prefix" "$file" "$baseline" "$work/$lib.suppr"
      continue
    fi
    if [ ! -e "$baseline" ]; then
      echo "ABI check: no ABI baseline of $lib ($baseline). Make it with $refresh." >&2
      failed=1
      continue
    fi
    # Any difference fails, additions included: the baseline is changed on purpose or not at all.
    status=0
    abidiff --no-show-locs --suppressions "$work/$lib.suppr" --headers-dir2 "$prefix/include" "$baseline" "$file" \
      > "$work/$lib.abidiff" 2>&1 ||
      status=$?
    if [ "$status" -ne 0 ]; then
      echo "ABI check: the interface of $(basename "$file") differs from its baseline (abidiff status $status):" >&2
      sed 's/^/    /' "$work/$lib.abidiff" >&2
      echo "  If the change is intended, refresh the lists and baselines with $refresh." >&2
      failed=1
    fi
  done
fi

if [ "$failed" -ne 0 ]; then
  exit 1
fi
if [ "$mode" = update ]; then
  echo "ABI lists and baselines of $platform written to tests/abi/$platform from $prefix"
else
  echo "ABI check of $platform: the installed libraries export what tests/abi/$platform lists, and their interfaces match the baselines"
fi
