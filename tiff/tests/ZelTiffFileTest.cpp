// The flat C functions over the process-wide CZelTiffFile.
#include <zel/tiff/ZelTiffFile.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <zel/ZelVersion.h>
#include <zel/tiff/CZelTiffFile.h>
#include "TiffTestUtil.h"

// Defined in a C source and declared by hand here, so the linker checks only the name: a changed
// parameter list must be changed in both places. The last two give 0 on success, else the number
// of the step that failed.
extern "C" int zel_c_constants(int out[6]);
extern "C" int zel_c_round_trip(const char* path);
// The C side passes 64 and 32 as the sizes of software and dateTime, so the caller's buffers must
// be at least that large.
extern "C" int zel_c_mono_metadata(const char* path, const char* description, char* software, char* dateTime);

using zeltest::TempDir;

namespace {

// Every case starts and ends with an empty slot, also when the cases share one process.
class FlatTiff : public testing::Test {
  protected:
    void SetUp() override { ZelTiffFile_Close(); }
    // Runs before the fixture's members are destroyed, so the instance lets go of its file while
    // dir still exists.
    void TearDown() override { ZelTiffFile_Close(); }
    TempDir dir;
};

// Takes a plain sample count, unlike zeltest::Frame with its rows and columns; the two do not
// clash because only TempDir is brought in from zeltest.
std::vector<unsigned short> Frame(int n, unsigned seed) {
    std::vector<unsigned short> v(static_cast<std::size_t>(n));
    // Each value is kept modulo 65536. With seed 1 the samples begin 1, 40504, 15471 (81007 -
    // 65536). The multiplier is odd, so values do not repeat within 65536 samples, and a shifted
    // or swapped pixel shows in a comparison.
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<unsigned short>(i * 40503u + seed);
    return v;
}

}  // namespace

TEST_F(FlatTiff, ConstantsMatchTheClassAndReachC) {
    using zel::tiff::CZelTiffFile;
    int fromC[6];
    ASSERT_EQ(zel_c_constants(fromC), 6);
    // The order must follow the out[] slots filled by zel_c_constants.
    const int expected[6] = {CZelTiffFile::READMODE,
                             CZelTiffFile::WRITEMODE,
                             CZelTiffFile::BPP8,
                             CZelTiffFile::BPP16,
                             CZelTiffFile::RGB_SAMPLES_PER_PIXEL,
                             CZelTiffFile::RGBA_SAMPLES_PER_PIXEL};
    // The literal values are checked as well: had the class and the C header changed together,
    // comparing them with each other would not show it.
    const int values[6] = {0, 1, 8, 16, 3, 4};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(fromC[i], expected[i]) << i;
        EXPECT_EQ(fromC[i], values[i]) << i;
    }
}

TEST_F(FlatTiff, RoundTripFromC) {
    // A failure prints the step number that zel_c_round_trip returned, which tells which call or
    // comparison went wrong.
    EXPECT_EQ(zel_c_round_trip((dir / "c.tif").c_str()), 0);
}

// A grey image with a description, from C; read back by the SDK and by libtiff.
TEST_F(FlatTiff, MonoWriteAndMetadataRoundTripFromC) {
    const std::string path = dir / "mono.tif";
    // Line breaks, quotes and equals signs are included because the text must come back exactly,
    // not just as one plain word.
    const char* description = "EXPTIME = 30.0\nDATE-OBS= '2026-12-21T03:00:00'\nINSTRUME= 'Zel-4k'";
    char software[64] = {}, dateTime[32] = {};
    // An ASSERT, because everything below depends on the file and the two buffers that this call
    // fills.
    ASSERT_EQ(zel_c_mono_metadata(path.c_str(), description, software, dateTime), 0);
    EXPECT_STREQ(software, "Zel SDK " ZEL_SDK_VERSION_STRING);
    const std::string form = "dddd:dd:dd dd:dd:dd";  // d: a digit
    // The length is settled first, so that the loop over the 19 characters of the form stays
    // inside the text. Only the shape is compared, not the date itself.
    ASSERT_EQ(std::strlen(dateTime), form.size()) << dateTime;
    for (std::size_t i = 0; i < form.size(); ++i)
        EXPECT_TRUE(form[i] == 'd' ? std::isdigit(static_cast<unsigned char>(dateTime[i])) != 0
                                   : dateTime[i] == form[i])
            << dateTime;
    // Read through libtiff directly, so that an error the SDK made alike in writing and in reading
    // would still show.
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // Both start at values other than the expected 1, so a tag that is absent from the file fails
    // the checks below.
    uint16_t samples = 0, photometric = 9;
    const char* text = nullptr;
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &text);
    EXPECT_EQ(samples, 1);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
    // The text belongs to the TIFF handle, so it has to be compared before TIFFClose.
    EXPECT_STREQ(text, description);
    TIFFClose(t);
}

// The text getters copy what fits, always terminated, and give the whole length; bad buffers and
// bad descriptions are refused by name.
TEST_F(FlatTiff, TextGettersCutToTheBufferAndGiveTheWholeLength) {
    int status = 0;
    const std::string path = dir / "t.tif";
    ZelTiffFile_Create(path.c_str(), &status);
    ZelTiffFile_SetDescription("0123456789", &status);
    unsigned short pixel = 7;
    ZelTiffFile_WriteMono(&pixel, 1, 1, 16, &status);
    ASSERT_EQ(status, 0) << ZelTiffFile_GetLastError();
    char buffer[8];
    // The filler makes a write beyond the given size visible: with size 4 the call may touch
    // buffer[0] to buffer[3] only.
    std::memset(buffer, 'x', sizeof buffer);
    // Size 4 leaves room for three characters and the terminator, while the result is still the
    // full length, 10.
    EXPECT_EQ(ZelTiffFile_GetDescription(buffer, 4, &status), 10);
    EXPECT_STREQ(buffer, "012");
    EXPECT_EQ(buffer[4], 'x');  // nothing past the size given
    // NULL with size 0 is a pure length query and succeeds; NULL with size 4 is refused in the
    // cases below.
    EXPECT_EQ(ZelTiffFile_GetDescription(nullptr, 0, &status), 10);
    EXPECT_EQ(status, 0);
    struct Case {
        std::function<void(int*)> call;
        const char* text;
    } cases[] = {
        {[&](int* s) { ZelTiffFile_GetDescription(nullptr, 4, s); },
         "( ZelTiffFile_GetDescription ): Invalid text buffer of size 4, NULL pointer!"},
        {[&](int* s) { ZelTiffFile_GetSoftware(buffer, -1, s); },
         "( ZelTiffFile_GetSoftware ): Invalid text buffer of size -1!"},
        {[&](int* s) { ZelTiffFile_SetDescription("caf\xc3\xa9", s); },
         "( CZelTiffFile::SetDescription() ): Invalid image description: character 3 (byte 195) is not 7-bit "
         "ASCII or is NUL!"},
        {[&](int* s) { ZelTiffFile_WriteMono(&pixel, 1, 1, 12, s); },
         "( CZelTiffFile::WriteMono() ): Invalid bits-per-pixel, must be 8 or 16!"},
        {[&](int* s) { ZelTiffFile_WriteMono(nullptr, 1, 1, 8, s); },
         "( CZelTiffFile::WriteMono() ): Invalid pixel data, NULL pointer!"},
    };
    // The prefix of each text tells which layer refused: ZelTiffFile_ for the flat function's
    // buffer checks, CZelTiffFile:: for the class. In the description case, "caf" fills positions
    // 0 to 2, so the first bad byte is at 3, and 0xc3 is 195.
    for (const Case& c : cases) {
        c.call(&status);
        EXPECT_EQ(status, 1) << c.text;
        EXPECT_STREQ(ZelTiffFile_GetLastError(), c.text);
    }
}

TEST_F(FlatTiff, AnEmptySlotIsReportedByEveryFunction) {
    unsigned short pixel = 0;
    struct Case {
        const char* text;
        // One signature for all the calls: void functions are wrapped to return 0 and a null
        // pointer is turned into 0, so the loop can expect 0 from each case.
        std::function<long(int*)> call;
    } cases[] = {
        {"( ZelTiffFile_GetRows ): Invalid class pointer!",
         [](int* s) { return long{ZelTiffFile_GetRows(s)}; }},
        {"( ZelTiffFile_GetCols ): Invalid class pointer!",
         [](int* s) { return long{ZelTiffFile_GetCols(s)}; }},
        {"( ZelTiffFile_GetBpp ): Invalid class pointer!",
         [](int* s) { return long{ZelTiffFile_GetBpp(s)}; }},
        {"( ZelTiffFile_Write ): Invalid class pointer!",
         [&](int* s) {
             ZelTiffFile_Write(&pixel, 1, 1, 16, s);
             return 0L;
         }},
        {"( ZelTiffFile_Read ): Invalid class pointer!",
         [](int* s) { return ZelTiffFile_Read(s) == nullptr ? 0L : 1L; }},
        {"( ZelTiffFile_WriteMono ): Invalid class pointer!",
         [&](int* s) {
             ZelTiffFile_WriteMono(&pixel, 1, 1, 16, s);
             return 0L;
         }},
        {"( ZelTiffFile_SetDescription ): Invalid class pointer!",
         [](int* s) {
             ZelTiffFile_SetDescription("x", s);
             return 0L;
         }},
        {"( ZelTiffFile_GetDescription ): Invalid class pointer!",
         [](int* s) { return long{ZelTiffFile_GetDescription(nullptr, 0, s)}; }},
        {"( ZelTiffFile_GetSoftware ): Invalid class pointer!",
         [](int* s) { return long{ZelTiffFile_GetSoftware(nullptr, 0, s)}; }},
        {"( ZelTiffFile_GetDateTime ): Invalid class pointer!",
         [](int* s) { return long{ZelTiffFile_GetDateTime(nullptr, 0, s)}; }},
        {"( ZelTiffFile_ReadWithSize ): Invalid class pointer!",
         [](int* s) {
             // Starting at -1, a value no size has, shows that the failed call leaves both outputs
             // untouched.
             int rows = -1, cols = -1;
             const void* p = ZelTiffFile_ReadWithSize(&rows, &cols, s);
             return p == nullptr && rows == -1 && cols == -1 ? 0L : 1L;
         }},
    };
    for (const Case& c : cases) {
        // Neither 0 nor 1, so the 1 expected below must have been written by the call.
        int status = 7;
        EXPECT_EQ(c.call(&status), 0) << c.text;
        EXPECT_EQ(status, 1) << c.text;
        EXPECT_STREQ(ZelTiffFile_GetLastError(), c.text);
        // The same without a status to write to.
        ZelTiffFile_Create("", &status);  // a different text in between
        // A null status must be accepted and the text still set. The failed Create before it
        // replaced the text and left the slot empty, so a match here comes from this call.
        EXPECT_EQ(c.call(nullptr), 0) << c.text;
        EXPECT_STREQ(ZelTiffFile_GetLastError(), c.text);
    }
}

TEST_F(FlatTiff, AFailedCreateOrOpenKeepsTheOpenInstance) {
    int status = 0;
    const std::string path = dir / "kept.tif", missing = dir / "missing.tif", notTiff = dir / "notes.txt";
    // Another file that exists beside it: only the file's identity tells it from the open one.
    zeltest::WriteBytes(notTiff, {'n', 'o', 't', ' ', 'a', ' ', 'T', 'I', 'F', 'F', '\n'});
    std::vector<unsigned short> image = Frame(6, 1);
    ZelTiffFile_Create(path.c_str(), &status);
    // The instance stays open in write mode after this, and it is the one that must survive each
    // failure below.
    ZelTiffFile_Write(image.data(), 2, 3, 16, &status);
    ASSERT_EQ(status, 0);
    struct Case {
        int mode;  // -1: Create
        const char* name;
        std::string text;
    } cases[] = {
        {-1, "", "( CZelTiffFile::CZelTiffFile() ): Invalid file name : "},
        {-1, nullptr, "( CZelTiffFile::CZelTiffFile() ): Invalid file name : "},
        {0, missing.c_str(), "( CZelTiffFile::CZelTiffFile() ): Failed to create " + missing},
        {0, notTiff.c_str(), "( CZelTiffFile::CZelTiffFile() ): Failed to create " + notTiff},
        {1, "/dev/full", "( CZelTiffFile::CZelTiffFile() ): Failed to create /dev/full"},
    };
    // The failures differ in kind: no name at all, a file that does not exist, a file that is not
    // a TIFF, and /dev/full, the Linux device on which writes fail for lack of space.
    for (const Case& c : cases) {
        // Reset each time, so that a 1 left by an earlier case cannot pass for this one.
        status = 0;
        if (c.mode < 0) {
            ZelTiffFile_Create(c.name, &status);
        } else {
            ZelTiffFile_Open(c.name, c.mode, &status);
        }
        EXPECT_EQ(status, 1) << c.text;
        EXPECT_EQ(ZelTiffFile_GetLastError(), c.text);
        // The previous instance is still there, and a success leaves the text alone.
        EXPECT_EQ(ZelTiffFile_GetRows(&status), 2);
        EXPECT_EQ(status, 0);
        // Comparing the pixels as well as the rows shows that the image, not just the object,
        // outlived the failed call.
        auto* back = static_cast<unsigned short*>(ZelTiffFile_Read(&status));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), back));
        EXPECT_EQ(ZelTiffFile_GetLastError(), c.text);
    }
}

TEST_F(FlatTiff, CloseOnAnEmptySlotDoesNothing) {
    ZelTiffFile_Close();
    ZelTiffFile_Close();
    int status = 0;
    // The slot must still count as empty after the repeated closes: the getter gives 0 and reports
    // the failure.
    EXPECT_EQ(ZelTiffFile_GetBpp(&status), 0);
    EXPECT_EQ(status, 1);
}

TEST_F(FlatTiff, ClassFailuresReachTheStatusAndText) {
    int status = 0;
    ZelTiffFile_Create((dir / "w.tif").c_str(), &status);
    std::vector<unsigned short> image = Frame(6, 2);
    // The bit depth of 12 is refused before any image is taken, which is why the Read below finds
    // 0 rows and 0 columns.
    ZelTiffFile_Write(image.data(), 2, 3, 12, &status);
    EXPECT_EQ(status, 1);
    EXPECT_STREQ(ZelTiffFile_GetLastError(),
                 "( CZelTiffFile::Write() ): Invalid bits-per-pixel, must be 8 or 16!");
    EXPECT_EQ(ZelTiffFile_Read(&status), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_STREQ(ZelTiffFile_GetLastError(),
                 "( CZelTiffFile::Read() ): Invalid TIFF image dimensions, rows: 0 cols: 0");
}

TEST_F(FlatTiff, ALongTextKeepsItsFirst127CharactersAndCopiesWhole) {
    // The file name has 204 characters, and the fixed part of the text adds 51, so the whole is
    // well beyond 127 whatever the directory.
    const std::string missing = dir / (std::string(200, 'n') + ".tif");
    const std::string full = "( CZelTiffFile::CZelTiffFile() ): Failed to create " + missing;
    ASSERT_GT(full.size(), 127u);
    int status = 0;
    ZelTiffFile_Open(missing.c_str(), 0, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(std::string(ZelTiffFile_GetLastError()), full.substr(0, 127));
    // The whole text: the length first, then a buffer that holds it.
    ASSERT_EQ(ZelTiffFile_CopyLastError(nullptr, 0), full.size());
    // One character more than the length, for the terminator; the filler would show in the
    // comparison if the terminator were missing.
    std::vector<char> whole(full.size() + 1, 'z');
    EXPECT_EQ(ZelTiffFile_CopyLastError(whole.data(), whole.size()), full.size());
    EXPECT_EQ(std::string(whole.data()), full);
}

// Create or Open naming the open file, however spelt, closes it first. The open instance here
// holds a directory that a full disk kept from being written; were it closed after the new
// object had emptied the file, it would write that stale directory into the new file.
TEST_F(FlatTiff, ReopeningTheOpenFileClosesItFirst) {
    const std::string path = dir / "same.tif";
    // A trial limit that ends with this condition; the test needs one to make a write fail
    // halfway.
    if (!zeltest::FileSizeLimit(1 << 20).Active())
        GTEST_SKIP() << zeltest::FileSizeLimit::Unavailable();
    // The link is made before its target exists and refers to it by name, so it stays good when
    // path is removed and created again in each round.
    std::filesystem::create_symlink(path, dir / "link.tif");
    struct Case {
        std::string spelling;
        bool hardLink;
    } cases[] = {
        {path, false},
        {dir.path() + "/./same.tif", false},
        {dir / "link.tif", false},
        {dir / "hard.tif", true},
    };
    for (const Case& c : cases) {
        int status = 0;
        std::filesystem::remove(path);
        // A hard link left by an earlier run of the loop body would make create_hard_link fail.
        std::filesystem::remove(dir / "hard.tif");
        ZelTiffFile_Create(path.c_str(), &status);
        ASSERT_EQ(status, 0);
        if (c.hardLink) {
            // Made in each round and only after Create, because a hard link needs an existing file
            // and is bound to that file, not to its name.
            std::filesystem::create_hard_link(path, c.spelling);
        }
        std::vector<unsigned short> first = Frame(100 * 200, 3), second = Frame(50 * 60, 4);

        {
            // 8 bytes of header, then 100 x 200 pixels of three 16-bit samples, 120000 bytes. The
            // 10 bytes left are fewer than a single 12-byte directory entry. The block ends the
            // limit before the file is created again.
            zeltest::FileSizeLimit limit(8 + 120000 + 10);  // the image fits, its directory does not
            ASSERT_TRUE(limit.Active());
            ZelTiffFile_Write(first.data(), 100, 200, 16, &status);
        }
        ASSERT_EQ(status, 1) << ZelTiffFile_GetLastError();

        // The failed instance is still in the slot here, with its unwritten directory, and the
        // file is now named by another spelling.
        ZelTiffFile_Create(c.spelling.c_str(), &status);
        ASSERT_EQ(status, 0) << c.spelling;
        ZelTiffFile_Write(second.data(), 50, 60, 16, &status);
        ASSERT_EQ(status, 0) << ZelTiffFile_GetLastError();
        // The writing instance must be closed before the file is opened for reading, or its image
        // might not be complete on disk.
        ZelTiffFile_Open(path.c_str(), 0, &status);  // the same file once more, now for reading
        ASSERT_EQ(status, 0) << c.spelling;
        // 50 rows belong to the second image; the first had 100.
        EXPECT_EQ(ZelTiffFile_GetRows(&status), 50) << c.spelling;
        auto* back = static_cast<unsigned short*>(ZelTiffFile_Read(&status));
        ASSERT_NE(back, nullptr) << ZelTiffFile_GetLastError();
        EXPECT_TRUE(std::equal(second.begin(), second.end(), back)) << c.spelling;
        // Empties the slot, so that libtiff and the byte comparison below look at a file nobody
        // holds open.
        ZelTiffFile_Close();

        TIFF* t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(TIFFNumberOfDirectories(t), 1) << c.spelling;
        TIFFClose(t);
        // Byte for byte the file that the second image alone makes: nothing of the first is left.
        {
            // The inner block destroys ref, and so finishes its file, before the bytes are read.
            zel::tiff::CZelTiffFile ref((dir / "ref.tif").c_str(), 1);
            ref.Write(second.data(), 50, 60, 16);
        }
        // DateTime is left out because the two files may be written in different seconds.
        EXPECT_TRUE(zeltest::ReadBytesBesideDateTime(path) ==
                    zeltest::ReadBytesBesideDateTime(dir / "ref.tif"))
            << c.spelling;
    }
}
