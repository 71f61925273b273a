// Finding a program on POSIX systems: in the caller's viewer folder, then in the folders of PATH
// that are full paths. A name with a slash is not looked up: it is not one of the runner's.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZelProcessPlatform.h"

namespace zel {
namespace display {
namespace platform {
namespace {

// 0 when path names an executable file, else the reason (an errno value).
int CheckExecutable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EACCES;
    return access(path.c_str(), X_OK) == 0 ? 0 : errno;
}

std::string SearchPath() {
    if (const char* env = std::getenv("PATH"))
        return env;
    const std::size_t len = confstr(_CS_PATH, nullptr, 0);
    if (len == 0)
        return std::string();
    std::vector<char> buf(len);
    confstr(_CS_PATH, buf.data(), len);
    return buf.data();
}

}  // namespace

const char kViewerProgram[] = "ds9";

std::filesystem::path FindProgram(const Command& command, std::string& reason) {
    int error = ENOENT;
    const std::string& name = command.args.empty() ? std::string() : command.args[0];
    if (!name.empty() && name.find('/') == std::string::npos) {
        std::vector<std::string> folders;
        if (!command.folder.empty())
            folders.push_back(command.folder.string());
        const std::string path = SearchPath();
        for (std::size_t start = 0; start <= path.size();) {
            std::size_t end = path.find(':', start);
            if (end == std::string::npos)
                end = path.size();
            // an empty or relative entry would mean the current folder
            if (end > start && path[start] == '/')
                folders.push_back(path.substr(start, end - start));
            start = end + 1;
        }
        bool seen = false;
        for (const std::string& folder : folders) {
            const std::string candidate = folder + "/" + name;
            const int why = CheckExecutable(candidate);
            if (why == 0)
                return candidate;
            if (why != ENOENT && why != ENOTDIR && !seen) {
                seen = true;
                error = why;
            }
        }
    }
    reason = std::strerror(error);
    return std::filesystem::path();
}

std::string NarrowToUtf8(const char* pszText) {
    return pszText;
}

}  // namespace platform
}  // namespace display
}  // namespace zel
