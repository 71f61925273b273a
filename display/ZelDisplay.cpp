// Flat C functions over one process-wide CZelDisplay. Its calls are serialised: one runs at a time,
// whichever thread makes it.
#include <zel/display/ZelDisplay.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <zel/display/CZelDisplay.h>

#include "ZelProcessPlatform.h"
#include "ZelSharedInstance.h"
#include "ZelStatusFrame.h"

namespace {

using zel::display::CZelDisplay;

zel::common::SharedInstance<CZelDisplay> g_display;  // the shared viewer object, made on first use
// Kept outside g_display, so a failure while the viewer object itself is being made still has a
// place for its text.
zel::common::LastErrorText g_lastError;              // text of the last failure

// Runs work on the shared object under the name of the flat function, turning every failure
// into status 1 and the last-error text.
template <typename Work>
void Run(const char* name, int* pStatus, Work work) {
    // Exclusive is called inside the frame, so whatever it or work throws, the argument checks in
    // the lambdas below included, unwinds into StatusFrame and not straight into the C caller.
    zel::common::StatusFrame(name, pStatus, g_lastError, [&] { g_display.Exclusive(work); });
}

}  // namespace

extern "C" {

void ZEL_CALL ZelDisplay_Launch(int dUnused, int* pStatus) {
    Run("ZelDisplay_Launch", pStatus, [dUnused](CZelDisplay& d) { d.Launch(dUnused); });
}

void ZEL_CALL ZelDisplay_Show(const void* pBuffer, int dRows, int dCols, int* pStatus) {
    // The pointer and both dimensions go on unchecked, rows before columns; this layer adds no
    // check of its own.
    Run("ZelDisplay_Show", pStatus, [=](CZelDisplay& d) { d.Show(pBuffer, dRows, dCols); });
}

void ZEL_CALL ZelDisplay_ShowFits(const char* pszPath, int* pStatus) {
    Run("ZelDisplay_ShowFits", pStatus, [pszPath](CZelDisplay& d) {
        // Must come before the conversion, which reads the text up to its terminating null.
        if (pszPath == nullptr)
            throw std::runtime_error("( ZelDisplay_ShowFits ): The FITS path is a null pointer!");
        // The single string argument picks the overload of Show for a file, not the one for a
        // buffer with dimensions.
        d.Show(zel::display::platform::NarrowToUtf8(pszPath));
    });
}

void ZEL_CALL ZelDisplay_Set(const char* pszCommand, int* pStatus) {
    Run("ZelDisplay_Set", pStatus, [pszCommand](CZelDisplay& d) {
        if (pszCommand == nullptr)
            throw std::runtime_error("( ZelDisplay_Set ): The command is a null pointer!");
        d.Set(zel::display::platform::NarrowToUtf8(pszCommand));
    });
}

void ZEL_CALL ZelDisplay_SetViewerFolder(const char* pszFolder, int* pStatus) {
    Run("ZelDisplay_SetViewerFolder", pStatus, [pszFolder](CZelDisplay& d) {
        if (pszFolder == nullptr)
            throw std::runtime_error("( ZelDisplay_SetViewerFolder ): The folder is a null pointer!");
        // The converted text is UTF-8, so u8path is needed: a path built straight from a
        // std::string would be read in the ANSI code page on Windows.
        d.SetViewerFolder(std::filesystem::u8path(zel::display::platform::NarrowToUtf8(pszFolder)));
    });
}

void ZEL_CALL ZelDisplay_ShowInt32(const int32_t* pBuffer, int dRows, int dCols, int* pStatus) {
    Run("ZelDisplay_ShowInt32", pStatus, [=](CZelDisplay& d) { d.ShowInt32(pBuffer, dRows, dCols); });
}

void ZEL_CALL ZelDisplay_ShowFloat(const float* pBuffer, int dRows, int dCols, int* pStatus) {
    Run("ZelDisplay_ShowFloat", pStatus, [=](CZelDisplay& d) { d.ShowFloat(pBuffer, dRows, dCols); });
}

void ZEL_CALL ZelDisplay_Get(const char* pszCommand, char* pszAnswer, int dSize, int* pStatus) {
    Run("ZelDisplay_Get", pStatus, [=](CZelDisplay& d) {
        if (pszCommand == nullptr)
            throw std::runtime_error("( ZelDisplay_Get ): The command is a null pointer!");
        // A negative size must be refused here, because the cast to size_t further down would turn
        // -1 into a huge capacity. A null buffer passes only with size 0.
        if (dSize < 0 || (pszAnswer == nullptr && dSize != 0))
            throw std::runtime_error("( ZelDisplay_Get ): Invalid answer buffer: " +
                                     std::string(pszAnswer == nullptr ? "a null pointer" : "a buffer") +
                                     " of " + std::to_string(dSize) + " bytes!");
        // Emptied before the command runs, so a failure from here on leaves the caller an empty
        // string and not an old answer.
        if (dSize > 0)
            pszAnswer[0] = '\0';
        const std::string answer = d.Get(zel::display::platform::NarrowToUtf8(pszCommand));
        // Equality fails too, since the null character needs a byte: a 5-character answer is
        // refused with dSize 5 and fits with 6. With dSize 0 even an empty answer ends here, after
        // the command has run, and the message gives the size needed.
        if (answer.size() >= static_cast<std::size_t>(dSize))
            throw std::runtime_error(
                "( ZelDisplay_Get ): The answer needs " + std::to_string(answer.size() + 1) +
                " bytes with its terminating null character; the buffer has " + std::to_string(dSize) + "!");
        // Reached only with dSize above 0, so pszAnswer is not null; the extra byte copied is the
        // terminator.
        std::memcpy(pszAnswer, answer.c_str(), answer.size() + 1);
    });
}

void ZEL_CALL ZelDisplay_SetName(const char* pszName, int* pStatus) {
    Run("ZelDisplay_SetName", pStatus, [pszName](CZelDisplay& d) {
        if (pszName == nullptr)
            throw std::runtime_error("( ZelDisplay_SetName ): The name is a null pointer!");
        d.SetName(std::string(pszName));
    });
}

void ZEL_CALL ZelDisplay_Clear(int dFrame, int* pStatus) {
    Run("ZelDisplay_Clear", pStatus, [dFrame](CZelDisplay& d) { d.Clear(dFrame); });
}

void ZEL_CALL ZelDisplay_Terminate(int* pStatus) {
    Run("ZelDisplay_Terminate", pStatus, [](CZelDisplay& d) { d.Terminate(); });
}

const char* ZEL_CALL ZelDisplay_GetLastError(void) {
    // Read without Run, so asking for the text neither touches the viewer object nor reports a
    // status.
    return g_lastError.Get();
}

size_t ZEL_CALL ZelDisplay_CopyLastError(char* pszBuffer, size_t nSize) {
    return g_lastError.Copy(pszBuffer, nSize);
}

}  // extern "C"
