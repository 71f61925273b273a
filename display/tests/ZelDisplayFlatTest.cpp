// The ZelDisplay_* C functions against fake xpaset and ds9 programs. The functions share one
// process-wide object and last-error text; CTest runs each case in a process of its own.
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zel/display/ZelDisplay.h>
#include "test_support.h"

// Drives the ZelDisplay_* functions, directly and through two helpers compiled as C, and judges
// each call by three things: the status it stores (0 for success, 1 for failure), the last-error
// text, and the runs the fake programs recorded. A case first sets up FakeTools with the programs
// it wants found, then makes its calls, then reads Runs() back in order. A successful call leaves
// the last-error text as it was, so a text check is meaningful just after a call that failed.
extern "C" const char* ZelTestCallAllFromC(unsigned short* pixels, int* statuses);
extern "C" void ZelTestCallNewFromC(const int32_t* ints, const float* floats, char* answer, int size,
                                    int* statuses);

using testing::ElementsAre;
using zeltest::FakeTools;
using zeltest::ToolRun;

namespace {
// The system's own reason, which ends each "Failed to run" message when a program is absent. Exact
// comparisons append it, so they depend on this wording.
const std::string kNotFound = " (No such file or directory)";
// Frame 0 appears as "all" in the command. With the reason the text has 118 characters, so it fits
// within the 127 that ZelDisplay_GetLastError keeps and can be compared whole.
const std::string kNoXpasetClear =
    "( CZelDisplay::RunProcess() ): Failed to run \"xpaset -p ds9 frame clear all\"! Verify path!" +
    kNotFound;
}  // namespace

// Kept first: only a fresh process has seen no failure.
TEST(ZelDisplayFlat, LastErrorIsEmptyBeforeAnyFailure) {
    // EXPECT_STREQ tells a null pointer from an empty string, so this also requires a non-null
    // result.
    EXPECT_STREQ(ZelDisplay_GetLastError(), "");
}

TEST(ZelDisplayFlat, EveryFunctionWorksFromC) {
    FakeTools fakes;
    unsigned short pixels[6] = {0, 1, 32767, 32768, 65535, 7};
    int statuses[8];
    // The fill is neither 0 nor 1, so a function that never stores its status fails the comparison
    // below.
    std::memset(statuses, 0x55, sizeof statuses);
    const std::string lastError = ZelTestCallAllFromC(pixels, statuses);
    // The null pixels of the sixth call come with 0 rows and 0 columns, which counts as success.
    // The null path of the last call is the one failure.
    EXPECT_THAT(statuses, ElementsAre(0, 0, 0, 0, 0, 0, 0, 1));
    EXPECT_EQ(lastError, "( ZelDisplay_ShowFits ): The FITS path is a null pointer!");

    std::vector<std::string> seen;
    for (const ToolRun& run : fakes.Runs()) {
        // Launch asks xpaaccess repeatedly until the viewer answers, so the number of these runs
        // varies with timing and is left out.
        if (run.name == "xpaaccess")
            continue;
        std::string line = run.name;
        // The separator keeps argument boundaries visible: "a|b" is two arguments, "a b" is one.
        for (const std::string& arg : run.args)
            line += "|" + arg;
        seen.push_back(line);
    }
    // Show takes rows before columns, so 2 x 3 becomes xdim=3, ydim=2. Real pixels travel on
    // standard input, hence no -p there, while the empty frame sends none and has -p. The arch
    // value depends on the host's byte order, so that line is matched by its start.
    EXPECT_THAT(seen,
                ElementsAre("xpaset|-p|ds9|exit", "ds9", "xpaset|-p|ds9|regions|shape|box",
                            "xpaset|-p|ds9|frame|clear|all", "xpaset|-p|ds9|frame|clear|3",
                            testing::StartsWith("xpaset|ds9|array|[xdim=3,ydim=2,zdim=1,bitpix=-16,arch="),
                            "xpaset|-p|ds9|array|[xdim=0,ydim=0,zdim=1,bitpix=16]",
                            "xpaset|-p|ds9|file|{D:/a b.fits}"));
}

TEST(ZelDisplayFlat, FailureIsKeptUntilTheNextFailure) {
    // The list names the programs that exist, so xpaset cannot be found until it is added below.
    FakeTools fakes({"ds9"});
    int status = 0;
    ZelDisplay_Clear(0, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(std::string(ZelDisplay_GetLastError()), kNoXpasetClear);

    fakes.Add("xpaset");
    ZelDisplay_Clear(0, &status);
    EXPECT_EQ(status, 0);
    // The status reports the latest call, but the text still describes the earlier failure:
    // success does not clear it.
    EXPECT_EQ(std::string(ZelDisplay_GetLastError()), kNoXpasetClear);

    ZelDisplay_ShowFits("a;b", &status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(ZelDisplay_GetLastError(),
                testing::StartsWith("( CZelDisplay::Show() ): Refused the FITS path"));
    // The one run is the second Clear. The first found no xpaset, and the path with ';' was
    // refused before anything was started.
    EXPECT_EQ(fakes.Runs().size(), 1u);
}

TEST(ZelDisplayFlat, NullStatusPointerIsAllowed) {
    FakeTools fakes({"ds9"});
    ZelDisplay_Clear(0, nullptr);
    EXPECT_EQ(std::string(ZelDisplay_GetLastError()), kNoXpasetClear);
    ZelDisplay_ShowFits(nullptr, nullptr);
    EXPECT_STREQ(ZelDisplay_GetLastError(), "( ZelDisplay_ShowFits ): The FITS path is a null pointer!");
    // The results of Launch and Show are not checked here, just that they accept a null status
    // pointer. Terminate comes last and fails for want of xpaset, so its text replaces whatever
    // they left.
    ZelDisplay_Launch(0, nullptr);
    ZelDisplay_Show(nullptr, 1, 1, nullptr);
    ZelDisplay_Terminate(nullptr);
    EXPECT_EQ(
        std::string(ZelDisplay_GetLastError()),
        "( CZelDisplay::RunProcess() ): Failed to run \"xpaset -p ds9 exit\"! Verify path!" + kNotFound);
}

TEST(ZelDisplayFlat, LongFailureTextKeepsItsFirst127CharactersAndCopiesWhole) {
    FakeTools fakes({"ds9"});
    const std::string path = "/data/" + std::string(300, 'x') + ".fits";
    // The system's reason is left out here because the length check and the final comparison add
    // it separately.
    const std::string full = "( CZelDisplay::RunProcess() ): Failed to run \"xpaset -p ds9 file \"{" + path +
                             "}\"\"! Verify path!";
    int status = 0;
    ZelDisplay_ShowFits(path.c_str(), &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(std::strlen(ZelDisplay_GetLastError()), 127u);
    EXPECT_EQ(std::string(ZelDisplay_GetLastError()), full.substr(0, 127));
    // All of it, the system's reason included, for a buffer of the length the first call gives.
    const size_t length = ZelDisplay_CopyLastError(nullptr, 0);
    // The returned length excludes the terminating null character, so the buffer needs one byte
    // more.
    ASSERT_EQ(length, full.size() + kNotFound.size());
    // Filled with 'z' so that a missing terminator would leave an extra character in whole.c_str()
    // and fail the comparison.
    std::string whole(length + 1, 'z');
    EXPECT_EQ(ZelDisplay_CopyLastError(&whole[0], whole.size()), length);
    EXPECT_EQ(whole.c_str(), full + kNotFound);
}

TEST(ZelDisplayFlat, ACommandXpasetReportsAsFailedGivesStatusOneAndItsText) {
    FakeTools fakes;
    zeltest::ScopedEnv fail("ZEL_FAKE_EXIT", "1");
    unsigned short pixels[6] = {0, 1, 2, 3, 4, 5};
    int status = 0;
    ZelDisplay_Show(pixels, 2, 3, &status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(ZelDisplay_GetLastError(),
                testing::StartsWith("( CZelDisplay::RunProcess() ): \"xpaset ds9 array "));
    EXPECT_THAT(ZelDisplay_GetLastError(),
                testing::HasSubstr("]\" failed with exit status 1"));  // then cut at 127

    ZelDisplay_Clear(2, &status);
    EXPECT_EQ(status, 1);
    // At 115 characters this message escapes the cut at 127, so the program's own error text after
    // the status can be checked too.
    EXPECT_STREQ(ZelDisplay_GetLastError(),
                 "( CZelDisplay::RunProcess() ): \"xpaset -p ds9 frame clear 2\" failed with "
                 "exit status 1: XPA$ERROR fake failure of 2");
}

TEST(ZelDisplayFlat, SetSendsTheCommandAndRefusesWhatItCannotSend) {
    FakeTools fakes;
    int status = 1;
    ZelDisplay_Set("scale zscale", &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(fakes.Runs().size(), 1u);
    // The whole command stays one argument, blank included, unlike Clear, whose words are passed
    // separately.
    EXPECT_THAT(fakes.Runs()[0].args, ElementsAre("-p", "ds9", "scale zscale"));

    ZelDisplay_Set("zoom to fit\nexit", &status);
    EXPECT_EQ(status, 1);
    // Offsets count from zero: "zoom to fit" fills 0 to 10, so the line feed is at 11.
    EXPECT_STREQ(ZelDisplay_GetLastError(),
                 "( CZelDisplay::Set() ): Refused the command: it contains the control "
                 "character 0x0A at offset 11!");
    ZelDisplay_Set(nullptr, &status);
    EXPECT_EQ(status, 1);
    EXPECT_STREQ(ZelDisplay_GetLastError(), "( ZelDisplay_Set ): The command is a null pointer!");
    // Still the one run from the first Set: neither refused command reached xpaset.
    EXPECT_EQ(fakes.Runs().size(), 1u);

    fakes.Remove("xpaset");
    ZelDisplay_Set("cmap heat", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(
        std::string(ZelDisplay_GetLastError()),
        "( CZelDisplay::RunProcess() ): Failed to run \"xpaset -p ds9 cmap heat\"! Verify path!" + kNotFound);
}

TEST(ZelDisplayFlat, NamedViewersWiderPixelsAndGetWorkFromC) {
    FakeTools fakes({"xpaset", "xpaget", "xpaaccess", "ds9"});
    // -5 and 70000 do not both fit a 16-bit pixel type, signed or unsigned.
    const int32_t ints[2] = {-5, 70000};
    const float floats[2] = {-0.5f, 2.0f};
    char answer[32];
    int statuses[5];
    std::memset(statuses, 0x55, sizeof statuses);
    ZelTestCallNewFromC(ints, floats, answer, sizeof answer, statuses);
    EXPECT_THAT(statuses, ElementsAre(0, 0, 0, 0, 0));
    EXPECT_STREQ(answer, "scale mode");  // the fake answers with the command

    std::vector<std::string> seen;
    for (const ToolRun& run : fakes.Runs()) {
        std::string line = run.name;
        for (const std::string& arg : run.args)
            line += "|" + arg;
        // Keeps xpaaccess just when it is the very first run, the question asked before starting a
        // viewer. Later ones vary in number with timing.
        if (run.name != "xpaaccess" || seen.empty())
            seen.push_back(line);
    }
    // The name replaces ds9 as the target of each command and becomes the viewer's title, while
    // the program started is still ds9.
    EXPECT_THAT(seen,
                ElementsAre("xpaaccess|cam1", "ds9|-title|cam1", "xpaset|-p|cam1|regions|shape|box",
                            testing::StartsWith("xpaset|cam1|array|[xdim=2,ydim=1,zdim=1,bitpix=32,arch="),
                            testing::StartsWith("xpaset|cam1|array|[xdim=1,ydim=2,zdim=1,bitpix=-32,arch="),
                            "xpaget|cam1|scale mode"));
}

TEST(ZelDisplayFlat, GetNeedsRoomForTheWholeAnswer) {
    FakeTools fakes({"xpaget"});
    zeltest::ScopedEnv answer("ZEL_FAKE_ANSWER", "zscale");  // 7 bytes with the null character
    char buffer[16];
    int status = -1;
    // Exactly enough room: six characters and the null. The first case below offers one byte less.
    ZelDisplay_Get("scale mode", buffer, 7, &status);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(buffer, "zscale");

    // A null buffer of size 0 gets the "needs 7 bytes" error, so a caller can learn the size that
    // way. A null buffer with a positive size, or a negative size, is rejected as invalid instead.
    const struct {
        char* buffer;
        int size;
        std::string error;
    } cases[] = {
        {buffer, 6,
         "( ZelDisplay_Get ): The answer needs 7 bytes with its terminating null character; the buffer has "
         "6!"},
        {buffer, 1,
         "( ZelDisplay_Get ): The answer needs 7 bytes with its terminating null character; the buffer has "
         "1!"},
        {nullptr, 0,
         "( ZelDisplay_Get ): The answer needs 7 bytes with its terminating null character; the buffer has "
         "0!"},
        {nullptr, 8, "( ZelDisplay_Get ): Invalid answer buffer: a null pointer of 8 bytes!"},
        {buffer, -1, "( ZelDisplay_Get ): Invalid answer buffer: a buffer of -1 bytes!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Copies ten characters and their null, so old content is there to be noticed if a failed
        // call does not empty the buffer.
        std::memcpy(buffer, "stale text", 11);
        ZelDisplay_Get("scale mode", c.buffer, c.size, &status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(std::string(ZelDisplay_GetLastError()), c.error);
        // The emptied buffer is required just where there is a byte to write the null into.
        if (c.buffer != nullptr && c.size > 0) {
            EXPECT_STREQ(buffer, "") << "part of an answer, or the old text, was left in the buffer";
        }
    }
    ZelDisplay_Get(nullptr, buffer, 16, &status);
    EXPECT_EQ(status, 1);
    EXPECT_STREQ(ZelDisplay_GetLastError(), "( ZelDisplay_Get ): The command is a null pointer!");
}

TEST(ZelDisplayFlat, ARefusedNameKeepsTheViewerOfTheNameBefore) {
    FakeTools fakes;
    int status = -1;
    ZelDisplay_SetName("cam*", &status);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(
        ZelDisplay_GetLastError(),
        testing::StartsWith("( CZelDisplay::SetName() ): Refused the viewer name: it contains the character "
                            "'*' at offset 3;"));
    ZelDisplay_SetName(nullptr, &status);
    EXPECT_EQ(status, 1);
    EXPECT_STREQ(ZelDisplay_GetLastError(), "( ZelDisplay_SetName ): The name is a null pointer!");
    ZelDisplay_Clear(0, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(fakes.Runs().size(), 1u);
    // After both refusals the command still goes to ds9, the target in use before them.
    EXPECT_THAT(fakes.Runs()[0].args, ElementsAre("-p", "ds9", "frame", "clear", "all"));
}
