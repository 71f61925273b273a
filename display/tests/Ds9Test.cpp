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
#include <map>
#include <memory>
#include <sstream>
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

std::string Xpaget(const std::string& what, const std::string& name = "ds9") {
    return RunTool("xpaget " + name + " " + what);
}

// "x,y = value" lines of "data image ... no", keyed by "x,y".
std::map<std::string, std::string> PixelsByPlace(const std::string& answer) {
    std::map<std::string, std::string> out;
    std::istringstream lines(answer);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t eq = line.find(" = ");
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return out;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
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

std::string Card(const std::string& text) {
    return text + std::string(80 - text.size(), ' ');
}

std::string Block(std::string text, char fill) {
    text.resize((text.size() + 2879) / 2880 * 2880, fill);
    return text;
}

// A FITS file with no image in its primary unit and two 2 x 2 image extensions named SCI, of
// versions 1 and 2, holding 101..104 and 201..204.
void WriteTwoExtensionFits(const std::string& path) {
    std::string file = Block(Card("SIMPLE  =                    T") + Card("BITPIX  =                   16") +
                                 Card("NAXIS   =                    0") +
                                 Card("EXTEND  =                    T") + Card("END"),
                             ' ');
    for (int version = 1; version <= 2; ++version) {
        file += Block(Card("XTENSION= 'IMAGE   '") + Card("BITPIX  =                   16") +
                          Card("NAXIS   =                    2") + Card("NAXIS1  =                    2") +
                          Card("NAXIS2  =                    2") + Card("PCOUNT  =                    0") +
                          Card("GCOUNT  =                    1") + Card("EXTNAME = 'SCI     '") +
                          Card("EXTVER  =                    " + std::to_string(version)) + Card("END"),
                      ' ');
        std::string data;
        for (int v = 1; v <= 4; ++v) {
            const int value = version * 100 + v;
            data += static_cast<char>(value >> 8);
            data += static_cast<char>(value & 0xff);
        }
        file += Block(data, '\0');
    }
    std::ofstream(path, std::ios::binary) << file;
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

TEST_F(Ds9, GetAnswersWhatSetChangedAndThePixelsInTheirPlaces) {
    s_viewer->Set("scale zscale");
    EXPECT_EQ(s_viewer->Get("scale mode"), "zscale");
    s_viewer->Set("scale minmax");
    EXPECT_EQ(s_viewer->Get("scale mode"), "minmax");

    // rows of 3: 10 20 30 / 40 50 60, the first row at y = 1
    std::vector<unsigned short> frame = {10, 20, 30, 40, 50, 60};
    s_viewer->Show(frame.data(), 2, 3);
    EXPECT_EQ(s_viewer->Get("fits size"), "3 2");
    const std::map<std::string, std::string> expected = {
        {"1,1", "10"}, {"2,1", "20"}, {"1,2", "40"}, {"2,2", "50"}};
    EXPECT_EQ(PixelsByPlace(s_viewer->Get("data image 1 1 2 2 no")), expected);
    // the bare values come in the viewer's own order, so they are compared as a set
    EXPECT_THAT(Words(s_viewer->Get("data image 1 1 2 2 yes")),
                testing::UnorderedElementsAre("10", "20", "40", "50"));
    EXPECT_EQ(s_viewer->Get("data image 3 2 1 1 yes"), "60");
    std::printf("Get(\"scale mode\") after Set(\"scale minmax\"): %s\n", s_viewer->Get("scale mode").c_str());
    std::printf("Get(\"data image 1 1 2 2 no\"):\n%s\n", s_viewer->Get("data image 1 1 2 2 no").c_str());

    // what the viewer refuses comes back with its own words
    EXPECT_THAT(
        zeltest::ErrorOf([] { s_viewer->Get("nosuchthing"); }),
        testing::StartsWith("( CZelDisplay::RunProcess() ): \"xpaget ds9 nosuchthing\" failed with exit "
                            "status 1: XPA$ERROR undefined command for this xpa"));
}

TEST_F(Ds9, FramesOfSigned32BitIntegersAndFloatsShowTheirValues) {
    const int rows = 3, cols = 4;
    std::vector<std::int32_t> ints(rows * cols);
    for (int i = 0; i < rows * cols; ++i)
        ints[i] = (i - 6) * 1000003;  // negative ones first
    ints[1] = -2147483647 - 1;
    ints[2] = 2147483647;
    s_viewer->ShowInt32(ints.data(), rows, cols);
    EXPECT_EQ(s_viewer->Get("fits size"), "4 3");
    EXPECT_EQ(s_viewer->Get("fits bitpix"), "32");  // nothing was converted on the way
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            EXPECT_EQ(
                Xpaget("data image " + std::to_string(c + 1) + " " + std::to_string(r + 1) + " 1 1 yes"),
                std::to_string(ints[r * cols + c]))
                << "row " << r << ", column " << c;

    std::vector<float> floats = {-1.5f, 0.25f, -3.0e38f, 1.0e-20f, 12345.5f, -0.0078125f};
    s_viewer->ShowFloat(floats.data(), 2, 3);
    EXPECT_EQ(s_viewer->Get("fits bitpix"), "-32");
    for (int i = 0; i < 6; ++i) {
        const std::string got =
            Xpaget("data image " + std::to_string(i % 3 + 1) + " " + std::to_string(i / 3 + 1) + " 1 1 yes");
        EXPECT_FLOAT_EQ(std::stof(got), floats[i]) << "pixel " << i << " shown as " << got;
    }
}

TEST_F(Ds9, FitsExtensionsInBracketsAreLoadedAndOtherBracketsRefused) {
    const std::string path = s_dir->path() + "/two sci.fits";
    WriteTwoExtensionFits(path);
    const struct {
        const char* suffix;
        const char* firstPixel;
    } loaded[] = {{"[1]", "101"}, {"[2]", "201"}, {"[SCI]", "101"}, {"[2][bin=1]", "201"}};
    for (const auto& c : loaded) {
        SCOPED_TRACE(c.suffix);
        s_viewer->Show(path + c.suffix);
        EXPECT_EQ(Xpaget("fits size"), "2 2");
        EXPECT_EQ(Xpaget("data image 1 1 1 1 yes"), c.firstPixel);
    }
    // an extension by name and version is passed on unchanged; whether it loads is the viewer's
    // business (its own message comes back when it does not)
    try {
        s_viewer->Show(path + "[SCI,2]");
        EXPECT_EQ(Xpaget("data image 1 1 1 1 yes"), "201");
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("XPA$ERROR Unable to load fits  " + path + "[SCI,2]"));
    }

    const std::string before = Xpaget("file");
    const std::string mark = s_dir->path() + "/pwned-by-brackets";
    const std::string refused[] = {
        path + "[1]}",
        path + "[1];",
        path + "[1]; exec touch " + mark,
        path + "[1]}; exec touch " + mark + "; {",
        path + "]",
        path + "[[1]]",
        path + "[[exec touch " + mark + "]]",
        path + "[1",
        path + "[exec touch " + mark,
        path + "[1]x",
        "[1]",
    };
    for (const std::string& p : refused) {
        SCOPED_TRACE(p);
        EXPECT_THAT(zeltest::ErrorOf([&] { s_viewer->Show(p); }),
                    testing::StartsWith("( CZelDisplay::Show() ): Refused the FITS path: it contains "));
        struct stat st;
        EXPECT_NE(stat(mark.c_str(), &st), 0) << "the viewer ran a command";
    }
    EXPECT_EQ(Xpaget("file"), before);
}

TEST_F(Ds9, TwoNamedViewersRunAtOnceEachWithItsOwnFrame) {
    ASSERT_GT(s_pid, 0);
    CZelDisplay camA("zelcamA");
    CZelDisplay camB("zelcamB");
    // the viewer named ds9 that runs already answers neither name: each gets a viewer of its own
    camA.Launch(0);
    camB.Launch(0);
    std::vector<int> viewers = Viewers();
    ASSERT_EQ(viewers.size(), 3u);
    EXPECT_EQ(RunTool("xpaaccess -n zelcamA"), "1");
    EXPECT_EQ(RunTool("xpaaccess -n zelcamB"), "1");
    EXPECT_EQ(RunTool("xpaaccess -n ds9"), "1");
    camA.Launch(0);  // reuses its own
    EXPECT_EQ(Viewers().size(), 3u);

    std::vector<unsigned short> a(5 * 4, 111);
    std::vector<std::int32_t> b(2 * 6, -222);
    camA.Show(a.data(), 5, 4);
    camB.ShowInt32(b.data(), 2, 6);
    EXPECT_EQ(camA.Get("fits size"), "4 5");
    EXPECT_EQ(camB.Get("fits size"), "6 2");
    EXPECT_EQ(Xpaget("data image 1 1 1 1 yes", "zelcamA"), "111");
    EXPECT_EQ(Xpaget("data image 1 1 1 1 yes", "zelcamB"), "-222");
    camB.Set("scale zscale");
    camA.Set("scale minmax");
    EXPECT_EQ(Xpaget("scale mode", "zelcamB"), "zscale");
    EXPECT_EQ(Xpaget("scale mode", "zelcamA"), "minmax");
    EXPECT_EQ(s_viewer->Get("fits size"), Xpaget("fits size"));  // the default one is untouched
    EXPECT_NE(Xpaget("fits size"), "4 5");
    std::printf("zelcamA: fits size %s, first pixel %s; zelcamB: fits size %s, first pixel %s\n",
                camA.Get("fits size").c_str(), camA.Get("data image 1 1 1 1 yes").c_str(),
                camB.Get("fits size").c_str(), camB.Get("data image 1 1 1 1 yes").c_str());

    camA.Terminate();
    camB.Terminate();
    EXPECT_TRUE(WaitFor([] { return Viewers().size() == 1; }, 30)) << "a named viewer is still running";
    EXPECT_EQ(Viewers(), std::vector<int>{s_pid});
}

TEST_F(Ds9, AViewerWithNoDisplayGivesItsOwnReason) {
    zeltest::ScopedEnv nowhere("DISPLAY", ":65001");  // no X server there
    CZelDisplay lost("zelnodisplay");
    const std::string error = zeltest::ErrorOf([&] { lost.Launch(0); });
    std::printf("%s\n", error.c_str());
    EXPECT_THAT(error, testing::MatchesRegex(
                           "\\( CZelDisplay::RunAndSaveProcess\\(\\) \\): \"ds9 -title zelnodisplay\" "
                           "ended.* before it answered: .*couldn't connect to display \":65001\""));
    EXPECT_EQ(Viewers().size(), 1u);  // only the one of the default name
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
