// CZelTiffFile: one TIFF file, opened for reading or created for writing, holding the pixel
// buffer of its last Read.
//
// Ownership: the object owns its libtiff handle (shared with its copies and closed once, when
// the last of them goes) and the pixel buffer that Read returns. The caller's image given to
// Write stays the caller's. Every failure is a std::runtime_error whose text reads
// "( CZelTiffFile::<member>() ): <reason>"; memory that Write or Read cannot get is reported
// as "Not enough memory ..." in the same form. The destructor never throws.
//
// Threads: GetRows, GetCols, GetBpp, Write, Read and copying an object may be called from any
// number of threads at once. Writes and Reads of one open file, through one object or through any
// of its copies, take the file's lock and run one after the other; separate files run in
// parallel. The header queries never wait: each gives its value from before or after a Write in
// progress. Assigning to an object or destroying it while another thread still calls it is the
// caller's to avoid, as with any C++ object.
//
// The buffer that Read returns belongs to the object that read it: the object's next Read, from
// any thread, frees it. Threads that share one object must therefore agree among themselves when
// a returned buffer is finished with. A thread that wants its pixels to stay valid whatever other
// threads do reads through its own copy of the object: copies share the file and its lock, but a
// copy's Read replaces only that copy's buffer. The size of a returned buffer is the one that
// Read(int*, int*) gives with it; the header queries may already describe a later Write.
//
// Row order: row 0 of the caller's buffer (its first cols values) is the top row of the TIFF
// image (Orientation 1, top-left), and Read gives the top row of a file first, which is how
// every TIFF viewer shows it. FITS and SAOImage DS9 count rows from the bottom: DS9 draws row 0
// of a frame given to CZelDisplay::Show at the bottom, so the same frame appears upside down in
// DS9 beside its TIFF file. To see it in DS9 as TIFF viewers show it, send DS9 "orient y" (for
// instance CZelDisplay::Set("orient y")). A caller holding rows in FITS order (astropy, cfitsio:
// row 0 at the bottom) reverses the order of the rows before Write, or the file shows the frame
// upside down; the same holds for pixels from Read passed on as FITS rows.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <zel/tiff/CZelTiffFileExport.h>

typedef struct tiff TIFF;

namespace zel {
namespace tiff {

class CZELTIFFFILE_EXPORT CZelTiffFile {
  public:
    static const int READMODE;                // 0: open an existing file for reading
    static const int WRITEMODE;               // 1: create a file, or empty an existing one
    static const int BPP8;                    // 8 bits per sample
    static const int BPP16;                   // 16 bits per sample
    static const int RGB_SAMPLES_PER_PIXEL;   // 3: samples per pixel of Write's RGB files
    static const int RGBA_SAMPLES_PER_PIXEL;  // 4: published for callers

    // Opens (mode 0) or creates (any other mode) the file. Throws when the name is empty or null,
    // or when libtiff cannot open or create it. The name is given to the system as it is: on
    // Windows it is in the ANSI code page.
    CZelTiffFile(const char* pszFilename, int dMode);
    // The same for a file given by its path, which reaches every name the system allows: on
    // Windows the file is opened by its UTF-16 name (libtiff's TIFFOpenW), elsewhere by the
    // path's bytes. Messages name the file by the path's UTF-8 form.
    CZelTiffFile(const std::filesystem::path& path, int dMode);
    CZelTiffFile(const CZelTiffFile& other);
    CZelTiffFile& operator=(const CZelTiffFile& other);
    virtual ~CZelTiffFile();

    int GetRows() const;  // ImageLength; 0 while unset
    int GetCols() const;  // ImageWidth; 0 while unset
    int GetBpp() const;   // BitsPerSample; 0 while unset (a file read without the tag: TIFF's default, 1)

    // Writes rows x cols pixels as an uncompressed RGB image with three equal samples per pixel,
    // at 16 bits or (upper byte) at 8 bits, and flushes it: on return the image is on disk.
    // A Write refused for its arguments, for a file open for reading or for want of memory
    // changes nothing. A further Write replaces the image: the new one is written beside the
    // image in the file, and the file's header is pointed at it only once all of it is on disk,
    // so that a Write that fails on the way (a full disk, say) leaves the previous image, or the
    // empty file, as it was. The file reuses the space of earlier images: it holds at most three
    // times the largest image written (with its directory), and one or two images' worth when
    // the frames are of one size. After a failed Write the object writes nothing more to the
    // file: later Writes are refused. To write the image again, create the file anew.
    // The image is only read: a pointer to const pixels (a const std::vector's data(), say) is
    // taken as well as a plain one.
    void Write(const unsigned short* pU16Image, int dRows, int dCols, int dBpp);

    // The same as Write, but as a greyscale image of one sample per pixel (MinIsBlack), at 16
    // bits or (upper byte) at 8 bits: a third of the bytes of Write's RGB file. Failures are
    // reported under "WriteMono", the bit depth first as in Write.
    void WriteMono(const unsigned short* pU16Image, int dRows, int dCols, int dBpp);

    // Every image written carries Software ("Zel SDK <version>"), DateTime (the time of the
    // Write in UTC, "YYYY:MM:DD HH:MM:SS"; TIFF's DateTime has no zone of its own), a resolution
    // of one pixel per pixel without a unit, and the description set here, if any. The
    // description is for the caller's own text, for instance FITS-style cards, one per line:
    // EXPTIME = 30.0, DATE-OBS= '2026-12-21T03:00:00', INSTRUME= 'Zel-4k'. It is stored as
    // TIFF ASCII: 7-bit ASCII characters (1 to 127; no NUL, nothing beyond ASCII, so UTF-8 text
    // other than ASCII is refused), at most 1,048,576 of them. It applies to every later Write
    // through this object or its copies until it is set again; the empty text writes none. A
    // text refused changes nothing.
    void SetDescription(const std::string& sDescription);
    void SetDescription(const char* pszDescription);  // null counts as empty

    // The ImageDescription, Software and DateTime of the file's image as stored: those of a file
    // read, or of the last Write of a file created; empty when the image has none (and on a file
    // created, before its first Write). They wait for a Write or Read of the file in progress.
    std::string GetDescription() const;
    std::string GetSoftware() const;
    std::string GetDateTime() const;

    // Reads the whole image into a new buffer of one unsigned short per pixel, 8-bit samples
    // shifted to the upper byte, and returns its address. Files of 8 or 16 bits of unsigned
    // samples are read: greyscale of one sample (MinIsBlack as it is; MinIsWhite inverted, so
    // that bright stays bright), RGB (its red sample, also of grey kept in three samples), RGB or
    // grey with extra samples such as alpha (the first sample), and JPEG-compressed YCbCr turned
    // into RGB by libtiff (its red sample), in strips or tiles, in any byte order, planar
    // configuration or compression that libtiff decodes. Everything else is refused, naming what
    // the file holds: signed or floating-point samples, other colour spaces (palette, CMYK,
    // CIELab, LogLuv, YCbCr not compressed by JPEG), old-style JPEG, other sample counts. Tags
    // that are missing take TIFF's defaults (one sample of one bit). The buffer belongs to this object and
    // its copies: it is valid until the next successful Read of this object (on whatever thread) or until the
    // last object sharing it is gone. A failing Read leaves the previous buffer in place. The file is read,
    // not mapped into memory, so a file that shrinks while open gives a read error rather than a crash.
    void* Read();
    // The same, and gives the size of the buffer it returns: *pRows and *pCols (either may be
    // null) are the rows and columns that this Read read, taken under the same lock as the
    // pixels. Use them, not GetRows and GetCols, to walk the buffer: those give the header as it
    // stands now, which a Write on another thread may have changed since. On failure neither is
    // changed.
    void* Read(int* pRows, int* pCols);

#ifdef ZEL_TIFF_1_0_SYMBOLS
    // The members of SDK 1.0 whose inputs were not yet const, kept in the library (and only
    // declared while building it) so that programs linked against 1.0 still run; each calls the
    // const form.
    int GetRows();
    int GetCols();
    int GetBpp();
    void Write(unsigned short* pU16Image, int dRows, int dCols, int dBpp);
#endif

  private:
    void WriteU16(const unsigned short* pU16Image, int dRows, int dCols);
    void WriteU8(const unsigned short* pU16Image, int dRows, int dCols);
    // The work of both: writes the image at dBytesPerSample (1 or 2), failures under pszMethod.
    void WriteSamples(const char* pszMethod, const unsigned short* pU16Image, int dRows, int dCols,
                      int dBytesPerSample, int dSamples);
    void ReadU16(unsigned short* pU16Dest);
    void ReadU8(unsigned short* pU16Dest);
    // The work of both: reads the image at dBytesPerSample (1 or 2), failures under pszMethod.
    void ReadSamples(const char* pszMethod, unsigned short* pU16Dest, int dBytesPerSample);
    // The text of the tag of the file's image, for the getters named pszMethod.
    std::string TextTag(const char* pszMethod, unsigned tag) const;
    [[noreturn]] void ThrowException(std::string sMethod, std::string sMessage) const;
    // Both opening constructors: opens the file named sFilename in messages with open(mode flags).
    template <typename Open>
    void OpenWith(const std::string& sFilename, int dMode, Open open);

    struct OpenFile;  // the libtiff handle and its current header values

    TIFF* m_pTiff;                              // the open file; null only once closed
    std::shared_ptr<unsigned short> m_pBuffer;  // result of the last Read
    std::shared_ptr<OpenFile> m_pFile;          // shared by copies; closes the file once
};

}  // namespace tiff
}  // namespace zel
