// The SDK's main job, end to end: a synthetic 16-bit camera frame is saved as a 16-bit and an
// 8-bit TIFF, both are read back and checked, a simulated quad-amplifier readout of the frame is
// deinterlaced back into the image, and the frame is shown in DS9 when the viewer answers (on
// Linux an X display is needed too).
//
// usage: zel_demo [OUTPUT_DIR] [--close-viewer] [--viewer-folder FOLDER]
#include <zel/deinterlace/CZelDeinterlace.h>
#include <zel/display/CZelDisplay.h>
#include <zel/tiff/CZelTiffFile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "quad_readout.h"

namespace {

constexpr int kRows = 2048;
constexpr int kCols = 2048;

struct Star {
    double row, col, peak, sigma;
};

// A sky background of about 1000 ADU with read and photon noise, a few stars of different
// brightness, and one saturated star whose core is clipped at 65535 as a real detector would.
std::vector<unsigned short> MakeFrame() {
    std::mt19937 rng(20261221);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double sky = 1000.0;
    const Star stars[] = {{300.5, 400.2, 8000, 2.0},    {1024.0, 1024.0, 65535 * 3, 3.5},
                          {1500.3, 600.7, 20000, 2.5},  {700.8, 1800.1, 3000, 1.8},
                          {1900.2, 1900.9, 45000, 2.2}, {120.0, 1700.0, 12000, 2.8}};
    std::vector<unsigned short> frame(static_cast<size_t>(kRows) * kCols);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            double signal = sky;
            for (const Star& s : stars) {
                const double dr = r - s.row, dc = c - s.col;
                const double d2 = dr * dr + dc * dc;
                if (d2 < 400 * s.sigma * s.sigma)
                    signal += s.peak * std::exp(-d2 / (2 * s.sigma * s.sigma));
            }
            const double value = signal + noise(rng) * std::sqrt(signal + 25.0);  // photon + read noise
            frame[static_cast<size_t>(r) * kCols + c] =
                static_cast<unsigned short>(std::clamp(std::lround(value), 0L, 65535L));
        }
    }
    return frame;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Writes the frame at the bit depth given, reads it back and checks every pixel against what
// that depth keeps (all 16 bits, or the upper byte). Returns true when they all match.
bool SaveAndCheck(const std::vector<unsigned short>& frame, const std::string& path, int bpp) {
    using zel::tiff::CZelTiffFile;
    auto start = std::chrono::steady_clock::now();
    {
        CZelTiffFile out(path.c_str(), CZelTiffFile::WRITEMODE);
        out.Write(const_cast<unsigned short*>(frame.data()), kRows, kCols, bpp);
    }
    const double writeMs = MillisecondsSince(start);

    start = std::chrono::steady_clock::now();
    CZelTiffFile in(path.c_str(), CZelTiffFile::READMODE);
    const auto* back = static_cast<const unsigned short*>(in.Read());
    const double readMs = MillisecondsSince(start);

    const unsigned short mask = bpp == CZelTiffFile::BPP16 ? 0xFFFF : 0xFF00;
    size_t mismatches = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        if (back[i] != (frame[i] & mask))
            ++mismatches;
    }
    const bool ok = in.GetRows() == kRows && in.GetCols() == kCols && in.GetBpp() == bpp && mismatches == 0;
    std::error_code sized;
    const std::uintmax_t bytes = std::filesystem::file_size(path, sized);
    std::printf("  %2d-bit TIFF %s (%lld bytes): written in %.1f ms, read back in %.1f ms: %s\n", bpp,
                path.c_str(), sized ? -1LL : static_cast<long long>(bytes), writeMs, readMs,
                ok ? "every pixel matches" : "MISMATCH");
    if (mismatches != 0)
        std::printf("    %zu pixels differ\n", mismatches);
    return ok;
}

bool Deinterlace(const std::vector<unsigned short>& frame) {
    using zel::deinterlace::CZelDeinterlace;
    std::vector<unsigned short> stream = zel::demo::SimulateCcdQuadReadout(frame, kRows, kCols);
    const bool scrambled = stream != frame;
    CZelDeinterlace deinterlacer;
    auto start = std::chrono::steady_clock::now();
    deinterlacer.RunAlg(stream.data(), kRows, kCols, CZelDeinterlace::DEINTERLACE_CCD_QUAD, -1);
    const double ms = MillisecondsSince(start);
    const bool ok = scrambled && stream == frame;
    std::printf(
        "  CCD quad readout (four corner amplifiers, samples interleaved) deinterlaced in %.1f ms: %s\n", ms,
        ok ? "image restored exactly" : "MISMATCH");
    return ok;
}

// What each platform calls the viewer's programs, where they come from, and whether a screen is
// needed beyond the viewer itself.
#ifdef _WIN32
const char* const kPrograms[] = {"ds9.exe", "xpaset.exe", "xpaaccess.exe"};
const char kPathSeparator = ';';
const char kInstallHint[] =
    "install SAOImage DS9 for Windows, which brings xpaset.exe and xpaaccess.exe, and put its folder "
    "on PATH or name it with --viewer-folder, for instance --viewer-folder C:\\SAOImageDS9";
// Windows shows DS9's window on the desktop: no display to name.
const char* NoScreenReason() {
    return nullptr;
}
#else
const char* const kPrograms[] = {"ds9", "xpaset", "xpaaccess"};
const char kPathSeparator = ':';
const char kInstallHint[] =
    "install them (Debian: apt-get install saods9 xpa-tools) or name their folder with --viewer-folder";
const char* NoScreenReason() {
    const char* display = std::getenv("DISPLAY");
    return display == nullptr || *display == '\0' ? "no X display is set (DISPLAY is empty)" : nullptr;
}
#endif

// Whether the library will find program: in the viewer folder, or in a folder of PATH given as a
// full path (the library never looks in the current folder).
bool Findable(const std::string& program, const std::filesystem::path& viewerFolder) {
    std::vector<std::filesystem::path> folders;
    if (!viewerFolder.empty())
        folders.push_back(viewerFolder);
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "";
    for (size_t begin = 0; begin <= dirs.size();) {
        size_t end = dirs.find(kPathSeparator, begin);
        if (end == std::string::npos)
            end = dirs.size();
        const std::filesystem::path dir = std::filesystem::u8path(dirs.substr(begin, end - begin));
        if (dir.is_absolute())
            folders.push_back(dir);
        begin = end + 1;
    }
    std::error_code ignored;
    for (const std::filesystem::path& folder : folders)
        if (std::filesystem::is_regular_file(folder / program, ignored))
            return true;
    return false;
}

// Shows the frame in DS9 when a viewer and a display are available. False when a viewer call
// failed: the frame is said to be shown only when every call succeeded.
bool ShowInViewer(const std::vector<unsigned short>& frame, bool closeViewer,
                  const std::filesystem::path& viewerFolder) {
    for (const char* program : kPrograms) {
        if (!Findable(program, viewerFolder)) {
            std::printf("  Viewer: not shown, because %s is not found on PATH%s: %s.\n", program,
                        viewerFolder.empty() ? "" : " or in the viewer folder", kInstallHint);
            return true;
        }
    }
    if (const char* reason = NoScreenReason()) {
        std::printf("  Viewer: not shown, because %s.\n", reason);
        return true;
    }
    try {
        zel::display::CZelDisplay viewer;
        viewer.SetViewerFolder(viewerFolder);
        std::printf("  Viewer: starting DS9...\n");
        const auto start = std::chrono::steady_clock::now();
        viewer.Launch(0);
        std::printf("  Viewer: DS9 answered after %.1f s\n", MillisecondsSince(start) / 1000);
        viewer.Clear(0);
        viewer.Show(frame.data(), kRows, kCols);
        viewer.Set("scale zscale");  // the sky's noise and the faint stars, not one white dot on black
        // DS9 draws row 0 at the bottom, as FITS does; the TIFF file has it at the top. Flipping
        // DS9's view in y shows the frame as every TIFF viewer shows the saved file.
        viewer.Set("orient y");
        if (closeViewer) {
            viewer.Terminate();
            std::printf("  Viewer: the frame was shown in DS9, which was then asked to exit.\n");
        } else {
            std::printf("  Viewer: the frame is shown in DS9; close its window when you are done.\n");
        }
        return true;
    } catch (const std::exception& e) {
        std::printf("  Viewer: the frame was not shown: %s\n", e.what());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string outDir = "zel-demo-output";
    bool closeViewer = false;
    std::filesystem::path viewerFolder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--close-viewer") == 0) {
            closeViewer = true;
        } else if (std::strcmp(argv[i], "--viewer-folder") == 0 && i + 1 < argc) {
            viewerFolder = argv[++i];
        } else {
            outDir = argv[i];
        }
    }
    std::error_code made;
    std::filesystem::create_directories(outDir, made);
    if (made) {
        std::fprintf(stderr, "zel_demo: cannot create %s: %s\n", outDir.c_str(), made.message().c_str());
        return 1;
    }
    try {
        std::printf("Zel SDK demo: a synthetic %d x %d camera frame (sky with noise and six stars)\n", kCols,
                    kRows);
        std::vector<unsigned short> frame = MakeFrame();
        const auto [lo, hi] = std::minmax_element(frame.begin(), frame.end());
        std::printf("  pixel values %u to %u\n", *lo, *hi);

        bool ok = SaveAndCheck(frame, outDir + "/frame16.tif", zel::tiff::CZelTiffFile::BPP16);
        ok = SaveAndCheck(frame, outDir + "/frame8.tif", zel::tiff::CZelTiffFile::BPP8) && ok;
        ok = Deinterlace(frame) && ok;
        ok = ShowInViewer(frame, closeViewer, viewerFolder) && ok;
        std::printf(
            ok ? "Done: all checks passed. Files are in %s/\n" : "FAILED: see above. Files are in %s/\n",
            outDir.c_str());
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zel_demo: %s\n", e.what());
        return 1;
    }
}
