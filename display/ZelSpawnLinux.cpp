// Starting a child on Linux: posix_spawn of the program's full path with the argument list as it
// is, never through a shell. The child inherits only its three standard streams and starts with
// an empty signal mask and default signal actions. Linux's, see ZelProcessLinux.h.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZelProcessLinux.h"

extern char** environ;

namespace zel {
namespace display {
namespace platform {
namespace linux_layer {
namespace {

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

int AddStream(posix_spawn_file_actions_t& actions, int fd, int target) {
    if (fd >= 0)
        return posix_spawn_file_actions_adddup2(&actions, fd, target);
    return posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                            target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
}

int OpenPidfd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

void FdTraits::Release(int fd) {
    close(fd);
}

bool KeepAbove2(Fd& fd) {
    if (fd.Get() > STDERR_FILENO)
        return true;
    const int moved = fcntl(fd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0)
        return false;
    fd.Reset(moved);
    return true;
}

std::string Reason(int error) {
    return std::strerror(error);
}

StartResult Spawn(const Command& command, const StdStreams& streams, bool registered, ProcessRecord& out,
                  std::string& reason) {
    ClearRecord(out);
    ReapEnded();

    const std::filesystem::path file = FindProgram(command, reason);
    if (file.empty())
        return StartResult::NotStarted;

    std::vector<std::string> args = command.args;
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);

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
        Register(copy);
    out.pidfd = pidfd;
    out.pid = static_cast<int>(pid);
    return StartResult::Started;
}

}  // namespace linux_layer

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
        std::string name = dir + "/zel-viewer-errors.XXXXXX";
        fd = mkostemp(&name[0], O_CLOEXEC);
        if (fd >= 0)
            unlink(name.c_str());
    }
    if (fd < 0)
        return false;
    // above the standard descriptors, so that handing it to the viewer overwrites none of them
    m_handle = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return m_handle >= 0;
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
    text.resize(std::min(text.find('\n'), text.size()));
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

StartResult Start(const Command& command, ProcessRecord& out, std::string& reason, const ErrorFile* pErrors) {
    linux_layer::StdStreams streams;
    if (pErrors != nullptr && pErrors->IsOpen())
        streams.err = static_cast<int>(pErrors->Handle());
    return linux_layer::Spawn(command, streams, true, out, reason);
}

}  // namespace platform
}  // namespace display
}  // namespace zel
