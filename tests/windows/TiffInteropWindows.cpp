// The Windows build's side of the TIFF interoperability test (tiff_interop.sh is the Linux side).
//   tiff_interop_windows read <folder>   reads every file of <folder>/manifest.txt and compares it
//                                        with the pattern
//   tiff_interop_windows write <folder>  writes the pattern as ours16.tif and ours8.tif
#include <zel/tiff/CZelTiffFile.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "TiffTestUtil.h"

using zel::tiff::CZelTiffFile;

namespace {

// The two sizes differ so that an exchange of rows and columns shows up as a wrong size. One image
// has 45 * 37 = 1665 pixels.
const unsigned kRows = 45, kCols = 37;

// Takes pairs of file name and bit depth from the manifest and checks each file by itself. A bad
// file is counted and the loop goes on, so one run lists every failure.
int Read(const std::string& dir) {
    std::ifstream manifest(dir + "/manifest.txt");
    std::string name;
    int bits = 0, files = 0, bad = 0;
    // White space separates the entries, so a name cannot contain any. Reading stops at the end or
    // at the first entry without a number after its name.
    while (manifest >> name >> bits) {
        ++files;
        const std::string path = dir + "/" + name;
        try {
            CZelTiffFile f(path.c_str(), CZelTiffFile::READMODE);
            const auto* p = static_cast<const unsigned short*>(f.Read());
            // The order matters: the size tests come before the vector, which copies 1665 pixels
            // from p and would read past the end of a smaller image.
            const bool ok =
                f.GetRows() == static_cast<int>(kRows) && f.GetCols() == static_cast<int>(kCols) &&
                f.GetBpp() == bits &&
                std::vector<unsigned short>(p, p + kRows * kCols) == zeltest::ExpectedRed(kRows, kCols, bits);
            std::printf("%-45s %2d bits: %s\n", name.c_str(), bits, ok ? "ok" : "WRONG PIXELS OR SIZE");
            bad += ok ? 0 : 1;
        } catch (const std::exception& e) {
            std::printf("%-45s %2d bits: %s\n", name.c_str(), bits, e.what());
            ++bad;
        }
    }
    std::printf("%d files, %d wrong\n", files, bad);
    // A missing or empty manifest leaves files at 0 and counts as a failure, so a run that
    // compared nothing cannot pass.
    return files > 0 && bad == 0 ? 0 : 1;
}

int Write(const std::string& dir) {
    for (int bits : {16, 8}) {
        std::vector<unsigned short> image(kRows * kCols);
        // An 8-bit pattern value goes into the high byte of its 16-bit pixel, for example 0xAB
        // becomes 0xAB00. At 16 bits it is stored unshifted.
        for (unsigned r = 0; r < kRows; ++r)
            for (unsigned c = 0; c < kCols; ++c)
                image[r * kCols + c] =
                    static_cast<unsigned short>(zeltest::Pattern(r, c, 0, bits) << (bits == 8 ? 8 : 0));
        const std::string path = dir + "/ours" + std::to_string(bits) + ".tif";
        // The file object lives for one pass of the loop, so the 16-bit file is finished with
        // before the 8-bit one is begun.
        CZelTiffFile f(path.c_str(), CZelTiffFile::WRITEMODE);
        f.Write(image.data(), kRows, kCols, bits);
        std::printf("wrote %s\n", path.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tiff_interop_windows read|write <folder>\n");
        return 2;
    }
    try {
        return std::string(argv[1]) == "read" ? Read(argv[2]) : Write(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
