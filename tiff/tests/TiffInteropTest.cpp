// CZelTiffFile with other readers and writers: libtiff's tools, tifffile, PIL and ImageMagick.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zel/ZelVersion.h>
#include <zel/tiff/CZelTiffFile.h>
#include "TiffTestUtil.h"

using testing::HasSubstr;
using testing::Not;
using zel::tiff::CZelTiffFile;
using zeltest::ErrorOf;
using zeltest::TempDir;

namespace {

// Passes TIFF files between CZelTiffFile and outside programs, in both directions. For our own
// files, WriteOurs or a test body writes a known pattern, an outside tool or the Python helper
// reads it, and the test checks exit status and text output. For files of others, a command makes
// the file and CZelTiffFile reads it back against ExpectedRed or a reference file. Most tests keep
// a TempDir and reuse its file names from pass to pass, so a pass must finish with a file before
// the next one overwrites it.
const char* const kPython = "/usr/bin/python3";  // Debian's, with tifffile and PIL
const char* const kConvert = "/usr/bin/convert-im6.q16";
// The sides differ, so swapped rows and columns show up. Neither is a multiple of 16: with 16 x 16
// tiles the last column of tiles holds 5 image columns (37 - 32) and the last row 13 image rows
// (45 - 32). The commands below spell these sizes out as "45 37", rows first, and must change
// together with them.
const unsigned kRows = 45, kCols = 37;

// Gives only the start of a command line; callers append a subcommand with its own leading space.
// The script path is not quoted, so it must hold no spaces.
std::string Helper() {
    return std::string(kPython) + " " + ZEL_TIFF_INTEROP_PY;
}

// The image has one value per pixel, also for Write, whose file has three samples. At 8 bits, row
// 1, column 2 has the pattern 1 * 7 + 2 * 3 = 13 and is passed as 13 << 8 | 0x7f = 3455; a reader
// must find 13, and Read must give 13 << 8 = 3328, so a low byte that leaks through fails the
// comparison. The file object ends with this function, before the caller opens the path.
void WriteOurs(const std::string& path, int bits, bool mono = false) {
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
    if (mono)
        f.WriteMono(image.data(), kRows, kCols, bits);
    else
        f.Write(image.data(), kRows, kCols, bits);
}

// Meant for paths without a single quote of their own, which would end the quoting early.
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
        // 111 is more than the 45 rows, so the whole image lies in one strip, in agreement with
        // the single offset and byte count in the dump below.
        EXPECT_THAT(info, HasSubstr("Rows/Strip: 111"));
        EXPECT_THAT(info, HasSubstr("Photometric Interpretation: RGB color"));
        EXPECT_THAT(info, Not(HasSubstr("Warning")));
        // Without its first letter the word matches both "Error" and "error".
        EXPECT_THAT(info, Not(HasSubstr("rror")));
        const std::string dump = zeltest::Run("tiffdump " + Quote(path), &status);
        EXPECT_EQ(status, 0) << dump;
        // One strip, starting at byte 8, right behind the 8-byte TIFF header; the directory
        // therefore follows the pixels.
        EXPECT_THAT(dump, HasSubstr("StripOffsets (273) LONG (4) 1<8>"));
        // 45 * 37 * 3 samples make 4995 bytes at 8 bits and 9990 at 16.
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
            // One object makes all 100 Writes; its scope ends before the size is taken and other
            // programs open the file.
            CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
            for (int k = 0; k < 100; ++k) {
                const int n = run.side(k);
                std::vector<unsigned short> image = zeltest::ExpectedRed(n, n, 16);
                f.Write(image.data(), n, n, 16);
            }
        }
        // For the run of 256 x 256 frames the bound is 8 + 2 * (6 * 256 * 256 + 256) = 786952
        // bytes, while 100 images kept one after another would need over 39 million.
        EXPECT_LE(zeltest::FileSize(path), zeltest::RewriteBound(run)) << run.name;
        // Write 99 is the last one: sides of 256, 256 and 503 (8 + 5 * 99) for the three runs.
        const std::string side = std::to_string(run.side(99));
        int status = 0;
        // With -D tiffinfo also reads the image data, so a strip that cannot be read shows up and
        // not just a bad directory.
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
    // The command is a template: {out} must occur in it once, {src} at most once, since the loop
    // below replaces only the first of each.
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
        // 45 rows at 3 per strip give 15 full strips. The separate-plane case below uses 4 rows,
        // which leaves a last strip of a single row.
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
    // PIL has no RGB mode with 16 bits per sample, so these cases exist at 8 bits only.
    for (const char* kind : {"tiff_lzw", "tiff_adobe_deflate", "packbits", "raw"})
        cases.push_back({kind, make + "PIL " + kind + " 45 37 8", 8});

    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.bits) + " bits");
        const std::string src = dir / "src.tif", out = dir / "out.tif";
        int status = 0;
        std::string log = zeltest::Run(
            Helper() + " make " + Quote(src) + " tifffile plain 45 37 " + std::to_string(c.bits), &status);
        // Stops the whole test, as does the check after the second command: going on could read
        // the out.tif left by the case before and pass on the wrong file.
        ASSERT_EQ(status, 0) << log;
        std::string cmd = c.command;
        cmd.replace(cmd.find("{out}"), 5, Quote(out));
        // The "make" commands write {out} directly and have no {src}; replacing at npos would
        // throw.
        if (cmd.find("{src}") != std::string::npos)
            cmd.replace(cmd.find("{src}"), 5, Quote(src));
        log = zeltest::Run(cmd, &status);
        ASSERT_EQ(status, 0) << c.name << ": " << log;
        CZelTiffFile f(out.c_str(), CZelTiffFile::READMODE);
        ASSERT_EQ(f.GetBpp(), c.bits) << c.name;
        const auto* p = static_cast<const unsigned short*>(f.Read());
        // Comparing inside EXPECT_TRUE keeps the pixel values out of the failure message. At 8
        // bits the expected values have the sample in the upper byte and zero below.
        EXPECT_TRUE(std::vector<unsigned short>(p, p + kRows * kCols) ==
                    zeltest::ExpectedRed(kRows, kCols, c.bits))
            << c.name << " at " << c.bits;
    }
}

// The layouts cameras and tools make, each file written at test time by the tool that makes it
// (interop_layouts.py): read pixel for pixel as GDAL decodes it (the first sample; 8 bits in the
// upper byte; MinIsWhite inverted), or refused with a message that names the layout.
TEST(TiffInterop, LayoutsOfOtherWritersAreReadOrRefusedByName) {
    TempDir dir;
    int status = 0;
    const std::string log = zeltest::Run(
        std::string(kPython) + " " + ZEL_TIFF_LAYOUTS_PY + " make " + Quote(dir.path()), &status);
    ASSERT_EQ(status, 0) << log;
    std::ifstream table(dir / "cases.tsv");
    std::string line;
    int cases = 0;
    while (std::getline(table, line)) {
        std::vector<std::string> field;
        std::stringstream in(line);
        // Splits at tabs. An empty last field is not delivered by getline, so a row ending in a
        // tab comes out one field short and fails the count below.
        for (std::string f; std::getline(in, f, '\t');)
            field.push_back(f);
        ASSERT_EQ(field.size(), 4u) << line;
        ++cases;
        SCOPED_TRACE(field[0]);
        const std::string path = dir / field[1];
        // The refused layouts must get through the constructor too: the refusal is expected from
        // Read, and an exception here would fail the test.
        CZelTiffFile f(path.c_str(), CZelTiffFile::READMODE);
        if (field[2] == "refuse") {
            EXPECT_EQ(ErrorOf([&] { f.Read(); }), "( CZelTiffFile::Read() ): Invalid TIFF " + field[3]);
            continue;
        }
        const std::vector<unsigned char> ref = zeltest::ReadBytes(dir / field[3]);
        // Ties the reference to the size CZelTiffFile reports, two bytes per pixel. The copy from
        // Read's result below takes its length from this, so the check has to come first.
        ASSERT_EQ(ref.size(), std::size_t{2} * f.GetRows() * f.GetCols());
        std::vector<unsigned short> expect(ref.size() / 2);
        // Copied without swapping, so the reference holds 16-bit values in the byte order of this
        // machine.
        std::memcpy(expect.data(), ref.data(), ref.size());
        std::string error;
        const void* p = nullptr;
        try {
            p = f.Read();
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Ends the test with the message of the exception before the null p could be read.
        ASSERT_EQ(error, "");
        const std::vector<unsigned short> got = zeltest::Pixels(p, expect.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            differ += got[i] != expect[i];
        EXPECT_EQ(differ, 0u) << "pixels of " << expect.size() << " differ";
    }
    // A table that is missing or empty runs the loop zero times and would otherwise pass.
    EXPECT_GT(cases, 0) << "no cases in " << (dir / "cases.tsv");
}

// WriteMono's files as the other readers see them: one grey sample per pixel, the same values.
TEST(TiffInterop, OtherReadersReadOurMonoFiles) {
    TempDir dir;
    for (int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        const std::string path = dir / "mono.tif";
        WriteOurs(path, bits, true);
        int status = 0;
        const std::string out =
            zeltest::Run(Helper() + " check-mono " + Quote(path) + " 45 37 " + std::to_string(bits), &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_THAT(out, HasSubstr("OK"));
        const std::string info = zeltest::Run("tiffinfo " + Quote(path), &status);
        EXPECT_EQ(status, 0) << info;
        EXPECT_THAT(info, HasSubstr("Samples/Pixel: 1"));
        EXPECT_THAT(info, HasSubstr("Photometric Interpretation: min-is-black"));
        EXPECT_THAT(info, HasSubstr("Bits/Sample: " + std::to_string(bits)));
        EXPECT_THAT(info, Not(HasSubstr("Warning")));
        EXPECT_THAT(info, Not(HasSubstr("rror")));
        CZelTiffFile f(path.c_str(), CZelTiffFile::READMODE);
        // Read gives one value per pixel for a grey file as well, so the expectation is the same
        // as for RGB.
        EXPECT_TRUE(zeltest::Pixels(f.Read(), kRows * kCols) == zeltest::ExpectedRed(kRows, kCols, bits));
    }
}

// What tifffile finds of the text tags the SDK writes.
TEST(TiffInterop, TifffileReadsOurDescriptionSoftwareAndDateTime) {
    TempDir dir;
    const std::string path = dir / "meta.tif";
    const std::string cards = "EXPTIME = 30.0\nDATE-OBS= '2026-12-21T03:00:00'\nINSTRUME= 'Zel-4k'";
    std::string dateTime;
    {
        std::vector<unsigned short> image(6, 1000);
        CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
        // Set before the WriteMono whose file is to carry it.
        f.SetDescription(cards);
        f.WriteMono(image.data(), 2, 3, 16);
        // Taken from the object after the write, not from the clock, so a second that passes in
        // between cannot break the comparison.
        dateTime = f.GetDateTime();
    }
    int status = 0;
    const std::string out = zeltest::Run(Helper() + " tags " + Quote(path), &status, false);
    EXPECT_EQ(status, 0) << out;
    // An exact match: the three lines of the description, then the software, then the time, with
    // nothing else in the output.
    EXPECT_EQ(out, cards + "\nZel SDK " ZEL_SDK_VERSION_STRING "\n" + dateTime + "\n");
}

// checkit_tiff's TIFF 6.0 profile accepts what the SDK writes, RGB and mono, at both depths and
// at the edges of the sizes. The profile allows grey of 4 or 8 bits only, as baseline TIFF 6.0
// does; 16-bit grey is checked against the same profile with 16 added to that one rule.
TEST(TiffInterop, CheckitTiffAcceptsOurFiles) {
    const std::string profile = "/usr/share/checkit_tiff/example_configs/cit_tiff6_complete.cfg";
    TempDir dir;
    const std::string grey16 = dir / "grey16.cfg";
    {
        // A profile that cannot be opened yields no lines, leaves changed at 0 and fails the
        // assertion below. The scope closes the copy before checkit_tiff reads it.
        std::ifstream in(profile);
        std::ofstream out(grey16);
        std::string line;
        int changed = 0;
        while (std::getline(in, line)) {
            // Compares the whole line, so a profile that words or spaces this rule differently is
            // reported instead of being used unchanged.
            if (line == "258; optdepends(262.1); logical_or(1, 4, 8)") {
                line = "258; optdepends(262.1); logical_or(1, 4, 8, 16)";
                ++changed;
            }
            out << line << "\n";
        }
        ASSERT_EQ(changed, 1) << "the grey rule of " << profile << " was not found";
    }
    struct Size {
        int rows, cols;
    } sizes[] = {{1, 1}, {1, 65535}, {65535, 1}, {3, 5}, {4097, 3}, {2048, 2048}};
    for (const Size& s : sizes) {
        const std::vector<unsigned short> image = zeltest::Frame(s.rows, s.cols, 3);
        for (int bits : {8, 16}) {
            for (bool mono : {false, true}) {
                SCOPED_TRACE(std::to_string(s.rows) + " x " + std::to_string(s.cols) + " at " +
                             std::to_string(bits) + (mono ? " mono" : " RGB"));
                const std::string path = dir / "ours.tif";
                {
                    CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
                    f.SetDescription("EXPTIME = 1.5");
                    if (mono)
                        f.WriteMono(image.data(), s.rows, s.cols, bits);
                    else
                        f.Write(const_cast<unsigned short*>(image.data()), s.rows, s.cols, bits);
                }
                int status = 0;
                // Only 16-bit grey gets the widened copy; RGB and 8-bit grey are held to the
                // installed profile.
                const std::string cfg = mono && bits == 16 ? grey16 : profile;
                const std::string out =
                    zeltest::Run("checkit_tiff -q " + Quote(cfg) + " " + Quote(path), &status);
                EXPECT_EQ(status, 0) << out;
                // The output is searched as well as the exit status, so an error that is only
                // printed still fails.
                EXPECT_THAT(out, Not(HasSubstr("(EE)"))) << out;
                EXPECT_THAT(out, Not(HasSubstr("not valid")));
            }
        }
    }
}
