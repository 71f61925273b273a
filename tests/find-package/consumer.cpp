// Uses the installed SDK's classes the way a camera program does.
#include <zel/ZelVersion.h>
#include <zel/deinterlace/CZelDeinterlace.h>
#include <zel/display/CZelDisplay.h>
#include <zel/display/ZelDisplay.h>
#include <zel/tiff/CZelTiffFile.h>
#include <zel/tiff/ZelTiffFile.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

// Each part gets two decimal digits below the major number, so 1.2.3 gives 10203.
static_assert(ZEL_SDK_VERSION ==
                  ZEL_SDK_VERSION_MAJOR * 10000 + ZEL_SDK_VERSION_MINOR * 100 + ZEL_SDK_VERSION_PATCH,
              "ZEL_SDK_VERSION is the three numbers together");

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer_cpp FILE.tif\n");
        return 2;
    }
    const std::string expected = ZEL_EXPECTED_VERSION;
    // The list holds plain C strings, but expected is a std::string, so the comparison below is of
    // the characters and not of the pointers.
    for (const char* version : {ZEL_SDK_VERSION_STRING, ZelTiffFile_GetVersion(), ZelDisplay_GetVersion(),
                                ZelDeinterlace_GetVersion()}) {
        if (version != expected) {
            std::fprintf(stderr, "version %s, expected %s\n", version, expected.c_str());
            return 1;
        }
    }
    try {
        // Twenty pixels for 4 rows of 5. The largest value is 19 * 3000 = 57000, which still fits
        // in 16 bits, so no two pixels are equal.
        std::vector<unsigned short> frame(4 * 5);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<unsigned short>(i * 3000);
        {
            // The inner scope destroys the writer before the reader opens the same path, so the
            // two never hold the file at the same time.
            zel::tiff::CZelTiffFile out(argv[1], zel::tiff::CZelTiffFile::WRITEMODE);
            out.Write(frame.data(), 4, 5, zel::tiff::CZelTiffFile::BPP16);
        }
        zel::tiff::CZelTiffFile in(argv[1], zel::tiff::CZelTiffFile::READMODE);
        const auto* pixels = static_cast<const unsigned short*>(in.Read());
        // The size is tested first: the comparison of 20 pixels (40 bytes) is reached only when
        // the file reports 4 x 5, so it does not run past a smaller image.
        if (in.GetRows() != 4 || in.GetCols() != 5 ||
            std::memcmp(pixels, frame.data(), frame.size() * sizeof(unsigned short)) != 0) {
            std::fprintf(stderr, "round trip through the installed CZelTiffFile failed\n");
            return 1;
        }
        // RunAlg gets a writable pointer and works on the copy, which leaves frame as the
        // reference to compare with.
        std::vector<unsigned short> copy(frame);
        zel::deinterlace::CZelDeinterlace deinterlacer;
        deinterlacer.RunAlg(copy.data(), 4, 5, zel::deinterlace::CZelDeinterlace::DEINTERLACE_NONE, -1);
        if (copy != frame) {
            std::fprintf(stderr, "DEINTERLACE_NONE changed the frame\n");
            return 1;
        }
        zel::display::CZelDisplay display;  // constructed only; starts nothing
        (void)display;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::puts("consumer_cpp: ok");
    return 0;
}
