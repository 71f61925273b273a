// Flat C functions over one process-wide CZelDisplay. Its calls are serialised: one runs at a time,
// whichever thread makes it.
#include <zel/display/ZelDisplay.h>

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
zel::common::LastErrorText g_lastError;              // text of the last failure

// Runs work on the shared object under the name of the flat function, turning every failure
// into status 1 and the last-error text.
template <typename Work>
void Run(const char* name, int* pStatus, Work work) {
    zel::common::StatusFrame(name, pStatus, g_lastError, [&] { g_display.Exclusive(work); });
}

}  // namespace

extern "C" {

void ZEL_CALL ZelDisplay_Launch(int dUnused, int* pStatus) {
    Run("ZelDisplay_Launch", pStatus, [dUnused](CZelDisplay& d) { d.Launch(dUnused); });
}

void ZEL_CALL ZelDisplay_Show(const void* pBuffer, int dRows, int dCols, int* pStatus) {
    Run("ZelDisplay_Show", pStatus, [=](CZelDisplay& d) { d.Show(pBuffer, dRows, dCols); });
}

void ZEL_CALL ZelDisplay_ShowFits(const char* pszPath, int* pStatus) {
    Run("ZelDisplay_ShowFits", pStatus, [pszPath](CZelDisplay& d) {
        if (pszPath == nullptr)
            throw std::runtime_error("( ZelDisplay_ShowFits ): The FITS path is a null pointer!");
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
        d.SetViewerFolder(std::filesystem::u8path(zel::display::platform::NarrowToUtf8(pszFolder)));
    });
}

void ZEL_CALL ZelDisplay_Clear(int dFrame, int* pStatus) {
    Run("ZelDisplay_Clear", pStatus, [dFrame](CZelDisplay& d) { d.Clear(dFrame); });
}

void ZEL_CALL ZelDisplay_Terminate(int* pStatus) {
    Run("ZelDisplay_Terminate", pStatus, [](CZelDisplay& d) { d.Terminate(); });
}

const char* ZEL_CALL ZelDisplay_GetLastError(void) {
    return g_lastError.Get();
}

size_t ZEL_CALL ZelDisplay_CopyLastError(char* pszBuffer, size_t nSize) {
    return g_lastError.Copy(pszBuffer, nSize);
}

}  // extern "C"
