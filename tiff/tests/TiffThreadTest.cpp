// CZelTiffFile and the flat functions used from several threads at once. Run under the asan
// preset, these show any race on the libtiff handle, the pixel buffer or the flat instance.
#include <zel/tiff/CZelTiffFile.h>
#include <zel/tiff/ZelTiffFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TiffTestUtil.h"

using zel::tiff::CZelTiffFile;
using zeltest::TempDir;

namespace {

using zeltest::Frame;
using zeltest::Pixels;

bool Holds(const void* p, const std::vector<unsigned short>& v) {
    return std::equal(v.begin(), v.end(), static_cast<const unsigned short*>(p));
}

// Runs fn(i) on n threads at once and waits for all of them.
template <typename Fn>
void OnThreads(int n, Fn fn) {
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back(fn, i);
    for (std::thread& t : threads)
        t.join();
}

}  // namespace

// One object read and queried by several threads, and copies of it read by others: every copy's
// buffer stays whole while other threads Read, because each copy's Read replaces only its own.
TEST(TiffThreads, OneFileReadFromSeveralThreadsAndThroughCopies) {
    TempDir dir;
    const std::string path = dir / "shared.tif";
    const std::vector<unsigned short> image = Frame(120, 160, 7);
    {
        std::vector<unsigned short> pixels = image;
        CZelTiffFile out(path.c_str(), CZelTiffFile::WRITEMODE);
        out.Write(pixels.data(), 120, 160, 16);
    }
    CZelTiffFile shared(path.c_str(), CZelTiffFile::READMODE);
    std::atomic<int> wrong{0};
    OnThreads(8, [&](int i) {
        if (i % 2 == 0) {
            for (int k = 0; k < 100; ++k) {
                shared.Read();  // the address is not used: another thread's Read may replace it
                if (shared.GetRows() != 120 || shared.GetCols() != 160 || shared.GetBpp() != 16)
                    ++wrong;
            }
        } else {
            CZelTiffFile own(shared);
            for (int k = 0; k < 100; ++k) {
                if (!Holds(own.Read(), image))
                    ++wrong;
            }
        }
    });
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(Holds(shared.Read(), image));
}

// Writes from two threads on one object, and Reads from a third: every Read sees one whole image,
// and the file ends as one of them, with one directory.
TEST(TiffThreads, WritesOnOneObjectDoNotInterleave) {
    TempDir dir;
    const std::string path = dir / "written.tif";
    const std::vector<unsigned short> a = Frame(90, 70, 1), b = Frame(90, 70, 2);
    std::atomic<int> torn{0};
    {
        CZelTiffFile file(path.c_str(), CZelTiffFile::WRITEMODE);
        std::vector<unsigned short> pixels = a;
        file.Write(pixels.data(), 90, 70, 16);
        OnThreads(3, [&](int i) {
            std::vector<unsigned short> mine = i == 0 ? a : b;
            for (int k = 0; k < 60; ++k) {
                if (i < 2) {
                    file.Write(mine.data(), 90, 70, 16);
                } else {
                    const void* p = file.Read();  // the only thread that Reads: p stays valid
                    if (!Holds(p, a) && !Holds(p, b))
                        ++torn;
                }
            }
        });
    }
    EXPECT_EQ(torn, 0);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(t), 1);
    TIFFClose(t);
    CZelTiffFile in(path.c_str(), CZelTiffFile::READMODE);
    const void* p = in.Read();
    EXPECT_TRUE(Holds(p, a) || Holds(p, b));
}

// One thread rewrites a file with frames of two sizes while others read it, each through its own
// copy: the size that Read gives with its buffer is the size of that buffer, whatever the header
// says by then. Every pixel is copied, so under AddressSanitizer a buffer walked by a wrong size
// shows as an overflow; without it the pixels must be one whole frame.
TEST(TiffThreads, ReadGivesTheSizeOfItsBufferWhileAnotherThreadRewrites) {
    TempDir dir;
    const std::string path = dir / "rewritten.tif";
    const std::vector<unsigned short> small = Frame(8, 8, 1), large = Frame(256, 256, 2);
    CZelTiffFile file(path.c_str(), CZelTiffFile::WRITEMODE);
    std::vector<unsigned short> pixels = small;
    file.Write(pixels.data(), 8, 8, 16);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, reads{0};
    OnThreads(7, [&](int i) {
        if (i == 0) {
            std::vector<unsigned short> a = large, b = small;
            for (int k = 0; k < 300; ++k) {
                if (k % 2 == 0)
                    file.Write(a.data(), 256, 256, 16);
                else
                    file.Write(b.data(), 8, 8, 16);
            }
            done = true;
            return;
        }
        CZelTiffFile own(file);
        for (int k = 0; !done || k < 10; ++k) {
            int rows = 0, cols = 0;
            const void* p = own.Read(&rows, &cols);
            const std::vector<unsigned short> got = Pixels(p, static_cast<std::size_t>(rows) * cols);
            if (!((rows == 8 && cols == 8 && got == small) || (rows == 256 && cols == 256 && got == large)))
                ++wrong;
            ++reads;
        }
    });
    EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
}

// Separate objects on separate threads, with copies made and dropped across threads.
TEST(TiffThreads, SeparateFilesOnSeparateThreads) {
    TempDir dir;
    std::atomic<int> wrong{0};
    OnThreads(6, [&](int i) {
        const std::string path = dir / ("f" + std::to_string(i) + ".tif");
        const std::vector<unsigned short> image = Frame(40 + i, 50, static_cast<unsigned>(i));
        for (int k = 0; k < 20; ++k) {
            {
                std::vector<unsigned short> pixels = image;
                CZelTiffFile out(path.c_str(), CZelTiffFile::WRITEMODE);
                out.Write(pixels.data(), 40 + i, 50, 16);
            }
            CZelTiffFile in(path.c_str(), CZelTiffFile::READMODE);
            CZelTiffFile copy(in);
            if (!Holds(copy.Read(), image))
                ++wrong;
        }
    });
    EXPECT_EQ(wrong, 0);
}

// The flat functions from several threads: creating, opening, writing, reading, querying and
// closing at once never crash, and every status comes with a text of a known kind.
TEST(TiffThreads, FlatFunctionsFromSeveralThreads) {
    TempDir dir;
    const std::vector<unsigned short> image = Frame(60, 80, 3);
    const std::string readable = dir / "readable.tif";
    {
        std::vector<unsigned short> pixels = image;
        CZelTiffFile out(readable.c_str(), CZelTiffFile::WRITEMODE);
        out.Write(pixels.data(), 60, 80, 16);
    }
    std::mutex textsMutex;
    std::set<std::string> unexpected;
    OnThreads(6, [&](int i) {
        const std::string own = dir / ("t" + std::to_string(i) + ".tif");
        std::vector<unsigned short> pixels = image;
        for (int k = 0; k < 150; ++k) {
            int status = 0;
            switch ((i + k) % 6) {
                case 0:
                    ZelTiffFile_Create(own.c_str(), &status);
                    break;
                case 1:
                    ZelTiffFile_Write(pixels.data(), 60, 80, 16, &status);
                    break;
                case 2:
                    ZelTiffFile_Open(readable.c_str(), 0, &status);
                    break;
                case 3:
                    ZelTiffFile_Read(&status);  // the address is not used: others replace it
                    break;
                case 4:
                    ZelTiffFile_GetRows(&status);
                    ZelTiffFile_GetCols(&status);
                    break;
                default:
                    ZelTiffFile_Close();
                    break;
            }
            if (status != 0) {
                // Failures that these calls can rightly meet, in the order they are made.
                const std::string text = ZelTiffFile_GetLastError();
                const bool known = text.find("Invalid class pointer!") != std::string::npos ||
                                   text.find("is open for reading!") != std::string::npos ||
                                   text.find("Invalid TIFF image dimensions") != std::string::npos;
                if (!known) {
                    std::lock_guard<std::mutex> lock(textsMutex);
                    unexpected.insert(text);
                }
            }
        }
    });
    ZelTiffFile_Close();
    EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : *unexpected.begin());
    // The instance still works afterwards.
    int status = 0;
    ZelTiffFile_Open(readable.c_str(), 0, &status);
    ASSERT_EQ(status, 0);
    const void* p = ZelTiffFile_Read(&status);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Holds(p, image));
    ZelTiffFile_Close();
}

// Threads failing with texts of different lengths while others read the last-error text: every
// read gives one failure's text whole (the first 127 characters of it from GetLastError), never
// a mix of two.
TEST(TiffThreads, TheLastErrorTextIsReadWholeWhileOthersFail) {
    TempDir dir;
    std::vector<std::string> missing, texts;
    for (int i = 0; i < 3; ++i) {
        missing.push_back(dir / (std::string(60 + 70 * i, static_cast<char>('a' + i)) + ".tif"));
        texts.push_back("( CZelTiffFile::CZelTiffFile() ): Failed to create " + missing.back());
    }
    std::mutex badMutex;
    std::set<std::string> bad;
    OnThreads(6, [&](int i) {
        std::string copy(1024, '\0');
        for (int k = 0; k < 200; ++k) {
            if (i < 3) {
                int status = 0;
                ZelTiffFile_Open(missing[i].c_str(), 0, &status);
                continue;
            }
            const std::string shortText = ZelTiffFile_GetLastError();
            const size_t n = ZelTiffFile_CopyLastError(&copy[0], copy.size());
            const std::string whole(copy.c_str());
            const bool shortOk =
                shortText.empty() || std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
                    return t.substr(0, 127) == shortText;
                });
            const bool wholeOk =
                (n == 0 && whole.empty()) ||
                (n == whole.size() && std::find(texts.begin(), texts.end(), whole) != texts.end());
            if (!shortOk || !wholeOk) {
                std::lock_guard<std::mutex> lock(badMutex);
                bad.insert(shortOk ? whole : shortText);
            }
        }
    });
    EXPECT_TRUE(bad.empty()) << (bad.empty() ? "" : *bad.begin());
}
