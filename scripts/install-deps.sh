#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing the SDK need.
# Safe to run again: packages already present are left alone.
set -euo pipefail

# install-deps.sh [demo|all]: "demo" installs only what building and running the demo needs (a
# compiler, CMake, libtiff and the viewer); "all", the default, adds what the tests, benchmarks and
# Java bindings need.
set_name="${1:-all}"
case "$set_name" in
  demo | all) ;;
  *) echo "usage: install-deps.sh [demo|all]" >&2; exit 2 ;;
esac

packages=(
  # toolchain and the TIFF library
  build-essential cmake ninja-build libtiff-dev
  # the viewer the demo shows its frame in
  saods9 xpa-tools
)
if [ "$set_name" = all ]; then
  packages+=(
    # sanitizer and fuzzing toolchain, formatting
    clang libclang-rt-14-dev clang-format
    # readers and writers the TIFF tests compare against, pkg-config for the consumer test
    libtiff-tools python3 python3-tifffile python3-pil python3-numpy imagemagick pkgconf
    # more writers and readers of the layout table (GDAL, vips, the FITS converter stiff) and the
    # TIFF 6.0 validator checkit_tiff
    gdal-bin python3-gdal libvips-tools stiff checkit-tiff
    # tests and benchmarks; abidw and abidiff for the ABI check of the installed libraries
    libgtest-dev libgmock-dev googletest libbenchmark-dev abigail-tools
    # X server for the real-viewer tests
    xvfb xauth x11-utils
    # Java bindings; patchelf gives the jar's copies of the Linux libraries their installed search path
    default-jdk-headless junit5 patchelf
    # the 32-bit Windows build (windows-i686 preset): MinGW-w64 compilers of the posix thread model,
    # zlib for them, dpkg-source to unpack libtiff's source package, and Wine to run the tests
    g++-mingw-w64-i686-posix libz-mingw-w64-dev dpkg-dev wine wine32:i386
    # the 64-bit Windows build (windows-x86_64 preset): its MinGW-w64 compilers and 64-bit Wine
    g++-mingw-w64-x86-64-posix wine64
    # Visual C++ import libraries (llvm-dlltool) and the test of a Visual C++ consumer of them:
    # clang-cl (in clang-tools) and lld-link
    llvm clang-tools lld
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present ($set_name)"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# wine32 is a package of the i386 architecture (about 270 MB with what it brings).
for p in "${missing[@]}"; do
  if [[ "$p" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    break
  fi
done
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
