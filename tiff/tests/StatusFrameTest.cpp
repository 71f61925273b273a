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

// Copy gives the whole text, cut to the caller's buffer with a terminating null, and always
// returns the length the text needs; nothing is written past nSize.
TEST(LastErrorText, CopyCutsToTheBufferAndReturnsTheWholeLength) {
    const std::string text = "( CZelDisplay::RunProcess() ): " + std::string(150, 'r') + " the reason";
    LastErrorText lastError;
    lastError.Set(text.c_str());
    const struct {
        std::size_t size;
        std::string copied;
    } cases[] = {
        {0, ""},  // nothing written: the sentinel stays
        {1, ""},
        {10, text.substr(0, 9)},
        {text.size(), text.substr(0, text.size() - 1)},
        {text.size() + 1, text},
        {text.size() + 50, text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::string buffer(c.size + 8, '#');
        EXPECT_EQ(lastError.Copy(&buffer[0], c.size), text.size());
        if (c.size == 0) {
            EXPECT_EQ(buffer[0], '#');
        } else {
            EXPECT_EQ(std::string(buffer.c_str()), c.copied);
        }
        EXPECT_EQ(buffer.substr(c.size), std::string(8, '#')) << "written past the buffer";
    }
    EXPECT_EQ(lastError.Copy(nullptr, 99), text.size());
    EXPECT_EQ(std::string(lastError.Get()), text.substr(0, 127));
}

// Get's text belongs to the calling thread: a later failure does not change what it gave.
TEST(LastErrorText, GetGivesACopyThatLaterFailuresLeaveAlone) {
    LastErrorText lastError;
    lastError.Set("( ZelTiffFile_Open ): first");
    const char* pszFirst = lastError.Get();
    lastError.Set("( ZelTiffFile_Read ): second");
    EXPECT_STREQ(pszFirst, "( ZelTiffFile_Open ): first");
    EXPECT_STREQ(lastError.Get(), "( ZelTiffFile_Read ): second");
}

}  // namespace
