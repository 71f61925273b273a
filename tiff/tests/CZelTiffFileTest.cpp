// CZelTiffFile against real libtiff: construction, header queries, Write, Read, copies.
#include <zel/tiff/CZelTiffFile.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <zel/ZelVersion.h>

#include "TiffTestUtil.h"

using testing::HasSubstr;
using zel::tiff::CZelTiffFile;
using zeltest::ErrorOf;
using zeltest::ExpectedRed;
using zeltest::Fixture;
using zeltest::TempDir;

namespace {

using zeltest::Frame;
using zeltest::Pixels;

// Takes the image as const: Write only reads it.
void WriteFile(const std::string& path, const std::vector<unsigned short>& image, int rows, int cols,
               int bpp) {
    // The object lives only inside this helper, so the file is closed on return and the caller can
    // reopen the path for reading straight away.
    CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
    f.Write(image.data(), rows, cols, bpp);
}

// The values straddle the byte boundary. Their high bytes are 0, 0, 0, 1, 128 and 255, so an 8-bit
// file shows whether samples are cut down to the high byte (255 becomes 0) or rounded.
const unsigned short kSix[6] = {0, 1, 255, 256, 32768, 65535};

// The seconds since 1970 of a TIFF DateTime "YYYY:MM:DD HH:MM:SS" taken as UTC; -1 when it is not
// one. (Days from the civil date as in Howard Hinnant's days_from_civil.)
std::time_t UtcSeconds(const std::string& text) {
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    char end = 0;
    // The %c after the seconds catches a trailing character: a good text converts exactly six
    // fields, and a seventh means extra input. The length test is needed as well, because %4d and
    // %2d also accept fewer digits. The ranges of month, day and time are not checked.
    if (text.size() != 19 ||
        std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d%c", &y, &m, &d, &hh, &mm, &ss, &end) != 6)
        return -1;
    // January and February count as months of the previous year, which puts the leap day at the
    // very end of the shifted year.
    y -= m <= 2;
    // Division rounds toward zero in C++, so negative years are moved down by 399 first to get the
    // floor. The year within the era then stays in 0 to 399.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // Day of the year counted from 1 March as 0. The factor 153 / 5 reproduces the alternating
    // month lengths: 1 April gives (153 * 1 + 2) / 5 + 1 - 1 = 31, the length of March.
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 shifts day 0 to 1 January 1970. For that
    // date y is 1969, era 4, yoe 369, doy 306 and doe 135080, so days is 584388 + 135080 - 719468
    // = 0.
    const long days = era * 146097 + doe - 719468;
    return static_cast<std::time_t>(days) * 86400 + hh * 3600 + mm * 60 + ss;
}

}  // namespace

// The constructor must report each failure with an exact message. An empty name and a null name
// give the same text, in read mode and, for null, in write mode too.
TEST(TiffConstruct, RefusesEmptyNamesAndFilesItCannotOpen) {
    TempDir dir;
    const std::string missing = dir / "missing.tif";
    // The path /dev/full can be opened for writing but refuses every byte, so creation fails at
    // the TIFF header and not at the open.
    struct Case {
        const char* name;
        int mode;
        std::string message;
    } cases[] = {
        {"", CZelTiffFile::READMODE, "( CZelTiffFile::CZelTiffFile() ): Invalid file name : "},
        {nullptr, CZelTiffFile::READMODE, "( CZelTiffFile::CZelTiffFile() ): Invalid file name : "},
        {nullptr, CZelTiffFile::WRITEMODE, "( CZelTiffFile::CZelTiffFile() ): Invalid file name : "},
        {missing.c_str(), CZelTiffFile::READMODE,
         "( CZelTiffFile::CZelTiffFile() ): Failed to create " + missing},
        {"/dev/full", CZelTiffFile::WRITEMODE,
         "( CZelTiffFile::CZelTiffFile() ): Failed to create /dev/full"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf([&] { CZelTiffFile f(c.name, c.mode); }), c.message)
            << (c.name ? c.name : "(null)");
    }
    // The failed open for reading must not leave a new file behind; -1 is the answer for a path
    // that does not exist.
    EXPECT_EQ(zeltest::FileSize(missing), -1);
}

// Any mode value other than READMODE is taken as a request to create, even one that is not a named
// constant, such as -1.
TEST(TiffConstruct, EveryModeButReadCreatesOrEmptiesTheFile) {
    TempDir dir;
    for (int mode : {1, 2, -1}) {
        const std::string path = dir / ("m" + std::to_string(mode) + ".tif");
        // The file starts with 1000 bytes of junk, so a size of 8 afterwards proves that the old
        // content was dropped and not just overwritten at the front.
        zeltest::WriteBytes(path, std::vector<unsigned char>(1000, 'x'));
        { CZelTiffFile f(path.c_str(), mode); }
        EXPECT_EQ(zeltest::FileSize(path), 8) << mode;  // a TIFF header and nothing else
    }
}

// The queries must work on a writer with no image yet and answer 0, and Read must refuse that
// state by its dimensions. After Write the same object answers with the new values without being
// reopened.
TEST(TiffHeader, ZeroUntilWrittenThenTheWrittenValues) {
    TempDir dir;
    CZelTiffFile f((dir / "a.tif").c_str(), CZelTiffFile::WRITEMODE);
    EXPECT_EQ(f.GetRows(), 0);
    EXPECT_EQ(f.GetCols(), 0);
    EXPECT_EQ(f.GetBpp(), 0);
    EXPECT_EQ(ErrorOf([&] { f.Read(); }),
              "( CZelTiffFile::Read() ): Invalid TIFF image dimensions, rows: 0 cols: 0");
    std::vector<unsigned short> image(100 * 200, 7);
    f.Write(image.data(), 100, 200, 16);
    // Rows and columns differ on purpose: with a square image a swap of the two would go
    // unnoticed.
    EXPECT_EQ(f.GetRows(), 100);
    EXPECT_EQ(f.GetCols(), 200);
    EXPECT_EQ(f.GetBpp(), 16);
}

TEST(TiffHeader, ReportsTheDimensionsOfAFile) {
    TempDir dir;
    Fixture fx;
    fx.rows = 480;
    fx.cols = 640;
    fx.bits = 8;
    zeltest::WriteFixture(dir / "vga.tif", fx);
    const CZelTiffFile f((dir / "vga.tif").c_str(), CZelTiffFile::READMODE);  // the queries are const
    EXPECT_EQ(f.GetRows(), 480);
    EXPECT_EQ(f.GetCols(), 640);
    EXPECT_EQ(f.GetBpp(), 8);
}

// A refused Write must leave the object and the file as they were, so that closing the object
// afterwards adds no half-filled directory.
TEST(TiffWrite, RefusedWritesSetNoTagAndStoreNothing) {
    TempDir dir;
    unsigned short pixel[6] = {};
    // The rows with a null image and depth 12 fix the order of the checks: the depth is tested
    // before the pointer. The member named in the message follows the depth, WriteU16 for 16 and
    // WriteU8 for 8.
    struct Case {
        // The size limit counts three samples per pixel: 20000 * 17896 * 3 * 2 = 2147520000 bytes,
        // while one column less gives 2147400000 and would fit. The last case needs about 1.38e19
        // bytes, beyond a signed 64-bit integer but within an unsigned one, so the product must be
        // formed unsigned to print correctly.
        unsigned short* image;
        int rows, cols, bpp;
        std::string message;
    } cases[] = {
        {pixel, 2, 3, 12, "( CZelTiffFile::Write() ): Invalid bits-per-pixel, must be 8 or 16!"},
        {nullptr, 2, 3, 12, "( CZelTiffFile::Write() ): Invalid bits-per-pixel, must be 8 or 16!"},
        {nullptr, 2, 3, 16, "( CZelTiffFile::WriteU16() ): Invalid pixel data, NULL pointer!"},
        {nullptr, 2, 3, 8, "( CZelTiffFile::WriteU8() ): Invalid pixel data, NULL pointer!"},
        {pixel, 0, 3, 16, "( CZelTiffFile::WriteU16() ): Invalid TIFF image dimensions, rows: 0 cols: 3"},
        {pixel, 2, 0, 8, "( CZelTiffFile::WriteU8() ): Invalid TIFF image dimensions, rows: 2 cols: 0"},
        {pixel, -2, -3, 16, "( CZelTiffFile::WriteU16() ): Invalid TIFF image dimensions, rows: -2 cols: -3"},
        // Beyond 2^31 - 1 bytes of samples: refused before anything is read from the image.
        {pixel, 20000, 17896, 16,
         "( CZelTiffFile::WriteU16() ): Image too large, rows: 20000 cols: 17896 at 16 bits needs 2147520000 "
         "bytes of samples, more than the limit of 2147483647!"},
        {pixel, 2147483647, 2147483647, 8,
         "( CZelTiffFile::WriteU8() ): Image too large, rows: 2147483647 cols: 2147483647 at 8 bits needs "
         "13835058042397261827 bytes of samples, more than the limit of 2147483647!"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Each case gets its own file, so the size checked below belongs to this refusal alone.
        const std::string path = dir / ("r" + std::to_string(i++) + ".tif");
        {
            CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
            EXPECT_EQ(ErrorOf([&] { f.Write(c.image, c.rows, c.cols, c.bpp); }), c.message);
            EXPECT_EQ(f.GetRows(), 0);
            EXPECT_EQ(f.GetCols(), 0);
        }
        // Checked after the block has closed the object, because closing is when libtiff would
        // write out a pending directory. Eight bytes mean only the header is there.
        EXPECT_EQ(zeltest::FileSize(path), 8) << c.message;
    }
}

// At 16 bits the values survive unchanged. At 8 bits the file keeps the high byte, and Read puts
// it back in the high byte: 256 is stored as 1 and returns as 256, while 65535 is stored as 255
// and returns as 65280.
TEST(TiffWrite, TheSixValuesRoundTripAtBothDepths) {
    struct Case {
        int bpp;
        std::vector<unsigned> stored;
        std::vector<unsigned short> back;
    } cases[] = {
        {16, {0, 1, 255, 256, 32768, 65535}, {0, 1, 255, 256, 32768, 65535}},
        {8, {0, 0, 0, 1, 128, 255}, {0, 0, 0, 256, 32768, 65280}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "six.tif";
        WriteFile(path, std::vector<unsigned short>(kSix, kSix + 6), 2, 3, c.bpp);

        // The tags and the strip as libtiff itself sees them.
        TIFF* t = TIFFOpen(path.c_str(), "r");
        // An assertion and not an expectation, since the libtiff calls below would be made with a
        // null handle.
        ASSERT_NE(t, nullptr);
        // TIFFGetField takes variable arguments and writes through the pointers unchecked, so
        // these types must match what libtiff stores for each tag: 32 bits for the sizes and rows
        // per strip, 16 bits for the others.
        uint32_t width = 0, length = 0, rowsPerStrip = 0;
        uint16_t bits = 0, spp = 0, photometric = 0, planar = 0, orientation = 0, compression = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length);
        TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation);
        TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
        EXPECT_EQ(width, 3u);
        EXPECT_EQ(length, 2u);
        EXPECT_EQ(bits, c.bpp);
        EXPECT_EQ(spp, 3);
        // Photometric 2 is RGB, planar configuration 1 keeps the samples of a pixel together, and
        // orientation 1 puts the first row at the top and the first column at the left.
        EXPECT_EQ(photometric, 2);
        EXPECT_EQ(planar, 1);
        EXPECT_EQ(orientation, 1);
        // Rows per strip is the larger of the row count and three times the column count: max(2, 3
        // * 3) = 9. It is never below the row count, which is why the image fits in one strip.
        EXPECT_EQ(rowsPerStrip, 9u);
        EXPECT_EQ(compression, COMPRESSION_NONE);
        EXPECT_EQ(TIFFNumberOfStrips(t), 1u);
        EXPECT_EQ(TIFFNumberOfDirectories(t), 1);
        // Six pixels of three samples make 18 samples, so the strip has 36 bytes at 16 bits and 18
        // bytes at 8.
        std::vector<unsigned char> strip(18 * c.bpp / 8);
        // The raw read returns the bytes as they lie in the file, with no decoding or byte
        // swapping. Asking for exactly the expected size also checks that the strip is not
        // shorter.
        EXPECT_EQ(TIFFReadRawStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size())),
                  static_cast<tmsize_t>(strip.size()));
        TIFFClose(t);
        for (std::size_t i = 0; i < 18; ++i) {
            unsigned v = strip[i];
            if (c.bpp == 16) {
                // Copied with memcpy because the byte buffer holds no uint16_t objects to point
                // at. The value comes out right because the file is written in the machine's own
                // byte order.
                uint16_t w;
                std::memcpy(&w, &strip[2 * i], 2);
                v = w;
            }
            // Three neighbouring samples belong to one pixel, so i / 3 finds it: samples 9, 10 and
            // 11 must each equal stored[3].
            EXPECT_EQ(v, c.stored[i / 3]) << "sample " << i << " at " << c.bpp;
        }

        CZelTiffFile in(path.c_str(), CZelTiffFile::READMODE);
        // Read returns one value per pixel, not three, hence 6 values and not 18.
        EXPECT_EQ(Pixels(in.Read(), 6), c.back) << c.bpp;
    }
}

// The file is what a single strip write of the whole interleaved image gives, byte for byte.
// Write and WriteMono make exactly the file that libtiff makes of the same tags and one strip
// of the samples: RGB with three equal samples, or one grey sample.
TEST(TiffWrite, FilesAreByteForByteTheSingleStripLayout) {
    // The shapes cover both outcomes of the rows-per-strip rule: 300 x 1 takes the row count, 300,
    // while 700 x 900 takes three times the columns, 2700. The others add a single pixel and one
    // very long row.
    struct Size {
        int rows, cols;
    } sizes[] = {{1, 1}, {2, 3}, {300, 1}, {700, 900}, {1, 100000}};
    TempDir dir;
    for (const Size& s : sizes) {
        for (int bpp : {16, 8}) {
            for (int samples : {3, 1}) {
                SCOPED_TRACE(std::to_string(s.rows) + " x " + std::to_string(s.cols) + " at " +
                             std::to_string(bpp) + ", samples " + std::to_string(samples));
                const std::vector<unsigned short> image = Frame(s.rows, s.cols, 99);
                const std::string ours = dir / "ours.tif", ref = dir / "ref.tif";
                std::string dateTime;
                {
                    CZelTiffFile f(ours.c_str(), CZelTiffFile::WRITEMODE);
                    if (samples == 3)
                        f.Write(const_cast<unsigned short*>(image.data()), s.rows, s.cols, bpp);
                    else
                        f.WriteMono(image.data(), s.rows, s.cols, bpp);
                    // The reference file must carry the same DateTime. Taking the time again there
                    // could cross a second and make the files differ for no real reason.
                    dateTime = f.GetDateTime();
                }

                TIFF* t = TIFFOpen(ref.c_str(), "w");
                ASSERT_NE(t, nullptr);
                // The casts matter because TIFFSetField takes variable arguments and reads 32-bit
                // values here; no conversion happens on the way.
                TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(s.cols));
                TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(s.rows));
                TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bpp);
                TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
                TIFFSetField(t, TIFFTAG_PLANARCONFIG, 1);
                // Photometric 2 is RGB and 1 is MinIsBlack, the match for a single grey sample.
                TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples == 3 ? 2 : 1);
                TIFFSetField(t, TIFFTAG_ORIENTATION, 1);
                // The resolutions are passed as double literals, since a variable argument list
                // would not convert an integer 1.
                TIFFSetField(t, TIFFTAG_XRESOLUTION, 1.0);
                TIFFSetField(t, TIFFTAG_YRESOLUTION, 1.0);
                TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, 1);
                TIFFSetField(t, TIFFTAG_SOFTWARE, "Zel SDK " ZEL_SDK_VERSION_STRING);
                TIFFSetField(t, TIFFTAG_DATETIME, dateTime.c_str());
                // The factor 3 also applies to the one-sample files, although they have only one
                // sample per column. Changing it for WriteMono alone would break the byte
                // comparison.
                TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(s.rows, 3 * s.cols));
                std::vector<unsigned char> bytes(image.size() * samples * bpp / 8);
                // Expands each pixel into equal samples: with three samples, 0 to 2 come from
                // pixel 0 and 3 to 5 from pixel 1. With one sample the index is the pixel itself.
                // At 8 bits only the high byte is kept.
                for (std::size_t i = 0; i < image.size() * samples; ++i) {
                    if (bpp == 8) {
                        bytes[i] = static_cast<unsigned char>(image[i / samples] >> 8);
                    } else {
                        std::memcpy(&bytes[2 * i], &image[i / samples], 2);
                    }
                }
                // The strip is written after the tags, because libtiff needs the dimensions and
                // the layout to place it. TIFFClose then writes the directory behind the data, and
                // the order of writes decides the offsets being compared.
                TIFFWriteEncodedStrip(t, 0, bytes.data(), static_cast<tmsize_t>(bytes.size()));
                TIFFClose(t);

                // Compared as a plain truth value, so that a mismatch does not print megabytes of
                // file content.
                EXPECT_TRUE(zeltest::ReadBytes(ours) == zeltest::ReadBytes(ref));
                CZelTiffFile in(ours.c_str(), CZelTiffFile::READMODE);
                std::vector<unsigned short> expect = image;
                // An 8-bit file has lost the low byte, so 0x12ff is expected back as 0x1200.
                if (bpp == 8)
                    for (auto& v : expect)
                        v &= 0xff00;
                EXPECT_TRUE(Pixels(in.Read(), image.size()) == expect);
            }
        }
    }
}

// The second object opens the path while the writer is still alive. This works only if Write has
// put the data and the directory into the file by the time it returns, and does not leave them for
// the destructor.
TEST(TiffWrite, TheFileIsCompleteBeforeTheObjectCloses) {
    TempDir dir;
    const std::string path = dir / "open.tif";
    CZelTiffFile out(path.c_str(), CZelTiffFile::WRITEMODE);
    std::vector<unsigned short> image = Frame(40, 50, 1);
    out.Write(image.data(), 40, 50, 16);
    CZelTiffFile in(path.c_str(), CZelTiffFile::READMODE);
    EXPECT_TRUE(Pixels(in.Read(), image.size()) == image);
    EXPECT_TRUE(Pixels(out.Read(), image.size()) == image);  // the writer reads its own image too
}

// A further Write replaces the image: one directory, the new pixels, the file not much larger
// than both images together.
TEST(TiffWrite, ASecondWriteReplacesTheImage) {
    // The pairs cover a second image that is equal, smaller, larger, slightly larger at a lower
    // depth, and much larger. The first image is written at 16 bits each time.
    struct Case {
        int rows1, cols1, rows2, cols2, bpp2;
    } cases[] = {
        {2, 3, 2, 3, 16},    {100, 200, 10, 20, 16},       {100, 200, 400, 600, 16}, {400, 600, 401, 600, 8},
        {3, 2, 900, 700, 8}, {1000, 1000, 1100, 1000, 16},  // larger than the old strip, and than one band
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "twice.tif";
        const std::vector<unsigned short> first = Frame(c.rows1, c.cols1, 5),
                                          second = Frame(c.rows2, c.cols2, 6);
        {
            CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
            std::vector<unsigned short> a = first, b = second;
            f.Write(a.data(), c.rows1, c.cols1, 16);
            f.Write(b.data(), c.rows2, c.cols2, c.bpp2);
            // The queries must follow the second image at once, while the object is still open.
            EXPECT_EQ(f.GetRows(), c.rows2);
            EXPECT_EQ(f.GetCols(), c.cols2);
            EXPECT_EQ(f.GetBpp(), c.bpp2);
        }
        TIFF* t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(TIFFNumberOfDirectories(t), 1);
        TIFFClose(t);
        // Six bytes per pixel is three samples of two bytes, for both images, and 4096 leaves room
        // for header and directories. For 2 x 3 twice that is 6 * 12 + 4096 = 4168. The files with
        // an 8-bit second image need less.
        const long limit = 6L * (c.rows1 * c.cols1 + c.rows2 * c.cols2) + 4096;
        EXPECT_LE(zeltest::FileSize(path), limit) << c.rows2 << " x " << c.cols2;
        CZelTiffFile in(path.c_str(), CZelTiffFile::READMODE);
        std::vector<unsigned short> expect = second;
        if (c.bpp2 == 8)
            for (auto& v : expect)
                v &= 0xff00;
        EXPECT_TRUE(Pixels(in.Read(), expect.size()) == expect) << c.rows2 << " x " << c.cols2;
    }
}

// 100 Writes through one object: each image goes into space that earlier images freed, so the
// file stays within a few images of the largest, and it holds the last image alone.
TEST(TiffWrite, ManyRewritesReuseTheFilesSpace) {
    // Each run supplies the image side for round k, a name for messages and, through RewriteBound,
    // the size it may reach.
    for (const zeltest::RewriteRun& run : zeltest::RewriteRuns()) {
        TempDir dir;
        const std::string path = dir / "latest.tif";
        long largestSize = 0;
        std::vector<unsigned short> last;
        {
            CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
            for (int k = 0; k < 100; ++k) {
                const int n = run.side(k);
                last = Frame(n, n, static_cast<unsigned>(k));
                std::vector<unsigned short> image = last;
                f.Write(image.data(), n, n, 16);
                // The peak is recorded after each Write and not once at the end, so a file that
                // swells in the middle of the run is caught too.
                largestSize = std::max(largestSize, zeltest::FileSize(path));
            }
        }
        EXPECT_LE(largestSize, zeltest::RewriteBound(run)) << run.name;
        TIFF* t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr) << run.name;
        EXPECT_EQ(TIFFNumberOfDirectories(t), 1) << run.name;
        TIFFClose(t);
        CZelTiffFile in(path.c_str(), CZelTiffFile::READMODE);
        int rows = 0, cols = 0;
        const void* p = in.Read(&rows, &cols);
        // The last round is k = 99, so the file must have that side. Its pixels depend on k as
        // well, so an image left from an earlier round does not pass.
        EXPECT_EQ(rows, run.side(99)) << run.name;
        EXPECT_TRUE(Pixels(p, last.size()) == last) << run.name;
    }
}

// The refusal must come before any state changes: the object keeps its 4 x 5 header although a 2 x
// 3 image was offered, it can still be read, and the bytes on disk are the same.
TEST(TiffWrite, OnAFileOpenForReadingFailsAndChangesNothing) {
    TempDir dir;
    const std::string path = dir / "ro.tif";
    const std::vector<unsigned short> image = Frame(4, 5, 3);
    WriteFile(path, image, 4, 5, 16);
    const std::vector<unsigned char> before = zeltest::ReadBytes(path);
    CZelTiffFile f(path.c_str(), CZelTiffFile::READMODE);
    std::vector<unsigned short> other(6, 1);
    for (int bpp : {16, 8}) {
        // The refusal is raised in the member for the chosen depth, so the name in the message
        // changes with bpp.
        const std::string member = bpp == 16 ? "WriteU16" : "WriteU8";
        EXPECT_EQ(ErrorOf([&] { f.Write(other.data(), 2, 3, bpp); }),
                  "( CZelTiffFile::" + member + "() ): Cannot write, " + path + " is open for reading!");
    }
    EXPECT_EQ(f.GetRows(), 4);
    EXPECT_EQ(f.GetCols(), 5);
    EXPECT_TRUE(Pixels(f.Read(), image.size()) == image);
    EXPECT_TRUE(zeltest::ReadBytes(path) == before);
}

// A file that cannot grow past a size (as on a full disk): the image data, or the directory
// after it, cannot be written, and Write says so.
TEST(TiffWrite, AFileThatCannotGrowIsReported) {
    // The image takes 100 * 200 * 3 * 2 = 120000 bytes. A limit of 1000 stops it midway. The
    // second limit admits the 8-byte header, the whole image and 10 bytes more, which is less than
    // a single 12-byte directory entry, so the data succeeds and the directory fails.
    struct Case {
        std::uint64_t limit;
        std::string what;
    } cases[] = {
        {1000, "Failed to write the image data to "},
        {8 + 120000 + 10, "Failed to write the TIFF directory of "},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "small.tif";
        std::vector<unsigned short> image = Frame(100, 200, 8);
        // Opened before the limit is set, so the constructor can write its header freely and the
        // failure is left to Write.
        CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
        std::string error;
        {
            // The limit is confined to this block, so only the Write runs under it. Where it
            // cannot be set, the test is skipped, because the Write would simply succeed.
            zeltest::FileSizeLimit limit(c.limit);
            if (!limit.Active())
                GTEST_SKIP() << zeltest::FileSizeLimit::Unavailable();
            error = ErrorOf([&] { f.Write(image.data(), 100, 200, 16); });
        }
        EXPECT_EQ(error, "( CZelTiffFile::WriteU16() ): " + c.what + path + "!");
    }
}

// Each fixture is a file that libtiff opens but Read must refuse, with the reason spelled out.
// Where a file breaks several rules, the message shows which check runs first: depth before sample
// format, and photometric interpretation before the sample count.
TEST(TiffRead, ChecksComeInOrderAndNameTheLayout) {
    TempDir dir;
    auto fixture = [](int bits, int samples, int photometric, int format, bool alpha = true) {
        Fixture fx;
        fx.bits = bits;
        fx.samples = samples;
        fx.photometric = photometric;
        fx.sampleFormat = format;
        fx.alpha = alpha;
        return fx;
    };
    const std::string read = "( CZelTiffFile::Read() ): ";
    const std::string onlyGreyOrRgb =
        " extra samples! Only one grey or three RGB samples per pixel are supported, each with or without "
        "extra samples!";
    const std::string onlyUnsigned = "! Only unsigned integer samples are supported!";
    const std::string onlyColours =
        "! Only RGB, MinIsBlack, MinIsWhite and JPEG-compressed YCbCr are supported!";
    // The CMYK file has four samples with no alpha, yet it is named by its photometric
    // interpretation. The last case is RGB with one sample, which passes the earlier checks and
    // fails on the count.
    struct Case {
        Fixture fx;
        std::string message;
    } cases[] = {
        {fixture(32, 3, 2, 0), read + "Invalid TIFF bits-per-pixel: 32! Must be 8 or 16!"},
        {fixture(32, 1, 1, 3), read + "Invalid TIFF bits-per-pixel: 32! Must be 8 or 16!"},  // bits first
        {fixture(16, 1, 1, SAMPLEFORMAT_INT),
         read + "Invalid TIFF sample format: signed integer" + onlyUnsigned},
        {fixture(8, 3, 2, SAMPLEFORMAT_INT),
         read + "Invalid TIFF sample format: signed integer" + onlyUnsigned},
        {fixture(16, 1, 1, SAMPLEFORMAT_IEEEFP),
         read + "Invalid TIFF sample format: floating point" + onlyUnsigned},
        {fixture(16, 3, 2, SAMPLEFORMAT_VOID), read + "Invalid TIFF sample format: undefined" + onlyUnsigned},
        {fixture(8, 1, PHOTOMETRIC_PALETTE, 0),
         read + "Invalid TIFF photometric interpretation: palette" + onlyColours},
        {fixture(8, 4, PHOTOMETRIC_SEPARATED, 0, false),
         read + "Invalid TIFF photometric interpretation: separated (CMYK)" + onlyColours},
        {fixture(8, 3, PHOTOMETRIC_CIELAB, 0),
         read + "Invalid TIFF photometric interpretation: CIELab" + onlyColours},
        {fixture(8, 3, PHOTOMETRIC_YCBCR, 0),
         read + "Invalid TIFF photometric interpretation: YCbCr without JPEG compression" + onlyColours},
        {fixture(8, 1, 2, 0), read + "Invalid TIFF samples-per-pixel: 1 for RGB with 0" + onlyGreyOrRgb},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = dir / ("c" + std::to_string(i++) + ".tif");
        zeltest::WriteFixture(path, c.fx);
        CZelTiffFile f(path.c_str(), CZelTiffFile::READMODE);
        EXPECT_EQ(ErrorOf([&] { f.Read(); }), c.message) << path;
    }
}

// Grey files of one sample, RGB with an alpha sample, grey with alpha, grey kept in three samples:
// the first sample of each pixel, MinIsWhite inverted so that bright stays bright.
TEST(TiffRead, GreyAndAlphaLayoutsGiveTheirFirstSample) {
    struct Case {
        int samples, photometric;
        bool invert;
    } cases[] = {
        {1, PHOTOMETRIC_MINISBLACK, false}, {1, PHOTOMETRIC_MINISWHITE, true},
        {2, PHOTOMETRIC_MINISBLACK, false}, {3, PHOTOMETRIC_MINISBLACK, false},
        {4, PHOTOMETRIC_RGB, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        for (int bits : {16, 8}) {
            // With 7 rows per strip the 33 rows need five strips, the last holding only 5 rows, so
            // a short final strip is covered as well.
            for (unsigned rowsPerStrip : {0u, 7u}) {  // read from the file, or decoded by libtiff
                SCOPED_TRACE("samples " + std::to_string(c.samples) + " photometric " +
                             std::to_string(c.photometric) + " at " + std::to_string(bits));
                Fixture fx;
                fx.rows = 33;
                fx.cols = 47;
                fx.bits = bits;
                fx.samples = c.samples;
                fx.photometric = c.photometric;
                fx.rowsPerStrip = rowsPerStrip;
                fx.compression = rowsPerStrip ? COMPRESSION_LZW : COMPRESSION_NONE;
                const std::string path = dir / "grey.tif";
                zeltest::WriteFixture(path, fx);
                std::vector<unsigned short> expect = ExpectedRed(33, 47, bits);
                // The inversion works on the stored depth: at 8 bits 0x1200 becomes 0xed00, with
                // the low byte kept at zero. The operator ~ promotes to int, so the mask and the
                // cast bring the result back to 16 bits.
                if (c.invert)
                    for (auto& v : expect)
                        v = static_cast<unsigned short>(~v & (bits == 8 ? 0xff00 : 0xffff));
                CZelTiffFile f(path.c_str(), CZelTiffFile::READMODE);
                EXPECT_TRUE(Pixels(f.Read(), expect.size()) == expect);
            }
        }
    }
}

// A grey file without the SamplesPerPixel and BitsPerSample tags is one sample of one bit, as TIFF
// says; with 8 bits declared it reads as grey.
TEST(TiffRead, MissingTagsTakeTiffsDefaults) {
    TempDir dir;
    zeltest::Header h;
    h.width = 3;
    h.length = 2;
    h.bits = 8;
    h.samples = 0;  // no tag
    h.photometric = 1;
    // Six bytes fit 3 x 2 pixels only as one sample of 8 bits. If the absent tag were read as
    // three samples, 18 bytes would be needed and the read would fail.
    h.stripBytes = h.dataBytes = 6;
    zeltest::WriteBytes(dir / "nospp.tif", zeltest::CraftTiff(h));
    CZelTiffFile f((dir / "nospp.tif").c_str(), CZelTiffFile::READMODE);
    EXPECT_TRUE(Pixels(f.Read(), 6) == std::vector<unsigned short>(6, 0));
    h.bits = 0;  // no tag
    zeltest::WriteBytes(dir / "nobits.tif", zeltest::CraftTiff(h));
    CZelTiffFile g((dir / "nobits.tif").c_str(), CZelTiffFile::READMODE);
    // The query reports the default of 1 bit and does not fail; refusing the depth is left to
    // Read.
    EXPECT_EQ(g.GetBpp(), 1);
    EXPECT_EQ(ErrorOf([&] { g.Read(); }),
              "( CZelTiffFile::Read() ): Invalid TIFF bits-per-pixel: 1! Must be 8 or 16!");
}

// Headers that no writer makes: odd depths, zero or huge dimensions, strips that are not there.
TEST(TiffRead, CraftedHeadersAreRefusedBeforeAnythingIsAllocated) {
    TempDir dir;
    // The headers are lists of width, length, bits, samples, compression, the strip size the
    // header claims and the data bytes really present. The case with 1200000000 claims exactly
    // 20000 * 20000 * 3 bytes but carries 64, while the one after it claims no more than those 64.
    struct Case {
        zeltest::Header h;
        std::string message;
    } cases[] = {
        {{1, 1, 12, 1, 1, 2, 2},
         "( CZelTiffFile::Read() ): Invalid TIFF bits-per-pixel: 12! Must be 8 or 16!"},
        // libtiff itself refuses zero and absurd dimensions when it opens the file.
        {{0, 1, 12, 1, 1, 0, 0}, "( CZelTiffFile::CZelTiffFile() ): Failed to create "},
        {{1, 0x80000000u, 16, 3, 1, 6, 6}, "( CZelTiffFile::CZelTiffFile() ): Failed to create "},
        {{0xffffffffu, 0xffffffffu, 8, 3, 1, 6, 6}, "( CZelTiffFile::CZelTiffFile() ): Failed to create "},
        {{100000, 100000, 16, 3, 1, 6, 6},
         "( CZelTiffFile::Read() ): Image too large, rows: 100000 cols: 100000 at 16 bits needs 60000000000 "
         "bytes of samples, more than the limit of 2147483647!"},
        // Within the limit, but the data is not in the file: the result array is never filled.
        {{20000, 20000, 8, 3, 1, 1200000000u, 64},
         "( CZelTiffFile::ReadU8() ): Failed to read the image data of "},
        {{20000, 20000, 8, 3, 1, 64, 64}, "( CZelTiffFile::ReadU8() ): Failed to read the image data of "},
        {{10000, 10000, 16, 3, 32946, 64, 64}, "( CZelTiffFile::ReadU16() ): Failed to decode row 0 of "},
        // Old-style JPEG, named before its photometric interpretation or its data are looked at.
        {{16, 16, 8, 3, COMPRESSION_OJPEG, 64, 64, 0, 0, 0, PHOTOMETRIC_YCBCR},
         "( CZelTiffFile::Read() ): Invalid TIFF compression: old-style JPEG (OJPEG)! Only new-style JPEG "
         "(compression 7) is supported!"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = dir / ("h" + std::to_string(i++) + ".tif");
        zeltest::WriteBytes(path, zeltest::CraftTiff(c.h));
        // Opening and reading share one lambda because some headers fail in the constructor and
        // others only in Read.
        std::string error = ErrorOf([&] {
            CZelTiffFile f(path.c_str(), CZelTiffFile::READMODE);
            f.Read();
        });
        // Only the start is compared, since several of the messages go on with the path of the
        // file.
        EXPECT_THAT(error, testing::StartsWith(c.message)) << path;
    }
}

// Red must be picked out of the interleaved samples at both depths; 8-bit samples come back in the
// high byte, as with the files that Write makes.
TEST(TiffRead, AColourFileGivesItsRedSamples) {
    TempDir dir;
    for (int bits : {16, 8}) {
        Fixture fx;
        fx.rows = 33;
        fx.cols = 47;
        fx.bits = bits;
        zeltest::WriteFixture(dir / "rgb.tif", fx);
        CZelTiffFile f((dir / "rgb.tif").c_str(), CZelTiffFile::READMODE);
        EXPECT_TRUE(Pixels(f.Read(), 33 * 47) == ExpectedRed(33, 47, bits)) << bits;
    }
}

// Every layout that libtiff decodes is read whole, not only its first strip.
TEST(TiffRead, EveryStripTileAndPlaneIsRead) {
    struct Case {
        const char* name;
        Fixture fx;
    };
    std::vector<Case> cases;
    for (int bits : {16, 8}) {
        Fixture base;
        // The size is a multiple of neither the strip heights nor the tile sides, so edges are
        // partial: 7 rows per strip give nine strips with 5 rows in the last, and 16-pixel tiles
        // give 3 across and 4 down, padded beyond the image.
        base.rows = 61;
        base.cols = 37;
        base.bits = bits;
        // Each layout starts from a fresh copy of the base fixture, so a change made for one does
        // not leak into the next.
        auto add = [&](const char* name, std::function<void(Fixture&)> change) {
            Fixture fx = base;
            change(fx);
            cases.push_back({name, fx});
        };
        add("one row per strip", [](Fixture& f) { f.rowsPerStrip = 1; });
        add("7 rows per strip", [](Fixture& f) { f.rowsPerStrip = 7; });
        add("tiles", [](Fixture& f) { f.tileSize = 16; });
        add("separate planes", [](Fixture& f) { f.planar = PLANARCONFIG_SEPARATE, f.rowsPerStrip = 5; });
        add("separate tiled planes", [](Fixture& f) { f.planar = PLANARCONFIG_SEPARATE, f.tileSize = 32; });
        add("LZW", [](Fixture& f) { f.compression = COMPRESSION_LZW, f.rowsPerStrip = 9; });
        add("Deflate with predictor",
            [](Fixture& f) { f.compression = COMPRESSION_ADOBE_DEFLATE, f.predictor = 2; });
        add("PackBits tiles", [](Fixture& f) { f.compression = COMPRESSION_PACKBITS, f.tileSize = 16; });
        // One of the two byte orders is foreign to the machine running the test, so the 16-bit
        // samples of that file must be swapped while reading.
        add("big-endian", [](Fixture& f) { f.order = "b", f.rowsPerStrip = 4; });
        add("big-endian LZW", [](Fixture& f) { f.order = "b", f.compression = COMPRESSION_LZW; });
        add("little-endian", [](Fixture& f) { f.order = "l"; });
        add("LSB-first fill order", [](Fixture& f) { f.fillOrder = FILLORDER_LSB2MSB; });
    }
    TempDir dir;
    for (const Case& c : cases) {
        // The same path is reused for each layout. This works because the reader is destroyed at
        // the end of each round, before the next fixture is written.
        const std::string path = dir / "layout.tif";
        zeltest::WriteFixture(path, c.fx);
        CZelTiffFile f(path.c_str(), CZelTiffFile::READMODE);
        EXPECT_TRUE(Pixels(f.Read(), c.fx.rows * c.fx.cols) == ExpectedRed(c.fx.rows, c.fx.cols, c.fx.bits))
            << c.name << " at " << c.fx.bits;
    }
}

// A Read that fails keeps the previous buffer, at the same address with the same values.
TEST(TiffRead, AFailingReadKeepsThePreviousBuffer) {
    // The two cases take the two ways of reading: the uncompressed file fails while its bytes are
    // fetched, the LZW file while a row is decoded. Each has its own message.
    struct Case {
        const char* name;
        int compression;
        std::string message;
    } cases[] = {
        {"uncompressed", COMPRESSION_NONE, "( CZelTiffFile::ReadU16() ): Failed to read the image data of "},
        {"LZW", COMPRESSION_LZW, "( CZelTiffFile::ReadU16() ): Failed to decode row "},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "cut.tif";
        Fixture fx;
        fx.rows = 200;
        fx.cols = 300;
        fx.compression = c.compression;
        fx.rowsPerStrip = 10;  // libtiff keeps the strip it decoded last: the damage lies in others
        zeltest::WriteFixture(path, fx);
        CZelTiffFile f(path.c_str(), CZelTiffFile::READMODE);
        void* first = f.Read();
        TIFF* t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        // Offset and length are those of strip 0 alone. Uncompressed, a strip is 10 * 300 * 3 * 2
        // = 18000 bytes, so the file is cut 4500 bytes into the first of twenty strips. Both
        // numbers are fetched before the damage is done.
        const uint64_t dataStart = TIFFGetStrileOffset(t, 0), dataBytes = TIFFGetStrileByteCount(t, 0);
        TIFFClose(t);
        if (c.compression == COMPRESSION_NONE) {
            // The file ends in the middle of the image data.
            std::filesystem::resize_file(path, dataStart + dataBytes / 4);
        } else {
            // The second half of the compressed data is garbage.
            FILE* out = std::fopen(path.c_str(), "r+b");
            ASSERT_NE(out, nullptr);
            std::fseek(out, static_cast<long>(dataStart + dataBytes / 2), SEEK_SET);
            // Subtracting the half, and not halving again, covers an odd length: of 7 bytes, 3 are
            // kept and 4 are overwritten.
            const std::vector<unsigned char> junk(static_cast<std::size_t>(dataBytes - dataBytes / 2), 0xff);
            std::fwrite(junk.data(), 1, junk.size(), out);
            // Closing flushes the junk to the file; before that the open reader could still see
            // the old bytes.
            std::fclose(out);
        }
        EXPECT_THAT(ErrorOf([&] { f.Read(); }), testing::StartsWith(c.message)) << c.name;
        // The old pointer is read after the failure, so Read may let go of the previous buffer
        // only once the new one is complete.
        EXPECT_TRUE(Pixels(first, 200 * 300) == ExpectedRed(200, 300, 16)) << c.name;
    }
}

TEST(TiffRead, EachReadGivesANewBufferThatCopiesKeepAlive) {
    TempDir dir;
    const std::string path = dir / "two.tif";
    const std::vector<unsigned short> image = Frame(30, 40, 4);
    WriteFile(path, image, 30, 40, 16);
    CZelTiffFile f(path.c_str(), CZelTiffFile::READMODE);
    void* first = f.Read();
    // The copy must be made before the second Read. It is then the remaining holder of the first
    // buffer once f moves on to the new one, and without it the pointer first would dangle.
    CZelTiffFile keeper(f);  // shares the first buffer
    void* second = f.Read();
    // Comparing addresses is meaningful only because the first buffer is still alive, so its
    // address cannot be handed out again.
    EXPECT_NE(first, second);
    EXPECT_TRUE(Pixels(second, image.size()) == image);
    EXPECT_TRUE(Pixels(first, image.size()) == image);  // still held by the copy
}

TEST(TiffCopy, CopiesShareTheFileWhichClosesOnceWithTheLast) {
    TempDir dir;
    const std::string path = dir / "copies.tif";
    // A baseline, because the process already has handles open; the checks below count relative to
    // it.
    const std::size_t fdsBefore = static_cast<std::size_t>(zeltest::OpenHandleCount());
    const std::vector<unsigned short> image = Frame(6, 7, 2);
    {
        // Allocated with new so that the original can be destroyed while its copies live on.
        auto* source = new CZelTiffFile(path.c_str(), CZelTiffFile::WRITEMODE);
        CZelTiffFile copy(*source);
        CZelTiffFile assigned((dir / "other.tif").c_str(), CZelTiffFile::WRITEMODE);
        assigned = copy;  // lets go of other.tif, which closes now
        CZelTiffFile& same = assigned;
        // Assigning an object to itself must neither close the file nor count it twice; the handle
        // count below would show the first.
        assigned = same;
        // Three objects exist, but they share one open file. The handle of other.tif is gone by
        // now, otherwise the difference would be 2.
        EXPECT_EQ(static_cast<std::size_t>(zeltest::OpenHandleCount()), fdsBefore + 1);
        delete source;
        std::vector<unsigned short> pixels = image;
        assigned.Write(pixels.data(), 6, 7, 16);  // the file is still open through the copies
        // The image was written through another object, so the copies share the header as well as
        // the handle.
        EXPECT_EQ(copy.GetRows(), 6);
        EXPECT_EQ(static_cast<std::size_t>(zeltest::OpenHandleCount()), fdsBefore + 1);
    }
    EXPECT_EQ(static_cast<std::size_t>(zeltest::OpenHandleCount()), fdsBefore);
    CZelTiffFile in(path.c_str(), CZelTiffFile::READMODE);
    EXPECT_TRUE(Pixels(in.Read(), image.size()) == image);
    // The file that was let go holds its 8-byte header only: the later Write went to the shared
    // file.
    EXPECT_EQ(zeltest::FileSize(dir / "other.tif"), 8);
}

// The description set before a Write is stored with Software and the DateTime of the Write, and
// stays for later Writes until it is set again; a file being created answers empty before.
TEST(TiffMetadata, DescriptionSoftwareAndDateTimeRoundTrip) {
    TempDir dir;
    const std::string path = dir / "meta.tif";
    // The text contains line breaks and quotes, which must come back exactly as they were set.
    const std::string cards = "EXPTIME = 30.0\nDATE-OBS= '2026-12-21T03:00:00'\nINSTRUME= 'Zel-4k'";
    std::vector<unsigned short> image = Frame(3, 4, 5);
    {
        CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
        EXPECT_EQ(f.GetDescription(), "");
        EXPECT_EQ(f.GetSoftware(), "");
        f.SetDescription(cards);
        EXPECT_EQ(f.GetDescription(), "");  // nothing written yet
        const std::time_t before = std::time(nullptr);
        f.Write(image.data(), 3, 4, 16);
        EXPECT_EQ(f.GetDescription(), cards);
        EXPECT_EQ(f.GetSoftware(), "Zel SDK " ZEL_SDK_VERSION_STRING);
        const std::time_t written = UtcSeconds(f.GetDateTime());
        // The stored time has whole seconds and the clock is read separately around the Write, so
        // one second of slack is allowed on either side. A DateTime in local time would miss this
        // window in any zone away from UTC.
        EXPECT_GE(written, before - 1);
        EXPECT_LE(written, std::time(nullptr) + 1);
        f.WriteMono(image.data(), 3, 4, 8);  // the description stays
        EXPECT_EQ(f.GetDescription(), cards);
    }
    CZelTiffFile in(path.c_str(), CZelTiffFile::READMODE);
    EXPECT_EQ(in.GetDescription(), cards);
    // Creating the file again empties it, which is why the reader above is queried first.
    CZelTiffFile again(path.c_str(), CZelTiffFile::WRITEMODE);
    again.SetDescription(nullptr);  // none
    again.Write(image.data(), 3, 4, 16);
    EXPECT_EQ(again.GetDescription(), "");
}

// After the three refusals the description set earlier must still be in force, and the next Write
// must store it.
TEST(TiffMetadata, DescriptionsBeyondAsciiOrTheLimitAreRefusedAndChangeNothing) {
    TempDir dir;
    const std::string path = dir / "meta.tif";
    CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
    f.SetDescription("kept");
    const std::string prefix = "( CZelTiffFile::SetDescription() ): Invalid image description: ";
    // Positions count from 0 and bytes print unsigned: in the first text 0xc3 stands at index 4
    // and is shown as 195. The second string is built with an explicit length, as the literal
    // would otherwise end at its NUL. The third is one character over the limit.
    struct Case {
        std::string text, message;
    } cases[] = {
        {"Zel \xc3\xa9", prefix + "character 4 (byte 195) is not 7-bit ASCII or is NUL!"},
        {std::string("a\0b", 3), prefix + "character 1 (byte 0) is not 7-bit ASCII or is NUL!"},
        {std::string(1048577, 'x'), prefix + "1048577 characters, more than the limit of 1048576!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { f.SetDescription(c.text); }), c.message);
    std::vector<unsigned short> image = Frame(2, 2, 1);
    f.Write(image.data(), 2, 2, 16);
    EXPECT_EQ(f.GetDescription(), "kept");
    // Exactly 1048576 characters are accepted, so the limit is inclusive.
    const std::string longest(1048576, 'y');  // the limit itself
    f.SetDescription(longest);
    f.Write(image.data(), 2, 2, 16);
    const std::string stored = f.GetDescription();
    // Only the length is printed on failure, not a million characters.
    EXPECT_TRUE(stored == longest) << "a description of " << stored.size() << " characters";
}
