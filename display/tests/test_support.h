// Helpers for the viewer library's tests: private temporary directories, fake xpaset/ds9 programs
// first on PATH, their run logs, and this process's children and descriptors as /proc shows them.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CommandCases.h"
#include "ZelDisplayTestHook.h"
#include "ZelTestSupport.h"

namespace zeltest {

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = getenv(name)) {
            m_had = true;
            m_old = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

struct ToolRun {
    int pid = 0;
    std::string name;               // argv[0] as the program saw it
    std::string fds;                // inherited descriptors above 2, or "none"
    std::vector<std::string> std;   // what its descriptors 0, 1 and 2 referred to
    long stdinBytes = -1;           // bytes read on stdin, -1 when it did not read
    std::vector<std::string> args;  // argv[1..]
};

inline bool IsChildOfThisProcess(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    return ppid == getpid();
}

// Children of this process as /proc shows them, with their states ('Z' for a zombie).
struct Child {
    int pid;
    char state;
    std::string comm;
};

inline std::vector<Child> Children() {
    std::vector<Child> out;
    DIR* dir = opendir("/proc");
    if (!dir)
        return out;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == getpid())
            out.push_back({atoi(e->d_name), state, stat.substr(open + 1, close - open - 1)});
    }
    closedir(dir);
    return out;
}

// The state of a process as /proc shows it ('R', 'S', 'Z' for a zombie, ...), 0 when it is gone.
inline char StateOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Shorter bounds for the library's waits while the object lives (0 keeps the normal one).
class ShortBounds {
  public:
    ShortBounds(unsigned commandMillis, unsigned answerMillis) {
        zel::display::testhook::SetBounds(commandMillis, answerMillis);
    }
    ~ShortBounds() { zel::display::testhook::SetBounds(0, 0); }
    ShortBounds(const ShortBounds&) = delete;
    ShortBounds& operator=(const ShortBounds&) = delete;
};

#ifdef ZEL_FAKE_TOOL
// Fake xpaset, xpaget, xpaaccess and ds9 (the fake_tool program under those names) in a private directory
// that is the whole PATH while the object lives. Fake viewers still running at the end are killed.
class FakeTools {
  public:
    explicit FakeTools(const std::vector<std::string>& names = {"xpaset", "xpaget", "xpaaccess", "ds9"})
        : m_bin(m_dir.path() + "/bin"),
          m_log(m_dir.path() + "/runs.log"),
          m_path("PATH", (m_dir.path() + "/bin").c_str()),
          m_logEnv("ZEL_FAKE_LOG", m_log.c_str()) {
        mkdir(m_bin.c_str(), 0700);
        for (const std::string& name : names)
            Add(name);
    }
    ~FakeTools() {
        for (const ToolRun& run : Runs())
            if (run.name.rfind("ds9", 0) == 0 && IsChildOfThisProcess(run.pid))
                kill(run.pid, SIGKILL);
    }
    FakeTools(const FakeTools&) = delete;
    FakeTools& operator=(const FakeTools&) = delete;

    void Add(const std::string& name) const {
        if (symlink(ZEL_FAKE_TOOL, (m_bin + "/" + name).c_str()) != 0)
            throw std::runtime_error("symlink failed");
    }
    void Remove(const std::string& name) const { unlink((m_bin + "/" + name).c_str()); }
    // Whether the fake xpaaccess says a viewer of that name answers (a fake ds9 makes it so once
    // started).
    void SetAnswering(bool yes, const std::string& name = "ds9") const {
        if (yes)
            std::ofstream(m_log + ".answer." + name);
        else
            unlink((m_log + ".answer." + name).c_str());
    }
    bool Answering(const std::string& name = "ds9") const {
        return access((m_log + ".answer." + name).c_str(), F_OK) == 0;
    }
    const std::string& Dir() const { return m_dir.path(); }

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The runs of one program only.
    std::vector<ToolRun> Runs(const std::string& name) const {
        std::vector<ToolRun> runs;
        for (const ToolRun& run : Runs())
            if (run.name == name)
                runs.push_back(run);
        return runs;
    }
    std::vector<ToolRun> Runs() const {
        std::vector<ToolRun> runs;
        for (const std::string& line : Lines()) {
            if (line.rfind("run ", 0) != 0)
                continue;
            ToolRun run;
            const std::size_t argsAt = line.find(" args=");
            std::istringstream head(line.substr(4, argsAt - 4));
            std::string word;
            head >> run.pid;
            while (head >> word) {
                if (word.rfind("name=", 0) == 0)
                    run.name = word.substr(5);
                if (word.rfind("fds=", 0) == 0)
                    run.fds = word.substr(4);
                if (word.rfind("std=", 0) == 0) {
                    std::istringstream streams(word.substr(4));
                    for (std::string one; std::getline(streams, one, ',');)
                        run.std.push_back(Unescape(one));
                }
                if (word.rfind("stdin=", 0) == 0 && word != "stdin=-")
                    run.stdinBytes = std::stol(word.substr(6));
            }
            std::istringstream args(line.substr(argsAt + 6));
            while (args >> word)
                run.args.push_back(Unescape(word));
            runs.push_back(run);
        }
        return runs;
    }
    std::string Stdin(int pid) const {
        std::ifstream in(m_log + "." + std::to_string(pid) + ".stdin", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

  private:
    TempDir m_dir;
    std::string m_bin;
    std::string m_log;
    ScopedEnv m_path;
    ScopedEnv m_logEnv;
};

#endif  // ZEL_FAKE_TOOL

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Asks ready() every 20 ms until it says true or the deadline has passed; its last answer.
inline bool WaitFor(const std::function<bool()>& ready, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (SecondsSince(start) < seconds) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
}

}  // namespace zeltest
