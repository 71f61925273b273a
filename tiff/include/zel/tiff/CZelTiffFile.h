// CZelTiffFile: one TIFF file, opened for reading or created for writing, holding the pixel
// buffer of its last Read.
//
// Ownership: the object owns its libtiff handle (shared with its copies and closed once, when
// the last of them goes) and the pixel buffer that Read returns. The caller's image given to
// Write stays the caller's. Every failure is a std::runtime_error whose text reads
// "( CZelTiffFile::<member>() ): <reason>"; allocation failures pass as std::bad_alloc.
// The destructor never throws.
#pragma once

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
    static const int RGB_SAMPLES_PER_PIXEL;   // 3: the only layout written and read
    static const int RGBA_SAMPLES_PER_PIXEL;  // 4: published for callers

    // Opens (mode 0) or creates (any other mode) the file. Throws when the name is empty or null,
    // or when libtiff cannot open or create it.
    CZelTiffFile(const char* pszFilename, int dMode);
    CZelTiffFile(const CZelTiffFile& other);
    CZelTiffFile& operator=(const CZelTiffFile& other);
    virtual ~CZelTiffFile();

    int GetRows();  // ImageLength; 0 while unset
    int GetCols();  // ImageWidth; 0 while unset
    int GetBpp();   // BitsPerSample; 0 while unset

    // Writes rows x cols pixels as an uncompressed RGB image with three equal samples per pixel,
    // at 16 bits or (upper byte) at 8 bits, and flushes it: on return the image is on disk.
    void Write(unsigned short* pU16Image, int dRows, int dCols, int dBpp);

    // Reads the whole image (3 samples per pixel, 8 or 16 bits) into a new buffer of one
    // unsigned short per pixel (the red sample; 8-bit samples shifted to the upper byte) and
    // returns its address. The buffer belongs to this object and its copies: it is valid until the
    // next successful Read or until the last object sharing it is gone. A failing Read leaves the
    // previous buffer in place.
    void* Read();

  private:
    void WriteU16(unsigned short* pU16Image, int dRows, int dCols);
    void WriteU8(unsigned short* pU16Image, int dRows, int dCols);
    void ReadU16(unsigned short* pU16Dest);
    void ReadU8(unsigned short* pU16Dest);
    [[noreturn]] void ThrowException(std::string sMethod, std::string sMessage);

    struct OpenFile;  // the libtiff handle and its current header values

    TIFF* m_pTiff;                              // the open file; null only once closed
    std::shared_ptr<unsigned short> m_pBuffer;  // result of the last Read
    std::shared_ptr<OpenFile> m_pFile;          // shared by copies; closes the file once
};

}  // namespace tiff
}  // namespace zel
