// Helpers shared by the SDK's C++ tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>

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

}  // namespace zeltest
