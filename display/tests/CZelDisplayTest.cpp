// CZelDisplay against fake xpaset and ds9 programs: the command lines and argument lists they
// receive, the pixel bytes on xpaset's standard input, refusals, start failures, ordering and the
// bound of every wait, and the children and descriptors left behind.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zel/display/CZelDisplay.h>
#include "test_support.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::StartsWith;
using zel::display::CZelDisplay;
using zeltest::ErrorOf;
using zeltest::FakeTools;
using zeltest::ScopedEnv;
using zeltest::ToolRun;

namespace {

const std::string kArch = [] {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return std::string(first == 1 ? "littleendian" : "bigendian");
}();

unsigned short g_pixels[6] = {0, 1, 32767, 32768, 65535, 7};

struct CommandCase {
    const char* label;
    std::function<void(CZelDisplay&)> call;
    std::string commandLine;        // as composed (quoted by the "Failed to run" message)
    std::vector<std::string> args;  // what xpaset receives after the Windows rules split it
};

std::vector<CommandCase> CommandCases() {
    const std::string arr = "xpaset ds9 array [xdim=3,ydim=2,zdim=1,bitpix=-16,arch=" + kArch + "]";
    return {
        {"clear 0",
         [](CZelDisplay& d) { d.Clear(0); },
         "xpaset -p ds9 frame clear all",
         {"-p", "ds9", "frame", "clear", "all"}},
        {"clear -1",
         [](CZelDisplay& d) { d.Clear(-1); },
         "xpaset -p ds9 frame clear all",
         {"-p", "ds9", "frame", "clear", "all"}},
        {"clear 1",
         [](CZelDisplay& d) { d.Clear(1); },
         "xpaset -p ds9 frame clear 1",
         {"-p", "ds9", "frame", "clear", "1"}},
        {"clear 12",
         [](CZelDisplay& d) { d.Clear(12); },
         "xpaset -p ds9 frame clear 12",
         {"-p", "ds9", "frame", "clear", "12"}},
        {"box",
         [](CZelDisplay& d) { d.SetBoxShape(); },
         "xpaset -p ds9 regions shape box",
         {"-p", "ds9", "regions", "shape", "box"}},
        {"exit", [](CZelDisplay& d) { d.Terminate(); }, "xpaset -p ds9 exit", {"-p", "ds9", "exit"}},
        {"array, null buffer",
         [](CZelDisplay& d) { d.Show(nullptr, 512, 1024); },
         "xpaset -p ds9 array [xdim=1024,ydim=512,zdim=1,bitpix=16]",
         {"-p", "ds9", "array", "[xdim=1024,ydim=512,zdim=1,bitpix=16]"}},
        {"array, null buffer, 0 x 0",
         [](CZelDisplay& d) { d.Show(nullptr, 0, 0); },
         "xpaset -p ds9 array [xdim=0,ydim=0,zdim=1,bitpix=16]",
         {"-p", "ds9", "array", "[xdim=0,ydim=0,zdim=1,bitpix=16]"}},
        {"array, null buffer, negative",
         [](CZelDisplay& d) { d.Show(nullptr, -3, -7); },
         "xpaset -p ds9 array [xdim=-7,ydim=-3,zdim=1,bitpix=16]",
         {"-p", "ds9", "array", "[xdim=-7,ydim=-3,zdim=1,bitpix=16]"}},
        {"array with pixels",
         [](CZelDisplay& d) { d.Show(g_pixels, 2, 3); },
         arr,
         {"ds9", "array", "[xdim=3,ydim=2,zdim=1,bitpix=-16,arch=" + kArch + "]"}},
        {"file",
         [](CZelDisplay& d) { d.Show(std::string("D:/img/a.fits")); },
         "xpaset -p ds9 file \"{D:/img/a.fits}\"",
         {"-p", "ds9", "file", "{D:/img/a.fits}"}},
        {"file, empty path",
         [](CZelDisplay& d) { d.Show(std::string()); },
         "xpaset -p ds9 file \"{}\"",
         {"-p", "ds9", "file", "{}"}},
        {"file with blanks",
         [](CZelDisplay& d) { d.Show(std::string("D:/a b/c  d.fits")); },
         "xpaset -p ds9 file \"{D:/a b/c  d.fits}\"",
         {"-p", "ds9", "file", "{D:/a b/c  d.fits}"}},
        {"file with backslashes",
         [](CZelDisplay& d) { d.Show(std::string("C:\\img\\a b\\")); },
         "xpaset -p ds9 file \"{C:\\img\\a b\\}\"",
         {"-p", "ds9", "file", "{C:\\img\\a b\\}"}},
    };
}

}  // namespace

TEST(CZelDisplayCommands, EveryCommandReachesXpasetAsItsArgumentList) {
    for (const CommandCase& c : CommandCases()) {
        SCOPED_TRACE(c.label);
        FakeTools fakes;
        CZelDisplay display;
        c.call(display);
        const std::vector<ToolRun> runs = fakes.Runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].name, "xpaset");
        EXPECT_THAT(runs[0].args, ElementsAreArray(c.args));
    }
}

TEST(CZelDisplayCommands, MissingXpasetIsReportedWithTheWholeCommandLine) {
    for (const CommandCase& c : CommandCases()) {
        SCOPED_TRACE(c.label);
        FakeTools fakes({"ds9"});
        CZelDisplay display;
        EXPECT_EQ(ErrorOf([&] { c.call(display); }),
                  "( CZelDisplay::RunProcess() ): Failed to run \"" + c.commandLine + "\"! Verify path!");
        // the object stays usable
        fakes.Add("xpaset");
        c.call(display);
        EXPECT_EQ(fakes.Runs().size(), 1u);
    }
}

TEST(CZelDisplayCommands, EmptyPathEntryDoesNotMeanTheCurrentDirectory) {
    FakeTools fakes(std::vector<std::string>{});
    const std::string cwd = fakes.Dir() + "/cwd";
    ASSERT_EQ(mkdir(cwd.c_str(), 0700), 0);
    ASSERT_EQ(symlink(ZEL_FAKE_TOOL, (cwd + "/xpaset").c_str()), 0);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    ScopedEnv path("PATH", (fakes.Dir() + "/bin:").c_str());
    CZelDisplay display;
    const std::string thrown = ErrorOf([&] { display.Clear(0); });
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(thrown,
              "( CZelDisplay::RunProcess() ): Failed to run \"xpaset -p ds9 frame clear all\"! Verify path!");
    EXPECT_TRUE(fakes.Runs().empty());
}

TEST(CZelDisplayShow, PixelsReachXpasetStdinExactly) {
    FakeTools fakes;
    const int rows = 37, cols = 53;  // odd sizes: no row padding or truncation goes unnoticed
    std::vector<unsigned short> frame(rows * cols);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned short>(i * 2654435761u >> 16);
    frame[0] = 0;
    frame[1] = 32767;
    frame[2] = 32768;
    frame.back() = 65535;
    CZelDisplay display;
    display.Show(frame.data(), rows, cols);
    const std::vector<ToolRun> runs = fakes.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_THAT(runs[0].args,
                ElementsAre("ds9", "array", "[xdim=53,ydim=37,zdim=1,bitpix=-16,arch=" + kArch + "]"));
    EXPECT_EQ(runs[0].stdinBytes, rows * cols * 2);
    const std::string got = fakes.Stdin(runs[0].pid);
    ASSERT_EQ(got.size(), frame.size() * 2);
    EXPECT_EQ(std::memcmp(got.data(), frame.data(), got.size()), 0);
}

TEST(CZelDisplayShow, XpasetThatNeverReadsDoesNotBlockOrSignalTheCaller) {
    FakeTools fakes;
    ScopedEnv noRead("ZEL_FAKE_NO_READ", "1");
    std::vector<unsigned short> frame(4096 * 4096, 1234);  // far more than any pipe holds
    CZelDisplay display;
    const auto start = std::chrono::steady_clock::now();
    display.Show(frame.data(), 4096, 4096);  // a SIGPIPE would end this test process here
    EXPECT_LT(zeltest::SecondsSince(start), 3.0);
    ASSERT_EQ(fakes.Runs().size(), 1u);
    EXPECT_EQ(fakes.Runs()[0].stdinBytes, -1);

    // one that neither reads nor ends holds the call for the bound only
    ScopedEnv hang("ZEL_FAKE_SLEEP_MS", "6500");
    const auto again = std::chrono::steady_clock::now();
    display.Show(frame.data(), 4096, 4096);
    const double took = zeltest::SecondsSince(again);
    EXPECT_GT(took, 4.8);
    EXPECT_LT(took, 6.3);
}

TEST(CZelDisplayShow, SizesBelowOneWithPixelsAreRefusedBeforeAnyProcess) {
    FakeTools fakes;
    CZelDisplay display;
    const struct { int rows, cols; } cases[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -2147483647 - 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { display.Show(g_pixels, c.rows, c.cols); }),
                  "( CZelDisplay::Show() ): Invalid image size: " + std::to_string(c.rows) + " rows by " +
                      std::to_string(c.cols) + " columns!");
    }
    EXPECT_TRUE(fakes.Runs().empty());
}

TEST(CZelDisplayShow, FitsPathsTheViewerWouldParseAreRefusedBeforeAnyProcess) {
    FakeTools fakes;
    CZelDisplay display;
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {"img.fits}; tcl {exec touch X", "the character '}' at offset 8"},
        {"a{b.fits", "the character '{' at offset 1"},
        {"a\"b.fits", "the character '\"' at offset 1"},
        {"a;b.fits", "the character ';' at offset 1"},
        {"a.fits[1]", "the character '[' at offset 6"},
        {"a\nb.fits", "the control character 0x0A at offset 1"},
        {"a\tb.fits", "the control character 0x09 at offset 1"},
        {std::string("a\x7f", 2), "the control character 0x7F at offset 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { display.Show(c.path); }),
                  "( CZelDisplay::Show() ): Refused the FITS path: it contains " + c.reason +
                      ", which the viewer would not take as part of a file name!");
    }
    EXPECT_TRUE(fakes.Runs().empty());
}

TEST(CZelDisplayLaunch, StartsDs9ThenSetsTheBoxShapeAndReturnsWhenTheViewerEnds) {
    for (int arg : {0, 1000}) {
        SCOPED_TRACE(arg);
        FakeTools fakes;
        CZelDisplay display;
        const auto start = std::chrono::steady_clock::now();
        display.Launch(arg);
        EXPECT_LT(zeltest::SecondsSince(start), 2.0);
        const std::vector<ToolRun> runs = fakes.Runs();
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].name, "ds9");  // "ds9.exe" is not on PATH, so ds9 runs
        EXPECT_TRUE(runs[0].args.empty());
        EXPECT_EQ(runs[1].name, "xpaset");
        EXPECT_THAT(runs[1].args, ElementsAre("-p", "ds9", "regions", "shape", "box"));
    }
}

TEST(CZelDisplayLaunch, Ds9ExeOnPathIsRunAsItself) {
    FakeTools fakes({"xpaset", "ds9", "ds9.exe"});
    CZelDisplay display;
    display.Launch(0);
    ASSERT_FALSE(fakes.Runs().empty());
    EXPECT_EQ(fakes.Runs()[0].name, "ds9.exe");
}

TEST(CZelDisplayLaunch, WaitsFiveSecondsForAViewerThatKeepsRunning) {
    FakeTools fakes;
    ScopedEnv stay("ZEL_FAKE_DS9", "stay");
    CZelDisplay display;
    const auto start = std::chrono::steady_clock::now();
    display.Launch(0);
    const double took = zeltest::SecondsSince(start);
    EXPECT_GT(took, 4.8);
    EXPECT_LT(took, 8.0);
    const std::vector<ToolRun> runs = fakes.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(zeltest::IsChildOfThisProcess(runs[0].pid));  // still running, still ours
}

TEST(CZelDisplayLaunch, MissingViewerOrXpasetIsReportedUnderItsRunner) {
    {
        FakeTools fakes({"xpaset"});
        CZelDisplay display;
        EXPECT_EQ(ErrorOf([&] { display.Launch(0); }),
                  "( CZelDisplay::RunAndSaveProcess() ): Failed to run \"ds9.exe\"! Verify path!");
        EXPECT_TRUE(fakes.Runs().empty());  // the box shape is not sent
    }
    {
        FakeTools fakes({"ds9"});
        CZelDisplay display;
        EXPECT_EQ(
            ErrorOf([&] { display.Launch(0); }),
            "( CZelDisplay::RunProcess() ): Failed to run \"xpaset -p ds9 regions shape box\"! Verify path!");
        EXPECT_EQ(fakes.Runs().size(), 1u);
    }
}

TEST(CZelDisplayRunner, CommandsArriveInTheOrderIssued) {
    FakeTools fakes;
    ScopedEnv slow("ZEL_FAKE_SLEEP_MS", "150");
    CZelDisplay display;
    display.Clear(-1);
    display.Show(g_pixels, 2, 3);
    display.Terminate();
    const std::vector<std::string> lines = fakes.Lines();
    const std::vector<ToolRun> runs = fakes.Runs();
    ASSERT_EQ(runs.size(), 3u);
    // each run ends before the next one starts
    std::vector<std::string> expected;
    for (const ToolRun& run : runs) {
        const std::string pid = std::to_string(run.pid);
        expected.push_back("start " + pid);
        expected.push_back("run " + pid);
        expected.push_back("end " + pid);
    }
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_THAT(lines[i], StartsWith(expected[i]));
    EXPECT_EQ(runs[0].args.back(), "all");
    EXPECT_EQ(runs[1].args[1], "array");
    EXPECT_EQ(runs[2].args.back(), "exit");
}

TEST(CZelDisplayRunner, ACommandThatHangsIsLeftAfterTheBoundAndReapedLater) {
    FakeTools fakes;
    CZelDisplay display;
    {
        ScopedEnv slow("ZEL_FAKE_SLEEP_MS", "6500");
        const auto start = std::chrono::steady_clock::now();
        display.Clear(0);
        const double took = zeltest::SecondsSince(start);
        EXPECT_GT(took, 4.8);
        EXPECT_LT(took, 6.3);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // the hung run ends meanwhile
    display.Clear(0);                                              // the next command reaps it
    EXPECT_EQ(zeltest::ZombieChildren(), 0);
    EXPECT_TRUE(zeltest::Children().empty());
}

TEST(CZelDisplayRunner, ManyCommandsLeaveNoZombieNoDescriptorAndInheritNone) {
    FakeTools fakes;
    const int stray = open("/dev/null", O_RDONLY);  // not close-on-exec: the children must not get it
    ASSERT_GE(stray, 0);
    const std::vector<int> before = zeltest::OpenFds();
    {
        CZelDisplay display;
        display.Launch(0);
        for (int i = 0; i < 100; ++i) {
            display.Clear(i % 3);
            display.Show(g_pixels, 2, 3);
        }
        display.Terminate();
    }
    EXPECT_EQ(zeltest::OpenFds(), before);
    EXPECT_TRUE(zeltest::Children().empty());
    for (const ToolRun& run : fakes.Runs())
        ASSERT_EQ(run.fds, "none") << run.name << " inherited descriptors";
    close(stray);
}

TEST(CZelDisplayCopies, EachHandleIsClosedOnceAndTheViewerIsReapedWhenItEnds) {
    FakeTools fakes;
    ScopedEnv stay("ZEL_FAKE_DS9", "stay");
    const std::vector<int> before = zeltest::OpenFds();
    int viewer = 0;
    {
        auto first = std::make_unique<CZelDisplay>();
        first->Launch(0);
        viewer = fakes.Runs().at(0).pid;
        auto copy = std::make_unique<CZelDisplay>(*first);
        CZelDisplay assigned;
        {
            CZelDisplay other;
            other.Launch(0);  // a second viewer, whose record assignment replaces
            assigned = other;
        }
        assigned = *first;
        CZelDisplay& alias = assigned;
        assigned = alias;  // self-assignment keeps the handles
        first.reset();
        // a descriptor number freed by the first object may be reused now; the copies must not close it
        const int sentinel = open("/dev/null", O_RDONLY);
        ASSERT_GE(sentinel, 0);
        copy.reset();
        EXPECT_NE(fcntl(sentinel, F_GETFD), -1) << "a copy closed a descriptor it did not own";
        close(sentinel);
    }
    // both fake viewers keep running after their objects are gone; once they end, the next call reaps them
    for (const ToolRun& run : fakes.Runs())
        if (run.name == "ds9") {
            EXPECT_TRUE(zeltest::IsChildOfThisProcess(run.pid));
            kill(run.pid, SIGKILL);
        }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CZelDisplay().Clear(0);
    EXPECT_TRUE(zeltest::Children().empty()) << "viewer " << viewer << " left unreaped";
    EXPECT_EQ(zeltest::OpenFds(), before);
}

TEST(CZelDisplayLaunch, RelaunchReplacesTheRecordAndAFailedOneEmptiesIt) {
    FakeTools fakes;
    ScopedEnv stay("ZEL_FAKE_DS9", "stay");
    const std::vector<int> before = zeltest::OpenFds();
    {
        CZelDisplay display;
        display.Launch(0);
        display.Launch(0);
        fakes.Remove("ds9");
        EXPECT_THAT(ErrorOf([&] { display.Launch(0); }), HasSubstr("Failed to run \"ds9.exe\""));
        CZelDisplay copy(display);  // an empty record copies as empty
    }
    // both viewers go on running after their record was replaced or emptied
    int viewers = 0;
    for (const ToolRun& run : fakes.Runs())
        if (run.name == "ds9") {
            ++viewers;
            EXPECT_TRUE(zeltest::IsChildOfThisProcess(run.pid));
            kill(run.pid, SIGKILL);
        }
    EXPECT_EQ(viewers, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CZelDisplay().Clear(0);
    EXPECT_TRUE(zeltest::Children().empty());
    EXPECT_EQ(zeltest::OpenFds(), before);
}
