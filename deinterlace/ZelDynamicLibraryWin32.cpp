// Shared-library loading with LoadLibraryW: every name is handed to Windows in UTF-16.
#include <windows.h>

#include "ZelDynamicLibrary.h"

namespace zel {
namespace deinterlace {
namespace detail {

namespace {

// The UTF-8 form of a UTF-16 text.
std::string Utf8Of(const wchar_t* pText, int dLength) {
    const int dBytes = WideCharToMultiByte(CP_UTF8, 0, pText, dLength, nullptr, 0, nullptr, nullptr);
    if (dBytes <= 0)
        return std::string();
    std::string sText(static_cast<size_t>(dBytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, pText, dLength, &sText[0], dBytes, nullptr, nullptr);
    return sText;
}

// "error <code>: <the system's text>", the text without its line break and final full stop.
std::string ReasonOf(DWORD dwError) {
    std::string sReason = "error " + std::to_string(dwError);
    wchar_t* pText = nullptr;
    const DWORD dwLength = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        dwError, 0, reinterpret_cast<wchar_t*>(&pText), 0, nullptr);
    if (dwLength > 0 && pText != nullptr) {
        std::string sText = Utf8Of(pText, static_cast<int>(dwLength));
        while (!sText.empty() &&
               (sText.back() == '\n' || sText.back() == '\r' || sText.back() == ' ' || sText.back() == '.'))
            sText.pop_back();
        if (!sText.empty())
            sReason += ": " + sText;
    }
    if (pText != nullptr)
        LocalFree(pText);
    return sReason;
}

}  // namespace

std::filesystem::path PathOfNarrow(const std::string& sPath) {
    if (sPath.empty())
        return std::filesystem::path();
    const int dLength = static_cast<int>(sPath.size());
    const int dChars = MultiByteToWideChar(CP_ACP, 0, sPath.data(), dLength, nullptr, 0);
    if (dChars <= 0)
        return std::filesystem::path();
    std::wstring sWide(static_cast<size_t>(dChars), L'\0');
    MultiByteToWideChar(CP_ACP, 0, sPath.data(), dLength, &sWide[0], dChars);
    return std::filesystem::path(sWide);
}

void* OpenSharedLibrary(const std::filesystem::path& path, std::string& sReason) {
    // Without SEM_FAILCRITICALERRORS the loader may show a message box for a file it cannot use
    // and wait for someone to close it; the failure is reported in the text instead.
    DWORD dwOldMode = 0;
    const BOOL bModeSet = SetThreadErrorMode(GetThreadErrorMode() | SEM_FAILCRITICALERRORS, &dwOldMode);
    HMODULE hModule = LoadLibraryW(path.c_str());
    const DWORD dwError = GetLastError();
    if (bModeSet)
        SetThreadErrorMode(dwOldMode, nullptr);
    if (hModule == nullptr)
        sReason = ReasonOf(dwError);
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
