// The viewer library on Windows: the real Win32 process layer runs fake xpaset.exe, xpaaccess.exe
// and ds9.exe (fake_tool_win32.c) from a private folder that is the whole PATH, and they record
// the command line the system gave them, their standard input and which host handles they hold.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <zel/display/CZelDisplay.h>

#include <zel/display/ZelDisplay.h>

#include "CommandCases.h"
#include "ZelDisplayTestHook.h"
#include "ZelProcessPlatform.h"
#include "ZelTestSupport.h"

using zel::display::CZelDisplay;

namespace {

struct ChildRun {
    std::string program;
    std::string commandLine;
    unsigned long long bytes = 0;
    std::string hash;
    std::string probe;
    unsigned long pid = 0;
    std::vector<std::string> args;  // after the program's name, as CommandLineToArgvW split the line
};

std::vector<std::string> SplitArgs(const std::string& field) {
    std::vector<std::string> args;
    std::stringstream ss(field);
    std::string one;
    while (std::getline(ss, one, ' '))
        if (!one.empty() && one[0] == '>')
            args.push_back(zeltest::Unescape(one.substr(1)));
    return args;
}

std::string Getenv(const char* name) {
    char buf[32768];
    const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

// An environment variable set for the object's lifetime (the Win32 environment, which children get).
class Env {
  public:
    Env(const char* name, const std::string& value) : m_name(name), m_old(Getenv(name)) {
        m_had = GetEnvironmentVariableA(name, nullptr, 0) > 0;
        SetEnvironmentVariableA(name, value.c_str());
    }
    ~Env() { SetEnvironmentVariableA(m_name.c_str(), m_had ? m_old.c_str() : nullptr); }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

  private:
    std::string m_name, m_old;
    bool m_had = false;
};

std::string Hash(const void* p, std::size_t n) {
    unsigned long h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<const unsigned char*>(p)[i]) * 16777619u;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08lx", h & 0xFFFFFFFFu);
    return buf;
}

// The fake programs in a private folder that is the whole PATH while the object lives.
class FakeTools {
  public:
    FakeTools()
        : m_bin(m_dir / "bin"),
          m_log(m_dir / "runs.log"),
          m_state(m_dir / "viewer-up"),
          m_path("PATH", m_bin),
          m_logEnv("ZEL_FAKE_LOG", m_log),
          m_stateEnv("ZEL_FAKE_STATE", m_state) {
        CreateDirectoryA(m_bin.c_str(), nullptr);
        for (const char* name : {"xpaset.exe", "xpaget.exe", "xpaaccess.exe", "ds9.exe"})
            EXPECT_TRUE(CopyFileA(ZEL_FAKE_TOOL, (m_bin + "\\" + name).c_str(), FALSE)) << name;
        zel::display::testhook::SetBounds(10000, 10000);
    }
    ~FakeTools() {
        DeleteFileA(m_state.c_str());  // a fake viewer still up sees this and exits
        zel::display::testhook::SetBounds(0, 0);
    }

    std::vector<ChildRun> Runs() const {
        std::vector<ChildRun> runs;
        std::ifstream in(m_log, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::vector<std::string> f;
            std::stringstream ss(line);
            std::string part;
            while (std::getline(ss, part, '\t'))
                f.push_back(part);
            // the command line may hold tabs: the fields after it are counted from the end
            if (f.size() < 7 || f.back().rfind("args:", 0) != 0) {
                ADD_FAILURE() << "bad log line: " << line;
                continue;
            }
            const std::size_t n = f.size();
            std::string commandLine = f[1];
            for (std::size_t i = 2; i + 5 < n; ++i)
                commandLine += "\t" + f[i];
            runs.push_back({f[0], commandLine, std::stoull(f[n - 5]), f[n - 4], f[n - 3],
                            std::stoul(f[n - 2]), SplitArgs(f[n - 1].substr(5))});
        }
        return runs;
    }
    std::vector<std::string> CommandLines() const {
        std::vector<std::string> lines;
        for (const ChildRun& r : Runs())
            lines.push_back(r.commandLine);
        return lines;
    }
    bool ViewerUp() const { return GetFileAttributesA(m_state.c_str()) != INVALID_FILE_ATTRIBUTES; }
    const std::string& Bin() const { return m_bin; }

  private:
    zeltest::TempDir m_dir;
    std::string m_bin, m_log, m_state;
    Env m_path, m_logEnv, m_stateEnv;
};

}  // namespace

// Each operation hands the system exactly one command line, which the child sees unchanged (the
// table is the POSIX tests' too: there the same line reaches xpaset split into arguments).
TEST(Win32Display, EachOperationRunsItsCommandLine) {
    for (const zeltest::CommandCase& c : zeltest::CommandCases()) {
        SCOPED_TRACE(c.label);
        FakeTools tools;
        CZelDisplay display;
        c.call(display);
        const std::vector<ChildRun> runs = tools.Runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].program, "xpaset");
        EXPECT_EQ(runs[0].commandLine, c.CommandLine());
        EXPECT_EQ(runs[0].args, c.args);
    }
}

// The command line composed from an argument list splits back into the same list in the child, by
// the rules of CommandLineToArgvW, however hard the arguments.
TEST(Win32Display, HardArgumentsRoundTripThroughTheCommandLine) {
    FakeTools tools;
    const std::vector<std::string> hard[] = {
        {"two  spaces", " leading", "trailing "},
        {"tab\there", "\t"},
        {"say \"hi\"", "\"", "\"\"", "a\"b"},
        {"back\\\"slash", "\\\\\"", "a\\\\\"b"},              // backslashes before quotes
        {"C:\\dir\\", "C:\\dir with blank\\", "\\\\", "\\"},  // trailing backslashes
        {"", "a", "", ""},                                    // empty arguments
        {u8"C:\\données\\Ω 月.fits", u8"𝄞"},                  // non-ASCII, non-BMP
        {"{}", "%PATH%", "a&b|c<d>e^f", "!x!", "'q'", "[x]"},
    };
    for (const std::vector<std::string>& args : hard) {
        std::vector<std::string> argv = {"xpaset"};
        argv.insert(argv.end(), args.begin(), args.end());
        const zel::display::platform::RunResult run =
            zel::display::platform::Run({argv, {}}, nullptr, 0, 10000);
        ASSERT_EQ(run.start, zel::display::platform::StartResult::Started) << run.reason;
        ASSERT_TRUE(run.ending.ended);
    }
    const std::vector<ChildRun> runs = tools.Runs();
    ASSERT_EQ(runs.size(), std::size(hard));
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].args, hard[i]) << runs[i].commandLine;
}

// Programs are found in the caller's viewer folder or on PATH only: an xpaset.exe in the current
// folder is not run, and the viewer and its tools run from a folder off PATH (its name not ASCII).
TEST(Win32Display, ProgramsComeFromTheViewerFolderOrPathOnly) {
    FakeTools tools;
    zeltest::TempDir other;
    const std::filesystem::path planted = std::filesystem::u8path(other.path());
    std::filesystem::copy_file(ZEL_FAKE_TOOL, planted / "xpaset.exe");
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(planted);
    const std::filesystem::path offPath = std::filesystem::u8path(other / u8"Zel SDK ü Ω");
    std::filesystem::rename(std::filesystem::u8path(tools.Bin()), offPath);
    zeltest::TempDir empty;
    Env path("PATH", empty.path());
    CZelDisplay display;
    const std::string planted_error = zeltest::ErrorOf([&] { display.Clear(0); });
    EXPECT_EQ(
        planted_error.rfind(
            "( CZelDisplay::RunProcess() ): Failed to run \"xpaset -p ds9 frame clear all\"! Verify path! (",
            0),
        0u)
        << planted_error;
    EXPECT_TRUE(tools.Runs().empty()) << "the xpaset.exe of the current folder ran";

    display.SetViewerFolder(offPath);
    display.Launch(0);
    display.Terminate();
    std::filesystem::current_path(old);
    std::vector<std::string> programs;
    for (const ChildRun& r : tools.Runs())
        programs.push_back(r.program);
    ASSERT_GE(programs.size(), 4u);
    EXPECT_EQ(programs[1], "ds9");
    EXPECT_EQ(programs.back(), "xpaset");
    std::filesystem::rename(offPath, std::filesystem::u8path(tools.Bin()));
}

// A FITS path reaches xpaset in UTF-16, whatever its characters; the C function takes the ANSI
// code page.
TEST(Win32Display, FitsPathsReachXpasetInUtf16) {
    FakeTools tools;
    CZelDisplay display;
    const std::string name = u8"C:\\données\\Ω 月 𝄞.fits";
    display.ShowFits(std::filesystem::u8path(name));
    display.Show(name);  // the UTF-8 string form
    int status = 1;
    if (GetACP() == 1252)
        ZelDisplay_ShowFits(
            "C:\\donn\xe9"
            "es.fits",
            &status);
    const std::vector<ChildRun> runs = tools.Runs();
    ASSERT_GE(runs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(runs[i].args, (std::vector<std::string>{"-p", "ds9", "file", "{" + name + "}"}));
        EXPECT_EQ(runs[i].commandLine, "xpaset -p ds9 file \"{" + name + "}\"");
    }
    if (GetACP() == 1252) {
        EXPECT_EQ(status, 0);
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_EQ(runs[2].args, (std::vector<std::string>{"-p", "ds9", "file", u8"{C:\\données.fits}"}));
    }
}

// Show with pixels gives xpaset the frame on its standard input, every byte in order, and no
// other handle of the host: an inheritable file handle the host holds does not reach it.
TEST(Win32Display, ShowHandsOverThePixelsAndNoOtherHandle) {
    FakeTools tools;
    zeltest::TempDir dir;
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    const std::string hostFile = dir / "host-file.bin";
    HANDLE host = CreateFileA(hostFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &sa, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(host, INVALID_HANDLE_VALUE);
    char value[32];
    std::snprintf(value, sizeof value, "%lx",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(host)));
    Env probe("ZEL_FAKE_PROBE", value);

    const int rows = 300, cols = 401;
    std::vector<unsigned short> frame(static_cast<std::size_t>(rows) * cols);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned short>(i * 2654435761u >> 7);
    CZelDisplay display;
    display.Show(frame.data(), rows, cols);
    display.Clear(2);
    CloseHandle(host);

    const std::vector<ChildRun> runs = tools.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].commandLine,
              "xpaset ds9 array [xdim=401,ydim=300,zdim=1,bitpix=-16,arch=littleendian]");
    EXPECT_EQ(runs[0].bytes, frame.size() * 2);
    EXPECT_EQ(runs[0].hash, Hash(frame.data(), frame.size() * 2));
    EXPECT_EQ(runs[1].commandLine, "xpaset -p ds9 frame clear 2");
    EXPECT_EQ(runs[1].bytes, 0u);
    for (const ChildRun& r : runs)
        EXPECT_EQ(r.probe, "probe=closed") << r.commandLine << ": the child holds the host's handle";
}

// Pixels that xpaset leaves unread are reported with how many it took, and one that neither reads
// nor ends holds the caller only for the bound: the pipe never blocks the caller.
TEST(Win32Display, PixelsNotAllTakenAreReported) {
    FakeTools tools;
    std::vector<unsigned short> frame(1000 * 1000, 1234);
    const std::string command = "xpaset ds9 array [xdim=1000,ydim=1000,zdim=1,bitpix=-16,arch=littleendian]";
    CZelDisplay display;
    {
        Env half("ZEL_FAKE_READ_LIMIT", "1000000");
        EXPECT_EQ(zeltest::ErrorOf([&] { display.Show(frame.data(), 1000, 1000); }),
                  "( CZelDisplay::RunProcess() ): \"" + command +
                      "\" took only 1000000 of the 2000000 bytes of the image!");
    }
    {
        Env none("ZEL_FAKE_XPASET", "noread");
        EXPECT_EQ(zeltest::ErrorOf([&] { display.Show(frame.data(), 1000, 1000); }),
                  "( CZelDisplay::RunProcess() ): \"" + command +
                      "\" took only 0 of the 2000000 bytes of the image!");
    }
    zel::display::testhook::SetBounds(1500, 10000);
    {
        Env stall("ZEL_FAKE_XPASET", "stall");
        std::vector<unsigned short> big(4096 * 4096, 7);  // far more than the pipe holds
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(
            zeltest::ErrorOf([&] { display.Show(big.data(), 4096, 4096); }),
            "( CZelDisplay::RunProcess() ): \"xpaset ds9 array [xdim=4096,ydim=4096,zdim=1,bitpix=-16,arch="
            "littleendian]\" did not finish within 1500 ms and was ended!");
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 8.0);
    }
    display.Show(frame.data(), 1000, 1000);  // one that reads it all succeeds
    EXPECT_EQ(tools.Runs().back().bytes, 2000000u);
}

// Launch starts ds9.exe, returns once it answers, and sets the box shape; the viewer keeps
// running after the call and is told to exit by Terminate.
TEST(Win32Display, LaunchStartsTheViewerAndWaitsUntilItAnswers) {
    FakeTools tools;
    CZelDisplay display;
    const auto start = std::chrono::steady_clock::now();
    display.Launch(1000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(tools.ViewerUp());
    EXPECT_LT(seconds, 9.0) << "Launch ran to its bound";
    std::vector<std::string> lines = tools.CommandLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "xpaaccess ds9");  // is one up already?
    EXPECT_EQ(lines[1], "ds9.exe");
    EXPECT_EQ(lines[lines.size() - 2], "xpaaccess ds9");
    EXPECT_EQ(lines.back(), "xpaset -p ds9 regions shape box");
    display.Terminate();
    EXPECT_EQ(tools.CommandLines().back(), "xpaset -p ds9 exit");
    EXPECT_FALSE(tools.ViewerUp());
}

// A viewer that exits at once is reported at once, not after the bound.
TEST(Win32Display, AViewerThatExitsAtOnceIsReported) {
    FakeTools tools;
    Env exits("ZEL_FAKE_DS9", "exit");
    CZelDisplay display;
    const auto start = std::chrono::steady_clock::now();
    const std::string error = zeltest::ErrorOf([&] { display.Launch(0); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(
        error,
        "( CZelDisplay::RunAndSaveProcess() ): \"ds9.exe\" ended with exit status 3 before it answered!");
    EXPECT_LT(seconds, 5.0);
    // Asked whether a viewer is up, started one, and perhaps asked once more before it was seen to end.
    const std::vector<std::string> lines = tools.CommandLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "xpaaccess ds9");
    EXPECT_EQ(lines[1], "ds9.exe");
    for (std::size_t i = 2; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], "xpaaccess ds9");
}

// Without the programs on the search path, each failure quotes its whole command line.
// A viewer that ends before it answers is reported with the first line of its error output.
TEST(Win32Display, AViewerThatExitsAtOnceGivesItsFirstErrorLine) {
    FakeTools tools;
    Env exits("ZEL_FAKE_DS9", "exit");
    Env said("ZEL_FAKE_DS9_STDERR", "couldn't connect to display\r\nsecond line\r\n");
    CZelDisplay display;
    EXPECT_EQ(
        zeltest::ErrorOf([&] { display.Launch(0); }),
        "( CZelDisplay::RunAndSaveProcess() ): \"ds9.exe\" ended with exit status 3 before it answered: "
        "couldn't connect to display");
}

// A viewer of the caller's name is started with that title, and every command targets it.
TEST(Win32Display, ANamedViewerIsStartedWithItsTitle) {
    FakeTools tools;
    CZelDisplay display("cam1");
    display.Launch(0);
    std::vector<std::string> lines = tools.CommandLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "xpaaccess cam1");
    EXPECT_EQ(lines[1], "ds9.exe -title cam1");
    EXPECT_EQ(lines.back(), "xpaset -p cam1 regions shape box");
    display.Terminate();
    EXPECT_EQ(tools.CommandLines().back(), "xpaset -p cam1 exit");
    EXPECT_FALSE(tools.ViewerUp());
}

// Get returns what xpaget wrote, all of it, without its line end.
TEST(Win32Display, GetReturnsTheWholeAnswer) {
    FakeTools tools;
    CZelDisplay display;
    EXPECT_EQ(display.Get("data image 1 1 2 2 yes"), "data image 1 1 2 2 yes");
    EXPECT_EQ(tools.CommandLines().back(), "xpaget ds9 \"data image 1 1 2 2 yes\"");
    Env bytes("ZEL_FAKE_ANSWER_BYTES", "300000");  // far more than the pipe holds
    EXPECT_EQ(display.Get("data image 1 1 300 300 yes"), std::string(300000, 'x'));
}

TEST(Win32Display, ProgramsNotFoundAreFailedToRun) {
    zeltest::TempDir empty;
    Env path("PATH", empty.path());
    CZelDisplay display;
    const std::string reason = " (File not found)";
    struct Case {
        void (*op)(CZelDisplay&);
        std::string prefix;
    } cases[] = {
        {[](CZelDisplay& d) { d.Terminate(); },
         "( CZelDisplay::RunProcess() ): Failed to run \"xpaset -p ds9 exit\"! Verify path! ("},
        {[](CZelDisplay& d) { d.Clear(3); },
         "( CZelDisplay::RunProcess() ): Failed to run \"xpaset -p ds9 frame clear 3\"! Verify path! ("},
        {[](CZelDisplay& d) { d.Launch(0); },
         "( CZelDisplay::Launch() ): Failed to run \"xpaaccess ds9\"! Verify path! ("},
    };
    for (const Case& c : cases) {
        const std::string error = zeltest::ErrorOf([&] { c.op(display); });
        EXPECT_EQ(error.substr(0, c.prefix.size()), c.prefix) << error;
        EXPECT_EQ(error.back(), ')') << error;
    }
}

// A command still running at the bound is ended there and reported; the next one runs as usual.
TEST(Win32Display, ACommandStillRunningAtTheBoundIsEnded) {
    FakeTools tools;
    zel::display::testhook::SetBounds(1500, 10000);
    CZelDisplay display;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    {
        Env hangs("ZEL_FAKE_XPASET", "hang");
        error = zeltest::ErrorOf([&] { display.Clear(0); });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(
        error,
        "( CZelDisplay::RunProcess() ): \"xpaset -p ds9 frame clear all\" did not finish within 1500 ms and "
        "was ended!");
    EXPECT_GE(seconds, 1.4);
    EXPECT_LT(seconds, 8.0);
    display.Clear(4);
    EXPECT_EQ(tools.CommandLines(),
              (std::vector<std::string>{"xpaset -p ds9 frame clear all", "xpaset -p ds9 frame clear 4"}));
}

// A viewer that starts but never answers is ended at the answer bound, and the call says so.
TEST(Win32Display, AViewerThatNeverAnswersIsEndedAtTheBound) {
    FakeTools tools;
    zel::display::testhook::SetBounds(10000, 1500);
    Env silent("ZEL_FAKE_DS9", "silent");
    CZelDisplay display;
    const std::string error = zeltest::ErrorOf([&] { display.Launch(0); });
    EXPECT_EQ(
        error,
        "( CZelDisplay::RunAndSaveProcess() ): \"ds9.exe\" did not answer as \"ds9\" within 1500 ms and was "
        "ended!");
    unsigned long viewer = 0;
    for (const ChildRun& r : tools.Runs())
        if (r.program == "ds9")
            viewer = r.pid;
    ASSERT_NE(viewer, 0u);
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, viewer);
    if (h != nullptr) {  // still known to the system: it must have ended
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << "the viewer is still running";
        CloseHandle(h);
    }
}
