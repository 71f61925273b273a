// Files given by a std::filesystem::path: names beyond ASCII, inside and outside the Basic
// Multilingual Plane, are created under exactly that name and read back; failures name the file
// by the path's UTF-8 form.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <zel/tiff/CZelTiffFile.h>
#include "ZelTestSupport.h"

namespace {

using zel::tiff::CZelTiffFile;
using zeltest::ErrorOf;
using zeltest::TempDir;

// "frame-éΩ月-🔭" in UTF-8.
const char kName[] = "frame-\xC3\xA9\xCE\xA9\xE6\x9C\x88-\xF0\x9F\x94\xAD.tif";

TEST(TiffPath, ANonAsciiNameIsCreatedAndReadBackUnderThatName) {
    TempDir dir;
    const std::filesystem::path path = std::filesystem::u8path(dir.path()) / std::filesystem::u8path(kName);
    std::vector<unsigned short> image = {1, 2, 3, 40000, 5, 65535};
    {
        CZelTiffFile file(path, CZelTiffFile::WRITEMODE);
        file.Write(image.data(), 2, 3, CZelTiffFile::BPP16);
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir.path())))
        names.push_back(entry.path().filename().u8string());
    EXPECT_EQ(names, std::vector<std::string>{kName});

    CZelTiffFile file(path, CZelTiffFile::READMODE);
    EXPECT_EQ(file.GetRows(), 2);
    EXPECT_EQ(file.GetCols(), 3);
    const auto* pixels = static_cast<const unsigned short*>(file.Read());
    EXPECT_EQ(std::vector<unsigned short>(pixels, pixels + 6), image);
}

TEST(TiffPath, FailuresAreThoseOfTheNameForm) {
    TempDir dir;
    const std::filesystem::path missing =
        std::filesystem::u8path(dir.path()) / std::filesystem::u8path(kName);
    EXPECT_EQ(ErrorOf([&] { CZelTiffFile file(missing, CZelTiffFile::READMODE); }),
              "( CZelTiffFile::CZelTiffFile() ): Failed to create " + missing.u8string());
    EXPECT_EQ(ErrorOf([] { CZelTiffFile file(std::filesystem::path(), CZelTiffFile::WRITEMODE); }),
              "( CZelTiffFile::CZelTiffFile() ): Invalid file name : ");
}

}  // namespace
