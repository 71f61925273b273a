// The process runner's platform layer on POSIX systems with Linux pidfds.
//
// Children are started with posix_spawn, never through a shell. The command line is split into
// arguments by the Windows command-line rules, so a command line means the same here as it does to
// CreateProcessA. The program is looked up in PATH only. A command run by Run is waited for, ended
// at its bound and reaped by that call. A viewer started by Start is registered here by a pidfd
// and reaped by that pidfd as soon as it is seen to have ended (at the next start, wait or
// release), so no zombie is left and no other child of the host is ever waited for. No SIGCHLD
// handler is installed or changed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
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

const char kViewerProgram[] = "ds9";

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

// 0 when path names an executable file, else the reason (an errno value).
int CheckExecutable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EACCES;
    return access(path.c_str(), X_OK) == 0 ? 0 : errno;
}

// The program's file: a name with a slash is taken as it stands; any other name is looked up in
// the directories of PATH (empty entries, which would mean the current directory, are skipped).
// An empty result comes with the reason in error: ENOENT when no such file was found, or why the
// first one found cannot run.
std::string FindInPath(const std::string& name, int& error) {
    error = ENOENT;
    if (name.find('/') != std::string::npos) {
        error = CheckExecutable(name);
        return error == 0 ? name : std::string();
    }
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
    bool seen = false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            const std::string candidate = path.substr(start, end - start) + "/" + name;
            const int why = CheckExecutable(candidate);
            if (why == 0)
                return candidate;
            if (why != ENOENT && why != ENOTDIR && !seen) {
                seen = true;
                error = why;
            }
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

std::string Reason(int error) {
    return std::strerror(error);
}

int OpenPidfd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Sends SIGKILL through the pidfd, so that it can never reach another process that took the pid.
void Kill(int pidfd) {
    syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

Ending EndingOf(const siginfo_t& info) {
    Ending ending;
    ending.ended = true;
    if (info.si_code == CLD_EXITED)
        ending.exitCode = info.si_status;
    else
        ending.signal = info.si_status;
    return ending;
}

// Reaps the child behind pidfd if it has ended (with block, waits for it to end). True when it is
// gone, reaped now or earlier; ending then tells how it ended where that is still known.
bool TryReap(int pidfd, bool block = false, Ending* ending = nullptr) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    for (;;) {
        if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                   WEXITED | (block ? 0 : WNOHANG)) == 0) {
            if (info.si_pid == 0)
                return false;
            if (ending != nullptr)
                *ending = EndingOf(info);
            return true;
        }
        if (errno != EINTR) {
            // ECHILD: already reaped elsewhere; how it ended is no longer known
            if (ending != nullptr) {
                *ending = Ending();
                ending->ended = true;
            }
            return true;
        }
    }
}

// Every viewer started here and not yet reaped, by a pidfd of its own.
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
    // Reaps the child behind pidfd (a record's own descriptor) if it has ended, under the lock
    // that ReapEnded takes, so that its ending is learnt here whenever it is still to be had.
    bool Reap(int pidfd, bool block, Ending& ending) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return TryReap(pidfd, block, &ending);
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

int MillisLeft(long long deadline) {
    const long long left = deadline - NowMillis();
    return left > 0 ? static_cast<int>(left) : 0;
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

// A descriptor owned by one scope.
class Fd {
  public:
    Fd() = default;
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    bool Open() const { return m_fd >= 0; }
    void Reset(int fd = -1) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }
    void Release() { m_fd = -1; }  // gives the descriptor up without closing it

  private:
    int m_fd = -1;
};

// Moves fd above the three standard descriptors (close-on-exec), so that handing the child its
// standard streams never overwrites another of them. False, with errno, when that failed.
bool KeepAbove2(Fd& fd) {
    if (fd.Get() > STDERR_FILENO)
        return true;
    const int moved = fcntl(fd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0)
        return false;
    fd.Reset(moved);
    return true;
}

// The child's standard streams: a descriptor of ours, or -1 for the null device.
struct StdStreams {
    int in = -1;
    int out = -1;
    int err = -1;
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

int AddStream(posix_spawn_file_actions_t& actions, int fd, int target) {
    if (fd >= 0)
        return posix_spawn_file_actions_adddup2(&actions, fd, target);
    return posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                            target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
}

// Starts the program with the standard streams given. A viewer (registered) is entered in the
// registry to be reaped later; a command run by Run is reaped by Run itself.
StartResult Spawn(std::string& sCmdLine, const StdStreams& streams, bool registered, ProcessRecord& out,
                  std::string& reason) {
    ClearRecord(out);
    Registry().ReapEnded();

    std::vector<std::string> args = SplitCommandLine(sCmdLine);
    int error = ENOENT;
    std::string file = args[0].empty() ? std::string() : FindInPath(args[0], error);
    if (file.empty() && EndsWithExe(args[0])) {
        args[0].resize(args[0].size() - 4);
        if (!args[0].empty()) {
            int plain = ENOENT;
            file = FindInPath(args[0], plain);
            if (plain != ENOENT)
                error = plain;
        }
    }
    if (file.empty()) {
        reason = Reason(error);
        return StartResult::NotStarted;
    }

    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    // The child inherits only its three standard streams (no other descriptor of the host) and
    // starts with an empty signal mask and default signal actions.
    SpawnSetup setup;
    int rc = AddStream(setup.actions, streams.in, STDIN_FILENO);
    if (rc == 0)
        rc = AddStream(setup.actions, streams.out, STDOUT_FILENO);
    if (rc == 0)
        rc = AddStream(setup.actions, streams.err, STDERR_FILENO);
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
    if (rc != 0) {
        reason = Reason(rc);
        return StartResult::NotStarted;
    }

    // The child is ours and not yet reaped, so its pid cannot have been taken by another process.
    const int pidfd = OpenPidfd(pid);
    const int saved = errno;
    const int copy = pidfd >= 0 && registered ? fcntl(pidfd, F_DUPFD_CLOEXEC, 0) : pidfd;
    if (copy < 0) {
        // Without a handle on it the child could neither be waited for nor reaped safely.
        reason = Reason(pidfd < 0 ? saved : errno);
        if (pidfd >= 0)
            close(pidfd);
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return StartResult::NotStarted;
    }
    if (registered)
        Registry().Add(copy);
    out.pidfd = pidfd;
    out.pid = static_cast<int>(pid);
    return StartResult::Started;
}

// Reads what the stream has now into kept (up to limit bytes; the rest is dropped, and cut then
// tells so). Closes it at its end or on an error.
void Drain(Fd& fd, std::string& kept, std::size_t limit = kKeptOutput, bool* cut = nullptr) {
    char buf[65536];
    for (int round = 0; fd.Open() && round < 256; ++round) {
        const ssize_t got = read(fd.Get(), buf, sizeof buf);
        if (got > 0) {
            const std::size_t room = limit - kept.size();
            const std::size_t n = static_cast<std::size_t>(got);
            kept.append(buf, n < room ? n : room);
            if (n > room && cut != nullptr)
                *cut = true;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        fd.Reset();  // end of the stream, or an error
    }
}

// A pipe whose read end (ours, non-blocking) is in ours and whose write end is in theirs.
bool MakeOutputPipe(Fd& ours, Fd& theirs) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        return false;
    ours.Reset(p[0]);
    theirs.Reset(p[1]);
    if (!KeepAbove2(ours) || !KeepAbove2(theirs))
        return false;
    return fcntl(ours.Get(), F_SETFL, O_NONBLOCK) == 0;
}

}  // namespace

ErrorFile::ErrorFile() : m_handle(-1) {}

ErrorFile::~ErrorFile() {
    if (m_handle >= 0)
        close(static_cast<int>(m_handle));
}

bool ErrorFile::Open() {
    const char* env = getenv("TMPDIR");
    const std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
    // nameless from the start where the file system allows it
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = dir + "/zel-ds9-errors.XXXXXX";
        fd = mkostemp(&name[0], O_CLOEXEC);
        if (fd >= 0)
            unlink(name.c_str());
    }
    if (fd < 0)
        return false;
    Fd file;
    file.Reset(fd);
    if (!KeepAbove2(file))
        return false;
    m_handle = file.Get();
    file.Release();
    return true;
}

bool ErrorFile::IsOpen() const {
    return m_handle >= 0;
}

std::string ErrorFile::FirstLine() const {
    if (m_handle < 0)
        return std::string();
    std::string text(kKeptOutput, '\0');
    const ssize_t got = pread(static_cast<int>(m_handle), &text[0], text.size(), 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    text.resize(text.find('\n') != std::string::npos ? text.find('\n') : text.size());
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

StartResult Start(std::string& sCmdLine, ProcessRecord& out, std::string& reason, const ErrorFile* pErrors) {
    StdStreams streams;
    if (pErrors != nullptr && pErrors->IsOpen())
        streams.err = static_cast<int>(pErrors->Handle());
    return Spawn(sCmdLine, streams, true, out, reason);
}

RunResult Run(std::string& sCmdLine, const void* pInput, std::size_t nInput, unsigned dMillis,
              std::size_t nKeepOutput) {
    const long long deadline = NowMillis() + dMillis;
    RunResult result;

    // The input goes on a stream socket: sending never blocks or raises SIGPIPE, and since we keep
    // the child's end open too, what the child left unread can be counted after it has ended.
    Fd inChild, inOurs, outOurs, outChild, errOurs, errChild;
    if (pInput != nullptr) {
        int channel[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
            result.start = StartResult::InputFailed;
            result.reason = Reason(errno);
            return result;
        }
        inChild.Reset(channel[0]);
        inOurs.Reset(channel[1]);
        if (!KeepAbove2(inChild) || !KeepAbove2(inOurs)) {
            result.start = StartResult::InputFailed;
            result.reason = Reason(errno);
            return result;
        }
        shutdown(inChild.Get(), SHUT_WR);
        const int size = 1 << 22;  // fewer wake-ups for large frames; the system may grant less
        setsockopt(inOurs.Get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    if (!MakeOutputPipe(outOurs, outChild) || !MakeOutputPipe(errOurs, errChild)) {
        result.start = StartResult::NotStarted;
        result.reason = Reason(errno);
        return result;
    }

    StdStreams streams;
    streams.in = inChild.Get();
    streams.out = outChild.Get();
    streams.err = errChild.Get();
    ProcessRecord child;
    result.start = Spawn(sCmdLine, streams, false, child, result.reason);
    outChild.Reset();
    errChild.Reset();
    if (result.start != StartResult::Started)
        return result;

    const char* p = static_cast<const char*>(pInput);
    std::size_t left = pInput != nullptr ? nInput : 0;
    std::size_t sent = 0;
    if (left == 0)
        inOurs.Reset();  // the end of the input
    bool ended = false;
    while (!ended) {
        const int wait = MillisLeft(deadline);
        if (wait == 0)
            break;
        pollfd pfds[4] = {{child.pidfd, POLLIN, 0},
                          {inOurs.Get(), POLLOUT, 0},
                          {outOurs.Get(), POLLIN, 0},
                          {errOurs.Get(), POLLIN, 0}};
        const int rc = poll(pfds, 4, wait);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            break;
        if (pfds[2].revents != 0)
            Drain(outOurs, result.output, nKeepOutput, &result.outputCut);
        if (pfds[3].revents != 0)
            Drain(errOurs, result.errorOutput);
        if ((pfds[1].revents & (POLLERR | POLLHUP)) != 0) {
            inOurs.Reset();
        } else if ((pfds[1].revents & POLLOUT) != 0) {
            const ssize_t n = send(inOurs.Get(), p + sent, left, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                left -= static_cast<std::size_t>(n);
                if (left == 0)
                    inOurs.Reset();
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                inOurs.Reset();
            }
        }
        ended = (pfds[0].revents & POLLIN) != 0;
    }
    if (!ended)
        Kill(child.pidfd);
    TryReap(child.pidfd, true, &result.ending);
    if (!ended)
        result.ending.ended = false;
    // whatever it wrote before it ended
    Drain(outOurs, result.output, nKeepOutput, &result.outputCut);
    Drain(errOurs, result.errorOutput);
    int unread = 0;
    if (inChild.Open() && ioctl(inChild.Get(), FIONREAD, &unread) != 0)
        unread = 0;
    result.inputTaken =
        sent - (static_cast<std::size_t>(unread) < sent ? static_cast<std::size_t>(unread) : sent);
    close(child.pidfd);
    return result;
}

Ending Wait(const ProcessRecord& record, unsigned dMillis) {
    Ending ending;
    if (!HasProcess(record)) {
        ending.ended = true;
        return ending;
    }
    const long long deadline = NowMillis() + dMillis;
    for (;;) {
        pollfd pfd = {record.pidfd, POLLIN, 0};
        const int rc = poll(&pfd, 1, MillisLeft(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        break;
    }
    Registry().Reap(record.pidfd, false, ending);
    Registry().ReapEnded();
    return ending;
}

void Stop(ProcessRecord& record) {
    if (HasProcess(record)) {
        Ending ending;
        if (!Registry().Reap(record.pidfd, false, ending)) {
            Kill(record.pidfd);
            Registry().Reap(record.pidfd, true, ending);
        }
    }
    Release(record);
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
