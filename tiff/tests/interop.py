"""Helper of the TIFF interoperability tests, run with Debian's /usr/bin/python3.

  interop.py check PATH ROWS COLS BITS
      PATH, written by CZelTiffFile from the red pattern, reads back right in tifffile and PIL.
  interop.py check-mono PATH ROWS COLS BITS
      PATH, written by CZelTiffFile's WriteMono from the red pattern, reads back right in tifffile,
      PIL and GDAL as one grey sample per pixel.
  interop.py tags PATH
      Prints the ImageDescription, Software and DateTime that tifffile finds, one a line.
  interop.py make PATH WRITER KIND ROWS COLS BITS
      Writes the pattern with tifffile or PIL in the layout KIND.

The pattern is the one of TiffTestUtil.h."""
import sys

import numpy as np
import tifffile
from PIL import Image


def pattern(rows, cols, bits):
    r = np.arange(rows, dtype=np.int64)[:, None]
    c = np.arange(cols, dtype=np.int64)[None, :]
    if bits == 16:
        red, top = (r * 251 + c * 13) % 65536, 65535
    else:
        red, top = (r * 7 + c * 3) % 256, 255
    rgb = np.stack([red, red ^ (top // 3), top - red], axis=-1)
    return rgb.astype(np.uint16 if bits == 16 else np.uint8)


def check(path, rows, cols, bits):
    red = pattern(rows, cols, bits)[..., 0]
    with tifffile.TiffFile(path) as tif:
        assert len(tif.pages) == 1, len(tif.pages)
        page = tif.pages[0]
        assert page.photometric == 2 and page.planarconfig == 1 and page.compression == 1
        assert len(page.dataoffsets) == 1, page.dataoffsets
        data = page.asarray()
    assert data.shape == (rows, cols, 3), data.shape
    assert data.dtype == (np.uint16 if bits == 16 else np.uint8), data.dtype
    for k in range(3):
        assert (data[..., k] == red).all(), "tifffile: sample %d differs" % k
    with Image.open(path) as im:
        im.load()
        assert im.mode == "RGB" and im.size == (cols, rows), (im.mode, im.size)
        pixels = np.asarray(im)
    upper = red if bits == 8 else (red >> 8).astype(np.uint8)  # PIL keeps 8 bits of 16
    for k in range(3):
        assert (pixels[..., k] == upper).all(), "PIL: sample %d differs" % k
    print("OK")


def check_mono(path, rows, cols, bits):
    from osgeo import gdal

    grey = pattern(rows, cols, bits)[..., 0]
    with tifffile.TiffFile(path) as tif:
        assert len(tif.pages) == 1, len(tif.pages)
        page = tif.pages[0]
        assert page.photometric == 1 and page.samplesperpixel == 1 and page.compression == 1
        data = page.asarray()
    assert data.shape == (rows, cols) and (data == grey).all(), "tifffile differs"
    with Image.open(path) as im:
        im.load()
        assert im.mode == ("L" if bits == 8 else "I;16") and im.size == (cols, rows), (im.mode, im.size)
        assert (np.asarray(im) == grey).all(), "PIL differs"
    ds = gdal.Open(path)
    assert ds.RasterCount == 1 and ds.RasterXSize == cols and ds.RasterYSize == rows
    assert (ds.GetRasterBand(1).ReadAsArray() == grey).all(), "GDAL differs"
    print("OK")


def tags(path):
    with tifffile.TiffFile(path) as tif:
        t = tif.pages[0].tags
        for name in ("ImageDescription", "Software", "DateTime"):
            print(t[name].value if name in t else "")


def make(path, writer, kind, rows, cols, bits):
    rgb = pattern(rows, cols, bits)
    if writer == "tifffile":
        options = {
            "plain": {},
            "strips": {"rowsperstrip": 3},
            "tiles": {"tile": (16, 16)},
            "separate": {"planarconfig": "separate", "rowsperstrip": 5},
            "deflate": {"compression": "zlib", "rowsperstrip": 8},
            "big-endian": {"byteorder": ">", "rowsperstrip": 7},
            "big-endian-separate-deflate-tiles": {
                "byteorder": ">", "planarconfig": "separate", "compression": "zlib", "tile": (16, 16)},
        }[kind]
        if options.get("planarconfig") == "separate":
            rgb = np.moveaxis(rgb, -1, 0)  # tifffile takes separate planes first
        tifffile.imwrite(path, rgb, photometric="rgb", **options)
    else:
        Image.fromarray(rgb, "RGB").save(path, compression=kind)
    print("OK")


if __name__ == "__main__":
    if sys.argv[1] == "check":
        check(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    elif sys.argv[1] == "check-mono":
        check_mono(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    elif sys.argv[1] == "tags":
        tags(sys.argv[2])
    else:
        make(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7]))
