// The platform's loader for shared libraries, as CZelDeinterlace needs it. One implementation
// file per platform is compiled in (chosen in CMakeLists.txt).
#pragma once

#include <string>

namespace zel {
namespace deinterlace {
namespace detail {

// Loads the shared library at sPath. Returns its handle, or null with the loader's reason in
// sReason.
void* OpenSharedLibrary(const std::string& sPath, std::string& sReason);
// The address of the exported symbol, or null when the library does not export it.
void* FindSharedSymbol(void* pHandle, const char* pName);
// Unloads a library that OpenSharedLibrary loaded. Null is ignored.
void CloseSharedLibrary(void* pHandle);

}  // namespace detail
}  // namespace deinterlace
}  // namespace zel
