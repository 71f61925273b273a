// The file services CZelTiffFile and the flat functions need from the system, one source per
// platform (ZelFilePosix.cpp, ZelFileWin32.cpp), chosen by the build.
#ifndef ZEL_TIFF_ZELFILEPLATFORM_H
#define ZEL_TIFF_ZELFILEPLATFORM_H

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace zel {
namespace tiff {
namespace platform {

// What tells two names of one file apart from names of two files: device and inode on POSIX,
// volume serial number and file index on Windows. known is false when the file could not be
// asked (it does not exist, or cannot be opened to ask).
struct FileIdentity {
    bool known = false;
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

// Opens the file at path through libtiff with the mode flags: by its bytes (TIFFOpen) on POSIX, by
// its UTF-16 name (TIFFOpenW) on Windows, so that every name the system allows can be opened.
TIFF* OpenTiff(const std::filesystem::path& path, const char* pszMode);

// The identity of the file a name refers to now.
FileIdentity IdentifyPath(const char* pszPath);

// Reads exactly count bytes at offset from the file libtiff has open, through the descriptor or
// handle that TIFFFileno gives. Empty on success, otherwise the reason, naming sName.
std::string ReadAt(TIFF* pTiff, std::uint64_t offset, void* pDest, std::uint64_t count,
                   const std::string& sName);

// The calendar time of t in UTC, thread-safe; false when the system cannot give it.
bool UtcTime(std::time_t t, std::tm* pUtc);

// Writes exactly count bytes at offset into the file libtiff has open, beside libtiff's own I/O on
// the same descriptor or handle (libtiff seeks before each of its reads and writes). False when
// the system refuses any of it (a full disk, a file-size limit).
bool WriteAt(TIFF* pTiff, std::uint64_t offset, const void* pSrc, std::uint64_t count);

// The size of the file libtiff has open; false when the system cannot tell.
bool FileSize(TIFF* pTiff, std::uint64_t* pSize);

// Cuts the file libtiff has open to size bytes; false when the system refuses.
bool Truncate(TIFF* pTiff, std::uint64_t size);

// Memory hints for a freshly allocated result array of Read: asks for huge pages for a large
// array, and faults a band of it in with one call before it is filled. Both may do nothing.
void AdviseHugePages(void* p, std::size_t bytes);
void Prefault(void* p, std::size_t bytes);

}  // namespace platform
}  // namespace tiff
}  // namespace zel

#endif
