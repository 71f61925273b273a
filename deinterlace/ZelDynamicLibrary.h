// The platform's loader for shared libraries, as CZelDeinterlace needs it. One implementation
// file per platform is compiled in (chosen in CMakeLists.txt).
#pragma once

#include <filesystem>
#include <string>

namespace zel {
namespace deinterlace {
namespace detail {

// A path given as narrow characters: on Windows in the ANSI code page, as the system's own
// narrow ("A") functions take them; elsewhere the bytes as given.
std::filesystem::path PathOfNarrow(const std::string& sPath);

// Loads the shared library at path (by its UTF-16 name on Windows, its bytes elsewhere). Returns
// its handle, or null with the loader's reason in sReason.
void* OpenSharedLibrary(const std::filesystem::path& path, std::string& sReason);
// The address of the exported symbol, or null when the library does not export it.
void* FindSharedSymbol(void* pHandle, const char* pName);
// Unloads a library that OpenSharedLibrary loaded. Null is ignored.
void CloseSharedLibrary(void* pHandle);

}  // namespace detail
}  // namespace deinterlace
}  // namespace zel
