// File services on POSIX systems: files opened by their bytes, pread and pwrite on the descriptor libtiff
// opened, device and inode as the file's identity, and madvise hints for Read's result array.
#include "ZelFilePlatform.h"

#include <ctime>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace zel {
namespace tiff {
namespace platform {

namespace {

FileIdentity FromStat(const struct stat& st) {
    FileIdentity id;
    id.known = true;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    return id;
}

const std::size_t kHugePage = 2 * 1024 * 1024;
const std::size_t kSmallPage = 4096;

}  // namespace

bool UtcTime(std::time_t t, std::tm* pUtc) {
    return gmtime_r(&t, pUtc) != nullptr;
}

TIFF* OpenTiff(const std::filesystem::path& path, const char* pszMode) {
    return TIFFOpen(path.c_str(), pszMode);
}

FileIdentity IdentifyPath(const char* pszPath) {
    struct stat st;
    if (!pszPath || !*pszPath || stat(pszPath, &st) != 0)
        return FileIdentity();
    return FromStat(st);
}

std::string ReadAt(TIFF* pTiff, std::uint64_t offset, void* pDest, std::uint64_t count,
                   const std::string& sName) {
    const int fd = TIFFFileno(pTiff);
    char* p = static_cast<char*>(pDest);
    while (count > 0) {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return "Failed to read the image data of " + sName + ": offset out of range!";
        const ssize_t got = pread(fd, p, static_cast<std::size_t>(count), static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return "Failed to read the image data of " + sName + ": " + std::strerror(errno) + "!";
        }
        if (got == 0)
            return "Failed to read the image data of " + sName + ": the file ends early!";
        p += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::uint64_t>(got);
    }
    return "";
}

bool WriteAt(TIFF* pTiff, std::uint64_t offset, const void* pSrc, std::uint64_t count) {
    const int fd = TIFFFileno(pTiff);
    const char* p = static_cast<const char*>(pSrc);
    while (count > 0) {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return false;
        const ssize_t put = pwrite(fd, p, static_cast<std::size_t>(count), static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        offset += static_cast<std::uint64_t>(put);
        count -= static_cast<std::uint64_t>(put);
    }
    return true;
}

bool FileSize(TIFF* pTiff, std::uint64_t* pSize) {
    struct stat st;
    if (fstat(TIFFFileno(pTiff), &st) != 0)
        return false;
    *pSize = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool Truncate(TIFF* pTiff, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return false;
    while (ftruncate(TIFFFileno(pTiff), static_cast<off_t>(size)) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

namespace {

// Gives the advice for the pages of size page that lie wholly inside [p, p + bytes): the pages
// around the range need not be ours. Advice the system does not know is ignored.
void AdviseWholePages(void* p, std::size_t bytes, std::uintptr_t page, int advice) {
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(page - 1);
    if (end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

}  // namespace

// The result array is new for every Read, and its first touch costs a page fault per page: more
// than moving the bytes. Large arrays are therefore asked for huge pages, and each band of the
// result is faulted in with one call before it is filled. Both are hints: where the system does
// not take them, the pages fault in one by one as usual.
void AdviseHugePages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    if (bytes < 4 * kHugePage)
        return;
    AdviseWholePages(p, bytes, kHugePage, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
    (void)kHugePage;
#endif
}

void Prefault(void* p, std::size_t bytes) {
#if defined(__linux__)
    const int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14 and later
    AdviseWholePages(p, bytes, kSmallPage, kPopulateWrite);
#else
    (void)p;
    (void)bytes;
    (void)kSmallPage;
#endif
}

}  // namespace platform
}  // namespace tiff
}  // namespace zel
