// Finding a program on Windows: in the caller's viewer folder, then in the folders of PATH that
// are full paths, by the name with ".exe" added when it has no extension. The system's own order
// (the host program's folder and the current folder before PATH) is never used: the program is
// started by the full path found here.
#include <windows.h>

#include <string>
#include <vector>

#include "ZelCommandLineWin32.h"
#include "ZelProcessPlatform.h"

namespace zel {
namespace display {
namespace platform {

const char kViewerProgram[] = "ds9.exe";

std::filesystem::path FindProgram(const Command& command, std::string& reason) {
    reason = SystemReason(ERROR_FILE_NOT_FOUND);
    std::wstring name;
    if (command.args.empty() || !Utf8ToWide(command.args[0], name) || name.empty() ||
        name.find_first_of(L"\\/:") != std::wstring::npos)
        return std::filesystem::path();
    if (std::filesystem::path(name).extension().empty())
        name += L".exe";

    std::vector<std::filesystem::path> folders;
    if (!command.folder.empty())
        folders.push_back(command.folder);
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(size, L'\0');
    if (size > 0)
        path.resize(GetEnvironmentVariableW(L"PATH", &path[0], size));
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos)
            end = path.size();
        std::wstring entry = path.substr(start, end - start);
        if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"')
            entry = entry.substr(1, entry.size() - 2);
        // an empty or relative entry would mean the current folder
        if (!entry.empty() && std::filesystem::path(entry).is_absolute())
            folders.push_back(entry);
        start = end + 1;
    }
    for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path candidate = folder / name;
        const DWORD attributes = GetFileAttributesW(candidate.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return candidate;
    }
    return std::filesystem::path();
}

}  // namespace platform
}  // namespace display
}  // namespace zel
