// A program built against SDK 1.0, whose Write and header queries took non-const objects and
// pixels: the library still has those members, and they do what the const ones do.
#define ZEL_TIFF_1_0_SYMBOLS
#include <zel/tiff/CZelTiffFile.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TiffTestUtil.h"

using zel::tiff::CZelTiffFile;

TEST(TiffOldProgram, TheNonConstMembersOf1_0WriteAndQueryAsBefore) {
    zeltest::TempDir dir;
    const std::string path = dir / "old.tif";
    std::vector<unsigned short> image = {0, 1, 255, 256, 32768, 65535};
    {
        CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
        unsigned short* pImage = image.data();  // picks Write(unsigned short*, ...)
        f.Write(pImage, 2, 3, 16);
        EXPECT_EQ(f.GetRows(), 2);  // non-const object: GetRows() of 1.0
        EXPECT_EQ(f.GetCols(), 3);
        EXPECT_EQ(f.GetBpp(), 16);
    }
    CZelTiffFile in(path.c_str(), CZelTiffFile::READMODE);
    EXPECT_EQ(zeltest::Pixels(in.Read(), 6), image);
}
