#!/usr/bin/env bash
# TIFF files crossing between the Linux tools and the Windows build.
#
#   tiff_interop.sh make <folder>   writes the pattern of TiffTestUtil.h (45 x 37 pixels) with
#                                   tifffile, PIL, tiffcp and ImageMagick into <folder>, and lists
#                                   the files with their bits in <folder>/manifest.txt
#   tiff_interop.sh check <folder>  checks the files the Windows build wrote there (ours16.tif,
#                                   ours8.tif) with tiffinfo, tiffdump, tifffile and PIL
set -euo pipefail
action="$1"
dir="$2"
here="$(cd "$(dirname "$0")" && pwd)"
py=(/usr/bin/python3 "$here/../../tiff/tests/interop.py")
convert=convert
command -v convert-im6.q16 >/dev/null && convert=convert-im6.q16

case "$action" in
  make)
    rm -rf "$dir"
    mkdir -p "$dir"
    : >"$dir/manifest.txt"
    add() { echo "$1 $2" >>"$dir/manifest.txt"; }
    for bits in 16 8; do
      src="$dir/src$bits.tif"
      "${py[@]}" make "$src" tifffile plain 45 37 "$bits" >/dev/null
      add "src$bits.tif" "$bits"
      for kind in strips tiles separate deflate big-endian big-endian-separate-deflate-tiles; do
        "${py[@]}" make "$dir/tifffile-$kind-$bits.tif" tifffile "$kind" 45 37 "$bits" >/dev/null
        add "tifffile-$kind-$bits.tif" "$bits"
      done
      tiffcp -c lzw:2 -r 3 "$src" "$dir/tiffcp-lzw-$bits.tif"
      tiffcp -c zip "$src" "$dir/tiffcp-zip-$bits.tif"
      tiffcp -c packbits -t -w 16 -l 16 "$src" "$dir/tiffcp-packbits-tiles-$bits.tif"
      tiffcp -B -r 1 "$src" "$dir/tiffcp-big-endian-$bits.tif"
      "$convert" "$src" -compress LZW "$dir/magick-lzw-$bits.tif"
      "$convert" "$src" -interlace Plane "$dir/magick-planes-$bits.tif"
      for f in tiffcp-lzw tiffcp-zip tiffcp-packbits-tiles tiffcp-big-endian magick-lzw magick-planes; do
        add "$f-$bits.tif" "$bits"
      done
    done
    for kind in tiff_lzw tiff_adobe_deflate packbits raw; do
      "${py[@]}" make "$dir/pil-$kind.tif" PIL "$kind" 45 37 8 >/dev/null
      add "pil-$kind.tif" 8
    done
    echo "tiff_interop: $(wc -l <"$dir/manifest.txt") files written by the Linux tools in $dir"
    ;;
  check)
    for bits in 16 8; do
      f="$dir/ours$bits.tif"
      tiffinfo "$f" >/dev/null
      tiffdump "$f" | grep -q "StripByteCounts (279) LONG (4) 1<$((45 * 37 * 3 * bits / 8))>"
      "${py[@]}" check "$f" 45 37 "$bits"
    done
    echo "tiff_interop: the Windows build's files read right in tiffinfo, tiffdump, tifffile and PIL"
    ;;
  *)
    echo "usage: tiff_interop.sh make|check <folder>" >&2
    exit 2
    ;;
esac
