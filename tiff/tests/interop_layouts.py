"""Files of other writers in the layouts that cameras and tools make, for the layout table of the
TIFF interoperability tests. Run with Debian's /usr/bin/python3.

  interop_layouts.py make DIR

Writes each case's file into DIR with the tool named in its case (tifffile, PIL, GDAL's
gdal_translate, vips, stiff, ImageMagick, tiffcp) and a table DIR/cases.tsv, one case a line:

  <name> TAB <file> TAB read TAB <file of the expected pixels>
  <name> TAB <file> TAB refuse TAB <text the refusal names>

The expected pixels of a file that is read are GDAL's decoding of it (its first band: the grey
or red sample; RGB for JPEG YCbCr) under the rule of CZelTiffFile::Read: 8-bit samples in the
upper byte, MinIsWhite inverted. They are stored as unsigned 16-bit values in the machine's byte
order, row after row."""
import os
import subprocess
import sys

import numpy as np
import tifffile
from osgeo import gdal
from PIL import Image

ROWS, COLS = 45, 37
CONVERT = "/usr/bin/convert-im6.q16"


def grey(bits):
    r = np.arange(ROWS, dtype=np.int64)[:, None]
    c = np.arange(COLS, dtype=np.int64)[None, :]
    if bits == 16:
        return ((r * 251 + c * 13) % 65536).astype(np.uint16)
    return ((r * 7 + c * 3) % 256).astype(np.uint8)


def rgb(bits):
    red = grey(bits).astype(np.int64)
    top = 65535 if bits == 16 else 255
    return np.stack([red, red ^ (top // 3), top - red], axis=-1).astype(grey(bits).dtype)


def rgba(bits):
    v = rgb(bits)
    alpha = np.full(v.shape[:2] + (1,), 65535 if bits == 16 else 255, dtype=v.dtype)
    return np.concatenate([v, alpha], axis=-1)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def fits(path, image):
    """A FITS file of unsigned 16-bit pixels, FITS row 1 (the bottom) first, for stiff."""
    cards = ["SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
             "NAXIS1  = %20d" % COLS, "NAXIS2  = %20d" % ROWS, "BZERO   =                32768",
             "BSCALE  =                    1", "END"]
    header = "".join(c.ljust(80) for c in cards)
    header = header.ljust((len(header) + 2879) // 2880 * 2880)
    data = (image[::-1].astype(np.int32) - 32768).astype(">i2").tobytes()
    with open(path, "wb") as f:
        f.write(header.encode("ascii"))
        f.write(data.ljust((len(data) + 2879) // 2880 * 2880, b"\0"))


def expected(path, invert):
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1).ReadAsArray()
    bits = 8 if band.dtype == np.uint8 else 16
    v = band.astype(np.uint16)
    if invert:
        v = (0xFF if bits == 8 else 0xFFFF) - v
    if bits == 8:
        v = v << 8
    return v.astype(np.uint16)


def make(out):
    d = lambda name: os.path.join(out, name)
    # Sources for the command-line tools.
    for bits in (8, 16):
        tifffile.imwrite(d("grey%d.tif" % bits), grey(bits), photometric="minisblack", metadata=None)
        tifffile.imwrite(d("rgb%d.tif" % bits), rgb(bits), photometric="rgb", metadata=None)
    fits(d("frame.fits"), grey(16))

    def tf(name, data, **kw):
        tifffile.imwrite(d(name), data, metadata=None, **kw)

    def pil(name, data, mode, **kw):
        Image.fromarray(data, mode).save(d(name), **kw)

    def gdal_translate(name, src, *options):
        run("gdal_translate", "-q", *options, d(src), d(name))

    def vips(name, *args):
        run("vips", *[d(name) if a == "{out}" else a for a in args])

    def tiffcp(name, src, *options):
        run("tiffcp", *options, d(src), d(name))

    def magick(name, src, *options):
        run(CONVERT, d(src), *options, d(name))

    def stiff(name, bits):
        run("stiff", d("frame.fits"), "-OUTFILE_NAME", d(name), "-BITS_PER_CHANNEL", str(bits),
            "-MIN_TYPE", "MANUAL", "-MIN_LEVEL", "0", "-MAX_TYPE", "MANUAL", "-MAX_LEVEL", "65535",
            "-GAMMA", "1.0", "-GAMMA_TYPE", "POWER-LAW", "-SKY_TYPE", "MANUAL", "-SKY_LEVEL", "0",
            "-WRITE_XML", "N", "-VERBOSE_TYPE", "QUIET", "-COMPRESSION_TYPE", "NONE")

    read = []    # (name, file, invert, make)
    refuse = []  # (name, file, text, make)
    for b in (8, 16):
        read += [
            ("tifffile grey %d" % b, "tf-grey%d.tif" % b, False,
             lambda b=b: tf("tf-grey%d.tif" % b, grey(b), photometric="minisblack")),
            ("tifffile MinIsWhite %d" % b, "tf-white%d.tif" % b, True,
             lambda b=b: tf("tf-white%d.tif" % b, grey(b), photometric="miniswhite")),
            ("tifffile RGBA %d" % b, "tf-rgba%d.tif" % b, False,
             lambda b=b: tf("tf-rgba%d.tif" % b, rgba(b), photometric="rgb", extrasamples=["unassalpha"])),
            ("ImageMagick grey %d" % b, "im-grey%d.tif" % b, False,
             lambda b=b: magick("im-grey%d.tif" % b, "grey%d.tif" % b, "-depth", str(b))),
            ("ImageMagick RGBA %d" % b, "im-rgba%d.tif" % b, False,
             lambda b=b: magick("im-rgba%d.tif" % b, "rgb%d.tif" % b, "-alpha", "on", "-depth", str(b))),
            ("vips RGBA %d" % b, "vips-rgba%d.tif" % b, False,
             lambda b=b: vips("vips-rgba%d.tif" % b, "bandjoin_const", d("rgb%d.tif" % b), "{out}",
                              "65535" if b == 16 else "255")),
            ("stiff grey %d" % b, "stiff%d.tif" % b, False, lambda b=b: stiff("stiff%d.tif" % b, b)),
        ]
    read += [
        ("PIL grey 8", "pil-grey8.tif", False, lambda: pil("pil-grey8.tif", grey(8), "L")),
        ("PIL grey 16", "pil-grey16.tif", False, lambda: pil("pil-grey16.tif", grey(16), "I;16")),
        ("PIL RGBA 8", "pil-rgba8.tif", False, lambda: pil("pil-rgba8.tif", rgba(8), "RGBA")),
        ("GDAL JPEG YCbCr strips", "gdal-jpeg.tif", False,
         lambda: gdal_translate("gdal-jpeg.tif", "rgb8.tif", "-co", "COMPRESS=JPEG", "-co", "PHOTOMETRIC=YCBCR")),
        ("GDAL JPEG YCbCr tiles", "gdal-jpeg-tiles.tif", False,
         lambda: gdal_translate("gdal-jpeg-tiles.tif", "rgb8.tif", "-co", "COMPRESS=JPEG", "-co",
                                "PHOTOMETRIC=YCBCR", "-co", "TILED=YES", "-co", "BLOCKXSIZE=16", "-co",
                                "BLOCKYSIZE=16")),
        ("tiffcp JPEG YCbCr strips", "tiffcp-jpeg.tif", False,
         lambda: tiffcp("tiffcp-jpeg.tif", "rgb8.tif", "-c", "jpeg", "-r", "16")),
        ("tiffcp JPEG YCbCr tiles", "tiffcp-jpeg-tiles.tif", False,
         lambda: tiffcp("tiffcp-jpeg-tiles.tif", "rgb8.tif", "-c", "jpeg", "-t", "-w", "16", "-l", "16")),
        ("vips JPEG YCbCr tiles", "vips-jpeg.tif", False,
         lambda: vips("vips-jpeg.tif", "tiffsave", d("rgb8.tif"), "{out}", "--compression", "jpeg", "--tile",
                      "--tile-width", "16", "--tile-height", "16")),
        ("tifffile BigTIFF grey 16", "tf-big.tif", False,
         lambda: tf("tf-big.tif", grey(16), photometric="minisblack", bigtiff=True)),
        ("tiffcp BigTIFF RGB 16", "tiffcp-big.tif", False, lambda: tiffcp("tiffcp-big.tif", "rgb16.tif", "-8")),
        ("GDAL BigTIFF RGB 8", "gdal-big.tif", False,
         lambda: gdal_translate("gdal-big.tif", "rgb8.tif", "-co", "BIGTIFF=YES")),
        ("tiffcp big-endian grey 16", "tiffcp-be.tif", False, lambda: tiffcp("tiffcp-be.tif", "grey16.tif", "-B")),
        ("tifffile big-endian RGBA 16", "tf-be-rgba.tif", False,
         lambda: tf("tf-be-rgba.tif", rgba(16), photometric="rgb", extrasamples=["unassalpha"], byteorder=">")),
        ("tiffcp LZW predictor 2 grey 16", "tiffcp-pred.tif", False,
         lambda: tiffcp("tiffcp-pred.tif", "grey16.tif", "-c", "lzw:2", "-r", "5")),
        ("GDAL Deflate predictor 2 RGB 16", "gdal-pred.tif", False,
         lambda: gdal_translate("gdal-pred.tif", "rgb16.tif", "-co", "COMPRESS=DEFLATE", "-co", "PREDICTOR=2")),
        ("tifffile separate planes RGB 16", "tf-sep.tif", False,
         lambda: tf("tf-sep.tif", np.moveaxis(rgb(16), -1, 0), photometric="rgb", planarconfig="separate",
                    rowsperstrip=5)),
        ("GDAL separate planes RGBA 8", "gdal-sep.tif", False,
         lambda: gdal_translate("gdal-sep.tif", "tf-rgba8.tif", "-co", "INTERLEAVE=BAND", "-co", "ALPHA=YES")),
    ]
    only_unsigned = "! Only unsigned integer samples are supported!"
    colours = "! Only RGB, MinIsBlack, MinIsWhite and JPEG-compressed YCbCr are supported!"
    refuse += [
        ("tifffile signed 16", "tf-int16.tif", "sample format: signed integer" + only_unsigned,
         lambda: tf("tf-int16.tif", grey(16).astype(np.int16), photometric="minisblack")),
        ("tifffile signed 8 RGB", "tf-int8.tif", "sample format: signed integer" + only_unsigned,
         lambda: tf("tf-int8.tif", rgb(8).astype(np.int8), photometric="rgb")),
        ("GDAL signed 16", "gdal-int16.tif", "sample format: signed integer" + only_unsigned,
         lambda: gdal_translate("gdal-int16.tif", "grey16.tif", "-ot", "Int16")),
        ("tifffile float 16", "tf-float16.tif", "sample format: floating point" + only_unsigned,
         lambda: tf("tf-float16.tif", (grey(16) / 65535.0).astype(np.float16), photometric="minisblack")),
        ("tifffile CIELab 8", "tf-lab.tif", "photometric interpretation: CIELab" + colours,
         lambda: tf("tf-lab.tif", rgb(8), photometric="cielab")),
        ("ImageMagick CIELab 16", "im-lab.tif", "photometric interpretation: CIELab" + colours,
         lambda: magick("im-lab.tif", "rgb16.tif", "-colorspace", "Lab")),
        ("PIL palette 8", "pil-palette.tif", "photometric interpretation: palette" + colours,
         lambda: Image.fromarray(grey(8), "L").convert("P").save(d("pil-palette.tif"))),
        ("tifffile YCbCr uncompressed", "tf-ycbcr.tif",
         "photometric interpretation: YCbCr without JPEG compression" + colours,
         lambda: tf("tf-ycbcr.tif", rgb(8), photometric="ycbcr", subsampling=(1, 1))),
    ]

    lines = []
    for name, path, invert, build in read:
        build()
        ref = path + ".u16"
        expected(d(path), invert).tofile(d(ref))
        lines.append("\t".join([name, path, "read", ref]))
    for name, path, text, build in refuse:
        build()
        lines.append("\t".join([name, path, "refuse", text]))
    with open(d("cases.tsv"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("OK %d" % len(lines))


if __name__ == "__main__":
    make(sys.argv[2])
