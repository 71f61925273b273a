// CZelTiffFile when things go wrong around it: files that shrink while open, writes that the
// system refuses part way, memory that runs out. Cases that could kill the process run in a
// forked child, so that a crash shows as a failed case.
#include <zel/tiff/CZelTiffFile.h>
#include <zel/tiff/ZelTiffFile.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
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

// RLIMIT_FSIZE lowered for the life of the object, with SIGXFSZ ignored so that a write past it
// fails with EFBIG instead of ending the process.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        struct rlimit small = m_old;
        small.rlim_cur = bytes;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_ok = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

  private:
    struct rlimit m_old;
    void (*m_oldHandler)(int);
    bool m_ok = false;
};

// The file that a lone object writing the image makes.
std::vector<unsigned char> Reference(const std::string& path, std::vector<unsigned short> image, int rows,
                                     int cols) {
    {
        CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
        f.Write(image.data(), rows, cols, 16);
    }
    return zeltest::ReadBytes(path);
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
        rlim_t limit;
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
                FileSizeLimit limit(c.limit);
                if (!limit.ok())
                    return "setrlimit failed";
                error = ErrorOf([&] { first->Write(stale.data(), 100, 200, 16); });
            }
            if (error != "( CZelTiffFile::WriteU16() ): " + c.what + path + "!")
                problems += "first Write: " + error + "\n";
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
            if (zeltest::ReadBytes(path) != reference)
                problems += "the file is not the second object's image alone\n";
            return problems;
        });
        EXPECT_EQ(result, "") << c.what;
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
            FileSizeLimit limit(8 + 120000 + 10);
            if (!limit.ok())
                return "setrlimit failed";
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
// its own words, the flat functions pass that on, and the object stays usable.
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
        // A larger second image needs a band larger than the first image's strip.
        CZelTiffFile writer(grown.c_str(), CZelTiffFile::WRITEMODE);
        std::vector<unsigned short> first = Frame(2000, 1000, 4), second = Frame(4000, 1000, 5);
        writer.Write(first.data(), 2000, 1000, 16);

        // Room for what is mapped now and a little more, not for a frame.
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        struct rlimit as;
        getrlimit(RLIMIT_AS, &as);
        as.rlim_cur = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (8 << 20);
        if (setrlimit(RLIMIT_AS, &as) != 0)
            return "setrlimit failed";

        const std::string readError = ErrorOf([&] { bigFile.Read(); });
        if (readError !=
            "( CZelTiffFile::Read() ): Not enough memory to read the image of 20000 x 17800 pixels!")
            problems += "Read: " + readError + "\n";
        const std::string writeError = ErrorOf([&] { writer.Write(second.data(), 4000, 1000, 16); });
        if (writeError !=
            "( CZelTiffFile::WriteU16() ): Not enough memory to write the image of 4000 x 1000 pixels!")
            problems += "Write: " + writeError + "\n";

        int status = 0;
        ZelTiffFile_Open(big.c_str(), CZelTiffFile::READMODE, &status);
        if (ZelTiffFile_Read(&status) != nullptr || status != 1 ||
            std::string(ZelTiffFile_GetLastError()) != readError.substr(0, 127))
            problems += std::string("flat Read: ") + ZelTiffFile_GetLastError() + "\n";
        ZelTiffFile_Close();

        // Nothing was lost: the earlier buffer is intact and the refused Write left the writer
        // as it was (compared in place: there is no room for copies).
        const std::vector<unsigned short> smallImage = Frame(30, 40, 3);
        if (!std::equal(smallImage.begin(), smallImage.end(), static_cast<const unsigned short*>(before)))
            problems += "the earlier buffer changed\n";
        if (writer.GetRows() != 2000)
            problems += "the writer's header changed\n";
        if (!std::equal(first.begin(), first.end(), static_cast<const unsigned short*>(writer.Read())))
            problems += "the writer's image changed\n";
        return problems;
    });
    EXPECT_EQ(result, "");
}
