// What the SDK's C++ tests need from the system, for POSIX and for Windows: a fresh temporary
// folder, environment variables, and bounds on file size and address space with which the tests
// make writes and allocations fail. Where Windows has no such bound, Unavailable() says why.
#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#include <vector>
#else
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#endif

namespace zeltest {

#ifdef _WIN32

// pattern ends in XXXXXX; empty when no folder could be made.
inline std::string MakeTempDir(std::string pattern) {
    const std::string::size_type x = pattern.size() - 6;
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const unsigned long n =
            (GetCurrentProcessId() * 7919ul + GetTickCount() + attempt * 104729ul) % 1000000ul;
        std::string name = pattern.substr(0, x);
        const std::string digits = std::to_string(1000000ul + n).substr(1);
        name += digits;
        if (CreateDirectoryA(name.c_str(), nullptr))
            return name;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return "";
    }
    return "";
}

inline void SetEnv(const char* name, const char* value) {
    _putenv_s(name, value ? value : "");
}

// How many handles this process holds, counted by asking each of the first handle values (Wine
// answers GetProcessHandleCount with 0).
inline int OpenHandleCount() {
    int n = 0;
    for (std::uintptr_t v = 4; v < 4 * 4096; v += 4) {
        DWORD flags = 0;
        n += GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags) ? 1 : 0;
    }
    return n;
}

// Windows has no per-process bound on the size of the files written.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::uint64_t) {}
    bool Active() const { return false; }
    static const char* Unavailable() {
        return "Windows has no per-process file-size limit, so a disk that fills up mid-write cannot be made "
               "here";
    }
};

// All of the address space this 32-bit process could still get is reserved but for about spare
// bytes, so that any larger allocation fails; released again by the destructor. The system picks
// the places (Wine, for one, keeps the upper half of a large-address-aware process reserved
// until it is asked for space).
class AddressSpaceLimit {
  public:
    explicit AddressSpaceLimit(std::uint64_t spare) {
        void* kept = VirtualAlloc(nullptr, static_cast<SIZE_T>(spare), MEM_RESERVE, PAGE_NOACCESS);
        if (kept == nullptr)
            return;
        for (SIZE_T size = SIZE_T{1} << 30; size >= (SIZE_T{1} << 16); size /= 2)
            while (void* r = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS))
                m_reserved.push_back(r);
        VirtualFree(kept, 0, MEM_RELEASE);
    }
    ~AddressSpaceLimit() {
        for (void* r : m_reserved)
            VirtualFree(r, 0, MEM_RELEASE);
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool Active() const { return !m_reserved.empty(); }
    static const char* Unavailable() { return "the free address space could not be reserved"; }

  private:
    std::vector<void*> m_reserved;
};

#else

inline std::string MakeTempDir(std::string pattern) {
    return mkdtemp(&pattern[0]) ? pattern : "";
}

// How many descriptors this process holds.
inline int OpenHandleCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

inline void SetEnv(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// Files written by this process may grow to at most bytes (the signal of a larger write is
// ignored, so that the write fails instead); the old bound is back after the object.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::uint64_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &m_old) != 0)
            return;
        struct rlimit small = m_old;
        small.rlim_cur = static_cast<rlim_t>(bytes);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_active = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        if (m_active)
            setrlimit(RLIMIT_FSIZE, &m_old);
        if (m_oldHandler != SIG_ERR)
            std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Active() const { return m_active; }
    static const char* Unavailable() { return "setrlimit(RLIMIT_FSIZE) failed"; }

  private:
    struct rlimit m_old {};
    void (*m_oldHandler)(int) = SIG_ERR;
    bool m_active = false;
};

// The address space of this process is bounded to what it uses now plus about spare bytes.
class AddressSpaceLimit {
  public:
    explicit AddressSpaceLimit(std::uint64_t spare) {
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        if (pages == 0 || getrlimit(RLIMIT_AS, &m_old) != 0)
            return;
        struct rlimit bounded = m_old;
        bounded.rlim_cur = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + static_cast<rlim_t>(spare);
        m_active = setrlimit(RLIMIT_AS, &bounded) == 0;
    }
    ~AddressSpaceLimit() {
        if (m_active)
            setrlimit(RLIMIT_AS, &m_old);
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool Active() const { return m_active; }
    static const char* Unavailable() { return "setrlimit(RLIMIT_AS) failed"; }

  private:
    struct rlimit m_old {};
    bool m_active = false;
};

#endif

}  // namespace zeltest
