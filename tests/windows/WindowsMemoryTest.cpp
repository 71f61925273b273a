// A 32-bit process that runs out of address space: the libraries say so in their own words and
// lose nothing, under Windows' allocator (the address space is taken by reservations, as a long
// running camera program's fragmented one would be).
#include <zel/deinterlace/CZelDeinterlace.h>
#include <zel/tiff/CZelTiffFile.h>
#include <zel/tiff/ZelTiffFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TiffTestUtil.h"
#include "ZelTestPlatform.h"

using zel::tiff::CZelTiffFile;

TEST(WindowsMemory, LargeFramesThatCannotBeHadAreNotEnoughMemory) {
    zeltest::TempDir dir;
    // 20000 x 17800 pixels at 16 bits: within the size limit, 712 MB of result.
    const std::string big = dir / "big.tif";
    zeltest::WriteLargeHeaderOnly(big, 20000, 17800);
    const std::string small = dir / "small.tif";
    std::vector<unsigned short> image(30 * 40);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned short>(i * 977);
    {
        CZelTiffFile f(small.c_str(), CZelTiffFile::WRITEMODE);
        f.Write(image.data(), 30, 40, 16);
    }
    CZelTiffFile bigFile(big.c_str(), CZelTiffFile::READMODE);
    CZelTiffFile smallFile(small.c_str(), CZelTiffFile::READMODE);
    const auto* before = static_cast<const unsigned short*>(smallFile.Read());
    std::vector<unsigned short> frame(2048 * 2048, 7);
    zel::deinterlace::CZelDeinterlace deinterlacer;

    std::string readError, flatError, runError;
    int status = 0;
    void* flatResult = nullptr;
    {
        zeltest::AddressSpaceLimit limit(8 << 20);
        ASSERT_TRUE(limit.Active()) << zeltest::AddressSpaceLimit::Unavailable();
        readError = zeltest::ErrorOf([&] { bigFile.Read(); });
        ZelTiffFile_Open(big.c_str(), CZelTiffFile::READMODE, &status);
        flatResult = ZelTiffFile_Read(&status);
        flatError = ZelTiffFile_GetLastError();
        ZelTiffFile_Close();
        runError = zeltest::ErrorOf([&] {
            deinterlacer.RunAlg(frame.data(), 2048, 2048,
                                zel::deinterlace::CZelDeinterlace::DEINTERLACE_CCD_QUAD, -1);
        });
    }
    EXPECT_EQ(readError,
              "( CZelTiffFile::Read() ): Not enough memory to read the image of 20000 x 17800 pixels!");
    EXPECT_EQ(flatResult, nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(flatError, readError.substr(0, 127));
    EXPECT_EQ(runError,
              "( CZelDeinterlace::RunAlg() ): Not enough memory to reorder the image of 2048 x 2048 pixels!");
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](unsigned short v) { return v == 7; }))
        << "the refused frame was changed";
    EXPECT_TRUE(std::equal(image.begin(), image.end(), before)) << "the earlier buffer changed";
    // With the address space back, the same calls work.
    EXPECT_EQ(static_cast<const unsigned short*>(smallFile.Read())[1], 977);
}
