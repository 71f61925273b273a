// CZelDisplay with the real SAOImage DS9 and XPA tools. Runs under ds9_env.sh, which gives this
// process its own Xvfb display and XPA name server; the viewer is started through the library and
// killed by its pid at the end if it is still running. The cases run in order on one viewer.
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zel/display/CZelDisplay.h>
#include "test_support.h"

using zel::display::CZelDisplay;

namespace {

// Output of an XPA tool run with fixed arguments composed by these tests, trailing blanks cut.
std::string RunTool(const std::string& command) {
    std::string out = zeltest::Run(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string Xpaget(const std::string& what) {
    return RunTool("xpaget ds9 " + what);
}

using zeltest::WaitFor;

// The viewer processes among this process's children.
std::vector<int> Viewers() {
    std::vector<int> pids;
    for (const zeltest::Child& c : zeltest::Children())
        if ((c.comm == "wish" || c.comm == "ds9") && c.state != 'Z')
            pids.push_back(c.pid);
    return pids;
}

// A 4 x 3 FITS image of 16-bit integers 1..12, first row first.
void WriteTinyFits(const std::string& path) {
    std::string header;
    for (const char* card : {"SIMPLE  =                    T", "BITPIX  =                   16",
                             "NAXIS   =                    2", "NAXIS1  =                    4",
                             "NAXIS2  =                    3", "END"})
        header += std::string(card) + std::string(80 - std::string(card).size(), ' ');
    header.resize(2880, ' ');
    std::string data;
    for (int v = 1; v <= 12; ++v) {
        data += static_cast<char>(v >> 8);
        data += static_cast<char>(v & 0xff);
    }
    data.resize(2880, '\0');
    std::ofstream(path, std::ios::binary) << header << data;
}

class Ds9 : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = new zeltest::TempDir();
        s_viewer = new CZelDisplay();
    }
    static void TearDownTestSuite() {
        if (s_pid > 0 && zeltest::IsChildOfThisProcess(s_pid))
            kill(s_pid, SIGKILL);
        delete s_viewer;  // reaps the viewer that has ended
        delete s_dir;
    }
    void SetUp() override {
        if (getenv("XPA_TMPDIR") == nullptr || getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs the private X display and XPA name server of ds9_env.sh";
    }

    static zeltest::TempDir* s_dir;
    static CZelDisplay* s_viewer;
    static int s_pid;
};

zeltest::TempDir* Ds9::s_dir = nullptr;
CZelDisplay* Ds9::s_viewer = nullptr;
int Ds9::s_pid = 0;

TEST_F(Ds9, LaunchReturnsAsSoonAsTheViewerAnswersWithBoxRegions) {
    // When the viewer first answers, as a second asker sees it: on a busy machine DS9 itself may
    // take seconds to come up, and Launch must return soon after that, not after a fixed wait.
    const auto start = std::chrono::steady_clock::now();
    std::atomic<double> answered(-1);
    std::thread asker([&] {
        while (zeltest::SecondsSince(start) < 30 && RunTool("xpaaccess ds9") != "yes")
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        answered = zeltest::SecondsSince(start);
    });
    s_viewer->Launch(1000);
    const double took = zeltest::SecondsSince(start);
    asker.join();
    const std::vector<int> viewers = Viewers();
    ASSERT_EQ(viewers.size(), 1u) << "not one viewer process among this process's children";
    s_pid = viewers[0];
    EXPECT_LT(took, answered + 2.0) << "Launch waited past the viewer's answer";
    EXPECT_EQ(RunTool("xpaaccess ds9"), "yes");
    EXPECT_EQ(Xpaget("regions shape"), "box");
    // the first frame goes to the viewer at once
    std::vector<unsigned short> frame(32 * 16, 7);
    s_viewer->Show(frame.data(), 16, 32);
    EXPECT_EQ(Xpaget("fits size"), "32 16");
    std::printf("Launch returned after %.2f s; the viewer answered after %.2f s\n", took, answered.load());
}

TEST_F(Ds9, ASecondLaunchUsesTheRunningViewer) {
    ASSERT_GT(s_pid, 0);
    s_viewer->Launch(1000);
    CZelDisplay other;
    other.Launch(0);
    EXPECT_EQ(Viewers(), std::vector<int>{s_pid});
    EXPECT_EQ(RunTool("xpaaccess -n ds9"), "1");  // one access point, so each command reaches one window
}

TEST_F(Ds9, ShowGivesTheViewerTheTruePixelValues) {
    const int rows = 512, cols = 1024;
    std::vector<unsigned short> frame(rows * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            frame[r * cols + c] = static_cast<unsigned short>((r * 131 + c * 7) % 30000 + 1);
    const struct {
        int row, col;
        unsigned short value;
    } known[] = {{0, 0, 0},          {10, 20, 32767},  {300, 700, 32768},
                 {511, 1023, 65535}, {0, 1023, 65535}, {511, 0, 1}};
    for (const auto& k : known)
        frame[k.row * cols + k.col] = k.value;
    s_viewer->Show(frame.data(), rows, cols);

    EXPECT_EQ(Xpaget("fits size"), "1024 512");
    // the viewer counts from 1, x along a row, y over the rows with the first row as y = 1
    for (const auto& k : known)
        EXPECT_EQ(
            Xpaget("data image " + std::to_string(k.col + 1) + " " + std::to_string(k.row + 1) + " 1 1 yes"),
            std::to_string(k.value))
            << "row " << k.row << ", column " << k.col;
    EXPECT_EQ(Xpaget("data image 6 4 1 1 yes"), std::to_string(frame[3 * cols + 5]));
}

TEST_F(Ds9, ClearThenShowAlwaysLeavesTheFrameShown) {
    // the order the Java binding uses for every frame
    std::vector<unsigned short> frame(64 * 48);
    for (int i = 0; i < 10; ++i) {
        frame[0] = static_cast<unsigned short>(1000 + i);
        s_viewer->Clear(-1);
        s_viewer->Show(frame.data(), 48, 64);
        ASSERT_EQ(Xpaget("fits size"), "64 48") << "round " << i;
        ASSERT_EQ(Xpaget("data image 1 1 1 1 yes"), std::to_string(1000 + i)) << "round " << i;
    }
}

TEST_F(Ds9, ShowOfAFitsFileLoadsIt) {
    for (const std::string sub : {"plain", "with blank"}) {
        const std::string dir = s_dir->path() + "/" + sub;
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        const std::string path = dir + "/tiny frame.fits";
        WriteTinyFits(path);
        s_viewer->Show(path);
        EXPECT_EQ(Xpaget("file"), path);
        EXPECT_EQ(Xpaget("fits size"), "4 3");
        EXPECT_EQ(Xpaget("data image 4 3 1 1 yes"), "12");
    }
}

TEST_F(Ds9, SetSendsTheCallersCommand) {
    s_viewer->Set("scale zscale");
    EXPECT_EQ(Xpaget("scale mode"), "zscale");
    s_viewer->Set("scale mode minmax");
    EXPECT_EQ(Xpaget("scale mode"), "minmax");
    // the command arrives as one argument exactly as given: two blanks and a quote survive
    s_viewer->Set("regions delete all");
    s_viewer->Set("regions command {text 20 10 # text='hi  \"there'}");
    EXPECT_THAT(Xpaget("regions -format ds9 -system image"),
                testing::HasSubstr("# text(20,10) text={hi  \"there}"));
    s_viewer->Set("regions delete all");
    // the viewer's refusal comes back with its own words
    EXPECT_THAT(zeltest::ErrorOf([] { s_viewer->Set("nosuchcommand at all"); }),
                testing::StartsWith(
                    "( CZelDisplay::RunProcess() ): \"xpaset -p ds9 nosuchcommand at all\" failed with "
                    "exit status 1: XPA$ERROR "));
}

TEST_F(Ds9, FitsPathsThatWouldRunACommandAreRefused) {
    const std::string before = Xpaget("file");
    const std::string mark = s_dir->path() + "/pwned";
    const std::string paths[] = {
        "|touch " + mark,
        "  |touch " + mark,
        "x.fits}; exec touch " + mark + "; {",
        "x.fits\"; exec touch " + mark + "; \"",
        "[exec touch " + mark + "]",
        "x.fits\nexec touch " + mark,
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_THAT(zeltest::ErrorOf([&] { s_viewer->Show(path); }),
                    testing::StartsWith("( CZelDisplay::Show() ): Refused the FITS path: it contains "));
        struct stat st;
        EXPECT_NE(stat(mark.c_str(), &st), 0) << "the viewer ran a command";
    }
    EXPECT_EQ(Xpaget("file"), before);
}

TEST_F(Ds9, ClearEmptiesTheFrame) {
    s_viewer->Clear(0);
    EXPECT_EQ(Xpaget("file"), "");
    EXPECT_EQ(Xpaget("fits size"), "0 0");
}

TEST_F(Ds9, TerminateEndsTheViewer) {
    ASSERT_GT(s_pid, 0);
    s_viewer->Terminate();
    const auto ended = [] {
        for (const zeltest::Child& c : zeltest::Children())
            if (c.pid == s_pid)
                return c.state == 'Z';
        return true;
    };
    EXPECT_TRUE(WaitFor(ended, 15)) << "the viewer is still running";
    delete s_viewer;  // the library reaps its ended viewer
    s_viewer = nullptr;
    for (const zeltest::Child& c : zeltest::Children())
        EXPECT_NE(c.pid, s_pid) << "the viewer was not reaped";
}

TEST_F(Ds9, ACommandWithNoViewerIsReportedAsFailed) {
    CZelDisplay display;
    std::vector<unsigned short> frame(16 * 16, 1);
    EXPECT_EQ(zeltest::ErrorOf([&] { display.Clear(0); }),
              "( CZelDisplay::RunProcess() ): \"xpaset -p ds9 frame clear all\" failed with exit status 1: "
              "XPA$ERROR no 'xpaset' access points match template: ds9");
    EXPECT_THAT(zeltest::ErrorOf([&] { display.Show(frame.data(), 16, 16); }),
                testing::HasSubstr(
                    "failed with exit status 1: XPA$ERROR no 'xpaset' access points match template: ds9"));
}

}  // namespace
