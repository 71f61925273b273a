#!/usr/bin/env bash
# Builds the Visual C++ consumer (consumer.c) against the SDK installed in PREFIX with clang-cl
# and lld-link, once with the default calling convention and once with /Gz, and runs both under
# Wine with the install's bin folder on the program search path. Then builds the custom algorithm
# library plugin.c with /Gz and has LOADER (a MinGW program of CZelDeinterlace) load and run it,
# and checks that the library does not compile when its table functions lack ZEL_CALL.
#   run.sh CLANG_CL LLD_LINK LLVM_DLLTOOL PREFIX OUT EXPECTED_VERSION WINE_RUN LOADER [x86|x64]
# For x64 (a 64-bit install) the consumer is built once: x86-64 has one calling convention, which
# /Gz does not change, so the /Gz consumer and the plugin checks are 32-bit matters.
set -euo pipefail
clang_cl=$1 lld_link=$2 dlltool=$3 prefix=$4 out=$5 expected=$6 wine_run=$7 loader=$8 machine=${9:-x86}
case "$machine" in
  x86) target=i686-pc-windows-msvc dll_machine=i386 conventions=(default /Gz) link_flags=(/largeaddressaware) ;;
  x64) target=x86_64-pc-windows-msvc dll_machine=i386:x86-64 conventions=(default) link_flags=() ;;
  *) echo "run.sh: unknown machine $machine" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out"
# Both tools read an argument that starts with / as an option: the inputs are given relative to
# the output folder.
cd "$out"
"$dlltool" -m "$dll_machine" -d "$here/msvcrt.def" -l msvcrt.lib
export WINEPATH="Z:${prefix//\//\\}\\bin"
for convention in "${conventions[@]}"; do
  name=consumer-${convention#/}
  flags=()
  [ "$convention" = default ] || flags=("$convention")
  "$clang_cl" "--target=$target" /nologo /X /W4 /WX /GS- /O2 "${flags[@]}" \
    "/DZEL_CONVENTION=\"$convention\"" "/DZEL_EXPECTED_VERSION=\"$expected\"" \
    "/I$prefix/include" /c "/Fo$name.obj" -- "$here/consumer.c"
  "$lld_link" /nologo "/machine:$machine" /subsystem:console /entry:zel_start /nodefaultlib "${link_flags[@]}" \
    "/out:$name.exe" "$name.obj" "/libpath:$prefix/lib" CZelTiffFile.lib CZelDisplay.lib CZelDeinterlace.lib \
    msvcrt.lib
  "$wine_run" "$name.exe"
done
[ "$machine" = x86 ] || exit 0

cl_flags=(--target=i686-pc-windows-msvc /nologo /X /W4 /WX /GS- /O2 /Gz "/I$prefix/include")
"$clang_cl" "${cl_flags[@]}" /c /Foplugin.obj -- "$here/plugin.c"
"$lld_link" /nologo /machine:x86 /dll /noentry /nodefaultlib /out:msvc_plugin.dll plugin.obj msvcrt.lib
"$wine_run" "$loader" "$out/msvc_plugin.dll"
if "$clang_cl" "${cl_flags[@]}" /DZEL_PLUGIN_WITHOUT_CALL /c /Foplugin-without-call.obj -- "$here/plugin.c" \
  >without-call.log 2>&1; then
  echo "msvc_plugin: FAILED: table functions without ZEL_CALL compiled under /Gz"
  exit 1
fi
echo "msvc_plugin: under /Gz, table functions without ZEL_CALL do not compile: $(grep -m1 -o 'incompatible function pointer types' without-call.log)"
