// Flat C functions over one process-wide CZelTiffFile.
#include <zel/tiff/ZelTiffFile.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <zel/tiff/CZelTiffFile.h>

#include "ZelFilePlatform.h"
#include "ZelStatusFrame.h"

using zel::common::StatusFrame;
using zel::tiff::CZelTiffFile;

extern "C" {
// Constants at namespace scope have internal linkage in C++ unless declared extern first; the
// declarations in ZelTiffFile.h, included above, are what make these six visible to C callers.
const int TIFF_READMODE = 0;
const int TIFF_WRITEMODE = 1;
const int TIFF_BPP8 = 8;
const int TIFF_BPP16 = 16;
const int TIFF_RGB_SAMPLES_PER_PIXEL = 3;
const int TIFF_RGBA_SAMPLES_PER_PIXEL = 4;
}

namespace {

namespace platform = zel::tiff::platform;

// The instance and the identity of its file, taken when it was opened.
struct Instance {
    // Null while no file is open, which is the state that Current refuses.
    std::unique_ptr<CZelTiffFile> pFile;
    // Compared only while pFile is set, and put back to the default value whenever pFile is
    // emptied.
    platform::FileIdentity identity;
};

// Read and changed only with g_instanceMutex held.
Instance g_instance;
zel::common::LastErrorText g_lastError;

// Held by every function for its whole call, so that the instance is replaced, closed and used by
// one call at a time (the object's own lock would not keep a Close from destroying it mid-call).
std::mutex g_instanceMutex;

using InstanceLock = std::lock_guard<std::mutex>;

// The caller holds g_instanceMutex and uses the reference only while it does, since a Replace or
// Close on another thread destroys the object.
CZelTiffFile& Current(const char* pszFunction) {
    if (!g_instance.pFile)
        throw std::runtime_error(std::string("( ") + pszFunction + " ): Invalid class pointer!");
    return *g_instance.pFile;
}

// Called with g_instanceMutex held. When opening a different file fails, the previous one stays
// open and usable; when reopening the same file fails, no instance is left, and later calls fail
// in Current until a Create or Open succeeds.
void Replace(const char* pszFilename, int dMode) {
    // The same file: the old object writes its directory and lets go before the new one opens.
    if (g_instance.pFile && platform::SameFile(platform::IdentifyPath(pszFilename), g_instance.identity)) {
        // Emptying g_instance before the old object goes leaves it consistently without a file if
        // the constructor below throws.
        std::unique_ptr<CZelTiffFile> pOld = std::move(g_instance.pFile);
        g_instance.identity = platform::FileIdentity();
        pOld.reset();
    }
    std::unique_ptr<CZelTiffFile> pNew(new CZelTiffFile(pszFilename, dMode));
    // Taken after the constructor, because a file being created may not exist at that path before
    // it, and ahead of the two assignments, so that a throw here still leaves g_instance as it
    // was.
    const platform::FileIdentity identity = platform::IdentifyPath(pszFilename);
    g_instance.pFile = std::move(pNew);  // the previous object, if any, is destroyed here
    g_instance.identity = identity;
}

// The text getter's result copied into the caller's buffer of dSize characters; its whole length.
int CopyText(const char* pszFunction, std::string (CZelTiffFile::*get)() const, char* pszBuffer, int dSize,
             int* pStatus) {
    return StatusFrame(pszFunction, pStatus, g_lastError, 0, [&] {
        // Checked before the instance is looked at, so a bad buffer is reported even when no file
        // is open. A null buffer passes only with size 0, the query for the length alone.
        if (dSize < 0 || (dSize > 0 && pszBuffer == nullptr))
            throw std::runtime_error(std::string("( ") + pszFunction + " ): Invalid text buffer of size " +
                                     std::to_string(dSize) + (pszBuffer ? "!" : ", NULL pointer!"));
        // Declared outside the locked block: the getter returns its own string, so the copy into
        // the caller's buffer needs no lock.
        std::string sText;
        {
            InstanceLock lock(g_instanceMutex);
            sText = (Current(pszFunction).*get)();
        }
        // Without this test a size of 0 would wrap to a huge limit in the subtraction below, and
        // the text would be copied into a buffer without room.
        if (dSize > 0) {
            // One place is kept for the terminator: a text of 19 characters with dSize 11 gives n
            // = 10, the null at index 10 and a result of 19.
            const std::size_t n = std::min(sText.size(), static_cast<std::size_t>(dSize) - 1);
            std::memcpy(pszBuffer, sText.data(), n);
            pszBuffer[n] = '\0';
        }
        return static_cast<int>(sText.size());  // at most the description's limit, 2^20
    });
}

}  // namespace

extern "C" {

void ZEL_CALL ZelTiffFile_Create(const char* pszFilename, int* pStatus) {
    StatusFrame("ZelTiffFile_Create", pStatus, g_lastError, [&] {
        // Taken inside the frame's lambda, so an exception releases the mutex before the frame
        // turns it into a status.
        InstanceLock lock(g_instanceMutex);
        Replace(pszFilename, CZelTiffFile::WRITEMODE);
    });
}

void ZEL_CALL ZelTiffFile_Open(const char* pszFilename, int dMode, int* pStatus) {
    StatusFrame("ZelTiffFile_Open", pStatus, g_lastError, [&] {
        InstanceLock lock(g_instanceMutex);
        Replace(pszFilename, dMode);
    });
}

void ZEL_CALL ZelTiffFile_Close(void) {
    InstanceLock lock(g_instanceMutex);
    // With no file open this moves a null pointer and the call does nothing.
    std::unique_ptr<CZelTiffFile> pOld = std::move(g_instance.pFile);
    g_instance.identity = platform::FileIdentity();
    // The file is closed while the mutex is still held, so a waiting Create or Open of the same
    // file starts only afterwards.
    pOld.reset();
}

int ZEL_CALL ZelTiffFile_GetRows(int* pStatus) {
    return StatusFrame("ZelTiffFile_GetRows", pStatus, g_lastError, 0, [] {
        // Unlike the object's own header queries, this one waits for a Write or Read in progress,
        // because those hold the same mutex throughout.
        InstanceLock lock(g_instanceMutex);
        return Current("ZelTiffFile_GetRows").GetRows();
    });
}

int ZEL_CALL ZelTiffFile_GetCols(int* pStatus) {
    return StatusFrame("ZelTiffFile_GetCols", pStatus, g_lastError, 0, [] {
        InstanceLock lock(g_instanceMutex);
        return Current("ZelTiffFile_GetCols").GetCols();
    });
}

int ZEL_CALL ZelTiffFile_GetBpp(int* pStatus) {
    return StatusFrame("ZelTiffFile_GetBpp", pStatus, g_lastError, 0, [] {
        InstanceLock lock(g_instanceMutex);
        return Current("ZelTiffFile_GetBpp").GetBpp();
    });
}

void ZEL_CALL ZelTiffFile_Write(const unsigned short* pU16Image, int dRows, int dCols, int dBpp,
                                int* pStatus) {
    StatusFrame("ZelTiffFile_Write", pStatus, g_lastError, [&] {
        InstanceLock lock(g_instanceMutex);
        // With no file open, Current throws before the image arguments are examined.
        Current("ZelTiffFile_Write").Write(pU16Image, dRows, dCols, dBpp);
    });
}

void ZEL_CALL ZelTiffFile_WriteMono(const unsigned short* pU16Image, int dRows, int dCols, int dBpp,
                                    int* pStatus) {
    StatusFrame("ZelTiffFile_WriteMono", pStatus, g_lastError, [&] {
        InstanceLock lock(g_instanceMutex);
        Current("ZelTiffFile_WriteMono").WriteMono(pU16Image, dRows, dCols, dBpp);
    });
}

void ZEL_CALL ZelTiffFile_SetDescription(const char* pszDescription, int* pStatus) {
    StatusFrame("ZelTiffFile_SetDescription", pStatus, g_lastError, [&] {
        InstanceLock lock(g_instanceMutex);
        // The const char* overload is chosen, which takes null as empty. The text is held by the
        // current object, so it has to be set again after a Create or Open.
        Current("ZelTiffFile_SetDescription").SetDescription(pszDescription);
    });
}

int ZEL_CALL ZelTiffFile_GetDescription(char* pszBuffer, int dSize, int* pStatus) {
    return CopyText("ZelTiffFile_GetDescription", &CZelTiffFile::GetDescription, pszBuffer, dSize, pStatus);
}

int ZEL_CALL ZelTiffFile_GetSoftware(char* pszBuffer, int dSize, int* pStatus) {
    return CopyText("ZelTiffFile_GetSoftware", &CZelTiffFile::GetSoftware, pszBuffer, dSize, pStatus);
}

int ZEL_CALL ZelTiffFile_GetDateTime(char* pszBuffer, int dSize, int* pStatus) {
    return CopyText("ZelTiffFile_GetDateTime", &CZelTiffFile::GetDateTime, pszBuffer, dSize, pStatus);
}

void* ZEL_CALL ZelTiffFile_Read(int* pStatus) {
    // The cast gives the failure value the lambda's return type, void*, which a bare nullptr does
    // not have.
    return StatusFrame("ZelTiffFile_Read", pStatus, g_lastError, static_cast<void*>(nullptr), [] {
        InstanceLock lock(g_instanceMutex);
        return Current("ZelTiffFile_Read").Read();
    });
}

void* ZEL_CALL ZelTiffFile_ReadWithSize(int* pRows, int* pCols, int* pStatus) {
    return StatusFrame("ZelTiffFile_ReadWithSize", pStatus, g_lastError, static_cast<void*>(nullptr), [&] {
        InstanceLock lock(g_instanceMutex);
        // Size and pixels come from one call under one lock; a Read followed by GetRows would
        // release the mutex in between, and another thread could replace the file there.
        return Current("ZelTiffFile_ReadWithSize").Read(pRows, pCols);
    });
}

const char* ZEL_CALL ZelTiffFile_GetLastError(void) {
    // Neither this nor ZelTiffFile_CopyLastError takes g_instanceMutex, so a failure's text can be
    // fetched while another thread's long Write is running.
    return g_lastError.Get();
}

size_t ZEL_CALL ZelTiffFile_CopyLastError(char* pszBuffer, size_t nSize) {
    return g_lastError.Copy(pszBuffer, nSize);
}

}  // extern "C"
