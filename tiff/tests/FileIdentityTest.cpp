// The identity that decides "the same file" for the flat functions (a Create or Open of the open
// file closes it first; a failed one of another file keeps it), on the platform's own terms:
// device and inode on POSIX, volume serial number and file index on Windows, whose stat has no
// inode to give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../ZelFilePlatform.h"
#include "ZelTestSupport.h"

using zel::tiff::platform::IdentifyPath;
using zel::tiff::platform::SameFile;

namespace {

void Touch(const std::string& path, const char* text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(FileIdentity, NamesOfOneFileAreTheSameAndOthersAreNot) {
    zeltest::TempDir dir;
    const std::string path = dir / "same.tif";
    Touch(path, "one");
    Touch(dir / "other.tif", "two");  // same size and folder, another file
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_hard_link(path, dir / "hard.tif");
    const struct {
        std::string name;
        bool same;
    } cases[] = {
        {path, true},
        {dir.path() + "/./same.tif", true},
        {dir.path() + "/sub/../same.tif", true},
        {dir / "hard.tif", true},
        {dir / "other.tif", false},
        {dir / "missing.tif", false},
        {"", false},
    };
    const auto identity = IdentifyPath(path.c_str());
    ASSERT_TRUE(identity.known);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SameFile(IdentifyPath(c.name.c_str()), identity), c.same);
    }
}

// A file that is replaced under its name is another file, though the name stays.
TEST(FileIdentity, AFileReplacedUnderItsNameIsAnotherFile) {
    zeltest::TempDir dir;
    const std::string path = dir / "frame.tif";
    Touch(path, "first");
    Touch(dir / "next.tif", "second");
    const auto before = IdentifyPath(path.c_str());
    std::filesystem::rename(dir / "next.tif", path);
    EXPECT_FALSE(SameFile(IdentifyPath(path.c_str()), before));
}

}  // namespace
