// Helpers shared by the SDK's C++ tests.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#ifndef _WIN32
#include <dirent.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "ZelTestPlatform.h"

namespace zeltest {

// A fresh folder under the system's temporary folder ($TMPDIR or /tmp), removed with everything
// in it at the end of the test.
class TempDir {
  public:
    TempDir() {
        const std::string pattern = (std::filesystem::temp_directory_path() / "zel-test-XXXXXX").string();
        m_path = MakeTempDir(pattern);
        if (m_path.empty())
            throw std::runtime_error("no temporary folder could be made as " + pattern);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

// The text of the std::runtime_error that fn throws; a test failure when it throws none.
inline std::string ErrorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no std::runtime_error was thrown";
    return "";
}

#ifndef _WIN32
// Runs a command line through the shell and returns its standard output, with its standard error
// too unless withStderr is false. status, when given, gets its exit status (-1 when a signal ended
// it). For command lines the tests compose themselves.
inline std::string Run(const std::string& cmd, int* status = nullptr, bool withStderr = true) {
    const std::string full = cmd + (withStderr ? " 2>&1" : "");
    FILE* p = popen(full.c_str(), "r");
    if (!p)
        throw std::runtime_error("popen failed: " + cmd);
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    if (status != nullptr)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// The descriptors this process has open, in ascending order, as /proc shows them.
inline std::vector<int> OpenFds() {
    std::vector<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return fds;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && atoi(e->d_name) != dirfd(dir))
            fds.push_back(atoi(e->d_name));
    closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}
#endif

}  // namespace zeltest
