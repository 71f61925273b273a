// CZelTiffFile: writes a camera frame as an RGB or greyscale TIFF and reads TIFF images back through
// libtiff.
//
// Both directions stream through one small reused sample buffer instead of a frame-sized one:
// the page faults of a fresh buffer of hundreds of megabytes cost more than moving the bytes.
// Write interleaves a band of rows at a time into the single strip, which it places in the file
// itself (see the file's layout below), and lets libtiff write the directory; Read takes the
// strips of uncompressed files straight from the file in row-aligned bands and keeps the red
// sample as it goes, and lets libtiff decode everything else (compressed, tiled, separate planes,
// other fill orders) row by row or tile by tile.
#include <zel/tiff/CZelTiffFile.h>

#include <zel/ZelVersion.h>

#include "ZelFilePlatform.h"
#include "ZelSamples.h"

#include <tiffio.h>

#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zel {
namespace tiff {

const int CZelTiffFile::READMODE = 0;
const int CZelTiffFile::WRITEMODE = 1;
const int CZelTiffFile::BPP8 = 8;
const int CZelTiffFile::BPP16 = 16;
const int CZelTiffFile::RGB_SAMPLES_PER_PIXEL = 3;
const int CZelTiffFile::RGBA_SAMPLES_PER_PIXEL = 4;

namespace {

// The data model holds sample buffers of at most 2^31 - 1 bytes.
const std::uint64_t kMaxSampleBytes = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

// The longest image description SetDescription takes.
const std::size_t kMaxDescription = 1024 * 1024;

// Size of the band of interleaved samples moved per call; whole rows, at least one.
const std::uint64_t kBandBytes = 512 * 1024;

std::string FileName(TIFF* pTiff) {
    const char* pszName = TIFFFileName(pTiff);
    return pszName ? pszName : "";
}

// Empty when the image of samples per pixel fits the data model, otherwise the reason.
std::string CheckImageSize(std::uint64_t rows, std::uint64_t cols, std::uint64_t bytesPerSample,
                           std::uint64_t samples) {
    // rows and cols are below 2^32 and samples below 2^16, so the product cannot overflow 64 bits.
    const std::uint64_t sampleBytes = rows * cols * samples * bytesPerSample;
    if (sampleBytes <= kMaxSampleBytes)
        return "";
    return "Image too large, rows: " + std::to_string(rows) + " cols: " + std::to_string(cols) + " at " +
           std::to_string(bytesPerSample * 8) + " bits needs " + std::to_string(sampleBytes) +
           " bytes of samples, more than the limit of " + std::to_string(kMaxSampleBytes) + "!";
}

// A buffer of samples left uninitialised: it is always filled before it is read, and a large
// one must not cost its pages before the data for it is known to be there.
template <typename Sample>
std::unique_ptr<Sample[]> NewSamples(std::uint64_t count) {
    return std::unique_ptr<Sample[]>(new Sample[static_cast<std::size_t>(count)]);
}

std::uint64_t BandRows(std::uint64_t rowBytes, std::uint64_t rows) {
    std::uint64_t band = kBandBytes / rowBytes;
    if (band < 1)
        band = 1;
    return band < rows ? band : rows;
}

// ---- writing ---------------------------------------------------------------------------------

// The samples of count pixels: three equal ones per pixel for RGB, one for mono.
template <typename Sample>
void Interleave(const unsigned short* pSrc, std::size_t count, int samples, Sample* pDest) {
    if (samples == 1) {
        for (std::size_t i = 0; i < count; ++i)
            pDest[i] = static_cast<Sample>(sizeof(Sample) == 1 ? pSrc[i] >> 8 : pSrc[i]);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Sample v = static_cast<Sample>(sizeof(Sample) == 1 ? pSrc[i] >> 8 : pSrc[i]);
        pDest[3 * i] = v;
        pDest[3 * i + 1] = v;
        pDest[3 * i + 2] = v;
    }
}

// The checks of a Write that come before any tag is set, so that a refused Write leaves the file
// as it was; empty when the Write may go ahead, otherwise the reason.
std::string CheckWrite(TIFF* pTiff, bool failedBefore, int dRows, int dCols, std::uint64_t bytesPerSample,
                       int samples) {
    if (failedBefore)
        return "Cannot write, an earlier Write to " + FileName(pTiff) + " failed!";
    if (dRows < 1 || dCols < 1)
        return "Invalid TIFF image dimensions, rows: " + std::to_string(dRows) +
               " cols: " + std::to_string(dCols);
    std::string sError = CheckImageSize(static_cast<std::uint64_t>(dRows), static_cast<std::uint64_t>(dCols),
                                        bytesPerSample, static_cast<std::uint64_t>(samples));
    if (!sError.empty())
        return sError;
    if (TIFFGetMode(pTiff) == O_RDONLY)
        return "Cannot write, " + FileName(pTiff) + " is open for reading!";
    return "";
}

// "YYYY:MM:DD HH:MM:SS", TIFF's form of a date and time, of now in UTC.
std::string TiffDateTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (!platform::UtcTime(now, &utc))
        return "";
    char text[20] = {};
    if (std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &utc) != 19)
        return "";
    return text;
}

// Sets the text tags of a Write: Software, DateTime and, when there is one, the description.
std::string SetTextTags(TIFF* pTiff, const std::string& sDescription) {
    struct Tag {
        ttag_t tag;
        const char* name;
        std::string value;
    };
    const Tag tags[] = {
        {TIFFTAG_SOFTWARE, "Software", "Zel SDK " ZEL_SDK_VERSION_STRING},
        {TIFFTAG_DATETIME, "DateTime", TiffDateTimeNow()},
        {TIFFTAG_IMAGEDESCRIPTION, "ImageDescription", sDescription},
    };
    for (const Tag& t : tags) {
        if (t.value.empty()) {
            TIFFUnsetField(pTiff, t.tag);  // none from an earlier Write either
            continue;
        }
        if (TIFFSetField(pTiff, t.tag, t.value.c_str()) != 1)
            return std::string("Failed to set the TIFF tag ") + t.name + " of " + FileName(pTiff) + "!";
    }
    return "";
}

// Sets the tags of a Write; empty on success, otherwise the reason.
std::string SetImageTags(TIFF* pTiff, int dRows, int dCols, int dBits, int samples,
                         const std::string& sDescription) {
    struct Tag {
        ttag_t tag;
        const char* name;
        std::uint32_t value;
    };
    const Tag tags[] = {
        {TIFFTAG_IMAGEWIDTH, "ImageWidth", static_cast<std::uint32_t>(dCols)},
        {TIFFTAG_IMAGELENGTH, "ImageLength", static_cast<std::uint32_t>(dRows)},
        {TIFFTAG_BITSPERSAMPLE, "BitsPerSample", static_cast<std::uint32_t>(dBits)},
        {TIFFTAG_SAMPLESPERPIXEL, "SamplesPerPixel", static_cast<std::uint32_t>(samples)},
        {TIFFTAG_PLANARCONFIG, "PlanarConfiguration", PLANARCONFIG_CONTIG},
        {TIFFTAG_PHOTOMETRIC, "PhotometricInterpretation",
         samples == 1 ? static_cast<std::uint32_t>(PHOTOMETRIC_MINISBLACK) : PHOTOMETRIC_RGB},
        {TIFFTAG_ORIENTATION, "Orientation", ORIENTATION_TOPLEFT},
        // Baseline TIFF asks every image for its resolution; a camera frame has none in inches
        // or centimetres, so one pixel per pixel, without a unit.
        {TIFFTAG_RESOLUTIONUNIT, "ResolutionUnit", RESUNIT_NONE},
    };
    for (const Tag& t : tags) {
        // 16-bit tags travel through the variadic call as int, 32-bit ones as uint32.
        const int ok = (t.tag == TIFFTAG_IMAGEWIDTH || t.tag == TIFFTAG_IMAGELENGTH)
                           ? TIFFSetField(pTiff, t.tag, t.value)
                           : TIFFSetField(pTiff, t.tag, static_cast<int>(t.value));
        if (ok != 1)
            return std::string("Failed to set the TIFF tag ") + t.name + " of " + FileName(pTiff) + "!";
    }
    // Rationals travel as double.
    if (TIFFSetField(pTiff, TIFFTAG_XRESOLUTION, 1.0) != 1 ||
        TIFFSetField(pTiff, TIFFTAG_YRESOLUTION, 1.0) != 1)
        return "Failed to set the TIFF tag XResolution of " + FileName(pTiff) + "!";
    std::string sError = SetTextTags(pTiff, sDescription);
    if (!sError.empty())
        return sError;
    // The whole image goes into one strip: declare at least the image height.
    std::uint32_t rowsPerStrip = TIFFDefaultStripSize(pTiff, 3 * static_cast<std::uint32_t>(dCols));
    if (rowsPerStrip < static_cast<std::uint32_t>(dRows))
        rowsPerStrip = static_cast<std::uint32_t>(dRows);
    if (TIFFSetField(pTiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) != 1)
        return "Failed to set the TIFF tag RowsPerStrip of " + FileName(pTiff) + "!";
    return "";
}

// ---- the file's layout -----------------------------------------------------------------------
//
// A file created by an object holds, after the 8-byte header, the strip and the directory of its
// one image, and free space left by the images before it. The object writes every image into
// space that the image in the file does not use, and only once the new strip and directory are
// whole on disk does it point the header at them, with one write of 4 bytes: a Write that fails
// on the way leaves the previous image as it was. The new image goes into the first free space
// that holds it (the previous one's directory size kept beside its strip), otherwise after the
// end; free space at the end is cut off. The file thus holds the image, and before it at most the
// space of the two images before it: never more than three images' worth of the largest written,
// and one or two for frames of one size.

struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t End() const { return offset + size; }
};

struct FileLayout {
    bool live = false;  // the header points at the image below
    Extent strip;
    Extent dir;  // the directory with the values it keeps outside its entries
};

const std::uint64_t kHeaderBytes = 8;
const std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
// Classic TIFF offsets are 32 bits; the directory needs some room past the strip.
const std::uint64_t kMaxFileBytes = 0xFFFFFFFFu;
const std::uint64_t kDirectoryRoom = 64 * 1024;

std::uint64_t Even(std::uint64_t v) {
    return (v + 1) & ~std::uint64_t{1};
}

// The first even offset past the header where size bytes lie clear of the busy extents (at most
// two; empty ones are ignored), and in *pLimit the start of the busy extent after it; past them
// all (and past appendAt) when no gap between them holds the bytes, with no limit.
std::uint64_t Place(Extent a, Extent b, std::uint64_t size, std::uint64_t appendAt, std::uint64_t* pLimit) {
    if (b.offset < a.offset)
        std::swap(a, b);
    std::uint64_t at = kHeaderBytes;
    for (const Extent& e : {a, b}) {
        if (e.size == 0)
            continue;
        if (Even(at) + size <= e.offset) {
            *pLimit = e.offset;
            return Even(at);
        }
        at = std::max(at, e.End());
    }
    *pLimit = kNoLimit;
    return Even(std::max(at, appendAt));
}

void PutU16(unsigned char* p, std::uint32_t v, bool big) {
    p[big ? 0 : 1] = static_cast<unsigned char>(v >> 8);
    p[big ? 1 : 0] = static_cast<unsigned char>(v);
}

void PutU32(unsigned char* p, std::uint32_t v, bool big) {
    PutU16(p + (big ? 0 : 2), v >> 16, big);
    PutU16(p + (big ? 2 : 0), v & 0xFFFFu, big);
}

std::uint32_t GetU16(const unsigned char* p, bool big) {
    return big ? (std::uint32_t{p[0]} << 8) | p[1] : (std::uint32_t{p[1]} << 8) | p[0];
}

std::uint32_t GetU32(const unsigned char* p, bool big) {
    return big ? (GetU16(p, big) << 16) | GetU16(p + 2, big) : (GetU16(p + 2, big) << 16) | GetU16(p, big);
}

// A directory that libtiff can read and then write again where it lies: the image's geometry
// with its strip at stripOffset. The image's own tags are set on it afterwards.
std::vector<unsigned char> PlaceholderDirectory(std::uint32_t rows, std::uint32_t cols, std::uint32_t bits,
                                                std::uint32_t stripOffset, std::uint32_t stripBytes,
                                                bool big) {
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    const Entry entries[] = {
        {TIFFTAG_IMAGEWIDTH, TIFF_LONG, cols},
        {TIFFTAG_IMAGELENGTH, TIFF_LONG, rows},
        {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, bits},
        {TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE},
        {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK},
        {TIFFTAG_STRIPOFFSETS, TIFF_LONG, stripOffset},
        {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1},
        {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, rows},
        {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, stripBytes},
        {TIFFTAG_PLANARCONFIG, TIFF_SHORT, PLANARCONFIG_CONTIG},
    };
    const std::size_t n = sizeof(entries) / sizeof(entries[0]);
    std::vector<unsigned char> b(2 + 12 * n + 4, 0);
    PutU16(&b[0], static_cast<std::uint32_t>(n), big);
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char* e = &b[2 + 12 * i];
        PutU16(e, entries[i].tag, big);
        PutU16(e + 2, entries[i].type, big);
        PutU32(e + 4, 1, big);
        if (entries[i].type == TIFF_SHORT)
            PutU16(e + 8, entries[i].value, big);
        else
            PutU32(e + 8, entries[i].value, big);
    }
    return b;  // the next-directory offset stays 0
}

// Moves the bytes of a classic directory written at from (its entries and the values it keeps
// after them) to to: every value offset into those bytes moves with them. False for a directory
// it does not understand.
bool RelocateDirectory(std::vector<unsigned char>* pBytes, std::uint64_t from, std::uint64_t to, bool big) {
    std::vector<unsigned char>& b = *pBytes;
    if (b.size() < 6)
        return false;
    const std::uint64_t n = GetU16(&b[0], big);
    if (2 + 12 * n + 4 > b.size())
        return false;
    for (std::uint64_t i = 0; i < n; ++i) {
        unsigned char* e = &b[static_cast<std::size_t>(2 + 12 * i)];
        const std::uint32_t type = GetU16(e + 2, big);
        const std::uint64_t count = GetU32(e + 4, big);
        static const unsigned char kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
        if (type == 0 || type >= sizeof(kTypeBytes))
            return false;
        if (count * kTypeBytes[type] <= 4)
            continue;
        const std::uint64_t at = GetU32(e + 8, big);
        if (at < from || at >= from + b.size())
            return false;
        PutU32(e + 8, static_cast<std::uint32_t>(at - from + to), big);
    }
    return true;
}

// The whole Write after the argument checks: the strip in bands, then the directory, then the
// header. *pTouched is set once the file may differ from before: a failure from then on leaves
// the object unable to write more.
template <typename Sample>
std::string WriteImage(TIFF* pTiff, FileLayout* pLayout, const unsigned short* pImage, int dRows, int dCols,
                       int samples, const std::string& sDescription, bool* pTouched) {
    const std::string sName = FileName(pTiff);
    const std::string sDataError = "Failed to write the image data to " + sName + "!";
    const std::string sDirError = "Failed to write the TIFF directory of " + sName + "!";
    const std::uint64_t rows = static_cast<std::uint64_t>(dRows);
    const std::uint64_t cols = static_cast<std::uint64_t>(dCols);
    const std::uint64_t rowBytes = cols * static_cast<std::uint64_t>(samples) * sizeof(Sample);
    const std::uint64_t totalBytes = rows * rowBytes;
    const bool big = TIFFIsBigEndian(pTiff) != 0;

    std::uint64_t fileBytes = 0;
    if (!platform::FileSize(pTiff, &fileBytes))
        return sDataError;
    const Extent none;
    std::uint64_t limit = kNoLimit;
    const std::uint64_t stripAt =
        pLayout->live ? Place(pLayout->strip, pLayout->dir, totalBytes + pLayout->dir.size, fileBytes, &limit)
                      : Place(none, none, totalBytes, fileBytes, &limit);
    if (stripAt + totalBytes + kDirectoryRoom > kMaxFileBytes)
        return "Failed to write the image data to " + sName +
               ": the image does not fit below the 4 GiB that a TIFF file can address!";

    // The band is bounded by the new image, and made before anything is written, so that a Write
    // without the memory for it changes nothing.
    const std::uint64_t bandRows = BandRows(rowBytes, rows);
    std::unique_ptr<Sample[]> band =
        NewSamples<Sample>(bandRows * cols * static_cast<std::uint64_t>(samples));

    // Until the header points at the new image, a failure cuts the file back to its old size.
    *pTouched = true;
    bool committed = false;
    struct CutBack {
        TIFF* pTiff;
        std::uint64_t bytes;
        const bool& committed;
        ~CutBack() {
            if (!committed)
                (void)platform::Truncate(pTiff, bytes);
        }
    } cutBack{pTiff, fileBytes, committed};

    for (std::uint64_t row = 0; row < rows; row += bandRows) {
        const std::uint64_t n = (rows - row < bandRows ? rows - row : bandRows);
        Interleave(pImage + row * cols, static_cast<std::size_t>(n * cols), samples, band.get());
        if (!platform::WriteAt(pTiff, stripAt + row * rowBytes, band.get(), n * rowBytes))
            return sDataError;
    }
    band.reset();

    // libtiff writes a directory that it has read back where it lies, without linking it into the
    // file; so a placeholder goes past the end, is read, gets the image's tags and is written.
    const std::uint64_t scratchAt = Even(std::max(fileBytes, stripAt + totalBytes));
    const std::vector<unsigned char> placeholder = PlaceholderDirectory(
        static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols),
        static_cast<std::uint32_t>(sizeof(Sample) * 8), static_cast<std::uint32_t>(stripAt),
        static_cast<std::uint32_t>(totalBytes), big);
    if (!platform::WriteAt(pTiff, scratchAt, placeholder.data(), placeholder.size()))
        return sDirError;
    if (TIFFSetSubDirectory(pTiff, scratchAt) != 1)
        return sDirError;
    std::string sError =
        SetImageTags(pTiff, dRows, dCols, static_cast<int>(sizeof(Sample) * 8), samples, sDescription);
    if (!sError.empty())
        return sError;
    if (TIFFWriteDirectory(pTiff) != 1)
        return sDirError;
    std::uint64_t endBytes = 0;
    if (!platform::FileSize(pTiff, &endBytes) || endBytes <= scratchAt || endBytes > kMaxFileBytes)
        return sDirError;
    Extent dir{scratchAt, endBytes - scratchAt};

    // A strip that went into free space takes its directory along when that space holds it.
    const std::uint64_t besideStrip = Even(stripAt + totalBytes);
    if (limit != kNoLimit && besideStrip + dir.size <= limit) {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(dir.size));
        if (platform::ReadAt(pTiff, dir.offset, bytes.data(), dir.size, sName).empty() &&
            RelocateDirectory(&bytes, dir.offset, besideStrip, big) &&
            platform::WriteAt(pTiff, besideStrip, bytes.data(), bytes.size())) {
            dir.offset = besideStrip;
            (void)platform::Truncate(pTiff, scratchAt);  // the scratch copy was last in the file
        }
    }

    // The commit: the header's offset of the first directory, in one write.
    unsigned char link[4];
    PutU32(link, static_cast<std::uint32_t>(dir.offset), big);
    if (!platform::WriteAt(pTiff, 4, link, sizeof(link)))
        return sDirError;
    committed = true;
    pLayout->live = true;
    pLayout->strip = Extent{stripAt, totalBytes};
    pLayout->dir = dir;
    (void)platform::Truncate(pTiff, std::max(pLayout->strip.End(), dir.End()));  // free space at the end

    // Reading the new directory back keeps the header queries answering and lets a further Write
    // replace this image.
    if (TIFFSetSubDirectory(pTiff, dir.offset) != 1)
        return "Failed to read back the TIFF directory of " + sName + "!";
    return "";
}

std::string WriteMemoryError(int dRows, int dCols) {
    return "Not enough memory to write the image of " + std::to_string(dRows) + " x " +
           std::to_string(dCols) + " pixels!";
}

// ---- reading ---------------------------------------------------------------------------------

// Stores the first sample of every pixel-group of stride samples in pDest, as 16 bits: 8-bit
// samples in the upper byte, every bit flipped when flip is set (MinIsWhite, whose 0 is white).
inline void TakeSamples(const std::uint8_t* pSrc, std::size_t count, std::size_t stride, bool /*swab*/,
                        bool flip, unsigned short* pDest) {
    detail::TakeUpperBytes(pSrc, count, stride, flip ? 0xff : 0, pDest);
}

inline void TakeSamples(const std::uint16_t* pSrc, std::size_t count, std::size_t stride, bool swab,
                        bool flip, unsigned short* pDest) {
    detail::TakeWords(pSrc, count, stride, swab, flip ? 0xffff : 0, pDest);
}

// What Read takes from a file: rows x cols pixels of samples per pixel stored together (in the
// first plane when the planes are separate), whose first sample is the pixel's value, inverted
// when flip is set.
struct ImageShape {
    std::uint32_t rows;
    std::uint32_t cols;
    std::size_t samples;
    bool flip;
};

// Uncompressed strips with the samples of a pixel together: the stored bytes are the samples,
// so they are read from the file directly, in bands of whole rows across contiguous strips.
template <typename Sample>
std::string ReadPlainStrips(TIFF* pTiff, const ImageShape& s, unsigned short* pDest) {
    const std::string sName = FileName(pTiff);
    const std::uint64_t rowBytes = std::uint64_t{s.cols} * s.samples * sizeof(Sample);
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0 || rowsPerStrip > s.rows)
        rowsPerStrip = s.rows;
    const std::uint64_t strips = (std::uint64_t{s.rows} + rowsPerStrip - 1) / rowsPerStrip;
    if (strips > TIFFNumberOfStrips(pTiff))
        return "Failed to read the image data of " + sName + ": it has " +
               std::to_string(TIFFNumberOfStrips(pTiff)) + " strips, " + std::to_string(strips) + " needed!";

    const std::uint64_t bandRows = BandRows(rowBytes, s.rows);
    std::unique_ptr<Sample[]> band = NewSamples<Sample>(bandRows * s.cols * s.samples);
    const bool swab = TIFFIsByteSwapped(pTiff) != 0;

    // The pending band: rows [bandStart, bandStart + bandFill) lying at bandOffset in the file.
    std::uint64_t bandStart = 0, bandFill = 0, bandOffset = 0;
    auto flush = [&]() -> std::string {
        if (bandFill == 0)
            return "";
        std::string sError = platform::ReadAt(pTiff, bandOffset, band.get(), bandFill * rowBytes, sName);
        if (!sError.empty())
            return sError;
        platform::Prefault(pDest + bandStart * s.cols,
                           static_cast<std::size_t>(bandFill * s.cols * sizeof(unsigned short)));
        TakeSamples(band.get(), static_cast<std::size_t>(bandFill * s.cols), s.samples, swab, s.flip,
                    pDest + bandStart * s.cols);
        bandStart += bandFill;
        bandFill = 0;
        return "";
    };

    for (std::uint32_t strip = 0; strip < strips; ++strip) {
        const std::uint64_t firstRow = std::uint64_t{strip} * rowsPerStrip;
        const std::uint64_t stripRows = std::min<std::uint64_t>(rowsPerStrip, s.rows - firstRow);
        const std::uint64_t offset = TIFFGetStrileOffset(pTiff, strip);
        const std::uint64_t bytes = TIFFGetStrileByteCount(pTiff, strip);
        if (bytes < stripRows * rowBytes)
            return "Failed to read the image data of " + sName + ": strip " + std::to_string(strip) +
                   " holds " + std::to_string(bytes) + " bytes, " + std::to_string(stripRows * rowBytes) +
                   " needed!";
        if (offset > std::numeric_limits<std::uint64_t>::max() - bytes)
            return "Failed to read the image data of " + sName + ": strip " + std::to_string(strip) +
                   " lies outside the file!";
        for (std::uint64_t row = 0; row < stripRows;) {
            const std::uint64_t at = offset + row * rowBytes;
            if (bandFill != 0 && (bandFill == bandRows || at != bandOffset + bandFill * rowBytes)) {
                std::string sError = flush();
                if (!sError.empty())
                    return sError;
            }
            if (bandFill == 0)
                bandOffset = at;
            const std::uint64_t take = std::min(stripRows - row, bandRows - bandFill);
            bandFill += take;
            row += take;
        }
    }
    return flush();
}

// A tile buffer is made before anything of the file is decoded, so a tile far larger than the image
// is refused first: a small file must not make Read ask for gigabytes. A tile may hold at most four
// times the pixels of the image with its sides rounded up to 16 (tiles are made of 16-pixel steps,
// and a writer may round each side up to a power of two), or 1024 x 1024 pixels, whichever is more.
std::string CheckTileSize(const std::string& sName, const ImageShape& s, std::uint32_t tileCols,
                          std::uint32_t tileRows) {
    auto up16 = [](std::uint64_t v) { return (v + 15) / 16 * 16; };
    const std::uint64_t most = std::max<std::uint64_t>(4 * up16(s.rows) * up16(s.cols), 1024 * 1024);
    if (std::uint64_t{tileCols} * tileRows <= most)
        return "";
    return "Failed to decode " + sName + ": its tiles of " + std::to_string(tileRows) + " rows x " +
           std::to_string(tileCols) + " columns are far larger than the image of " + std::to_string(s.rows) +
           " rows x " + std::to_string(s.cols) + " columns (at most " + std::to_string(most) +
           " pixels a tile)!";
}

// Everything else that libtiff decodes, strip images row by row (the first plane when the planes
// are separate) and tiled images tile by tile; every decode failure is an error.
template <typename Sample>
std::string ReadDecoded(TIFF* pTiff, const ImageShape& s, bool separate, unsigned short* pDest) {
    const std::string sName = FileName(pTiff);
    const std::size_t stride = separate ? 1 : s.samples;  // samples per pixel in the first plane
    const std::uint64_t rowSamples = std::uint64_t{s.cols} * stride;

    if (!TIFFIsTiled(pTiff)) {
        const std::uint64_t lineBytes = static_cast<std::uint64_t>(TIFFScanlineSize64(pTiff));
        if (lineBytes < rowSamples * sizeof(Sample))
            return "Failed to decode " + sName + ": rows of " + std::to_string(lineBytes) + " bytes, " +
                   std::to_string(rowSamples * sizeof(Sample)) + " expected!";
        if (lineBytes > kMaxSampleBytes)
            return "Failed to decode " + sName + ": rows too long!";
        std::unique_ptr<Sample[]> line =
            NewSamples<Sample>((lineBytes + sizeof(Sample) - 1) / sizeof(Sample));
        for (std::uint32_t row = 0; row < s.rows; ++row) {
            if (TIFFReadScanline(pTiff, line.get(), row, 0) < 0)
                return "Failed to decode row " + std::to_string(row) + " of " + sName + "!";
            TakeSamples(line.get(), s.cols, stride, false, s.flip, pDest + std::uint64_t{row} * s.cols);
        }
        return "";
    }

    std::uint32_t tileCols = 0, tileRows = 0;
    TIFFGetField(pTiff, TIFFTAG_TILEWIDTH, &tileCols);
    TIFFGetField(pTiff, TIFFTAG_TILELENGTH, &tileRows);
    std::string sTiles = CheckTileSize(sName, s, tileCols, tileRows);
    if (!sTiles.empty())
        return sTiles;
    const std::uint64_t tileBytes = static_cast<std::uint64_t>(TIFFTileSize64(pTiff));
    const std::uint64_t needBytes = std::uint64_t{tileCols} * tileRows * stride * sizeof(Sample);
    if (tileCols == 0 || tileRows == 0 || tileBytes < needBytes)
        return "Failed to decode " + sName + ": tiles of " + std::to_string(tileCols) + " x " +
               std::to_string(tileRows) + " pixels in " + std::to_string(tileBytes) + " bytes!";
    if (tileBytes > kMaxSampleBytes)
        return "Failed to decode " + sName + ": tiles too large!";
    std::unique_ptr<Sample[]> tile = NewSamples<Sample>((tileBytes + sizeof(Sample) - 1) / sizeof(Sample));
    for (std::uint32_t y = 0; y < s.rows; y += tileRows) {
        for (std::uint32_t x = 0; x < s.cols; x += tileCols) {
            const ttile_t t = TIFFComputeTile(pTiff, x, y, 0, 0);
            if (TIFFReadEncodedTile(pTiff, t, tile.get(), static_cast<tmsize_t>(tileBytes)) < 0)
                return "Failed to decode tile " + std::to_string(t) + " of " + sName + "!";
            const std::uint32_t h = std::min(tileRows, s.rows - y);
            const std::uint32_t w = std::min(tileCols, s.cols - x);
            for (std::uint32_t r = 0; r < h; ++r)
                TakeSamples(tile.get() + std::uint64_t{r} * tileCols * stride, w, stride, false, s.flip,
                            pDest + (std::uint64_t{y} + r) * s.cols + x);
            if (s.cols - x <= tileCols)
                break;  // guard against x wrapping past 2^32
        }
        if (s.rows - y <= tileRows)
            break;
    }
    return "";
}

// The names of the values of a tag that Read refuses, for its messages.
std::string NameOf(const std::pair<unsigned, const char*>* pNames, std::size_t n, unsigned value) {
    for (std::size_t i = 0; i < n; ++i)
        if (pNames[i].first == value)
            return pNames[i].second;
    return std::to_string(value);
}

std::string SampleFormatName(unsigned format) {
    static const std::pair<unsigned, const char*> kNames[] = {
        {SAMPLEFORMAT_UINT, "unsigned integer"},
        {SAMPLEFORMAT_INT, "signed integer"},
        {SAMPLEFORMAT_IEEEFP, "floating point"},
        {SAMPLEFORMAT_VOID, "undefined"},
        {SAMPLEFORMAT_COMPLEXINT, "complex signed integer"},
        {SAMPLEFORMAT_COMPLEXIEEEFP, "complex floating point"},
    };
    return NameOf(kNames, sizeof kNames / sizeof kNames[0], format);
}

std::string PhotometricName(unsigned photometric) {
    static const std::pair<unsigned, const char*> kNames[] = {
        {PHOTOMETRIC_MINISWHITE, "MinIsWhite"},
        {PHOTOMETRIC_MINISBLACK, "MinIsBlack"},
        {PHOTOMETRIC_RGB, "RGB"},
        {PHOTOMETRIC_PALETTE, "palette"},
        {PHOTOMETRIC_MASK, "transparency mask"},
        {PHOTOMETRIC_SEPARATED, "separated (CMYK)"},
        {PHOTOMETRIC_YCBCR, "YCbCr"},
        {PHOTOMETRIC_CIELAB, "CIELab"},
        {PHOTOMETRIC_ICCLAB, "ICCLab"},
        {PHOTOMETRIC_ITULAB, "ITULab"},
        {PHOTOMETRIC_CFA, "colour filter array"},
        {PHOTOMETRIC_LOGL, "LogL"},
        {PHOTOMETRIC_LOGLUV, "LogLuv"},
        {34892, "linear raw"},
    };
    return NameOf(kNames, sizeof kNames / sizeof kNames[0], photometric);
}

// The layout of the file's current directory as Read takes it, or the reason it cannot: the first
// sample of each pixel must be an unsigned grey level (MinIsBlack, MinIsWhite, or grey in three
// samples) or red (RGB, and YCbCr that libtiff's JPEG decoder turns into RGB), followed by nothing
// but the pixel's other colour samples and its extra samples (alpha, say).
std::string CheckLayout(TIFF* pTiff, ImageShape* pShape) {
    std::uint16_t format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE, samples = 1, extraCount = 0;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t* pExtra = nullptr;
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_EXTRASAMPLES, &extraCount, &pExtra);
    const bool hasPhotometric = TIFFGetField(pTiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
    if (format != SAMPLEFORMAT_UINT)
        return "Invalid TIFF sample format: " + SampleFormatName(format) +
               "! Only unsigned integer samples are supported!";
    if (compression == COMPRESSION_OJPEG)
        return "Invalid TIFF compression: old-style JPEG (OJPEG)! Only new-style JPEG (compression 7) is "
               "supported!";
    if (!hasPhotometric)
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;  // as libtiff assumes
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool jpegYCbCr = photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG;
    if (!grey && photometric != PHOTOMETRIC_RGB && !jpegYCbCr)
        return "Invalid TIFF photometric interpretation: " + PhotometricName(photometric) +
               (photometric == PHOTOMETRIC_YCBCR ? " without JPEG compression" : "") +
               "! Only RGB, MinIsBlack, MinIsWhite and JPEG-compressed YCbCr are supported!";
    const unsigned colours = static_cast<unsigned>(samples) - std::min<unsigned>(extraCount, samples);
    const bool fits = grey ? (colours == 1 || samples == 3) : colours == 3;
    if (!fits)
        return "Invalid TIFF samples-per-pixel: " + std::to_string(samples) + " for " +
               PhotometricName(photometric) + " with " + std::to_string(extraCount) +
               " extra samples! Only one grey or three RGB samples per pixel are supported, each with or "
               "without extra samples!";
    pShape->samples = samples;
    pShape->flip = photometric == PHOTOMETRIC_MINISWHITE;
    return "";
}

template <typename Sample>
std::string ReadImage(TIFF* pTiff, unsigned short* pDest) {
    ImageShape s{0, 0, 1, false};
    std::string sError = CheckLayout(pTiff, &s);
    if (!sError.empty())
        return sError;
    TIFFGetField(pTiff, TIFFTAG_IMAGELENGTH, &s.rows);
    TIFFGetField(pTiff, TIFFTAG_IMAGEWIDTH, &s.cols);
    std::uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, fillOrder = FILLORDER_MSB2LSB;
    std::uint16_t photometric = 0;
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(pTiff, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetField(pTiff, TIFFTAG_PHOTOMETRIC, &photometric);
    // libtiff's JPEG decoder gives RGB for YCbCr when asked, upsampled to whole rows and tiles.
    if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR &&
        TIFFSetField(pTiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1)
        return "Failed to decode " + FileName(pTiff) + ": libtiff cannot turn its JPEG YCbCr into RGB!";
    const bool separate = planar == PLANARCONFIG_SEPARATE;
    const bool plain = compression == COMPRESSION_NONE && !separate && !TIFFIsTiled(pTiff) &&
                       fillOrder == FILLORDER_MSB2LSB &&
                       static_cast<std::uint64_t>(TIFFScanlineSize64(pTiff)) ==
                           std::uint64_t{s.cols} * s.samples * sizeof(Sample);
    return plain ? ReadPlainStrips<Sample>(pTiff, s, pDest) : ReadDecoded<Sample>(pTiff, s, separate, pDest);
}

}  // namespace

// The open file, shared by an object and its copies and closed when the last of them lets go. It
// keeps the header values of libtiff's current directory, which change only when the file is
// opened and when Write sets the tags, so that the queries need not search libtiff's tag table on
// every call.
//
// Its lock serialises every use of the libtiff handle and of the pixel buffers of the objects
// that share the file; separate files have separate locks. The header values change only under
// the lock too, but they are atomic, so that the queries read them without taking it: a query
// never waits for a Read or Write in progress, and gives the values from before or after it.
struct CZelTiffFile::OpenFile {
    TIFF* pTiff = nullptr;
    std::atomic<std::uint32_t> rows{0};
    std::atomic<std::uint32_t> cols{0};
    std::atomic<std::uint16_t> bpp{0};
    bool writeFailed = false;  // a Write failed after it had begun to change the file
    FileLayout layout;         // where the image of a file being written lies
    std::string description;   // the ImageDescription of the next Write
    std::mutex mutex;

    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (pTiff)
            TIFFClose(pTiff);
    }

    // After a failed Write the directory libtiff holds describes an image that is not on disk
    // (or not all of it), and the file may meanwhile belong to another object that emptied and
    // rewrote it. The image the file still holds is read back, so that the queries and Read give
    // it, and the handle is marked read-only, so that libtiff writes nothing at close; the object
    // writes nothing more.
    void DiscardPendingDirectory() {
        writeFailed = true;
        if (layout.live)
            (void)TIFFSetSubDirectory(pTiff, layout.dir.offset);
        TIFFSetMode(pTiff, O_RDONLY);
    }

    // Takes the header values from libtiff's current directory; a tag without a value gives 0,
    // except BitsPerSample in a file read, which takes TIFF's default of 1 as every reader does.
    // A file being written whose handle a failed Write made read-only is no file read.
    void Refresh() {
        std::uint32_t length = 0, width = 0;
        std::uint16_t bits = 0;
        TIFFGetField(pTiff, TIFFTAG_IMAGELENGTH, &length);
        TIFFGetField(pTiff, TIFFTAG_IMAGEWIDTH, &width);
        if (TIFFGetMode(pTiff) == O_RDONLY && !writeFailed)
            TIFFGetFieldDefaulted(pTiff, TIFFTAG_BITSPERSAMPLE, &bits);
        else
            TIFFGetField(pTiff, TIFFTAG_BITSPERSAMPLE, &bits);
        rows = length;
        cols = width;
        bpp = bits;
    }
};

template <typename Open>
void CZelTiffFile::OpenWith(const std::string& sFilename, int dMode, Open open) {
    if (sFilename.empty())
        ThrowException("CZelTiffFile", "Invalid file name : " + sFilename);
    // Files read are not memory-mapped ("m"): a mapped file that shrinks kills the process with
    // SIGBUS on the first touch past its new end, where reads just report the missing data.
    const char* pszMode = (dMode == READMODE ? "rm" : "w");
    m_pFile = std::make_shared<OpenFile>();  // before the open, so that nothing can fail after it
    m_pFile->pTiff = open(pszMode);
    if (!m_pFile->pTiff)
        ThrowException("CZelTiffFile", "Failed to create " + sFilename);
    m_pFile->Refresh();
    m_pTiff = m_pFile->pTiff;
}

CZelTiffFile::CZelTiffFile(const char* pszFilename, int dMode) : m_pTiff(nullptr), m_pBuffer() {
    const std::string sFilename = pszFilename ? pszFilename : "";
    OpenWith(sFilename, dMode, [&](const char* pszMode) { return TIFFOpen(sFilename.c_str(), pszMode); });
}

CZelTiffFile::CZelTiffFile(const std::filesystem::path& path, int dMode) : m_pTiff(nullptr), m_pBuffer() {
    OpenWith(path.u8string(), dMode, [&](const char* pszMode) { return platform::OpenTiff(path, pszMode); });
}

namespace {

// The source's buffer, taken under its file's lock: a Read of the source on another thread may be
// replacing it.
std::shared_ptr<unsigned short> BufferOf(std::mutex* pMutex, const std::shared_ptr<unsigned short>& pBuffer) {
    if (!pMutex)
        return pBuffer;
    std::lock_guard<std::mutex> lock(*pMutex);
    return pBuffer;
}

}  // namespace

CZelTiffFile::CZelTiffFile(const CZelTiffFile& other)
    : m_pTiff(other.m_pTiff),
      m_pBuffer(BufferOf(other.m_pFile ? &other.m_pFile->mutex : nullptr, other.m_pBuffer)),
      m_pFile(other.m_pFile) {}

CZelTiffFile& CZelTiffFile::operator=(const CZelTiffFile& other) {
    if (this != &other) {
        std::shared_ptr<unsigned short> pBuffer =
            BufferOf(other.m_pFile ? &other.m_pFile->mutex : nullptr, other.m_pBuffer);
        std::shared_ptr<OpenFile> pFile = other.m_pFile;
        m_pTiff = other.m_pTiff;
        m_pBuffer = std::move(pBuffer);
        m_pFile = std::move(pFile);  // closes the previous file if this was its last owner
    }
    return *this;
}

CZelTiffFile::~CZelTiffFile() {
    m_pTiff = nullptr;
    m_pFile.reset();
    m_pBuffer.reset();
}

int CZelTiffFile::GetRows() const {
    if (!m_pTiff)
        ThrowException("GetRows", "Invalid TIFF handle, no file open!");
    return static_cast<int>(m_pFile->rows.load());
}

int CZelTiffFile::GetCols() const {
    if (!m_pTiff)
        ThrowException("GetCols", "Invalid TIFF handle, no file open!");
    return static_cast<int>(m_pFile->cols.load());
}

int CZelTiffFile::GetBpp() const {
    if (!m_pTiff)
        ThrowException("GetBpp", "Invalid TIFF handle, no file open!");
    return static_cast<int>(m_pFile->bpp.load());
}

void CZelTiffFile::Write(const unsigned short* pU16Image, int dRows, int dCols, int dBpp) {
    if (dBpp != BPP16 && dBpp != BPP8)
        ThrowException("Write", "Invalid bits-per-pixel, must be 8 or 16!");
    if (!m_pTiff)
        ThrowException(dBpp == BPP16 ? "WriteU16" : "WriteU8", "Invalid TIFF handle, no file open!");
    std::lock_guard<std::mutex> lock(m_pFile->mutex);  // WriteU16 and WriteU8 run under it
    if (dBpp == BPP16) {
        WriteU16(pU16Image, dRows, dCols);
    } else {
        WriteU8(pU16Image, dRows, dCols);
    }
}

void CZelTiffFile::WriteU16(const unsigned short* pU16Image, int dRows, int dCols) {
    WriteSamples("WriteU16", pU16Image, dRows, dCols, 2, RGB_SAMPLES_PER_PIXEL);
}

void CZelTiffFile::WriteU8(const unsigned short* pU16Image, int dRows, int dCols) {
    WriteSamples("WriteU8", pU16Image, dRows, dCols, 1, RGB_SAMPLES_PER_PIXEL);
}

void CZelTiffFile::WriteMono(const unsigned short* pU16Image, int dRows, int dCols, int dBpp) {
    if (dBpp != BPP16 && dBpp != BPP8)
        ThrowException("WriteMono", "Invalid bits-per-pixel, must be 8 or 16!");
    if (!m_pTiff)
        ThrowException("WriteMono", "Invalid TIFF handle, no file open!");
    std::lock_guard<std::mutex> lock(m_pFile->mutex);
    WriteSamples("WriteMono", pU16Image, dRows, dCols, dBpp / 8, 1);
}

void CZelTiffFile::WriteSamples(const char* pszMethod, const unsigned short* pU16Image, int dRows, int dCols,
                                int dBytesPerSample, int dSamples) {
    if (!m_pTiff)
        ThrowException(pszMethod, "Invalid TIFF handle, no file open!");
    if (!pU16Image)
        ThrowException(pszMethod, "Invalid pixel data, NULL pointer!");
    std::string sError = CheckWrite(m_pTiff, m_pFile->writeFailed, dRows, dCols, dBytesPerSample, dSamples);
    if (sError.empty()) {
        bool touched = false;
        try {
            sError = dBytesPerSample == 2
                         ? WriteImage<std::uint16_t>(m_pTiff, &m_pFile->layout, pU16Image, dRows, dCols,
                                                     dSamples, m_pFile->description, &touched)
                         : WriteImage<std::uint8_t>(m_pTiff, &m_pFile->layout, pU16Image, dRows, dCols,
                                                    dSamples, m_pFile->description, &touched);
        } catch (const std::bad_alloc&) {
            sError = WriteMemoryError(dRows, dCols);
        }
        if (!sError.empty() && touched)
            m_pFile->DiscardPendingDirectory();
    }
    m_pFile->Refresh();  // the tags as they now stand, whether or not the write got through
    if (!sError.empty())
        ThrowException(pszMethod, sError);
}

void* CZelTiffFile::Read() {
    return Read(nullptr, nullptr);
}

void* CZelTiffFile::Read(int* pRows, int* pCols) {
    if (!m_pTiff)
        ThrowException("Read", "Invalid TIFF handle, no file open!");
    std::lock_guard<std::mutex> lock(m_pFile->mutex);
    const int dRows = static_cast<int>(m_pFile->rows.load());
    const int dCols = static_cast<int>(m_pFile->cols.load());
    const int dBits = static_cast<int>(m_pFile->bpp.load());
    if (dRows < 1 || dCols < 1)
        ThrowException("Read", "Invalid TIFF image dimensions, rows: " + std::to_string(dRows) +
                                   " cols: " + std::to_string(dCols));
    if (dBits != BPP16 && dBits != BPP8)
        ThrowException("Read",
                       "Invalid TIFF bits-per-pixel: " + std::to_string(dBits) + "! Must be 8 or 16!");
    ImageShape shape{0, 0, 1, false};
    const std::string sLayout = CheckLayout(m_pTiff, &shape);
    if (!sLayout.empty())
        ThrowException("Read", sLayout);
    std::string sSize = CheckImageSize(static_cast<std::uint64_t>(dRows), static_cast<std::uint64_t>(dCols),
                                       static_cast<std::uint64_t>(dBits / 8), shape.samples);
    if (!sSize.empty())
        ThrowException("Read", sSize);

    // Decode into a new array; it replaces the object's buffer only once it is complete.
    std::shared_ptr<unsigned short> pNew;
    try {
        const std::size_t pixels = static_cast<std::size_t>(dRows) * static_cast<std::size_t>(dCols);
        pNew.reset(new unsigned short[pixels], [](unsigned short* p) { delete[] p; });
        platform::AdviseHugePages(pNew.get(), pixels * sizeof(unsigned short));
        if (dBits == BPP16) {
            ReadU16(pNew.get());
        } else {
            ReadU8(pNew.get());
        }
    } catch (const std::bad_alloc&) {
        ThrowException("Read", "Not enough memory to read the image of " + std::to_string(dRows) + " x " +
                                   std::to_string(dCols) + " pixels!");
    }
    m_pBuffer = std::move(pNew);
    if (pRows)
        *pRows = dRows;
    if (pCols)
        *pCols = dCols;
    return m_pBuffer.get();
}

void CZelTiffFile::ReadU16(unsigned short* pU16Dest) {
    ReadSamples("ReadU16", pU16Dest, 2);
}

void CZelTiffFile::ReadU8(unsigned short* pU16Dest) {
    ReadSamples("ReadU8", pU16Dest, 1);
}

void CZelTiffFile::ReadSamples(const char* pszMethod, unsigned short* pU16Dest, int dBytesPerSample) {
    if (!m_pTiff)
        ThrowException(pszMethod, "Invalid TIFF handle, no file open!");
    if (!pU16Dest)
        ThrowException(pszMethod, "Failed to allocate TIFF data buffer!");
    std::string sError = dBytesPerSample == 2 ? ReadImage<std::uint16_t>(m_pTiff, pU16Dest)
                                              : ReadImage<std::uint8_t>(m_pTiff, pU16Dest);
    if (!sError.empty())
        ThrowException(pszMethod, sError);
}

void CZelTiffFile::SetDescription(const std::string& sDescription) {
    if (!m_pTiff)
        ThrowException("SetDescription", "Invalid TIFF handle, no file open!");
    if (sDescription.size() > kMaxDescription)
        ThrowException("SetDescription", "Invalid image description: " + std::to_string(sDescription.size()) +
                                             " characters, more than the limit of " +
                                             std::to_string(kMaxDescription) + "!");
    for (std::size_t i = 0; i < sDescription.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(sDescription[i]);
        if (c == 0 || c > 127)
            ThrowException("SetDescription", "Invalid image description: character " + std::to_string(i) +
                                                 " (byte " + std::to_string(c) +
                                                 ") is not 7-bit ASCII or is NUL!");
    }
    std::lock_guard<std::mutex> lock(m_pFile->mutex);
    m_pFile->description = sDescription;
}

void CZelTiffFile::SetDescription(const char* pszDescription) {
    SetDescription(std::string(pszDescription ? pszDescription : ""));
}

std::string CZelTiffFile::TextTag(const char* pszMethod, unsigned tag) const {
    if (!m_pTiff)
        ThrowException(pszMethod, "Invalid TIFF handle, no file open!");
    std::lock_guard<std::mutex> lock(m_pFile->mutex);
    // Only the file's directory answers: a file being written has none until its first Write.
    if (TIFFGetMode(m_pTiff) != O_RDONLY && TIFFCurrentDirOffset(m_pTiff) == 0)
        return "";
    const char* pszText = nullptr;
    if (TIFFGetField(m_pTiff, static_cast<ttag_t>(tag), &pszText) != 1 || !pszText)
        return "";
    return pszText;
}

std::string CZelTiffFile::GetDescription() const {
    return TextTag("GetDescription", TIFFTAG_IMAGEDESCRIPTION);
}

std::string CZelTiffFile::GetSoftware() const {
    return TextTag("GetSoftware", TIFFTAG_SOFTWARE);
}

std::string CZelTiffFile::GetDateTime() const {
    return TextTag("GetDateTime", TIFFTAG_DATETIME);
}

void CZelTiffFile::ThrowException(std::string sMethod, std::string sMessage) const {
    if (sMethod.empty())
        sMethod = "???";
    throw std::runtime_error("( CZelTiffFile::" + sMethod + "() ): " + sMessage);
}

}  // namespace tiff
}  // namespace zel
