// File services on Windows. Files given by a path are opened by their UTF-16 name. libtiff's Win32 I/O keeps
// a HANDLE where TIFFFileno's descriptor would be: bytes at an offset are read with ReadFile and written
// with WriteFile at an OVERLAPPED offset, and a file's identity is its volume serial number and file index.
// Read's memory hints do nothing here.
#include "ZelFilePlatform.h"

#include <ctime>

#include <windows.h>

#include <cstdint>

namespace zel {
namespace tiff {
namespace platform {

namespace {

HANDLE HandleOf(TIFF* pTiff) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(TIFFFileno(pTiff)));
}

FileIdentity FromHandle(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info))
        return FileIdentity();
    FileIdentity id;
    id.known = true;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return id;
}

std::string ErrorText(DWORD dError) {
    char szText[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   dError, 0, szText, sizeof(szText), nullptr);
    std::string s(szText, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s.empty() ? "system error " + std::to_string(dError) : s;
}

// The position of one ReadFile or WriteFile, and how much of count it takes: at most 1 GiB.
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

DWORD Chunk(std::uint64_t count) {
    return count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
}

}  // namespace

bool UtcTime(std::time_t t, std::tm* pUtc) {
    return gmtime_s(pUtc, &t) == 0;
}

TIFF* OpenTiff(const std::filesystem::path& path, const char* pszMode) {
    return TIFFOpenW(path.c_str(), pszMode);  // the path's native form is its UTF-16 name
}

FileIdentity IdentifyPath(const char* pszPath) {
    if (!pszPath || !*pszPath)
        return FileIdentity();
    // No access rights are asked for, only the attributes; FILE_FLAG_BACKUP_SEMANTICS lets the
    // name of a folder be asked too.
    HANDLE h = CreateFileA(pszPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FileIdentity();
    const FileIdentity id = FromHandle(h);
    CloseHandle(h);
    return id;
}

// The handle is synchronous, so ReadFile returns when the bytes are there; it moves the file
// pointer, which libtiff does not rely on: it seeks before each of its own reads.
std::string ReadAt(TIFF* pTiff, std::uint64_t offset, void* pDest, std::uint64_t count,
                   const std::string& sName) {
    const HANDLE h = HandleOf(pTiff);
    char* p = static_cast<char*>(pDest);
    while (count > 0) {
        OVERLAPPED at = At(offset);
        DWORD got = 0;
        if (!ReadFile(h, p, Chunk(count), &got, &at)) {
            const DWORD dError = GetLastError();
            if (dError == ERROR_HANDLE_EOF)
                return "Failed to read the image data of " + sName + ": the file ends early!";
            return "Failed to read the image data of " + sName + ": " + ErrorText(dError) + "!";
        }
        if (got == 0)
            return "Failed to read the image data of " + sName + ": the file ends early!";
        p += got;
        offset += got;
        count -= got;
    }
    return "";
}

// WriteFile with an OVERLAPPED offset, as ReadAt; the file pointer it moves is not relied on.
bool WriteAt(TIFF* pTiff, std::uint64_t offset, const void* pSrc, std::uint64_t count) {
    const HANDLE h = HandleOf(pTiff);
    const char* p = static_cast<const char*>(pSrc);
    while (count > 0) {
        OVERLAPPED at = At(offset);
        DWORD put = 0;
        if (!WriteFile(h, p, Chunk(count), &put, &at) || put == 0)
            return false;
        p += put;
        offset += put;
        count -= put;
    }
    return true;
}

bool FileSize(TIFF* pTiff, std::uint64_t* pSize) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(HandleOf(pTiff), &size))
        return false;
    *pSize = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

// Moves the file pointer to the new end, which libtiff does not rely on either.
bool Truncate(TIFF* pTiff, std::uint64_t size) {
    const HANDLE h = HandleOf(pTiff);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

void AdviseHugePages(void*, std::size_t) {}

void Prefault(void*, std::size_t) {}

}  // namespace platform
}  // namespace tiff
}  // namespace zel
