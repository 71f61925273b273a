// Shared-library loading with LoadLibrary.
#include <windows.h>

#include "ZelDynamicLibrary.h"

namespace zel {
namespace deinterlace {
namespace detail {

void* OpenSharedLibrary(const std::string& sPath, std::string& sReason) {
    HMODULE hModule = LoadLibraryA(sPath.c_str());
    if (hModule == nullptr)
        sReason = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(hModule);
}

void* FindSharedSymbol(void* pHandle, const char* pName) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(pHandle), pName));
}

void CloseSharedLibrary(void* pHandle) {
    if (pHandle != nullptr)
        FreeLibrary(static_cast<HMODULE>(pHandle));
}

}  // namespace detail
}  // namespace deinterlace
}  // namespace zel
