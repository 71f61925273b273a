// CZelTiffFile with other readers and writers: libtiff's tools, tifffile, PIL and ImageMagick.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zel/tiff/CZelTiffFile.h>
#include "TiffTestUtil.h"

using testing::HasSubstr;
using testing::Not;
using zel::tiff::CZelTiffFile;
using zeltest::TempDir;

namespace {

const char* const kPython = "/usr/bin/python3";  // Debian's, with tifffile and PIL
const char* const kConvert = "/usr/bin/convert-im6.q16";
const unsigned kRows = 45, kCols = 37;

std::string Helper() {
    return std::string(kPython) + " " + ZEL_TIFF_INTEROP_PY;
}

void WriteOurs(const std::string& path, int bits) {
    std::vector<unsigned short> image(kRows * kCols);
    for (unsigned r = 0; r < kRows; ++r)
        for (unsigned c = 0; c < kCols; ++c)
            image[r * kCols + c] = static_cast<unsigned short>(zeltest::Pattern(r, c, 0, 16));
    // At 8 bits the file keeps the upper bytes: make them the 8-bit pattern.
    if (bits == 8)
        for (unsigned r = 0; r < kRows; ++r)
            for (unsigned c = 0; c < kCols; ++c)
                image[r * kCols + c] = static_cast<unsigned short>(zeltest::Pattern(r, c, 0, 8) << 8 | 0x7f);
    CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
    f.Write(image.data(), kRows, kCols, bits);
}

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

}  // namespace

TEST(TiffInterop, LibtiffToolsReadOurFiles) {
    TempDir dir;
    for (int bits : {16, 8}) {
        const std::string path = dir / "ours.tif";
        WriteOurs(path, bits);
        int status = 0;
        const std::string info = zeltest::Run("tiffinfo " + Quote(path), &status);
        EXPECT_EQ(status, 0) << info;
        EXPECT_THAT(info, HasSubstr("Image Width: 37 Image Length: 45"));
        EXPECT_THAT(info, HasSubstr("Bits/Sample: " + std::to_string(bits)));
        EXPECT_THAT(info, HasSubstr("Samples/Pixel: 3"));
        EXPECT_THAT(info, HasSubstr("Rows/Strip: 111"));
        EXPECT_THAT(info, HasSubstr("Photometric Interpretation: RGB color"));
        EXPECT_THAT(info, Not(HasSubstr("Warning")));
        EXPECT_THAT(info, Not(HasSubstr("rror")));
        const std::string dump = zeltest::Run("tiffdump " + Quote(path), &status);
        EXPECT_EQ(status, 0) << dump;
        EXPECT_THAT(dump, HasSubstr("StripOffsets (273) LONG (4) 1<8>"));
        EXPECT_THAT(dump, HasSubstr("StripByteCounts (279) LONG (4) 1<" +
                                    std::to_string(kRows * kCols * 3 * bits / 8) + ">"));
        EXPECT_THAT(dump, HasSubstr("next 0 (0)"));  // one directory
    }
}

// A file rewritten 100 times through one object reads as its last image in every reader.
TEST(TiffInterop, EveryReaderReadsTheLastOfManyRewrites) {
    for (const zeltest::RewriteRun& run : zeltest::RewriteRuns()) {
        TempDir dir;
        const std::string path = dir / "latest.tif";
        {
            CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
            for (int k = 0; k < 100; ++k) {
                const int n = run.side(k);
                std::vector<unsigned short> image = zeltest::ExpectedRed(n, n, 16);
                f.Write(image.data(), n, n, 16);
            }
        }
        EXPECT_LE(zeltest::FileSize(path), zeltest::RewriteBound(run)) << run.name;
        const std::string side = std::to_string(run.side(99));
        int status = 0;
        const std::string info = zeltest::Run("tiffinfo -D " + Quote(path), &status);
        EXPECT_EQ(status, 0) << info;
        EXPECT_THAT(info, HasSubstr("Image Width: " + side + " Image Length: " + side)) << run.name;
        EXPECT_THAT(info, Not(HasSubstr("Warning"))) << run.name;
        EXPECT_THAT(info, Not(HasSubstr("rror"))) << run.name;
        const std::string out =
            zeltest::Run(Helper() + " check " + Quote(path) + " " + side + " " + side + " 16", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_THAT(out, HasSubstr("OK")) << run.name;
    }
}

TEST(TiffInterop, TifffileAndPilReadOurFiles) {
    TempDir dir;
    for (int bits : {16, 8}) {
        const std::string path = dir / "ours.tif";
        WriteOurs(path, bits);
        int status = 0;
        const std::string out =
            zeltest::Run(Helper() + " check " + Quote(path) + " 45 37 " + std::to_string(bits), &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_THAT(out, HasSubstr("OK")) << bits;
    }
}

// Files from other writers, in the layouts they choose: several strips, tiles, separate planes,
// compression, big-endian byte order. {src} is a plain file from tifffile, {out} the result.
TEST(TiffInterop, FilesOfOtherWritersReadRight) {
    struct Case {
        const char* name;
        std::string command;
        int bits;
    };
    const std::string make = Helper() + " make {out} ";
    std::vector<Case> cases;
    for (int bits : {16, 8}) {
        const std::string b = std::to_string(bits);
        for (const char* kind :
             {"strips", "tiles", "separate", "deflate", "big-endian", "big-endian-separate-deflate-tiles"})
            cases.push_back({kind, make + "tifffile " + kind + " 45 37 " + b, bits});
        cases.push_back(
            {"tiffcp LZW with predictor, 3 rows per strip", "tiffcp -c lzw:2 -r 3 {src} {out}", bits});
        cases.push_back({"tiffcp Deflate", "tiffcp -c zip {src} {out}", bits});
        cases.push_back({"tiffcp PackBits tiles", "tiffcp -c packbits -t -w 16 -l 16 {src} {out}", bits});
        if (bits == 8)  // tiffcp changes the planar configuration of 8-bit images only
            cases.push_back({"tiffcp separate planes", "tiffcp -p separate -r 4 {src} {out}", bits});
        cases.push_back({"tiffcp big-endian, one row per strip", "tiffcp -B -r 1 {src} {out}", bits});
        cases.push_back({"ImageMagick LZW", std::string(kConvert) + " {src} -compress LZW {out}", bits});
        cases.push_back({"ImageMagick Zip, 4 rows per strip",
                         std::string(kConvert) + " {src} -compress Zip -define tiff:rows-per-strip=4 {out}",
                         bits});
        cases.push_back({"ImageMagick tiles",
                         std::string(kConvert) + " {src} -define tiff:tile-geometry=16x16 {out}", bits});
        cases.push_back(
            {"ImageMagick planes", std::string(kConvert) + " {src} -interlace Plane {out}", bits});
        cases.push_back({"ImageMagick big-endian PackBits",
                         std::string(kConvert) + " {src} -define tiff:endian=msb -compress RLE {out}", bits});
    }
    for (const char* kind : {"tiff_lzw", "tiff_adobe_deflate", "packbits", "raw"})
        cases.push_back({kind, make + "PIL " + kind + " 45 37 8", 8});

    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.bits) + " bits");
        const std::string src = dir / "src.tif", out = dir / "out.tif";
        int status = 0;
        std::string log = zeltest::Run(
            Helper() + " make " + Quote(src) + " tifffile plain 45 37 " + std::to_string(c.bits), &status);
        ASSERT_EQ(status, 0) << log;
        std::string cmd = c.command;
        cmd.replace(cmd.find("{out}"), 5, Quote(out));
        if (cmd.find("{src}") != std::string::npos)
            cmd.replace(cmd.find("{src}"), 5, Quote(src));
        log = zeltest::Run(cmd, &status);
        ASSERT_EQ(status, 0) << c.name << ": " << log;
        CZelTiffFile f(out.c_str(), CZelTiffFile::READMODE);
        ASSERT_EQ(f.GetBpp(), c.bits) << c.name;
        const auto* p = static_cast<const unsigned short*>(f.Read());
        EXPECT_TRUE(std::vector<unsigned short>(p, p + kRows * kCols) ==
                    zeltest::ExpectedRed(kRows, kCols, c.bits))
            << c.name << " at " << c.bits;
    }
}
