// CZelDisplay against fake xpaset, xpaaccess and ds9 programs: the command lines and argument
// lists they receive, the pixel bytes on xpaset's standard input, refusals, start failures and
// failed runs, ordering and the bound of every wait, and the children and descriptors left behind.
// Bounds are shortened through the library's test hook, except in the one test of the real 5 s.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zel/display/CZelDisplay.h>
#include "CommandCases.h"
#include "ZelDisplayTestHook.h"
#include "test_support.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::StartsWith;
using zel::display::CZelDisplay;
using zeltest::CommandCase;
using zeltest::CommandCases;
using zeltest::ErrorOf;
using zeltest::FakeTools;
using zeltest::g_pixels;
using zeltest::kArch;
using zeltest::ScopedEnv;
using zeltest::ShortBounds;
using zeltest::ToolRun;
using zeltest::WaitFor;

namespace {

// The text strerror gives for ENOENT, in the brackets the library puts round a system reason. The
// leading space lets it follow directly after "Verify path!" in the expected messages.
const std::string kNotFound = " (No such file or directory)";

}  // namespace

// Each case of the shared table is called on a fresh display and its logged run compared with the
// table's argument list. Comparing lists rather than a joined line matters: "zoom to fit" as one
// argument and as three would look the same once joined with spaces.
TEST(CZelDisplayCommands, EveryCommandReachesXpasetAsItsArgumentList) {
    for (const CommandCase& c : CommandCases()) {
        SCOPED_TRACE(c.label);
        // Made anew in each round, so that the log holds the runs of this case alone and the count
        // of one below means something.
        FakeTools fakes;
        CZelDisplay display;
        c.call(display);
        const std::vector<ToolRun> runs = fakes.Runs();
        // An ASSERT, because the next lines index runs[0], which would be out of range if nothing
        // had run.
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].name, "xpaset");
        EXPECT_THAT(runs[0].args, ElementsAreArray(c.args));
    }
}

TEST(CZelDisplayCommands, MissingXpasetIsReportedWithTheWholeCommandLineAndTheReason) {
    for (const CommandCase& c : CommandCases()) {
        SCOPED_TRACE(c.label);
        // Provides the viewer but no xpaset, so every command of the table fails at the start of
        // its process.
        FakeTools fakes({"ds9"});
        CZelDisplay display;
        // c.shown is the command as one readable line, kept apart from c.args because the message
        // joins the arguments with spaces while the process receives them separately.
        EXPECT_EQ(ErrorOf([&] { c.call(display); }), "( CZelDisplay::RunProcess() ): Failed to run \"" +
                                                         c.shown + "\"! Verify path!" + kNotFound);
        // the object stays usable
        fakes.Add("xpaset");
        // The same object is used again after its failure. Had the failed start left some state
        // behind, this call would throw or log no run.
        c.call(display);
        EXPECT_EQ(fakes.Runs().size(), 1u);
    }
}

// Plants an xpaset in the working directory and another in its bin folder, then names both places
// in PATH in ways a shell would accept. The command must still end as not found, so that what runs
// does not depend on where the caller happens to stand.
TEST(CZelDisplayCommands, EmptyOrRelativePathEntriesDoNotMeanTheCurrentDirectory) {
    // An empty list of tools: the absolute entry of the PATH below then holds no xpaset, and a run
    // could only come from a planted one.
    FakeTools fakes(std::vector<std::string>{});
    const std::string cwd = fakes.Dir() + "/cwd";
    ASSERT_EQ(mkdir(cwd.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((cwd + "/bin").c_str(), 0700), 0);
    ASSERT_EQ(symlink(ZEL_FAKE_TOOL, (cwd + "/xpaset").c_str()), 0);
    ASSERT_EQ(symlink(ZEL_FAKE_TOOL, (cwd + "/bin/xpaset").c_str()), 0);
    // The working directory belongs to the whole process. It is saved here and put back before the
    // outcome is compared, so that a failed expectation does not leave later tests in the
    // temporary folder.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    // Four entries: the absolute folder, an empty one (between the two colons), "." and "bin".
    // POSIX reads an empty entry as the current directory, so the second and third would reach
    // cwd/xpaset and the fourth cwd/bin/xpaset.
    ScopedEnv path("PATH", (fakes.Dir() + "/bin::.:bin").c_str());
    CZelDisplay display;
    const std::string thrown = ErrorOf([&] { display.Clear(0); });
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(thrown,
              "( CZelDisplay::RunProcess() ): Failed to run \"xpaset -p ds9 frame clear all\"! Verify path!" +
                  kNotFound);
    // The message alone would not show that no planted program had been started on the way to it;
    // the empty log does.
    EXPECT_TRUE(fakes.Runs().empty());
}

// Splits the programs over two places: the folder has ds9 and xpaaccess, PATH has xpaset alone. A
// launch followed by a command therefore succeeds only if the folder is searched and PATH is still
// used for what the folder lacks.
TEST(CZelDisplayCommands, TheViewerFolderIsLookedInBeforePath) {
    FakeTools onPath(std::vector<std::string>{"xpaset"});
    FakeTools folder(std::vector<std::string>{"ds9", "xpaaccess"});  // both log here
    // Replaces PATH altogether, so that neither the folder's own bin nor a real installation can
    // supply a program by that way.
    ScopedEnv path("PATH", (onPath.Dir() + "/bin").c_str());
    CZelDisplay display;
    display.SetViewerFolder(folder.Dir() + "/bin");
    display.Launch(0);  // the viewer and xpaaccess from the folder, xpaset from PATH
    display.Clear(0);
    std::vector<std::string> names;
    for (const ToolRun& run : folder.Runs())
        names.push_back(run.name);
    // A lower bound, since the number of times xpaaccess is asked while the viewer starts depends
    // on timing.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "xpaaccess");
    EXPECT_EQ(names[1], "ds9");
    EXPECT_EQ(std::count(names.begin(), names.end(), "xpaset"), 2);  // the box shape and the clear
    // a copy keeps the folder; an empty folder goes back to PATH alone
    CZelDisplay copy(display);
    // Succeeds only if the folder was copied, because PATH offers no xpaaccess. For the same
    // reason the launch after the folder is emptied fails at xpaaccess, the first program a launch
    // runs.
    copy.Launch(0);
    copy.SetViewerFolder(std::filesystem::path());
    EXPECT_EQ(ErrorOf([&] { copy.Launch(0); }),
              "( CZelDisplay::Launch() ): Failed to run \"xpaaccess ds9\"! Verify path!" + kNotFound);
}

// Lets the fake exit with status 3 after writing a line that ends in its last argument. The
// expected message thus proves that the exit status and the error text both came from this very
// run.
TEST(CZelDisplayCommands, AFailedRunIsReportedWithItsExitStatusAndFirstErrorLine) {
    FakeTools fakes;
    ScopedEnv fail("ZEL_FAKE_EXIT", "3");
    CZelDisplay display;
    // commandLine is the joined form shown to the user and lastArg the final argument as the
    // process got it. For Set they differ in kind: "zoom to fit" travels as one argument, so the
    // fake echoes all three words. For Show, 2 rows by 3 columns become xdim=3,ydim=2: columns
    // come first.
    const struct {
        std::function<void(CZelDisplay&)> call;
        std::string commandLine;
        std::string lastArg;
    } cases[] = {
        {[](CZelDisplay& d) { d.Clear(0); }, "xpaset -p ds9 frame clear all", "all"},
        {[](CZelDisplay& d) { d.Set("zoom to fit"); }, "xpaset -p ds9 zoom to fit", "zoom to fit"},
        {[](CZelDisplay& d) { d.Show(g_pixels, 2, 3); },
         "xpaset ds9 array [xdim=3,ydim=2,zdim=1,bitpix=-16,arch=" + kArch + "]",
         "[xdim=3,ydim=2,zdim=1,bitpix=-16,arch=" + kArch + "]"},
        {[](CZelDisplay& d) { d.Terminate(); }, "xpaset -p ds9 exit", "exit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        EXPECT_EQ(ErrorOf([&] { c.call(display); }),
                  "( CZelDisplay::RunProcess() ): \"" + c.commandLine +
                      "\" failed with exit status 3: XPA$ERROR fake failure of " + c.lastArg);
    }
    // Four failing calls and four runs: a failed command is not tried a second time.
    EXPECT_EQ(fakes.Runs().size(), 4u);
    EXPECT_TRUE(zeltest::Children().empty());
}

// Covers line ends, tab, NUL and DEL at the start, middle and end of a command. The reported
// offset counts bytes from zero: in "scale zscale\nexit" twelve characters come before the line
// feed, hence offset 12.
TEST(CZelDisplayCommands, SetRefusesControlCharactersBeforeAnyProcess) {
    FakeTools fakes;
    CZelDisplay display;
    // The command is a std::string and not a char pointer because of the NUL case. With its length
    // of 7 given, "zoom\0 2" keeps the NUL at offset 4 and the two characters after it; without it
    // the text would end at "zoom".
    const struct {
        std::string command;
        std::string reason;
    } cases[] = {
        {"scale zscale\nexit", "the control character 0x0A at offset 12"},
        {"\rzoom 2", "the control character 0x0D at offset 0"},
        {"cmap\theat", "the control character 0x09 at offset 4"},
        {std::string("zoom\0 2", 7), "the control character 0x00 at offset 4"},
        {"zoom 2\x7f", "the control character 0x7F at offset 6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf([&] { display.Set(c.command); }),
                  "( CZelDisplay::Set() ): Refused the command: it contains " + c.reason + "!");
    EXPECT_TRUE(fakes.Runs().empty());
}

// Sends a frame of varied values and compares the bytes the fake saved from its standard input
// with the buffer in memory, which covers byte order, row order and length together.
TEST(CZelDisplayShow, PixelsReachXpasetStdinExactly) {
    FakeTools fakes;
    const int rows = 37, cols = 53;  // odd sizes: no row padding or truncation goes unnoticed
    std::vector<unsigned short> frame(rows * cols);
    // Spreads values over the whole 16-bit range without a random source. The product is shifted
    // right by 16 and cut to 16 bits: i = 3 gives 0x1DAA66D13, then 0x1DAA6, and stores 0xDAA6 =
    // 55974. Neighbouring pixels differ widely, so swapped or shifted ones are noticed.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned short>(i * 2654435761u >> 16);
    // The ends of the range and both sides of the signed 16-bit limit. A path that passed pixels
    // through a signed or clamped type would change 32768 or 65535.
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
    // 37 rows of 53 pixels of 2 bytes make 3922 bytes.
    EXPECT_EQ(runs[0].stdinBytes, rows * cols * 2);
    const std::string got = fakes.Stdin(runs[0].pid);
    // Must hold before the memcmp, which reads got.size() bytes from both buffers and would run
    // past the frame if more had arrived.
    ASSERT_EQ(got.size(), frame.size() * 2);
    EXPECT_EQ(std::memcmp(got.data(), frame.data(), got.size()), 0);
}

// The fake ends without an error status here, so the short count is the only sign that the image
// did not arrive whole. A million pixels of 2 bytes make the 2000000 in the messages.
TEST(CZelDisplayShow, PixelsNotAllTakenAreReported) {
    FakeTools fakes;
    std::vector<unsigned short> frame(1000 * 1000, 1234);
    const std::string command = "xpaset ds9 array [xdim=1000,ydim=1000,zdim=1,bitpix=-16,arch=" + kArch + "]";
    CZelDisplay display;
    {
        // The reader stops after the first million bytes, half of the image. The inner scope
        // restores the environment before the next case.
        ScopedEnv half("ZEL_FAKE_READ_LIMIT", "1000000");
        EXPECT_EQ(ErrorOf([&] { display.Show(frame.data(), 1000, 1000); }),
                  "( CZelDisplay::RunProcess() ): \"" + command +
                      "\" took only 1000000 of the 2000000 bytes of the image!");
    }
    {
        // Nothing is read at all, and the message has to say 0, whatever may have been written
        // towards the program by then.
        ScopedEnv none("ZEL_FAKE_NO_READ", "1");
        EXPECT_EQ(ErrorOf([&] { display.Show(frame.data(), 1000, 1000); }),
                  "( CZelDisplay::RunProcess() ): \"" + command +
                      "\" took only 0 of the 2000000 bytes of the image!");
    }
    // Both settings are gone with their scopes. The same display is used, which also shows that a
    // partly taken image leaves nothing behind that spoils the next one.
    display.Show(frame.data(), 1000, 1000);  // one that reads it all succeeds
    EXPECT_EQ(fakes.Runs().back().stdinBytes, 2000000);
}

// Two ways a writer can get stuck: the reader ends without reading, which makes a write fail with
// SIGPIPE or EPIPE, and the reader stays without reading, which leaves a full pipe. Neither may
// hold the caller beyond the bound of a command.
TEST(CZelDisplayShow, XpasetThatNeverReadsDoesNotBlockOrSignalTheCaller) {
    FakeTools fakes;
    ScopedEnv noRead("ZEL_FAKE_NO_READ", "1");
    std::vector<unsigned short> frame(4096 * 4096, 1234);  // far more than any pipe holds
    CZelDisplay display;
    const auto start = std::chrono::steady_clock::now();
    // a SIGPIPE would end this test process here
    EXPECT_THAT(ErrorOf([&] { display.Show(frame.data(), 4096, 4096); }),
                HasSubstr("took only 0 of the 33554432 bytes of the image!"));
    // Below the 5 s bound of a command, so the call must have returned because the program ended
    // and not because the time ran out.
    EXPECT_LT(zeltest::SecondsSince(start), 3.0);
    ASSERT_EQ(fakes.Runs().size(), 1u);
    // The log shows -1 for a run that did not read its standard input.
    EXPECT_EQ(fakes.Runs()[0].stdinBytes, -1);

    // one that neither reads nor ends holds the call for the bound only, and is ended
    ShortBounds bounds(400, 0);
    // Added to the no-read setting, which is still in force. A minute is far beyond both the 400
    // ms bound and the 10 s allowed below, so a return in time can only come from ending the
    // program.
    ScopedEnv hang("ZEL_FAKE_SLEEP_MS", "60000");
    const auto again = std::chrono::steady_clock::now();
    EXPECT_THAT(ErrorOf([&] { display.Show(frame.data(), 4096, 4096); }),
                HasSubstr("\" did not finish within 400 ms and was ended!"));
    EXPECT_LT(zeltest::SecondsSince(again), 10.0);
    // A killed child that nobody waited for would still be listed here as a zombie; an empty list
    // means it was reaped as well.
    EXPECT_TRUE(zeltest::Children().empty());
}

// The pixel pointer is valid throughout, which leaves the size as the only ground for refusal.
TEST(CZelDisplayShow, SizesBelowOneWithPixelsAreRefusedBeforeAnyProcess) {
    FakeTools fakes;
    CZelDisplay display;
    // The last value is the smallest int. It is written as a difference because 2147483648 does
    // not fit an int, so its negation would not have type int. It is also the value whose sign
    // cannot be turned without overflow.
    const struct { int rows, cols; } cases[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -2147483647 - 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { display.Show(g_pixels, c.rows, c.cols); }),
                  "( CZelDisplay::Show() ): Invalid image size: " + std::to_string(c.rows) + " rows by " +
                      std::to_string(c.cols) + " columns!");
    }
    EXPECT_TRUE(fakes.Runs().empty());
}

// Show sends the path between braces, which the viewer reads as Tcl grouping. The first case would
// become {img.fits}; tcl {exec touch X}, a file command followed by a second command, so
// characters that can close or break the group are refused.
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
        {"a\nb.fits", "the control character 0x0A at offset 1"},
        {"a\tb.fits", "the control character 0x09 at offset 1"},
        {std::string("a\x7f", 2), "the control character 0x7F at offset 1"},
        // the viewer opens such a name as a command pipeline
        {"|touch pwned", "the character '|' at offset 0"},
        {"   |touch pwned", "the character '|' at offset 3"},
    };
    // The offset is that of the first refused character: in the first case '}' at 8 is named and
    // not the ';' at 9. Leading spaces do not hide a '|', which is reported at its true place,
    // offset 3.
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { display.Show(c.path); }),
                  "( CZelDisplay::Show() ): Refused the FITS path: it contains " + c.reason +
                      ", which the viewer would not take as part of a file name!");
    }
    EXPECT_TRUE(fakes.Runs().empty());
}

// Brackets mean command substitution to Tcl but also select an extension or filter of a FITS file.
// They are therefore accepted in one form: after a file name, closed, not empty, holding a limited
// set of characters, and with nothing but further bracket groups behind them.
TEST(CZelDisplayShow, BracketsAreTakenOnlyAsATrailingExtensionOrFilter) {
    FakeTools fakes;
    CZelDisplay display;
    // Spaces are fine in the name part, as in "a b/c.fits", though a space inside brackets is
    // refused further down.
    for (const std::string path :
         {"a.fits[1]", "a.fits[SCI]", "a.fits[SCI,2]", "a b/c.fits[1][bin=2]", "c.fits[x:y,+1.5,-2_a]"}) {
        display.Show(path);
        EXPECT_THAT(fakes.Runs().back().args, ElementsAre("-p", "ds9", "file", "{" + path + "}"));
    }
    // An unclosed bracket is reported where it opens: "a.fits[1][2" gives offset 9, the second
    // '[', and not the end of the text. Characters refused everywhere keep their plain reason even
    // behind a bracket, as '}' in "a.fits[1]}". In "[1]" and "  [1]" no file name precedes the
    // bracket, so the '[' itself is refused.
    const struct {
        std::string path;
        std::string reason;
    } refused[] = {
        {"a.fits[1]}", "the character '}' at offset 9"},
        {"a.fits[1];", "the character ';' at offset 9"},
        {"a.fits]", "the character ']' at offset 6"},
        {"a]b.fits[1]", "the character ']' at offset 1"},
        {"a.fits[[1]]", "the character '[' inside brackets at offset 7"},
        {"a.fits[1", "a '[' that is not closed at offset 6"},
        {"a.fits[1][2", "a '[' that is not closed at offset 9"},
        {"a.fits[]", "empty brackets at offset 6"},
        {"a.fits[1]x", "the character 'x' after a closing ']' at offset 9"},
        {"a.fits[1] ", "the character ' ' after a closing ']' at offset 9"},
        {"d[1]/a.fits", "the character '/' after a closing ']' at offset 4"},
        {"a.fits[exec touch x]", "the character ' ' inside brackets at offset 11"},
        {"a.fits[$x]", "the character '$' inside brackets at offset 7"},
        {"a.fits[1\\]", "the character '\\' inside brackets at offset 8"},
        {"[1]", "the character '[' at offset 0"},
        {"  [1]", "the character '[' at offset 2"},
    };
    // The accepted paths above have left runs in the log, so the refused ones are judged by the
    // count staying the same and not by an empty log.
    const std::size_t before = fakes.Runs().size();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ErrorOf([&] { display.Show(c.path); }),
                  "( CZelDisplay::Show() ): Refused the FITS path: it contains " + c.reason +
                      ", which the viewer would not take as part of a file name!");
    }
    EXPECT_EQ(fakes.Runs().size(), before);
}

// Follows a launch through the log: ask, start the viewer, ask until it answers, then send the box
// shape. The order matters, since a shape sent before the viewer answers would find nobody to take
// it.
TEST(CZelDisplayLaunch, StartsDs9AndSetsTheBoxShapeAsSoonAsItAnswers) {
    // Both values must lead to the same sequence and stay within the same time.
    for (int arg : {0, 1000}) {
        SCOPED_TRACE(arg);
        FakeTools fakes;
        // The viewer begins to answer only after 300 ms, so the first question after its start is
        // likely to come too early and the launch has to go on asking.
        ScopedEnv delay("ZEL_FAKE_DS9_DELAY_MS", "300");
        CZelDisplay display;
        const auto start = std::chrono::steady_clock::now();
        display.Launch(arg);
        EXPECT_LT(zeltest::SecondsSince(start), 4.0);  // far below the bound of the wait
        EXPECT_TRUE(fakes.Answering());
        const std::vector<ToolRun> runs = fakes.Runs();
        // The shortest possible sequence: one question before the start, the viewer, one question
        // that succeeds, and the box shape.
        ASSERT_GE(runs.size(), 4u);
        // asked first whether a viewer answers, then started one and asked until it did
        EXPECT_EQ(runs[0].name, "xpaaccess");
        EXPECT_THAT(runs[0].args, ElementsAre("ds9"));
        EXPECT_EQ(runs[1].name, "ds9");
        EXPECT_TRUE(runs[1].args.empty());
        // Walks over what lies between the viewer and the last run. Writing i + 1 < size avoids
        // subtracting from an unsigned size.
        for (std::size_t i = 2; i + 1 < runs.size(); ++i)
            EXPECT_EQ(runs[i].name, "xpaaccess");
        EXPECT_EQ(runs.back().name, "xpaset");
        EXPECT_THAT(runs.back().args, ElementsAre("-p", "ds9", "regions", "shape", "box"));
        EXPECT_TRUE(zeltest::IsChildOfThisProcess(runs[1].pid));  // still running, still ours
    }
}

// Starting a second viewer of the same name would leave two to receive each command, so a launch
// first asks whether one is there.
TEST(CZelDisplayLaunch, AViewerThatAlreadyAnswersIsUsedAndNoneStarted) {
    FakeTools fakes;
    fakes.SetAnswering(true);
    CZelDisplay display;
    display.Launch(0);
    std::vector<std::string> names;
    for (const ToolRun& run : fakes.Runs())
        names.push_back(run.name);
    EXPECT_THAT(names, ElementsAre("xpaaccess", "xpaset"));
    EXPECT_THAT(fakes.Runs("xpaset")[0].args, ElementsAre("-p", "ds9", "regions", "shape", "box"));

    // and so is the viewer started by the first of two launches
    fakes.SetAnswering(false);
    // The first call finds no answer and starts a viewer; the second finds that one. The three
    // xpaset runs counted below are one box shape for each of the three launches in this test,
    // since the shape is sent to a reused viewer too.
    display.Launch(0);
    display.Launch(0);
    EXPECT_EQ(fakes.Runs("ds9").size(), 1u);
    EXPECT_EQ(fakes.Runs("xpaset").size(), 3u);
}

// The fake viewer runs but does not register, so the launch ends by time alone. What is left
// afterwards is then compared with the state before: no child, no extra descriptor and no stored
// handle.
TEST(CZelDisplayLaunch, AViewerThatNeverAnswersIsEndedAtTheBound) {
    FakeTools fakes;
    ScopedEnv stay("ZEL_FAKE_DS9", "stay");
    ShortBounds bounds(0, 1500);
    const std::vector<int> before = zeltest::OpenFds();
    CZelDisplay display;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        ErrorOf([&] { display.Launch(0); }),
        "( CZelDisplay::RunAndSaveProcess() ): \"ds9\" did not answer as \"ds9\" within 1500 ms and was "
        "ended!");
    // A little under the 1.5 s of the bound to allow for clock rounding. It rules out a launch
    // that gives up early.
    EXPECT_GT(zeltest::SecondsSince(start), 1.4);
    EXPECT_LT(zeltest::SecondsSince(start), 15.0);
    EXPECT_TRUE(zeltest::Children().empty()) << "the viewer was left running or unreaped";
    // Taken from before the display existed, so a handle of the ended viewer or its error file
    // that stayed open would show up as an additional number.
    EXPECT_EQ(zeltest::OpenFds(), before);
    EXPECT_TRUE(fakes.Runs("xpaset").empty());  // the box shape is not sent
    // Shows that the wait asks repeatedly; a launch that slept through the bound and asked once at
    // its end would log far fewer.
    EXPECT_GE(fakes.Runs("xpaaccess").size(), 5u);
    CZelDisplay copy(display);  // the record is empty
}

// A viewer that has ended cannot answer any more, so waiting for the bound would only delay the
// error. The message is put together from two optional parts: the exit status if it is not 0, and
// the first line of its error output if that has any text.
TEST(CZelDisplayLaunch, AViewerThatEndsDuringTheWaitIsReportedAtOnce) {
    FakeTools fakes;
    ScopedEnv exits("ZEL_FAKE_DS9", "exit");
    CZelDisplay display;
    // Without a reason the message closes with "!", with one it closes with the reason itself. In
    // the third case the line ends in "\r\n" and both characters are dropped. In the last the
    // first line is empty and counts as no reason.
    const struct {
        const char* code;
        const char* said;  // on its standard error
        std::string message;
    } cases[] = {
        {"0", nullptr, "( CZelDisplay::RunAndSaveProcess() ): \"ds9\" ended before it answered!"},
        {"4", nullptr,
         "( CZelDisplay::RunAndSaveProcess() ): \"ds9\" ended with exit status 4 before it answered!"},
        // what DS9 says with no X display: its first line is the reason
        {"0",
         "application-specific initialization failed: couldn't connect to display \":97\"\r\n"
         "Unable to initialize window system.\n",
         "( CZelDisplay::RunAndSaveProcess() ): \"ds9\" ended before it answered: application-specific "
         "initialization failed: couldn't connect to display \":97\""},
        {"1", "\n",
         "( CZelDisplay::RunAndSaveProcess() ): \"ds9\" ended with exit status 1 before it answered!"},
    };
    for (const auto& c : cases) {
        ScopedEnv code("ZEL_FAKE_DS9_EXIT", c.code);
        ScopedEnv said("ZEL_FAKE_DS9_STDERR", c.said);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ErrorOf([&] { display.Launch(0); }), c.message);
        // Well under the launch bound, which separates noticing the end of the viewer from running
        // out of time.
        EXPECT_LT(zeltest::SecondsSince(start), 4.0);
    }
    EXPECT_TRUE(zeltest::Children().empty());
    EXPECT_TRUE(fakes.Runs("xpaset").empty());
}

// Leaves out one of the three programs at a time. The method named in the message tells which
// stage failed: Launch for the question, RunAndSaveProcess for the viewer, RunProcess for the box
// shape.
TEST(CZelDisplayLaunch, MissingViewerXpaaccessOrXpasetIsReportedUnderItsRunner) {
    {
        FakeTools fakes({"xpaset", "xpaaccess"});
        CZelDisplay display;
        EXPECT_EQ(ErrorOf([&] { display.Launch(0); }),
                  "( CZelDisplay::RunAndSaveProcess() ): Failed to run \"ds9\"! Verify path!" + kNotFound);
        EXPECT_TRUE(fakes.Runs("xpaset").empty());  // the box shape is not sent
    }
    {
        FakeTools fakes({"xpaset", "ds9"});
        CZelDisplay display;
        EXPECT_EQ(ErrorOf([&] { display.Launch(0); }),
                  "( CZelDisplay::Launch() ): Failed to run \"xpaaccess ds9\"! Verify path!" + kNotFound);
        // The question comes before the start, so without xpaaccess the launch stops while no
        // viewer is running yet.
        EXPECT_TRUE(fakes.Runs().empty());
    }
    {
        FakeTools fakes({"ds9", "xpaaccess"});
        CZelDisplay display;
        EXPECT_EQ(
            ErrorOf([&] { display.Launch(0); }),
            "( CZelDisplay::RunProcess() ): Failed to run \"xpaset -p ds9 regions shape box\"! Verify path!" +
                kNotFound);
        // By the time xpaset is needed the viewer has been started and has answered. The launch
        // throws although a viewer is up, which a caller has to expect.
        EXPECT_EQ(fakes.Runs("ds9").size(), 1u);
    }
}

// An inherited descriptor would outlive the caller's use of it: a long-running viewer holding the
// write end of a pipe keeps "tee" waiting for an end of file that does not come. The fakes report
// what they were given, and the test sets up several descriptors that plain fork and exec would
// pass on.
TEST(CZelDisplayLaunch, TheViewerHoldsNoneOfTheCallersDescriptors) {
    FakeTools fakes;
    const int stray = open("/dev/null", O_RDONLY);  // not close-on-exec: the children must not get it
    ASSERT_GE(stray, 0);
    int streams[2];
    ASSERT_EQ(pipe(streams), 0);
    // the caller's standard streams are a pipe, as under "demo | tee log"
    const int saved[3] = {dup(0), dup(1), dup(2)};
    // Standard input becomes the read end and output and error the write end. The duplicates in
    // saved are inheritable as well, since dup clears close-on-exec, so they add to what the
    // children must not receive.
    for (int fd = 0; fd <= 2; ++fd)
        dup2(streams[fd == 0 ? 0 : 1], fd);
    CZelDisplay display;
    // Exceptions are turned into text here because one that left the test now would skip the
    // restoring of the streams below.
    const std::string thrown = [&] {
        try {
            display.Launch(0);
            display.Clear(0);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    }();
    // Done before any expectation, because a failure report printed now would go into the pipe
    // instead of to the terminal.
    for (int fd = 0; fd <= 2; ++fd) {
        dup2(saved[fd], fd);
        close(saved[fd]);
    }
    close(streams[0]);
    close(streams[1]);
    close(stray);
    ASSERT_EQ(thrown, "");
    const std::vector<ToolRun> viewers = fakes.Runs("ds9");
    ASSERT_EQ(viewers.size(), 1u);
    // "none" covers descriptors beyond the three standard ones, which the fake reports separately
    // in std.
    EXPECT_EQ(viewers[0].fds, "none");
    // its error goes to a nameless file of its own, read only if it ends before it answers
    EXPECT_THAT(viewers[0].std, ElementsAre("/dev/null", "/dev/null", testing::EndsWith(" (deleted)")));
    // commands read nothing of the caller's, and their output and error come back to the library
    for (const ToolRun& run : fakes.Runs()) {
        // The viewer was judged above and has different streams from a command.
        if (run.name == "ds9")
            continue;
        SCOPED_TRACE(run.name);
        EXPECT_EQ(run.fds, "none");
        ASSERT_EQ(run.std.size(), 3u);
        EXPECT_EQ(run.std[0], "/dev/null");
        EXPECT_THAT(run.std[1], StartsWith("pipe:"));
        EXPECT_THAT(run.std[2], StartsWith("pipe:"));
    }
}

// Each fake sleeps for 150 ms between its start and its end, so a command issued without waiting
// for the one before would log its start too early and break the sequence.
TEST(CZelDisplayRunner, CommandsArriveInTheOrderIssued) {
    FakeTools fakes;
    ScopedEnv slow("ZEL_FAKE_SLEEP_MS", "150");
    CZelDisplay display;
    display.Clear(-1);
    display.Show(g_pixels, 2, 3);
    display.Terminate();
    // The raw lines of the log show how the runs interleave, which the parsed list of runs does
    // not.
    const std::vector<std::string> lines = fakes.Lines();
    const std::vector<ToolRun> runs = fakes.Runs();
    ASSERT_EQ(runs.size(), 3u);
    // each run ends before the next one starts
    std::vector<std::string> expected;
    // Builds the only log that three runs one after another can give: start, run and end of the
    // first process, then of the second, then of the third, nine lines in all.
    for (const ToolRun& run : runs) {
        const std::string pid = std::to_string(run.pid);
        expected.push_back("start " + pid);
        expected.push_back("run " + pid);
        expected.push_back("end " + pid);
    }
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_THAT(lines[i], StartsWith(expected[i]));
    // The process numbers prove that runs do not overlap but not which command each one was; the
    // arguments settle that: clear, array, exit.
    EXPECT_EQ(runs[0].args.back(), "all");
    EXPECT_EQ(runs[1].args[1], "array");
    EXPECT_EQ(runs[2].args.back(), "exit");
}

// The one test that waits out the real bound of a command.
TEST(CZelDisplayRunner, ACommandStillRunningAtFiveSecondsIsEndedAndReaped) {
    FakeTools fakes;
    CZelDisplay display;
    const std::vector<int> before = zeltest::OpenFds();
    // A minute, far more than the 30 s allowed below, so the fake cannot have ended by itself when
    // the call returns.
    ScopedEnv slow("ZEL_FAKE_SLEEP_MS", "60000");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        ErrorOf([&] { display.Clear(0); }),
        "( CZelDisplay::RunProcess() ): \"xpaset -p ds9 frame clear all\" did not finish within 5000 ms and "
        "was ended!");
    const double took = zeltest::SecondsSince(start);
    // The lower limit proves that the normal bound is in force and not one shortened by a
    // neighbouring test; the upper leaves room for a loaded machine.
    EXPECT_GT(took, 4.9);
    EXPECT_LT(took, 30.0);
    EXPECT_TRUE(zeltest::Children().empty());
    EXPECT_EQ(zeltest::OpenFds(), before);
}

// Repeats the timeout twelve times, so that a single pipe end or zombie lost per call adds up and
// cannot be mistaken for a chance difference.
TEST(CZelDisplayRunner, HungCommandsLeaveNoProcessOrDescriptor) {
    FakeTools fakes;
    ShortBounds bounds(100, 0);
    ScopedEnv slow("ZEL_FAKE_SLEEP_MS", "60000");
    const std::vector<int> before = zeltest::OpenFds();
    CZelDisplay display;
    for (int i = 0; i < 12; ++i)
        EXPECT_THAT(ErrorOf([&] { display.Clear(0); }),
                    HasSubstr("did not finish within 100 ms and was ended!"));
    EXPECT_EQ(fakes.Runs().size(), 12u);
    EXPECT_TRUE(zeltest::Children().empty());
    EXPECT_EQ(zeltest::OpenFds(), before);
}

// Two failures that come before the program runs at all: no descriptors for the pipes, and a file
// without permission to execute. The reason in the message must be the one the system gave and not
// a fixed "not found".
TEST(CZelDisplayRunner, AStartFailureNamesTheSystemsReason) {
    FakeTools fakes;
    CZelDisplay display;
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    // no descriptor left for the pipes of a run
    rlimit low = old;
    // The limit is one more than the highest number allowed, so highest open number + 1 forbids
    // anything above it. Only the soft limit is lowered; an ordinary process could not raise the
    // hard one again afterwards.
    low.rlim_cur = static_cast<rlim_t>(zeltest::OpenFds().back() + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    // Gaps below the limit could still be handed out, so they are filled until open fails. From
    // then on every attempt to make a pipe ends in EMFILE.
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
        filler.push_back(fd);
    // kept unexamined until descriptors are free again (the sanitizers' checks need one)
    std::exception_ptr failure;
    try {
        display.Clear(0);
    } catch (...) {
        failure = std::current_exception();
    }
    // The limit goes back before anything is compared, since reporting a result may itself need a
    // descriptor.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    for (int fd : filler)
        close(fd);
    // Throws the stored exception again inside ErrorOf to obtain its text. If Clear had not
    // failed, nothing is thrown and the comparison fails.
    EXPECT_EQ(ErrorOf([&] {
                  if (failure)
                      std::rethrow_exception(failure);
              }),
              "( CZelDisplay::RunProcess() ): Failed to run \"xpaset -p ds9 frame clear all\"! Verify "
              "path! (Too many open files)");

    // a program that is there but cannot run
    const std::string notRunnable = fakes.Dir() + "/bin/xpaset";
    // The old entry is removed first, so that the next line creates a new file and does not write
    // through to whatever the entry referred to.
    fakes.Remove("xpaset");
    // A file made this way has no execute permission, so starting it gives EACCES. The temporary
    // stream is destroyed at the end of the statement, which closes the file before the command
    // looks for it.
    std::ofstream(notRunnable) << "not a program\n";
    EXPECT_EQ(ErrorOf([&] { display.Clear(0); }),
              "( CZelDisplay::RunProcess() ): Failed to run \"xpaset -p ds9 "
              "frame clear all\"! Verify path! (Permission denied)");
}

// Runs some two hundred commands beside one viewer and compares descriptors and children with the
// state before. The viewer is the difficult part: it ends after its object's last command, so a
// later call has to collect it.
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
        // the fake viewer ends on the exit command (a zombie until the library reaps it)
        const int viewer = fakes.Runs("ds9").at(0).pid;
        // The exit command returns before the viewer has ended. State 'Z' means ended and not yet
        // reaped, 0 that the process is gone; either will do, and going on earlier could let the
        // next call find it still running.
        EXPECT_TRUE(
            WaitFor([&] { return zeltest::StateOf(viewer) == 'Z' || zeltest::StateOf(viewer) == 0; }, 30));
    }
    // Made on a new object after the launching one is gone, so reaping cannot depend on the record
    // of a single display.
    CZelDisplay().Clear(0);  // reaps what has ended
    EXPECT_EQ(zeltest::OpenFds(), before);
    EXPECT_TRUE(zeltest::Children().empty());
    // An ASSERT, to stop at the first offender instead of repeating the same failure for hundreds
    // of runs.
    for (const ToolRun& run : fakes.Runs())
        ASSERT_EQ(run.fds, "none") << run.name << " inherited descriptors";
    close(stray);
}

// Copies of a display share the record of one viewer but each must own its own handle. The test
// destroys and reassigns them in a chosen order to find a handle closed twice or not at all, and
// then makes sure that viewers outlive all their objects.
TEST(CZelDisplayCopies, EachHandleIsClosedOnceAndTheViewerIsReapedWhenItEnds) {
    FakeTools fakes;
    const std::vector<int> before = zeltest::OpenFds();
    int viewer = 0;
    {
        // Held by pointers so that the original and the copy can be destroyed at chosen moments
        // instead of at the end of the scope.
        auto first = std::make_unique<CZelDisplay>();
        first->Launch(0);
        viewer = fakes.Runs("ds9").at(0).pid;
        auto copy = std::make_unique<CZelDisplay>(*first);
        CZelDisplay assigned;
        {
            // Makes the viewer appear silent, without which the next launch would reuse it and no
            // second record would exist.
            fakes.SetAnswering(false);
            CZelDisplay other;
            other.Launch(0);  // a second viewer, whose record assignment replaces
            assigned = other;
        }
        // Replaces the record of the second viewer with that of the first. The second viewer's
        // handle must be closed here, and the viewer itself must go on running.
        assigned = *first;
        CZelDisplay& alias = assigned;
        assigned = alias;  // self-assignment keeps the handles
        first.reset();
        // a descriptor number freed by the first object may be reused now; the copies must not close it
        const int sentinel = open("/dev/null", O_RDONLY);
        ASSERT_GE(sentinel, 0);
        copy.reset();
        // fcntl fails with -1 on a closed descriptor, which reveals a copy that held the same
        // number as the original instead of a duplicate.
        EXPECT_NE(fcntl(sentinel, F_GETFD), -1) << "a copy closed a descriptor it did not own";
        close(sentinel);
    }
    // both fake viewers keep running after their objects are gone; once they end, the next call reaps them
    const std::vector<ToolRun> viewers = fakes.Runs("ds9");
    EXPECT_EQ(viewers.size(), 2u);
    for (const ToolRun& run : viewers) {
        EXPECT_TRUE(zeltest::IsChildOfThisProcess(run.pid));
        // SIGKILL takes effect in its own time, so the loop after this one waits until each viewer
        // is a zombie. A command issued sooner might find one still alive and leave it unreaped.
        kill(run.pid, SIGKILL);
    }
    for (const ToolRun& run : viewers)
        EXPECT_TRUE(WaitFor([&] { return zeltest::StateOf(run.pid) == 'Z'; }, 30));
    CZelDisplay().Clear(0);
    EXPECT_TRUE(zeltest::Children().empty()) << "viewer " << viewer << " left unreaped";
    EXPECT_EQ(zeltest::OpenFds(), before);
}

// Three launches on one object: a first viewer, a second that takes its place in the record, and a
// failed start that leaves the record empty. The viewers dropped from the record must keep running
// and still be reaped once they end.
TEST(CZelDisplayLaunch, RelaunchReplacesTheRecordAndAFailedOneEmptiesIt) {
    FakeTools fakes;
    const std::vector<int> before = zeltest::OpenFds();
    {
        CZelDisplay display;
        display.Launch(0);
        fakes.SetAnswering(false);  // as if the first had stopped answering
        display.Launch(0);
        fakes.Remove("ds9");
        fakes.SetAnswering(false);
        // With the viewer silent and its program removed, the launch gets past the question and
        // fails at the start itself.
        EXPECT_THAT(ErrorOf([&] { display.Launch(0); }), HasSubstr("Failed to run \"ds9\""));
        CZelDisplay copy(display);  // an empty record copies as empty
    }
    // both viewers go on running after their record was replaced or emptied
    const std::vector<ToolRun> viewers = fakes.Runs("ds9");
    // Two and not three, because the last launch did not get as far as running a viewer.
    EXPECT_EQ(viewers.size(), 2u);
    for (const ToolRun& run : viewers) {
        EXPECT_TRUE(zeltest::IsChildOfThisProcess(run.pid));
        kill(run.pid, SIGKILL);
    }
    for (const ToolRun& run : viewers)
        EXPECT_TRUE(WaitFor([&] { return zeltest::StateOf(run.pid) == 'Z'; }, 30));
    CZelDisplay().Clear(0);
    EXPECT_TRUE(zeltest::Children().empty());
    EXPECT_EQ(zeltest::OpenFds(), before);
}

// The name serves twice: it is the title the viewer is started with and the target of every
// question and command. A default-named viewer that already answers must therefore not be taken
// for cam1.
TEST(CZelDisplayLaunch, ANamedViewerIsStartedWithItsTitleAndAnswersOnlyToItsName) {
    FakeTools fakes;
    fakes.SetAnswering(true, "ds9");  // another program's viewer of the default name
    CZelDisplay cam1("cam1");
    cam1.Launch(0);
    std::vector<ToolRun> runs = fakes.Runs();
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[0].name, "xpaaccess");
    EXPECT_THAT(runs[0].args, ElementsAre("cam1"));
    EXPECT_EQ(runs[1].name, "ds9");
    // The default name needs no title and is started without arguments; any other name has to be
    // given, or the viewer would register as ds9 and the wait would find no answer.
    EXPECT_THAT(runs[1].args, ElementsAre("-title", "cam1"));
    EXPECT_THAT(runs.back().args, ElementsAre("-p", "cam1", "regions", "shape", "box"));

    // a second name has a viewer of its own beside the first; each launch again reuses its own
    CZelDisplay cam2;
    cam2.SetName("cam2");
    // Four launches in all over the two names, but two viewers: the later two find their own still
    // answering.
    cam2.Launch(0);
    cam1.Launch(0);
    cam2.Launch(0);
    runs = fakes.Runs("ds9");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_THAT(runs[1].args, ElementsAre("-title", "cam2"));
    EXPECT_TRUE(fakes.Answering("cam1"));
    EXPECT_TRUE(fakes.Answering("cam2"));

    // exit reaches the viewer of that name only
    cam1.Terminate();
    // The exit command has been accepted but the viewer may need a moment to end, hence the wait;
    // the other two can be looked at directly.
    EXPECT_TRUE(WaitFor([&] { return !fakes.Answering("cam1"); }, 30));
    EXPECT_TRUE(fakes.Answering("cam2"));
    EXPECT_TRUE(fakes.Answering("ds9"));
}

// XPA takes the target as a template: "cam*" or "cam[12]" could address several viewers at once,
// and a colon separates class from name. A leading '-' would be read as an option. The constructor
// and SetName must apply the same rule and name themselves in the message.
TEST(CZelDisplayNames, NamesXpaWouldReadAsAPatternOrThatAreNoWordAreRefused) {
    FakeTools fakes;
    // The longest name allowed; one more letter makes the 65 that is refused below.
    const std::string longest(64, 'a');
    for (const std::string& name : std::vector<std::string>{"ds9", "cam1", "Guider_2", "a.b-c", longest}) {
        CZelDisplay display(name);
        EXPECT_EQ(display.GetName(), name);
    }
    const std::string rule =
        "; a viewer name is 1 to 64 letters, digits, '_', '-' or '.', starting with a letter!";
    // A wrong length is reported as a count, any other fault by its first offending place.
    // Printable characters are shown as they are and others as a byte value, so a two-byte UTF-8
    // letter is reported by its first byte, 0xC3. Digits and '-' are refused at offset 0 although
    // they are accepted later in a name.
    const struct {
        std::string name;
        std::string reason;
    } cases[] = {
        {"", "Refused the viewer name of 0 characters"},
        {longest + "a", "Refused the viewer name of 65 characters"},
        {"cam*", "Refused the viewer name: it contains the character '*' at offset 3"},
        {"cam?", "Refused the viewer name: it contains the character '?' at offset 3"},
        {"cam[12]", "Refused the viewer name: it contains the character '[' at offset 3"},
        {"DS9:cam", "Refused the viewer name: it contains the character ':' at offset 3"},
        {"cam 1", "Refused the viewer name: it contains the character ' ' at offset 3"},
        {"cam/1", "Refused the viewer name: it contains the character '/' at offset 3"},
        {"-title", "Refused the viewer name: it contains the character '-' at offset 0"},
        {"1cam", "Refused the viewer name: it contains the character '1' at offset 0"},
        {"cam\n", "Refused the viewer name: it contains the byte 0x0A at offset 3"},
        {"cam\xc3\xa9", "Refused the viewer name: it contains the byte 0xC3 at offset 3"},
    };
    CZelDisplay display;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf([&] { CZelDisplay named(c.name); }),
                  "( CZelDisplay::CZelDisplay() ): " + c.reason + rule);
        EXPECT_EQ(ErrorOf([&] { display.SetName(c.name); }),
                  "( CZelDisplay::SetName() ): " + c.reason + rule);
    }
    // a refused name leaves the object driving the viewer it drove
    EXPECT_EQ(display.GetName(), "ds9");
    // Sending a command shows which target is really used; the stored name alone would not prove
    // it.
    display.Clear(0);
    ASSERT_EQ(fakes.Runs().size(), 1u);
    EXPECT_THAT(fakes.Runs()[0].args, ElementsAre("-p", "ds9", "frame", "clear", "all"));
    // copies take the name along
    CZelDisplay copy(CZelDisplay("cam7"));
    EXPECT_EQ(copy.GetName(), "cam7");
    display = copy;
    EXPECT_EQ(display.GetName(), "cam7");
}

TEST(CZelDisplayGet, TheAnswerComesBackWithoutItsLineEnd) {
    // With xpaget as the only program, the test also shows that Get needs neither a launch nor the
    // other tools.
    FakeTools fakes({"xpaget"});
    CZelDisplay display;
    // the fake answers with its arguments after the name
    EXPECT_EQ(display.Get("data image 1 1 2 2 yes"), "data image 1 1 2 2 yes");
    ASSERT_EQ(fakes.Runs().size(), 1u);
    EXPECT_EQ(fakes.Runs()[0].name, "xpaget");
    EXPECT_THAT(fakes.Runs()[0].args,
                ElementsAre("ds9", "data image 1 1 2 2 yes"));  // one argument, as for Set
    {
        // Only the line end at the very end is taken off, here both "\r" and "\n". The one between
        // the two pixels is part of the answer.
        ScopedEnv answer("ZEL_FAKE_ANSWER", "1,1 = 5\n2,1 = -7\r\n");
        EXPECT_EQ(display.Get("data image 1 1 2 1 no"), "1,1 = 5\n2,1 = -7");  // inner line ends stay
    }
    {
        ScopedEnv answer("ZEL_FAKE_ANSWER", "");
        EXPECT_EQ(display.Get("crosshair"), "");
    }
    // The new name must reach the next question without any launch in between.
    display.SetName("cam1");
    EXPECT_EQ(display.Get("scale mode"), "scale mode");
    EXPECT_THAT(fakes.Runs().back().args, ElementsAre("cam1", "scale mode"));
}

// A pipe holds far less than these answers, so the output has to be drained while the program
// runs; waiting for its end first would block both sides until the bound.
TEST(CZelDisplayGet, LongAnswersComeWholeAndOneTooLongIsAnErrorNotACut) {
    FakeTools fakes({"xpaget"});
    CZelDisplay display;
    {
        ScopedEnv bytes("ZEL_FAKE_ANSWER_BYTES", "5000000");  // far more than a pipe holds
        EXPECT_EQ(display.Get("data image 1 1 1000 1000 yes"), std::string(5000000, 'x'));
    }
    // One byte above the limit of 16 MiB: 16 * 1024 * 1024 = 16777216. A shortened answer could be
    // mistaken for a complete one, so it is refused as a whole.
    ScopedEnv bytes("ZEL_FAKE_ANSWER_BYTES", std::to_string(16 * 1024 * 1024 + 1).c_str());
    EXPECT_EQ(ErrorOf([&] { display.Get("data image 1 1 4096 4096 yes"); }),
              "( CZelDisplay::RunProcess() ): \"xpaget ds9 data image 1 1 4096 4096 yes\" answered with more "
              "than 16777216 bytes, more than is taken!");
    EXPECT_TRUE(zeltest::Children().empty());
}

// Get shares RunProcess with the commands, so exit status, timeout and start failure must read the
// same with xpaget in the command line. Only the refusal of control characters carries the name of
// Get.
TEST(CZelDisplayGet, FailuresAreReportedAsForCommands) {
    FakeTools fakes({"xpaget"});
    CZelDisplay display;
    {
        ScopedEnv fail("ZEL_FAKE_EXIT", "1");
        EXPECT_EQ(
            ErrorOf([&] { display.Get("scale mode"); }),
            "( CZelDisplay::RunProcess() ): \"xpaget ds9 scale mode\" failed with exit status 1: XPA$ERROR "
            "fake failure of scale mode");
    }
    {
        ShortBounds bounds(300, 0);
        ScopedEnv hang("ZEL_FAKE_SLEEP_MS", "60000");
        EXPECT_EQ(ErrorOf([&] { display.Get("frame"); }),
                  "( CZelDisplay::RunProcess() ): \"xpaget ds9 frame\" did not finish within 300 ms and was "
                  "ended!");
        EXPECT_TRUE(zeltest::Children().empty());
    }
    EXPECT_EQ(
        ErrorOf([&] { display.Get("scale mode\nexit"); }),
        "( CZelDisplay::Get() ): Refused the command: it contains the control character 0x0A at offset 10!");
    // The failed run and the hung one. The refused question in between added none.
    EXPECT_EQ(fakes.Runs().size(), 2u);
    fakes.Remove("xpaget");
    EXPECT_EQ(ErrorOf([&] { display.Get("frame"); }),
              "( CZelDisplay::RunProcess() ): Failed to run \"xpaget ds9 frame\"! Verify path!" + kNotFound);
}

// As for 16-bit pixels, but with types of 4 bytes, where the sign of bitpix separates integers
// from floating point: 32 for the former and -32 for the latter.
TEST(CZelDisplayShow, WiderPixelTypesReachXpasetStdinExactly) {
    FakeTools fakes;
    const int rows = 5, cols = 7;
    std::vector<std::int32_t> ints(rows * cols);
    std::vector<float> floats(rows * cols);
    for (int i = 0; i < rows * cols; ++i) {
        // The product wraps modulo 2^32 and is then read as signed: i = 3 gives 7963307283, which
        // wraps to 3668339987 and is stored as -626627309.
        ints[i] = static_cast<std::int32_t>(i * 2654435761u);  // negative ones among them
        floats[i] = static_cast<float>(i) * -0.37f + 1e-3f;
    }
    // Both ends of the 32-bit range and a float close to its lower end, which a conversion to a
    // narrower or integer type on the way would not preserve.
    ints[0] = -2147483647 - 1;
    ints[1] = 2147483647;
    floats[0] = -3.4e38f;
    // The pixels are kept as an untyped pointer, so that one loop can compare the bytes of either
    // type.
    const struct {
        std::function<void(CZelDisplay&)> call;
        const void* pixels;
        int bitpix;
    } cases[] = {
        {[&](CZelDisplay& d) { d.ShowInt32(ints.data(), rows, cols); }, ints.data(), 32},
        {[&](CZelDisplay& d) { d.ShowFloat(floats.data(), rows, cols); }, floats.data(), -32},
    };
    CZelDisplay display;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitpix);
        c.call(display);
        const ToolRun run = fakes.Runs().back();
        EXPECT_THAT(run.args, ElementsAre("ds9", "array",
                                          "[xdim=7,ydim=5,zdim=1,bitpix=" + std::to_string(c.bitpix) +
                                              ",arch=" + kArch + "]"));
        const std::string got = fakes.Stdin(run.pid);
        // 5 rows of 7 pixels of 4 bytes make 140 bytes. Checked first, because the memcmp reads
        // that many from the source.
        ASSERT_EQ(got.size(), static_cast<std::size_t>(rows * cols * 4));
        EXPECT_EQ(std::memcmp(got.data(), c.pixels, got.size()), 0);
    }
}

// Each call has one fault only, a null buffer with a valid size or a valid buffer with a bad size,
// so the message shows which check refused it. It names the method the caller used.
TEST(CZelDisplayShow, WiderPixelTypesRefuseANullBufferAndSizesBelowOne) {
    FakeTools fakes;
    CZelDisplay display;
    EXPECT_EQ(ErrorOf([&] { display.ShowInt32(nullptr, 2, 2); }),
              "( CZelDisplay::ShowInt32() ): The image buffer is a null pointer!");
    EXPECT_EQ(ErrorOf([&] { display.ShowFloat(nullptr, 2, 2); }),
              "( CZelDisplay::ShowFloat() ): The image buffer is a null pointer!");
    EXPECT_EQ(ErrorOf([&] { display.ShowInt32(zeltest::g_int32Pixels, 0, 6); }),
              "( CZelDisplay::ShowInt32() ): Invalid image size: 0 rows by 6 columns!");
    EXPECT_EQ(ErrorOf([&] { display.ShowFloat(zeltest::g_floatPixels, 3, -2); }),
              "( CZelDisplay::ShowFloat() ): Invalid image size: 3 rows by -2 columns!");
    EXPECT_TRUE(fakes.Runs().empty());
}
