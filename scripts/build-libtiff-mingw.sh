#!/usr/bin/env bash
# Cross-builds libtiff for Windows from Debian's own source package of the libtiff that the Linux
# build uses, with zlib from libz-mingw-w64-dev linked in so that Deflate and LZW files read, and
# installs its licence notice as <prefix>/share/doc/libtiff/LICENSE.md.
# Usage: build-libtiff-mingw.sh <work-folder> <install-prefix> <toolchain-file> [<triplet>]
# (the triplet of the MinGW-w64 target, i686-w64-mingw32 unless given)
#
# apt is pointed at a private deb-src list with private state and cache folders under the work
# folder; the system's sources and package lists are left as they are. A prefix that already
# holds the library is left alone, so the build happens once per build tree.
set -euo pipefail

work="$1"
prefix="$2"
toolchain="$3"
triple="${4:-i686-w64-mingw32}"
license="$prefix/share/doc/libtiff/LICENSE.md"

if [ -f "$prefix/lib/libtiff.dll.a" ] && [ -f "$prefix/include/tiffio.h" ]; then
  # A prefix made before the notice was installed gets it from the unpacked source.
  if [ ! -f "$license" ] && [ -f "$work/src/tiff/LICENSE.md" ]; then
    install -D -m 644 "$work/src/tiff/LICENSE.md" "$license"
  fi
  if [ -f "$license" ]; then
    echo "build-libtiff-mingw: $prefix already holds libtiff"
    exit 0
  fi
fi

version="$(dpkg-query -W -f='${source:Version}' libtiff-dev)"
echo "build-libtiff-mingw: libtiff $version from Debian's source package"

apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc/sources.list.d" "$work/src"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$apt_dir/etc/sources.list" <<LIST
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
LIST
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/etc/sources.list.d"
  -o "Dir::State=$apt_dir"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=$(id -un)"
)
apt-get "${apt_opts[@]}" -q update
# The exact version first. Should the archive not serve its source (a mirror may carry the
# security update's binaries only), the newest other Debian revision of the same upstream release
# is taken, and the log says so.
upstream="${version%%-*}"
mapfile -t candidates < <(
  echo "$version"
  apt-cache "${apt_opts[@]}" showsrc tiff | sed -n 's/^Version: //p' | grep -F -x -v "$version" |
    grep "^$upstream-" | sort -r -V)
got=""
for v in "${candidates[@]}"; do
  rm -f "$work/src"/tiff_*.dsc
  if (cd "$work/src" && apt-get "${apt_opts[@]}" -q source --download-only "tiff=$v"); then
    got="$v"
    break
  fi
  echo "build-libtiff-mingw: the source of tiff $v cannot be fetched"
done
if [ -z "$got" ]; then
  echo "build-libtiff-mingw: no source package of libtiff $upstream could be fetched" >&2
  exit 1
fi
if [ "$got" != "$version" ]; then
  echo "build-libtiff-mingw: WARNING: building tiff $got, not $version as installed for Linux"
fi

dsc="$(ls "$work/src"/tiff_"${got#*:}".dsc)"
rm -rf "$work/src/tiff"
dpkg-source --no-check -x "$dsc" "$work/src/tiff" >/dev/null

# Only what reading and writing our files needs, plus the codecs of the files other tools write
# (Deflate through zlib; LZW and PackBits are built in). No tools, tests, C++ stream or docs.
mingw_lib=/usr/$triple/lib
cmake -S "$work/src/tiff" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=ON \
  -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
  -Dzlib=ON -DZLIB_INCLUDE_DIR=/usr/$triple/include -DZLIB_LIBRARY="$mingw_lib/libz.a" \
  -Dlibdeflate=OFF -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF \
  -Dpixarlog=ON -Dwin32-io=ON >/dev/null
cmake --build "$work/build"
cmake --install "$work/build" >/dev/null
install -D -m 644 "$work/src/tiff/LICENSE.md" "$license"
echo "build-libtiff-mingw: installed into $prefix"
