// Helpers of the TIFF tests: private temporary folders, file bytes, fixtures written through
// libtiff itself, hand-made headers, and running outside programs.
#pragma once

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZelTestSupport.h"

namespace zeltest {

using zeltest::TempDir;

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of a TIFF file with its DateTime text (the time of the Write) blanked out, so that two
// files written a second apart compare byte for byte in all the rest.
inline std::vector<unsigned char> ReadBytesBesideDateTime(const std::string& path) {
    std::vector<unsigned char> bytes = ReadBytes(path);
    std::string dateTime;
    if (TIFF* t = TIFFOpen(path.c_str(), "r")) {
        char* p = nullptr;
        if (TIFFGetField(t, TIFFTAG_DATETIME, &p) && p != nullptr)
            dateTime = p;
        TIFFClose(t);
    }
    if (!dateTime.empty()) {
        const auto at = std::search(bytes.begin(), bytes.end(), dateTime.begin(), dateTime.end());
        if (at != bytes.end())
            std::fill(at, at + static_cast<std::ptrdiff_t>(dateTime.size()), '0');
    }
    return bytes;
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The sample pattern of every fixture, the same formula as in the Python scripts of the interop
// tests: sample s (0 red, 1 green, 2 blue, 3 alpha) of the pixel at row r, column c.
inline unsigned Pattern(unsigned r, unsigned c, unsigned s, int bits) {
    const unsigned red = bits == 16 ? (r * 251u + c * 13u) % 65536u : (r * 7u + c * 3u) % 256u;
    const unsigned max = bits == 16 ? 65535u : 255u;
    switch (s) {
        case 0:
            return red;
        case 1:
            return red ^ (max / 3);  // 0x5555 or 0x55
        case 2:
            return max - red;
        default:
            return max;
    }
}

// What Read gives for the red pattern.
inline std::vector<unsigned short> ExpectedRed(unsigned rows, unsigned cols, int bits) {
    std::vector<unsigned short> v(static_cast<std::size_t>(rows) * cols);
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < cols; ++c)
            v[std::size_t{r} * cols + c] =
                static_cast<unsigned short>(Pattern(r, c, 0, bits) << (bits == 8 ? 8 : 0));
    return v;
}

// A file written with libtiff in whatever layout a test needs, holding the pattern.
struct Fixture {
    unsigned rows = 4;
    unsigned cols = 5;
    int bits = 16;
    int samples = 3;
    int planar = PLANARCONFIG_CONTIG;
    int compression = COMPRESSION_NONE;
    int predictor = 0;          // 0: none
    unsigned rowsPerStrip = 0;  // 0: the whole image in one strip
    unsigned tileSize = 0;      // 0: strips; otherwise square tiles of this size
    const char* order = "";     // "b" big-endian, "l" little-endian, "" native
    int fillOrder = 0;          // 0: default
    int photometric = -1;       // -1: RGB for three samples or more, MinIsBlack otherwise
    int sampleFormat = 0;       // 0: no tag (unsigned)
    bool alpha = true;          // an ExtraSamples tag (unassociated alpha) for 2 or 4 samples
};

inline void WriteFixture(const std::string& path, const Fixture& f) {
    const std::string mode = std::string("w") + f.order;
    TIFF* t = TIFFOpen(path.c_str(), mode.c_str());
    if (!t)
        throw std::runtime_error("cannot create fixture " + path);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, f.cols);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, f.rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, f.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, f.samples);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, f.planar);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 f.photometric >= 0 ? f.photometric
                 : f.samples >= 3   ? PHOTOMETRIC_RGB
                                    : PHOTOMETRIC_MINISBLACK);
    if (f.sampleFormat)
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, f.sampleFormat);
    std::vector<uint16_t> colormap(std::size_t{1} << (f.bits <= 16 ? f.bits : 0));
    if (f.photometric == PHOTOMETRIC_YCBCR)  // whole rows of samples, as the pattern is written
        TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    if (f.photometric == PHOTOMETRIC_PALETTE)
        TIFFSetField(t, TIFFTAG_COLORMAP, colormap.data(), colormap.data(), colormap.data());
    if ((f.samples == 4 || f.samples == 2) && f.alpha) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(t, TIFFTAG_COMPRESSION, f.compression);
    if (f.predictor)
        TIFFSetField(t, TIFFTAG_PREDICTOR, f.predictor);
    if (f.fillOrder)
        TIFFSetField(t, TIFFTAG_FILLORDER, f.fillOrder);
    const bool sep = f.planar == PLANARCONFIG_SEPARATE;
    const int perPixel = sep ? 1 : f.samples;
    const int planes = sep ? f.samples : 1;
    const std::size_t bytes = f.bits / 8;
    auto put = [&](std::vector<unsigned char>& buf, std::size_t index, unsigned value) {
        if (bytes == 1) {
            buf[index] = static_cast<unsigned char>(value);
        } else {
            const uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(&buf[2 * index], &v, 2);
        }
    };
    bool ok = true;
    if (f.tileSize) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, f.tileSize);
        TIFFSetField(t, TIFFTAG_TILELENGTH, f.tileSize);
        std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(t)));
        for (int p = 0; p < planes; ++p)
            for (unsigned y = 0; y < f.rows; y += f.tileSize)
                for (unsigned x = 0; x < f.cols; x += f.tileSize) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (unsigned r = 0; r < f.tileSize; ++r)
                        for (unsigned c = 0; c < f.tileSize; ++c)
                            for (int s = 0; s < perPixel; ++s)
                                if (y + r < f.rows && x + c < f.cols)
                                    put(tile, (std::size_t{r} * f.tileSize + c) * perPixel + s,
                                        Pattern(y + r, x + c, static_cast<unsigned>(sep ? p : s), f.bits));
                    ok = ok && TIFFWriteTile(t, tile.data(), x, y, 0, static_cast<uint16_t>(p)) >= 0;
                }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, f.rowsPerStrip ? f.rowsPerStrip : f.rows);
        std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(t)));
        for (int p = 0; p < planes; ++p)
            for (unsigned r = 0; r < f.rows; ++r) {
                for (unsigned c = 0; c < f.cols; ++c)
                    for (int s = 0; s < perPixel; ++s)
                        put(line, std::size_t{c} * perPixel + s,
                            Pattern(r, c, static_cast<unsigned>(sep ? p : s), f.bits));
                ok = ok && TIFFWriteScanline(t, line.data(), r, static_cast<uint16_t>(p)) >= 0;
            }
    }
    TIFFClose(t);
    if (!ok)
        throw std::runtime_error("cannot write fixture " + path);
}

// A classic little-endian TIFF made by hand, for headers that no writer would produce: one
// directory with the given dimensions and one strip (or one tile) of stripBytes bytes (zeros),
// of which only dataBytes are present in the file.
struct Header {
    uint32_t width = 1;
    uint32_t length = 1;
    uint16_t bits = 16;
    uint16_t samples = 3;
    uint16_t compression = 1;
    uint32_t stripBytes = 6;  // of the one strip, or the one tile
    uint32_t dataBytes = 6;
    uint32_t rowsPerStrip = 0;  // 0: length
    uint32_t tileWidth = 0;     // 0: strips; otherwise one tile of tileWidth x tileLength
    uint32_t tileLength = 0;
    uint16_t photometric = 2;
};

inline std::vector<unsigned char> CraftTiff(const Header& h) {
    std::vector<unsigned char> b;
    auto u16 = [&](uint32_t v) {
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const uint32_t dataOffset = 8;
    std::vector<Entry> all = {
        {256, 4, h.width},       {257, 4, h.length},      {258, 3, h.bits},
        {259, 3, h.compression}, {262, 3, h.photometric},
    };
    if (h.tileWidth == 0) {
        all.push_back({273, 4, dataOffset});
        all.push_back({277, 3, h.samples});
        all.push_back({278, 4, h.rowsPerStrip ? h.rowsPerStrip : h.length});
        all.push_back({279, 4, h.stripBytes});
        all.push_back({284, 3, 1});
    } else {
        all.push_back({277, 3, h.samples});
        all.push_back({284, 3, 1});
        all.push_back({322, 4, h.tileWidth});
        all.push_back({323, 4, h.tileLength});
        all.push_back({324, 4, dataOffset});
        all.push_back({325, 4, h.stripBytes});
    }
    // A BitsPerSample or SamplesPerPixel of 0 leaves the tag out.
    std::vector<Entry> entries;
    for (const Entry& e : all)
        if (!((e.tag == 258 || e.tag == 277) && e.value == 0))
            entries.push_back(e);
    const uint32_t n = static_cast<uint32_t>(entries.size());
    b.push_back('I');
    b.push_back('I');
    u16(42);
    u32(dataOffset + h.dataBytes);
    b.resize(b.size() + h.dataBytes, 0);
    u16(n);
    for (const Entry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(1);
        if (e.type == 3) {
            u16(e.value);
            u16(0);
        } else {
            u32(e.value);
        }
    }
    u32(0);
    return b;
}

// A file whose header claims rows x cols pixels at 16 bits but whose one strip holds 64 bytes:
// Read needs its whole result before it can find the data short.
inline void WriteLargeHeaderOnly(const std::string& path, unsigned rows, unsigned cols) {
    Header h;
    h.width = cols;
    h.length = rows;
    h.stripBytes = 64;
    h.dataBytes = 64;
    WriteBytes(path, CraftTiff(h));
}

// A frame of rows x cols pixels whose values spread over the whole 16-bit range, different for
// each seed.
inline std::vector<unsigned short> Frame(int rows, int cols, unsigned seed) {
    std::vector<unsigned short> v(static_cast<std::size_t>(rows) * cols);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<unsigned short>(i * 2654435761u + seed);
    return v;
}

// The n pixels at p, copied.
inline std::vector<unsigned short> Pixels(const void* p, std::size_t n) {
    const auto* u = static_cast<const unsigned short*>(p);
    return std::vector<unsigned short>(u, u + n);
}

// Runs of 100 Writes through one object that once made the file grow with every Write: the
// same frame each time, two sizes in turn, and a frame growing by 5 pixels a side. The side of
// the square frame of Write k (0 to 99); the last Write is of the largest frame.
struct RewriteRun {
    const char* name;
    int (*side)(int k);
};

inline std::vector<RewriteRun> RewriteRuns() {
    return {
        {"the same 256 x 256", [](int) { return 256; }},
        {"64 x 64 and 256 x 256 in turn", [](int k) { return k % 2 == 0 ? 64 : 256; }},
        {"growing from 8 x 8 to 503 x 503", [](int k) { return 8 + 5 * k; }},
    };
}

// What such a file may hold: the image in it and, before it, the space of the two images before
// it (a frame of one size: one image before it). A directory and its values take under 256 bytes.
inline long RewriteBound(const RewriteRun& run) {
    long largest = 0;
    for (int k = 0; k < 100; ++k)
        largest = std::max(largest, 6L * run.side(k) * run.side(k) + 256);
    const bool oneSize = run.side(0) == run.side(1);
    return 8 + (oneSize ? 2 : 3) * largest;
}

}  // namespace zeltest
