// The deinterlacer's flat C functions: what a C caller sees of runs, loads and failures, through
// a translation unit compiled as C where that matters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <zel/deinterlace/CZelDeinterlace.h>
#include <zel/deinterlace/ZelDeinterlace.h>
#include "ZelTestSupport.h"

extern "C" int zel_c_constants(int out[9]);
extern "C" int zel_c_ccd_quad(void);
extern "C" int zel_c_list(const char* path, int max, int* ids, char (*names)[32]);
extern "C" int zel_c_run_custom(unsigned short* data, int rows, int cols, int id);

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using D = zel::deinterlace::CZelDeinterlace;
using zeltest::TempDir;

TEST(DeinterlaceFlat, ConstantsAreTheClassNumbers) {
    int values[9] = {};
    ASSERT_EQ(zel_c_constants(values), 9);
    const int expected[9] = {D::DEINTERLACE_NONE,      D::DEINTERLACE_PARALLEL, D::DEINTERLACE_SERIAL,
                             D::DEINTERLACE_CCD_QUAD,  D::DEINTERLACE_IR_QUAD,  D::DEINTERLACE_CDS_IR_QUAD,
                             D::DEINTERLACE_HAWAII_RG, D::DEINTERLACE_STA1600,  D::DEINTERLACE_CUSTOM};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(values[i], expected[i]) << i;
}

TEST(DeinterlaceFlat, RunRestoresAReadoutFromC) {
    EXPECT_EQ(zel_c_ccd_quad(), 0);
}

// A failure sets the status and the text (its first 127 characters); a later success resets the
// status but keeps the text, which only failures write. A null status is allowed.
TEST(DeinterlaceFlat, FailuresGiveStatusAndTextThatOnlyFailuresWrite) {
    const struct {
        void* data;
        int rows, cols, alg, arg;
        const char* text;
    } failures[] = {
        {nullptr, 4, 4, 3, -1, "( CZelDeinterlace::RunAlg() ): Image data buffer is NULL!"},
        {reinterpret_cast<void*>(16), 4, 4, 9, -1,
         "( CZelDeinterlace::RunAlg() ): Unknown deinterlacing algorithm 9 (0 to 8)!"},
        {reinterpret_cast<void*>(16), 3, 4, 1, -1,
         "( CZelDeinterlace::RunAlg() ): The parallel readout cannot divide an image of 3 x 4: rows must be "
         "a multiple of 2 and columns a multiple of 1!"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.text);
        int status = 0;
        ZelDeinterlace_RunAlg(f.data, f.rows, f.cols, f.alg, f.arg, &status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(ZelDeinterlace_GetLastError(), std::string(f.text).substr(0, 127));
    }
    // The whole text, into the caller's buffer; its length tells a buffer that is too small.
    const std::string whole = failures[2].text;
    std::vector<char> buffer(whole.size() + 1, 'x');
    EXPECT_EQ(ZelDeinterlace_CopyLastError(buffer.data(), buffer.size()), whole.size());
    EXPECT_EQ(std::string(buffer.data()), whole);
    char small[8];
    EXPECT_EQ(ZelDeinterlace_CopyLastError(small, sizeof small), whole.size());
    EXPECT_EQ(std::string(small), whole.substr(0, 7));

    std::vector<unsigned short> frame(8, 1);
    int status = 1;
    ZelDeinterlace_RunAlg(frame.data(), 2, 4, D::DEINTERLACE_SERIAL, -1, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ZelDeinterlace_GetLastError(), std::string(failures[2].text).substr(0, 127));
    ZelDeinterlace_RunAlg(nullptr, 2, 4, D::DEINTERLACE_SERIAL, -1, nullptr);
    EXPECT_STREQ(ZelDeinterlace_GetLastError(), failures[0].text);
}

TEST(DeinterlaceFlat, CustomLibraryLoadedListedAndRunFromC) {
    int ids[4] = {};
    char names[4][32] = {};
    ASSERT_EQ(zel_c_list(ZEL_CUSTOM_THREE, 4, ids, names), 3);
    EXPECT_EQ(std::vector<int>(ids, ids + 3), (std::vector<int>{10, 20, 30}));
    EXPECT_STREQ(names[0], "reverse-rows");
    EXPECT_STREQ(names[1], "mirror-cols");
    EXPECT_STREQ(names[2], "record");

    unsigned short row[3] = {1, 2, 3};
    EXPECT_EQ(zel_c_run_custom(row, 1, 3, 20), 0);
    EXPECT_EQ(std::vector<unsigned short>(row, row + 3), (std::vector<unsigned short>{3, 2, 1}));
    EXPECT_EQ(zel_c_run_custom(row, 1, 3, 99), 1);
    EXPECT_THAT(ZelDeinterlace_GetLastError(),
                StartsWith("( CZelDeinterlace::RunAlg() ): Custom algorithm 99 of "));
}

// Names that do not fit are cut to the buffer and terminated; the length returned is the whole
// name's. Bad indexes and buffers fail and leave the outputs alone.
TEST(DeinterlaceFlat, InfoFitsTheCallersBuffer) {
    int status = -1;
    ASSERT_EQ(ZelDeinterlace_FindCustomLibrary(ZEL_CUSTOM_THREE, &status), 1);
    const struct {
        int size;
        const char* name;
    } cases[] = {{32, "reverse-rows"}, {13, "reverse-rows"}, {12, "reverse-row"}, {4, "rev"}, {1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        char name[32];
        std::memset(name, 's', sizeof name);
        int id = -1;
        EXPECT_EQ(ZelDeinterlace_GetCustomInfo(0, &id, name, c.size, &status), 12);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(id, 10);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(name[std::strlen(c.name) + 1], 's') << "wrote past the terminator";
    }
    EXPECT_EQ(ZelDeinterlace_GetCustomInfo(0, nullptr, nullptr, 0, &status), 12);  // the length alone
    EXPECT_EQ(status, 0);

    int id = -7;
    char name[8] = "kept";
    EXPECT_EQ(ZelDeinterlace_GetCustomInfo(3, &id, name, 8, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(ZelDeinterlace_GetLastError(),
                StartsWith("( CZelDeinterlace::GetCustomInfo() ): Custom algorithm index 3 is out of range"));
    EXPECT_EQ(ZelDeinterlace_GetCustomInfo(0, &id, nullptr, 8, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_STREQ(ZelDeinterlace_GetLastError(),
                 "( ZelDeinterlace_GetCustomInfo ): Invalid name buffer of 8 chars!");
    EXPECT_EQ(id, -7);
    EXPECT_STREQ(name, "kept");
}

// No file at the path is no library, not a failure; a file that does not load is one, with the
// loader's reason. Either way the earlier library is gone.
TEST(DeinterlaceFlat, LoadsThatFindNothingOrFail) {
    TempDir tmp;
    int status = -1;
    ASSERT_EQ(ZelDeinterlace_FindCustomLibrary(ZEL_CUSTOM_THREE, &status), 1);
    EXPECT_EQ(ZelDeinterlace_FindCustomLibrary((tmp / "missing.so").c_str(), &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ZelDeinterlace_GetCustomCount(&status), 0);
    EXPECT_EQ(ZelDeinterlace_FindCustomLibrary(nullptr, &status), 0);
    EXPECT_EQ(status, 0);

    ASSERT_EQ(ZelDeinterlace_FindCustomLibrary(ZEL_CUSTOM_THREE, &status), 1);
    EXPECT_EQ(ZelDeinterlace_FindCustomLibrary(ZEL_CUSTOM_NO_ENTRY, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(ZelDeinterlace_GetLastError(), StartsWith("( CZelDeinterlace::FindCustomLibrary() ): "));
    EXPECT_EQ(ZelDeinterlace_GetCustomCount(&status), 0);

    // A short path, so that the loader's reason fits the 127 characters of the text.
    const std::string text = tmp / "x.so";
    std::ofstream(text) << "not a library\n";
    EXPECT_EQ(ZelDeinterlace_FindCustomLibrary(text.c_str(), &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(ZelDeinterlace_GetLastError(), HasSubstr(text + " cannot be loaded: "));
}

}  // namespace
