// Custom algorithm libraries: loading, refusing what is not a usable library, describing and
// running their algorithms, and the failures they report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include <zel/deinterlace/CZelDeinterlace.h>
#include "ZelTestSupport.h"

namespace zel {
namespace deinterlace {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Pixels = std::vector<unsigned short>;
using D = CZelDeinterlace;

using zeltest::ErrorOf;
using zeltest::TempDir;

TEST(CustomLibrary, ThreeAlgorithmsAreDescribedInIndexOrder) {
    D d;
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_THREE));
    ASSERT_EQ(d.GetCustomCount(), 3);
    const struct {
        int id;
        const char* name;
    } expected[] = {{10, "reverse-rows"}, {20, "mirror-cols"}, {30, "record"}};
    for (int i = 0; i < 3; ++i) {
        int id = -1;
        std::string name = "stale";
        d.GetCustomInfo(i, id, name);
        EXPECT_EQ(id, expected[i].id);
        EXPECT_EQ(name, expected[i].name);
    }
}

TEST(CustomLibrary, RunsTheAlgorithmChosenByIdOnTheCallersFrame) {
    const struct {
        int id;
        int rows, cols;
        Pixels before, after;
    } cases[] = {
        {10, 3, 2, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}},
        {20, 2, 3, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {30, 2, 3, {1, 2, 3, 4, 5, 6}, {2, 3, 30, 4, 5, 6}},
    };
    D d;
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_THREE));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Pixels data = c.before;
        d.RunAlg(data.data(), c.rows, c.cols, D::DEINTERLACE_CUSTOM, c.id);
        EXPECT_EQ(data, c.after);
    }
}

TEST(CustomLibrary, AlgorithmFailuresEndWithTheLibrarysReason) {
    D d;
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_THREE));
    Pixels data(6, 7);
    const std::string unknown = ErrorOf([&] { d.RunAlg(data.data(), 2, 3, D::DEINTERLACE_CUSTOM, 99); });
    EXPECT_THAT(unknown, StartsWith("( CZelDeinterlace::RunAlg() ): Custom algorithm 99 of "));
    EXPECT_THAT(unknown, EndsWith(": unknown custom algorithm id 99"));
    EXPECT_THAT(ErrorOf([&] { d.RunAlg(data.data(), 1, 2, D::DEINTERLACE_CUSTOM, 30); }),
                EndsWith(": record needs at least 3 pixels, got 1 x 2"));
    // The default argument of the Java binding's short overloads selects no algorithm.
    EXPECT_THAT(ErrorOf([&] { d.RunAlg(data.data(), 2, 3, D::DEINTERLACE_CUSTOM, -1); }),
                EndsWith("unknown custom algorithm id -1"));
    EXPECT_EQ(data, Pixels(6, 7));
}

// After a load that gives no library, the object has none: the earlier one is gone.
void ExpectNoLibrary(D& d) {
    EXPECT_EQ(d.GetCustomCount(), 0);
    Pixels data(6, 1);
    EXPECT_EQ(ErrorOf([&] { d.RunAlg(data.data(), 2, 3, D::DEINTERLACE_CUSTOM, 10); }),
              "( CZelDeinterlace::RunAlg() ): Custom algorithm 10 requested, but no custom algorithm library "
              "is loaded!");
    int id = 0;
    std::string name;
    EXPECT_EQ(ErrorOf([&] { d.GetCustomInfo(0, id, name); }),
              "( CZelDeinterlace::GetCustomInfo() ): No custom algorithm library is loaded!");
}

TEST(CustomLibrary, NothingAtThePathIsNoLibraryAndUnloadsTheEarlierOne) {
    TempDir tmp;
    for (const std::string& path : {tmp / "does-not-exist.so", std::string()}) {
        SCOPED_TRACE(path);
        D d;
        ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_THREE));
        EXPECT_FALSE(d.FindCustomLibrary(path));
        ExpectNoLibrary(d);
    }
}

// A file that is there but is no usable library is a failure that says why: the loader's own
// reason, or what the library lacks.
TEST(CustomLibrary, UnusableFilesAreRefusedWithTheReasonAndUnloadTheEarlierOne) {
    TempDir tmp;
    const std::string text = tmp / "not-a-library.so";
    std::ofstream(text) << "this is not a shared library\n";
    const struct {
        const char* label;
        std::string path;
        std::string reason;  // what the message ends with, after the path
    } cases[] = {
#ifdef _WIN32
        // ERROR_BAD_EXE_FORMAT, with the system's text after it
        {"text file", text, " cannot be loaded: error 193"},
        {"directory", tmp.path(), " cannot be loaded: error "},
#else
        {"text file", text, " cannot be loaded: "},
        {"directory", tmp.path(), " cannot be loaded: "},
#endif
        {"no entry point", ZEL_CUSTOM_NO_ENTRY,
         " is not a usable custom algorithm library: it does not export ZelDeinterlace_GetCustomLibrary!"},
        {"null table", ZEL_CUSTOM_NULL_TABLE,
         " is not a usable custom algorithm library: it gives no algorithm table!"},
        {"other ABI version", ZEL_CUSTOM_BAD_ABI,
         " is not a usable custom algorithm library: its algorithm table has ABI version 2, not 1!"},
        {"no run function", ZEL_CUSTOM_NULL_RUN,
         " is not a usable custom algorithm library: its algorithm table lacks the info or the run "
         "function!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        D d;
        ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_THREE));
        const std::string error = ErrorOf([&] { d.FindCustomLibrary(c.path); });
        EXPECT_THAT(error, StartsWith("( CZelDeinterlace::FindCustomLibrary() ): "));
        EXPECT_THAT(error, HasSubstr(c.path + c.reason));
        ExpectNoLibrary(d);
    }
#ifndef _WIN32
    // The loader's text itself, as dlerror() gives it ("<path>: <reason>").
    EXPECT_THAT(ErrorOf([&] { D().FindCustomLibrary(text); }), HasSubstr("cannot be loaded: " + text + ": "));
#endif
}

TEST(CustomLibrary, LibraryWithoutAlgorithmsLoadsWithCountZero) {
    D d;
    EXPECT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_NONE));
    EXPECT_EQ(d.GetCustomCount(), 0);
    int id = 0;
    std::string name;
    EXPECT_THAT(
        ErrorOf([&] { d.GetCustomInfo(0, id, name); }),
        AllOf(StartsWith("( CZelDeinterlace::GetCustomInfo() ): Custom algorithm index 0 is out of range: "),
              EndsWith(" has 0 algorithms!")));
}

TEST(CustomLibrary, InfoIndexOutOfRangeOrFailing) {
    D d;
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_BROKEN_INFO));
    ASSERT_EQ(d.GetCustomCount(), 2);
    int id = -1;
    std::string name;
    d.GetCustomInfo(0, id, name);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(name, "first");

    id = -7;
    name = "kept";
    const std::string broken = ErrorOf([&] { d.GetCustomInfo(1, id, name); });
    EXPECT_THAT(broken, StartsWith("( CZelDeinterlace::GetCustomInfo() ): Custom algorithm index 1 of "));
    EXPECT_THAT(broken, EndsWith(": broken entry in custom table"));
    EXPECT_EQ(id, -7);  // outputs untouched after a failure
    EXPECT_EQ(name, "kept");
    for (int index : {-1, 2}) {
        EXPECT_THAT(ErrorOf([&] { d.GetCustomInfo(index, id, name); }),
                    HasSubstr("Custom algorithm index " + std::to_string(index) + " is out of range"));
    }
}

TEST(CustomLibrary, NoLibraryBeforeTheFirstLoad) {
    D d;
    EXPECT_EQ(d.GetCustomCount(), 0);
    Pixels data(4, 0);
    EXPECT_THAT(ErrorOf([&] { d.RunAlg(data.data(), 2, 2, D::DEINTERLACE_CUSTOM, 1); }),
                HasSubstr("no custom algorithm library is loaded"));
}

TEST(CustomLibrary, LaterLoadReplacesTheEarlierLibrary) {
    D d;
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_THREE));
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_EXAMPLE));
    EXPECT_EQ(d.GetCustomCount(), 1);
    Pixels data = {1, 2, 3, 4};
    EXPECT_THAT(ErrorOf([&] { d.RunAlg(data.data(), 2, 2, D::DEINTERLACE_CUSTOM, 10); }),
                EndsWith("unknown custom algorithm id 10"));
    // Loading the same library again keeps it usable (the old handle is released, the new kept).
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_EXAMPLE));
    d.RunAlg(data.data(), 2, 2, D::DEINTERLACE_CUSTOM, 1);
    EXPECT_EQ(data, (Pixels{4, 3, 2, 1}));
}

// Two objects that load the same library each hold their own reference: destroying one leaves
// the other's algorithms callable.
TEST(CustomLibrary, EachObjectKeepsItsOwnLoad) {
    D keeper;
    ASSERT_TRUE(keeper.FindCustomLibrary(ZEL_CUSTOM_THREE));
    {
        D other;
        ASSERT_TRUE(other.FindCustomLibrary(ZEL_CUSTOM_THREE));
    }
    Pixels data = {1, 2, 3};
    keeper.RunAlg(data.data(), 1, 3, D::DEINTERLACE_CUSTOM, 20);
    EXPECT_EQ(data, (Pixels{3, 2, 1}));
}

// The example library shipped with the SDK restores a frame read from the far corner through a
// single output, i.e. delivered back to front.
TEST(CustomLibrary, ExampleRestoresAFarCornerReadout) {
    D d;
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_EXAMPLE));
    int id = 0;
    std::string name;
    d.GetCustomInfo(0, id, name);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(name, "far-corner");
    for (const auto& size : {std::pair<int, int>{1, 1}, {3, 5}, {64, 33}}) {
        Pixels image(static_cast<size_t>(size.first) * size.second);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<unsigned short>(i * 7 + 1);
        Pixels stream(image.rbegin(), image.rend());
        d.RunAlg(stream.data(), size.first, size.second, D::DEINTERLACE_CUSTOM, id);
        EXPECT_EQ(stream, image);
    }
}

// Libraries are found under names with any characters the system allows: outside ASCII and
// outside the Basic Multilingual Plane, through the path form (UTF-16 on Windows); messages give
// such a name in UTF-8.
TEST(CustomLibrary, NamesBeyondAsciiLoadThroughThePathForm) {
    TempDir tmp;
    const std::filesystem::path three = ZEL_CUSTOM_THREE;
    const std::filesystem::path folder = std::filesystem::u8path(tmp / "Zel SDK \xC3\xBC");
    const std::filesystem::path library =
        folder /
        std::filesystem::u8path("\xCE\xA9 \xE6\x9C\x88 \xF0\x9D\x84\x9E" + three.extension().u8string());
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(three, library);

    D d;
    ASSERT_TRUE(d.FindCustomLibrary(library));
    EXPECT_EQ(d.GetCustomCount(), 3);
    Pixels data = {1, 2, 3};
    d.RunAlg(data.data(), 1, 3, D::DEINTERLACE_CUSTOM, 20);
    EXPECT_EQ(data, (Pixels{3, 2, 1}));
    EXPECT_THAT(ErrorOf([&] { d.RunAlg(data.data(), 1, 3, D::DEINTERLACE_CUSTOM, 99); }),
                HasSubstr(library.u8string() + " failed on an image of 1 x 3"));

    // A file there that does not load names itself and the reason, in UTF-8.
    const std::filesystem::path broken = folder / std::filesystem::u8path("\xF0\x9D\x84\x9E.so");
    std::ofstream(broken) << "not a library\n";
    EXPECT_THAT(ErrorOf([&] { d.FindCustomLibrary(broken); }),
                HasSubstr("FindCustomLibrary() ): " + broken.u8string() + " cannot be loaded: "));
    EXPECT_FALSE(d.FindCustomLibrary(folder / std::filesystem::u8path("\xF0\x9D\x84\x9F.so")));

#ifndef _WIN32
    // The narrow forms take the name's bytes as they are.
    ASSERT_TRUE(d.FindCustomLibrary(library.string()));
    ASSERT_TRUE(d.FindCustomLibrary(library.c_str()));
    EXPECT_EQ(d.GetCustomCount(), 3);
#else
    // The narrow forms take characters of the ANSI code page, as Windows' "A" functions do: the
    // folder's name in that code page, not in UTF-8, finds the library.
    const std::filesystem::path plain = folder / "three.dll";
    std::filesystem::copy_file(three, plain);
    const std::wstring wide = plain.wstring();
    char ansi[MAX_PATH] = {};
    BOOL lossy = FALSE;
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi, MAX_PATH, nullptr, &lossy), 0);
    if (lossy)
        GTEST_SKIP() << "the ANSI code page has no u with diaeresis";
    ASSERT_TRUE(d.FindCustomLibrary(ansi));
    EXPECT_EQ(d.GetCustomCount(), 3);
    if (GetACP() != CP_UTF8) {
        EXPECT_FALSE(d.FindCustomLibrary(plain.u8string()));  // its UTF-8 bytes name another folder
    }
#endif
}

// Threads running one object's custom algorithm on frames of their own enter the library's run
// function one at a time; the library itself records how many were inside at once.
TEST(CustomLibrary, OneObjectNeverEntersTheLibraryFromTwoThreadsAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kFrames = 25;
    D d;
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_CONCURRENCY));
    std::vector<int> mostInside(kThreads, 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < kThreads)  // all start together
                std::this_thread::yield();
            for (int f = 0; f < kFrames; ++f) {
                Pixels frame(4, 0);
                d.RunAlg(frame.data(), 2, 2, D::DEINTERLACE_CUSTOM, 1);
                mostInside[t] = std::max<int>(mostInside[t], frame[0]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mostInside, std::vector<int>(kThreads, 1)) << "threads inside the library at once, per thread";
}

}  // namespace
}  // namespace deinterlace
}  // namespace zel
