// CZelTiffFile when things go wrong around it: files that shrink while open, writes that the
// system refuses part way, memory that runs out. Cases that could kill the process run in a
// forked child, so that a crash shows as a failed case.
#include <zel/tiff/CZelTiffFile.h>
#include <zel/tiff/ZelTiffFile.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TiffTestUtil.h"

using testing::HasSubstr;
using testing::StartsWith;
using zel::tiff::CZelTiffFile;
using zeltest::ErrorOf;
using zeltest::ExpectedRed;
using zeltest::Fixture;
using zeltest::TempDir;

namespace {

using zeltest::Frame;
using zeltest::Pixels;

// AddressSanitizer and ThreadSanitizer reserve shadow memory far above any address-space limit
// that leaves room for a test.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kShadowMemory = true;
#else
constexpr bool kShadowMemory = false;
#endif
#else
constexpr bool kShadowMemory = false;
#endif

// Runs fn in a forked child and returns what it returned: empty when all went well, otherwise
// what went wrong, or how the child died.
std::string InChild(const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        std::string result;
        try {
            result = fn();
        } catch (const std::exception& e) {
            result = std::string("unexpected exception: ") + e.what();
        }
        const char* p = result.data();
        std::size_t left = result.size();
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return out + "child killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return out + "child exited with status " + std::to_string(WEXITSTATUS(status));
    return out;
}

// Layouts that libtiff decodes itself, and the plain strips that the class reads directly.
struct Layout {
    const char* name;
    Fixture fx;
};

std::vector<Layout> Layouts() {
    Fixture base;
    base.rows = 300;
    base.cols = 400;
    std::vector<Layout> v;
    auto add = [&](const char* name, std::function<void(Fixture&)> change) {
        Fixture fx = base;
        change(fx);
        v.push_back({name, fx});
    };
    add("tiles", [](Fixture& f) { f.tileSize = 32; });
    add("separate planes", [](Fixture& f) { f.planar = PLANARCONFIG_SEPARATE, f.rowsPerStrip = 16; });
    add("separate tiled planes", [](Fixture& f) { f.planar = PLANARCONFIG_SEPARATE, f.tileSize = 64; });
    add("LZW strips", [](Fixture& f) { f.compression = COMPRESSION_LZW, f.rowsPerStrip = 8; });
    add("Deflate tiles", [](Fixture& f) { f.compression = COMPRESSION_ADOBE_DEFLATE, f.tileSize = 64; });
    add("PackBits", [](Fixture& f) { f.compression = COMPRESSION_PACKBITS, f.rowsPerStrip = 10; });
    add("plain strips", [](Fixture& f) { f.rowsPerStrip = 20; });
    return v;
}

// The start of every message of a Read that found the file's data missing.
bool IsReadError(const std::string& e) {
    return e.rfind("( CZelTiffFile::ReadU16() ): Failed to decode ", 0) == 0 ||
           e.rfind("( CZelTiffFile::ReadU16() ): Failed to read the image data of ", 0) == 0;
}

// The file that a lone object writing the image makes.
std::vector<unsigned char> Reference(const std::string& path, std::vector<unsigned short> image, int rows,
                                     int cols) {
    {
        CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
        f.Write(image.data(), rows, cols, 16);
    }
    return zeltest::ReadBytesBesideDateTime(path);
}

}  // namespace

// The file is cut after it was opened: every layout gives the read error, none kills the process.
TEST(TiffShrinkingFile, CutAfterOpenGivesTheReadError) {
    TempDir dir;
    for (const Layout& l : Layouts()) {
        const std::string path = dir / "cut.tif";
        zeltest::WriteFixture(path, l.fx);
        const long size = zeltest::FileSize(path);
        const std::string result = InChild([&]() -> std::string {
            CZelTiffFile f(path.c_str(), CZelTiffFile::READMODE);
            if (truncate(path.c_str(), size / 6) != 0)
                return "truncate failed";
            std::string e;
            try {
                f.Read();
                return "Read of the cut file succeeded";
            } catch (const std::runtime_error& x) {
                e = x.what();
            }
            return IsReadError(e) ? "" : "unexpected message: " + e;
        });
        EXPECT_EQ(result, "") << l.name;
    }
}

// Another thread keeps cutting the file and putting its bytes back while Read runs: each Read
// ends, never with a crash, and fails only with the read error. Pixels read while the bytes are
// being put back may be torn (the system does not make a read atomic against a concurrent
// write of the same pages), so a Read that succeeds is not held to the image here; the file cut
// after open, above, is.
TEST(TiffShrinkingFile, CutWhileBeingReadNeverCrashesAndFailsOnlyWithTheReadError) {
    TempDir dir;
    for (const Layout& l : Layouts()) {
        const std::string path = dir / "race.tif";
        zeltest::WriteFixture(path, l.fx);
        const std::vector<unsigned char> bytes = zeltest::ReadBytes(path);
        const std::size_t pixels = static_cast<std::size_t>(l.fx.rows) * l.fx.cols;
        const std::string result = InChild([&]() -> std::string {
            CZelTiffFile f(path.c_str(), CZelTiffFile::READMODE);
            std::atomic<bool> done{false};
            std::thread cutter([&] {
                FILE* out = std::fopen(path.c_str(), "r+b");
                for (unsigned i = 0; out && !done; ++i) {
                    if (ftruncate(fileno(out), static_cast<off_t>(bytes.size() / (4 + i % 3))) != 0)
                        break;
                    if (pwrite(fileno(out), bytes.data(), bytes.size(), 0) !=
                        static_cast<ssize_t>(bytes.size()))
                        break;
                }
                if (out)
                    std::fclose(out);
            });
            std::string problem;
            for (int i = 0; i < 100 && problem.empty(); ++i) {
                try {
                    const void* image = f.Read();
                    if (image == nullptr)
                        problem = "Read " + std::to_string(i) + " gave a null image";
                    else
                        Pixels(image, pixels);  // copies every pixel: a short buffer shows under ASan
                    if (f.GetRows() != static_cast<int>(l.fx.rows) ||
                        f.GetCols() != static_cast<int>(l.fx.cols))
                        problem = "Read " + std::to_string(i) + " changed the image's size";
                } catch (const std::runtime_error& x) {
                    if (!IsReadError(x.what()))
                        problem = std::string("unexpected message: ") + x.what();
                }
            }
            done = true;
            cutter.join();
            return problem;
        });
        EXPECT_EQ(result, "") << l.name;
    }
}

// Two objects on one path: the first one's Write fails (the file may not grow), the second one
// writes a good image. Destroying the first afterwards must not write its directory into the
// second one's file.
TEST(TiffFailedWrite, ObjectWritesNothingMoreAndTheGoodFileSurvives) {
    struct Case {
        std::uint64_t limit;
        std::string what;
    } cases[] = {
        {1000, "Failed to write the image data to "},
        {8 + 120000 + 10, "Failed to write the TIFF directory of "},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "same.tif";
        const std::vector<unsigned short> good = Frame(50, 60, 2);
        const std::vector<unsigned char> reference = Reference(dir / "ref.tif", good, 50, 60);
        const std::string result = InChild([&]() -> std::string {
            std::string problems;
            auto first = std::make_unique<CZelTiffFile>(path.c_str(), CZelTiffFile::WRITEMODE);
            std::vector<unsigned short> stale = Frame(100, 200, 1);
            std::string error;
            {
                zeltest::FileSizeLimit limit(c.limit);
                if (!limit.Active())
                    return zeltest::FileSizeLimit::Unavailable();
                error = ErrorOf([&] { first->Write(stale.data(), 100, 200, 16); });
            }
            if (error != "( CZelTiffFile::WriteU16() ): " + c.what + path + "!")
                problems += "first Write: " + error + "\n";
            // The header queries answer for the file being written: nothing or the failed image's
            // tags, never TIFF's default BitsPerSample of a file read.
            const int bpp = first->GetBpp();
            if (bpp != 0 && bpp != 16)
                problems += "GetBpp after the failed Write: " + std::to_string(bpp) + "\n";
            // A further Write through the failed object is refused and writes nothing.
            const std::string again = ErrorOf([&] { first->Write(stale.data(), 100, 200, 16); });
            if (again !=
                "( CZelTiffFile::WriteU16() ): Cannot write, an earlier Write to " + path + " failed!")
                problems += "second Write: " + again + "\n";
            {
                CZelTiffFile second(path.c_str(), CZelTiffFile::WRITEMODE);
                std::vector<unsigned short> image = good;
                second.Write(image.data(), 50, 60, 16);
            }
            first.reset();
            if (zeltest::ReadBytesBesideDateTime(path) != reference)
                problems += "the file is not the second object's image alone\n";
            return problems;
        });
        EXPECT_EQ(result, "") << c.what;
    }
}

// A rewrite that the disk cuts short at any byte: the file-size limit is set at every size from
// below the file with image A to past the file with image B, and one object writes A (after the
// images before it) and then B. Each failed Write is reported, and the file then reads as A, whole;
// each Write that succeeds leaves B. B goes after A in one case, and into the space an earlier
// image left before A in the other (its directory written past the end, then moved beside it).
TEST(TiffFailedWrite, ARewriteCutShortAtAnyByteLeavesThePreviousImage) {
    struct Side {
        int rows, cols;
    };
    struct Case {
        const char* name;
        std::vector<Side> before;  // the last is A
        Side b;
    } cases[] = {
        {"B after A", {{20, 25}}, {24, 25}},
        {"B before A, in an earlier image's space", {{30, 25}, {15, 25}}, {25, 25}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir / "latest.tif";
        const std::string result = InChild([&]() -> std::string {
            const Side a = c.before.back();
            const std::vector<unsigned short> imageA = Frame(a.rows, a.cols, 1),
                                              imageB = Frame(c.b.rows, c.b.cols, 2);
            auto writeBefore = [&](CZelTiffFile& f) {
                for (std::size_t k = 0; k < c.before.size(); ++k) {
                    std::vector<unsigned short> image =
                        k + 1 == c.before.size() ? imageA : Frame(c.before[k].rows, c.before[k].cols, 9);
                    f.Write(image.data(), c.before[k].rows, c.before[k].cols, 16);
                }
            };
            // What the file reads as: "A", "B" or what went wrong.
            auto contents = [&]() -> std::string {
                try {
                    CZelTiffFile in(path.c_str(), CZelTiffFile::READMODE);
                    int rows = 0, cols = 0;
                    const void* p = in.Read(&rows, &cols);
                    const std::vector<unsigned short> got = Pixels(p, static_cast<std::size_t>(rows) * cols);
                    if (rows == a.rows && cols == a.cols && got == imageA)
                        return "A";
                    if (rows == c.b.rows && cols == c.b.cols && got == imageB)
                        return "B";
                    return "another image";
                } catch (const std::runtime_error& e) {
                    return e.what();
                }
            };
            long sizeA = 0, sizeB = 0;
            {
                CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
                writeBefore(f);
                sizeA = zeltest::FileSize(path);
                std::vector<unsigned short> image = imageB;
                f.Write(image.data(), c.b.rows, c.b.cols, 16);
            }
            sizeB = zeltest::FileSize(path);
            std::map<std::string, int> outcomes;
            // Past the strip of B and two directories after the end of A, nothing more is written.
            const long last = std::max(sizeA, sizeB) + 6L * c.b.rows * c.b.cols + 1024;
            for (long limit = sizeA - 16; limit <= last; ++limit) {
                std::string reported = "ok";
                {
                    CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
                    writeBefore(f);
                    std::vector<unsigned short> image = imageB;
                    zeltest::FileSizeLimit bound(static_cast<std::uint64_t>(limit));
                    if (!bound.Active())
                        return zeltest::FileSizeLimit::Unavailable();
                    try {
                        f.Write(image.data(), c.b.rows, c.b.cols, 16);
                    } catch (const std::runtime_error&) {
                        reported = "failed";
                    }
                }
                ++outcomes[reported + ", the file reads " + contents()];
            }
            std::string problems;
            for (const auto& o : outcomes)
                if (o.first != "failed, the file reads A" && o.first != "ok, the file reads B")
                    problems += std::to_string(o.second) + " x " + o.first + "\n";
            if (outcomes["failed, the file reads A"] == 0 || outcomes["ok, the file reads B"] == 0)
                problems += "the sweep did not cross the rewrite\n";
            return problems;
        });
        EXPECT_EQ(result, "") << c.name;
    }
}

// A failed Write of an object that alone holds its file leaves the file as libtiff created it:
// nothing of the failed image's directory reaches it at close.
TEST(TiffFailedWrite, NoDirectoryIsFlushedAtClose) {
    TempDir dir;
    const std::string path = dir / "alone.tif";
    const std::string result = InChild([&]() -> std::string {
        std::vector<unsigned short> image = Frame(100, 200, 1);
        {
            CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
            zeltest::FileSizeLimit limit(8 + 120000 + 10);
            if (!limit.Active())
                return zeltest::FileSizeLimit::Unavailable();
            try {
                f.Write(image.data(), 100, 200, 16);
                return "Write succeeded";
            } catch (const std::runtime_error&) {
            }
        }  // the limit is lifted before the object goes: its close could write if it wanted to
        return "";
    });
    ASSERT_EQ(result, "");
    TIFF* t = TIFFOpen(path.c_str(), "r");  // no directory: libtiff refuses it
    EXPECT_EQ(t, nullptr);
    if (t)
        TIFFClose(t);
    EXPECT_LE(zeltest::FileSize(path), 8 + 120000 + 10);
}

// With the address space bounded, the allocations of Read and Write fail: the class says so in
// its own words, the flat functions pass that on, and the object stays usable. A rewrite's band
// is bounded by the new image, so a slightly larger second image needs no more memory than the
// first: only an image whose one row exceeds what is left fails.
TEST(TiffMemory, AnAllocationThatFailsIsReportedAsNotEnoughMemory) {
    if (kShadowMemory)
        GTEST_SKIP() << "RLIMIT_AS cannot bound a sanitized process: its shadow memory alone is far "
                        "above any limit that leaves room for the test";
    TempDir dir;
    // 20000 x 17800 pixels at 16 bits: within the size limit, 712 MB of result.
    const std::string big = dir / "big.tif";
    zeltest::WriteLargeHeaderOnly(big, 20000, 17800);
    const std::string small = dir / "small.tif";
    {
        std::vector<unsigned short> image = Frame(30, 40, 3);
        CZelTiffFile f(small.c_str(), CZelTiffFile::WRITEMODE);
        f.Write(image.data(), 30, 40, 16);
    }
    const std::string grown = dir / "grown.tif";

    const std::string result = InChild([&]() -> std::string {
        std::string problems;
        CZelTiffFile bigFile(big.c_str(), CZelTiffFile::READMODE);
        CZelTiffFile smallFile(small.c_str(), CZelTiffFile::READMODE);
        void* before = smallFile.Read();
        CZelTiffFile writer(grown.c_str(), CZelTiffFile::WRITEMODE);
        std::vector<unsigned short> first = Frame(2000, 1000, 4), second = Frame(2001, 1000, 5);
        std::vector<unsigned short> wide = Frame(1, 1500000, 6);  // one row of 9 MB
        writer.Write(first.data(), 2000, 1000, 16);

        // Room for what is mapped now and a little more, not for a frame.
        zeltest::AddressSpaceLimit limit(8 << 20);
        if (!limit.Active())
            return zeltest::AddressSpaceLimit::Unavailable();

        const std::string readError = ErrorOf([&] { bigFile.Read(); });
        if (readError !=
            "( CZelTiffFile::Read() ): Not enough memory to read the image of 20000 x 17800 pixels!")
            problems += "Read: " + readError + "\n";
        try {
            writer.Write(second.data(), 2001, 1000, 16);  // its band: 512 KB, not the first strip
        } catch (const std::runtime_error& e) {
            problems += std::string("larger rewrite: ") + e.what() + "\n";
        }
        const std::string writeError = ErrorOf([&] { writer.Write(wide.data(), 1, 1500000, 16); });
        if (writeError !=
            "( CZelTiffFile::WriteU16() ): Not enough memory to write the image of 1 x 1500000 pixels!")
            problems += "Write: " + writeError + "\n";

        int status = 0;
        ZelTiffFile_Open(big.c_str(), CZelTiffFile::READMODE, &status);
        if (ZelTiffFile_Read(&status) != nullptr || status != 1 ||
            std::string(ZelTiffFile_GetLastError()) != readError.substr(0, 127))
            problems += std::string("flat Read: ") + ZelTiffFile_GetLastError() + "\n";
        ZelTiffFile_Close();

        // Nothing was lost: the earlier buffer is intact and the refused Write left the writer
        // with the second image (compared in place: there is no room for copies).
        const std::vector<unsigned short> smallImage = Frame(30, 40, 3);
        if (!std::equal(smallImage.begin(), smallImage.end(), static_cast<const unsigned short*>(before)))
            problems += "the earlier buffer changed\n";
        if (writer.GetRows() != 2001)
            problems += "the writer's header changed\n";
        if (!std::equal(second.begin(), second.end(), static_cast<const unsigned short*>(writer.Read())))
            problems += "the writer's image changed\n";
        return problems;
    });
    EXPECT_EQ(result, "");
}

// Small files whose layout asks for a tile far larger than the image: Read refuses them, naming
// the layout, before it allocates the tile, so they need memory in proportion to the image. A
// small image in a tile of an ordinary size still reads, and so do strips that declare far more
// rows than the image has (libtiff bounds a strip by the image).
TEST(TiffCraftedLayouts, TilesFarLargerThanTheImageAreRefusedBeforeTheirMemory) {
    TempDir dir;
    struct Case {
        const char* name;
        zeltest::Header h;
        std::string message;  // empty: the Read ends, successful or not, within the memory
    } cases[] = {
        {"2 x 2 in one 16384 x 16384 Deflate tile",
         {2, 2, 16, 3, COMPRESSION_ADOBE_DEFLATE, 1500000, 64, 0, 16384, 16384},
         "its tiles of 16384 rows x 16384 columns are far larger than the image of 2 rows x 2 columns "
         "(at most 1048576 pixels a tile)!"},
        {"9 x 7 in a tile 16777232 wide",
         {7, 9, 8, 3, COMPRESSION_NONE, 16, 16, 0, 16777232, 16},
         "its tiles of 16 rows x 16777232 columns are far larger than the image of 9 rows x 7 columns "
         "(at most 1048576 pixels a tile)!"},
        {"3000 x 3000 in one 8192 x 8192 tile",
         {3000, 3000, 8, 3, COMPRESSION_ADOBE_DEFLATE, 64, 64, 0, 8192, 8192},
         "its tiles of 8192 rows x 8192 columns are far larger than the image of 3000 rows x 3000 columns "
         "(at most 36192256 pixels a tile)!"},
        {"9 x 7 in Deflate strips of 2^24 rows",
         {7, 9, 16, 3, COMPRESSION_ADOBE_DEFLATE, 0x7fffffffu, 64, 1u << 24},
         ""},
        {"9 x 7 in plain strips of 2^24 rows", {7, 9, 16, 3, COMPRESSION_NONE, 378, 378, 1u << 24}, ""},
    };
    for (const Case& c : cases) {
        const std::string path = dir / "crafted.tif";
        zeltest::WriteBytes(path, zeltest::CraftTiff(c.h));
        const std::string result = InChild([&]() -> std::string {
            CZelTiffFile f(path.c_str(), CZelTiffFile::READMODE);
            // Memory for the image and a tile of 1024 x 1024 pixels, not for the tile asked for.
            std::unique_ptr<zeltest::AddressSpaceLimit> limit;
            if (!kShadowMemory) {
                limit.reset(new zeltest::AddressSpaceLimit(48 << 20));
                if (!limit->Active())
                    return zeltest::AddressSpaceLimit::Unavailable();
            }
            std::string error;
            try {
                f.Read();
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
            if (c.message.empty())
                return error.find("Not enough memory") == std::string::npos ? "" : error;
            const std::string expected = "( CZelTiffFile::ReadU" + std::to_string(c.h.bits) +
                                         "() ): Failed to decode " + path + ": " + c.message;
            return error == expected ? "" : "got: " + error + "\nwanted: " + expected;
        });
        EXPECT_EQ(result, "") << c.name;
    }
    // An ordinary tile around a small image: 9 x 7 pixels in one tile of 256 x 256.
    Fixture small;
    small.rows = 9;
    small.cols = 7;
    small.tileSize = 256;
    small.compression = COMPRESSION_ADOBE_DEFLATE;
    const std::string path = dir / "small-tile.tif";
    zeltest::WriteFixture(path, small);
    CZelTiffFile f(path.c_str(), CZelTiffFile::READMODE);
    EXPECT_TRUE(Pixels(f.Read(), 9 * 7) == ExpectedRed(9, 7, 16));
}
