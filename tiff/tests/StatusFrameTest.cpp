// The frame shared by the flat C functions of the TIFF and viewer libraries: whatever the body
// throws becomes status 1 and a text, and nothing leaves the frame.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "ZelStatusFrame.h"

namespace {

using zel::common::LastErrorText;
using zel::common::StatusFrame;

TEST(StatusFrame, EachKindOfFailureBecomesStatusOneAndItsText) {
    const struct {
        const char* label;
        std::function<int()> body;
        std::string text;
    } cases[] = {
        {"runtime_error", []() -> int { throw std::runtime_error("( CZelTiffFile::Read() ): broken"); },
         "( CZelTiffFile::Read() ): broken"},
        {"bad_alloc", []() -> int { throw std::bad_alloc(); }, "( ZelTiffFile_Read ): Not enough memory!"},
        {"not a std::exception", []() -> int { throw 7; },
         "( ZelTiffFile_Read ): An unknown error occurred!"},
        {"a text past 127 characters", []() -> int { throw std::runtime_error(std::string(200, 'x')); },
         std::string(127, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LastErrorText lastError;
        int status = 0;
        EXPECT_EQ(StatusFrame("ZelTiffFile_Read", &status, lastError, -1, c.body), -1);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(std::string(lastError.Get()), c.text);
        // A null status pointer: the failure still reaches the text.
        LastErrorText other;
        EXPECT_EQ(StatusFrame("ZelTiffFile_Read", nullptr, other, -1, c.body), -1);
        EXPECT_EQ(std::string(other.Get()), c.text);
    }
}

TEST(StatusFrame, SuccessResetsTheStatusAndLeavesTheText) {
    LastErrorText lastError;
    lastError.Set("( ZelTiffFile_Open ): earlier");
    int status = 1;
    EXPECT_EQ(StatusFrame("ZelTiffFile_GetRows", &status, lastError, 0, [] { return 5; }), 5);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(lastError.Get()), "( ZelTiffFile_Open ): earlier");
}

}  // namespace
