// Shared-library loading with dlopen.
#include <dlfcn.h>

#include "ZelDynamicLibrary.h"

namespace zel {
namespace deinterlace {
namespace detail {

std::filesystem::path PathOfNarrow(const std::string& sPath) {
    return std::filesystem::path(sPath);
}

void* OpenSharedLibrary(const std::filesystem::path& path, std::string& sReason) {
    // Clears any earlier error, so that the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes a library with unresolved functions fail here instead of during a run;
    // RTLD_LOCAL keeps its symbols from resolving references in libraries loaded later.
    void* pHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (pHandle == nullptr) {
        const char* pError = dlerror();
        sReason = pError != nullptr ? pError : "dlopen failed";
    }
    return pHandle;
}

void* FindSharedSymbol(void* pHandle, const char* pName) {
    return dlsym(pHandle, pName);
}

void CloseSharedLibrary(void* pHandle) {
    if (pHandle != nullptr)
        dlclose(pHandle);
}

}  // namespace detail
}  // namespace deinterlace
}  // namespace zel
