// The process runner's platform layer on POSIX systems with Linux pidfds.
//
// Children are started with posix_spawn, never through a shell. The command line is split into
// arguments by the Windows command-line rules, so a command line means the same here as it does to
// CreateProcessA. The program is looked up in PATH only. Every child is registered here by a pidfd
// and reaped by that pidfd as soon as it is seen to have ended (at the next start, wait or release),
// so no zombie is left and no other child of the host is ever waited for. No SIGCHLD handler is
// installed or changed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ZelProcessPlatform.h"

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace zel {
namespace display {
namespace platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Splits a command line the way a Windows program sees it: the program name runs to the first
// blank, or between double quotes when it starts with one; in the arguments blanks separate,
// double quotes group (a doubled quote inside a quoted part is one literal quote), 2n backslashes
// before a quote are n backslashes and the quote groups, 2n+1 are n backslashes and a literal
// quote, and backslashes before anything else are literal.
std::vector<std::string> SplitCommandLine(const std::string& s) {
    std::vector<std::string> args;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n && IsBlank(s[i]))
        ++i;
    std::string program;
    if (i < n && s[i] == '"') {
        ++i;
        while (i < n && s[i] != '"')
            program += s[i++];
        if (i < n)
            ++i;
    } else {
        while (i < n && !IsBlank(s[i]))
            program += s[i++];
    }
    args.push_back(program);
    for (;;) {
        while (i < n && IsBlank(s[i]))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            const char c = s[i];
            if (c == '\\') {
                std::size_t count = 0;
                while (i < n && s[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < n && s[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
            } else if (c == '"') {
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else if (!quoted && IsBlank(c)) {
                break;
            } else {
                arg += c;
                ++i;
            }
        }
        args.push_back(arg);
    }
    return args;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program's file: a name with a slash is taken as it stands; any other name is looked up in
// the directories of PATH (empty entries, which would mean the current directory, are skipped).
std::string FindInPath(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return IsExecutableFile(name) ? name : std::string();
    std::string path;
    if (const char* env = getenv("PATH")) {
        path = env;
    } else {
        const std::size_t len = confstr(_CS_PATH, nullptr, 0);
        if (len > 0) {
            std::vector<char> buf(len);
            confstr(_CS_PATH, buf.data(), len);
            path = buf.data();
        }
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            const std::string candidate = path.substr(start, end - start) + "/" + name;
            if (IsExecutableFile(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

bool EndsWithExe(const std::string& name) {
    if (name.size() < 4)
        return false;
    const std::string tail = name.substr(name.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'e' && (tail[2] | 0x20) == 'x' && (tail[3] | 0x20) == 'e';
}

int OpenPidfd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Reaps the child behind pidfd if it has ended. True when it is gone (reaped now or earlier).
bool TryReap(int pidfd) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    for (;;) {
        if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) == 0)
            return info.si_pid != 0;
        if (errno != EINTR)
            return true;  // ECHILD: already reaped; nothing more can be learnt
    }
}

// Every child started here and not yet reaped, by a pidfd of its own.
class ChildRegistry {
  public:
    void Add(int pidfd) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_children.push_back(pidfd);
    }
    void ReapEnded() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::size_t kept = 0;
        for (int fd : m_children) {
            if (TryReap(fd))
                close(fd);
            else
                m_children[kept++] = fd;
        }
        m_children.resize(kept);
    }

  private:
    std::mutex m_mutex;
    std::vector<int> m_children;
};

// Never destroyed, so that objects destroyed late at exit can still release their records.
ChildRegistry& Registry() {
    static ChildRegistry* registry = new ChildRegistry;
    return *registry;
}

long long NowMillis() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

}  // namespace

void ClearRecord(ProcessRecord& record) {
    record.pidfd = -1;
    record.pid = 0;
}

bool HasProcess(const ProcessRecord& record) {
    return record.pidfd >= 0;
}

namespace {

// Starts the program with inputFd (when not -1) as its standard input.
StartResult Spawn(std::string& sCmdLine, int inputFd, ProcessRecord& out) {
    ClearRecord(out);
    Registry().ReapEnded();

    std::vector<std::string> args = SplitCommandLine(sCmdLine);
    if (args[0].empty())
        return StartResult::NotStarted;
    std::string file = FindInPath(args[0]);
    if (file.empty() && EndsWithExe(args[0])) {
        args[0].resize(args[0].size() - 4);
        if (!args[0].empty())
            file = FindInPath(args[0]);
    }
    if (file.empty())
        return StartResult::NotStarted;

    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    // The child inherits only its three standard streams (no other descriptor of the host) and
    // starts with an empty signal mask and default signal actions.
    SpawnSetup setup;
    int rc = 0;
    if (inputFd >= 0)
        rc = posix_spawn_file_actions_adddup2(&setup.actions, inputFd, STDIN_FILENO);
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    sigset_t mask;
    sigemptyset(&mask);
    sigset_t defaults;
    sigfillset(&defaults);
    if (rc == 0)
        rc = posix_spawnattr_setsigmask(&setup.attr, &mask);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    if (rc == 0)
        rc = posix_spawn(&pid, file.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0)
        return StartResult::NotStarted;

    // The child is ours and not yet reaped, so its pid cannot have been taken by another process.
    const int pidfd = OpenPidfd(pid);
    const int registered = pidfd >= 0 ? fcntl(pidfd, F_DUPFD_CLOEXEC, 0) : -1;
    if (registered < 0) {
        // Without a handle on it the child could neither be waited for nor reaped safely.
        if (pidfd >= 0)
            close(pidfd);
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return StartResult::NotStarted;
    }
    Registry().Add(registered);
    out.pidfd = pidfd;
    out.pid = static_cast<int>(pid);
    return StartResult::Started;
}

// Waits on the pidfd until the child has ended or the deadline has passed, then reaps what ended.
void WaitUntil(const ProcessRecord& record, long long deadline) {
    if (!HasProcess(record))
        return;
    for (;;) {
        const long long left = deadline - NowMillis();
        pollfd pfd = {record.pidfd, POLLIN, 0};
        const int rc = poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
        if (rc < 0 && errno == EINTR)
            continue;
        break;
    }
    Registry().ReapEnded();
}

// Sends the bytes on a non-blocking stream socket, as far as the child takes them before it ends
// or the deadline passes. MSG_NOSIGNAL: a child gone early gives EPIPE here, never SIGPIPE.
void Feed(int sock, const ProcessRecord& child, const char* p, std::size_t left, long long deadline) {
    while (left > 0) {
        const long long wait = deadline - NowMillis();
        if (wait <= 0)
            return;
        pollfd pfds[2] = {{sock, POLLOUT, 0}, {child.pidfd, POLLIN, 0}};
        const int rc = poll(pfds, 2, static_cast<int>(wait));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0 || (pfds[1].revents & POLLIN) != 0 || (pfds[0].revents & (POLLERR | POLLHUP)) != 0)
            return;
        const ssize_t sent = send(sock, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return;
        }
        p += sent;
        left -= static_cast<std::size_t>(sent);
    }
}

}  // namespace

StartResult Start(std::string& sCmdLine, ProcessRecord& out) {
    return Spawn(sCmdLine, -1, out);
}

StartResult Run(std::string& sCmdLine, const void* pInput, std::size_t nInput, unsigned dMillis) {
    const long long deadline = NowMillis() + dMillis;
    int channel[2] = {-1, -1};  // [0] the child's standard input, [1] ours to send on
    if (pInput != nullptr) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
            return StartResult::InputFailed;
        shutdown(channel[0], SHUT_WR);
        const int size = 1 << 22;  // fewer wake-ups for large frames; the system may grant less
        setsockopt(channel[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    ProcessRecord child;
    const StartResult result = Spawn(sCmdLine, channel[0], child);
    if (channel[0] >= 0)
        close(channel[0]);
    if (result == StartResult::Started && pInput != nullptr)
        Feed(channel[1], child, static_cast<const char*>(pInput), nInput, deadline);
    if (channel[1] >= 0)
        close(channel[1]);  // the end of the input
    if (result != StartResult::Started)
        return result;
    WaitUntil(child, deadline);
    Release(child);
    return StartResult::Started;
}

void Wait(const ProcessRecord& record, unsigned dMillis) {
    WaitUntil(record, NowMillis() + dMillis);
}

void Release(ProcessRecord& record) {
    if (HasProcess(record))
        close(record.pidfd);
    ClearRecord(record);
    Registry().ReapEnded();
}

bool Duplicate(const ProcessRecord& source, ProcessRecord& target) {
    ClearRecord(target);
    if (!HasProcess(source))
        return true;
    const int fd = fcntl(source.pidfd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    target.pidfd = fd;
    target.pid = source.pid;
    return true;
}

}  // namespace platform
}  // namespace display
}  // namespace zel
