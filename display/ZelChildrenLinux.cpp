// The children of the process runner on Linux, held by pidfds. A command run by Run is waited
// for, ended at its bound and reaped by that call. A viewer started by Start is registered here by
// a pidfd of its own and reaped by it as soon as it is seen to have ended (at the next start, wait
// or release), so no zombie is left and no other child of the host is ever waited for. No SIGCHLD
// handler is installed or changed. Linux's, see ZelProcessLinux.h.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "ZelProcessLinux.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace zel {
namespace display {
namespace platform {
namespace linux_layer {
namespace {

Ending EndingOf(const siginfo_t& info) {
    Ending ending;
    ending.ended = true;
    if (info.si_code == CLD_EXITED)
        ending.exitCode = info.si_status;
    else
        ending.signal = info.si_status;
    return ending;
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
            if (TryReap(fd, false, nullptr))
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

// Never destroyed, so that objects destroyed late at exit can still release their records. Made
// in static storage: the first use may be a release in a destructor, which must not allocate.
ChildRegistry& Registry() {
    alignas(ChildRegistry) static unsigned char storage[sizeof(ChildRegistry)];
    static ChildRegistry* registry = new (storage) ChildRegistry;
    return *registry;
}

}  // namespace

void Kill(int pidfd) {
    syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

bool TryReap(int pidfd, bool block, Ending* ending) {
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

void Register(int pidfd) {
    Registry().Add(pidfd);
}

void ReapEnded() {
    Registry().ReapEnded();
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

}  // namespace linux_layer

void ClearRecord(ProcessRecord& record) {
    record.pidfd = -1;
    record.pid = 0;
}

bool HasProcess(const ProcessRecord& record) {
    return record.pidfd >= 0;
}

Ending Wait(const ProcessRecord& record, unsigned dMillis) {
    Ending ending;
    if (!HasProcess(record)) {
        ending.ended = true;
        return ending;
    }
    const long long deadline = linux_layer::NowMillis() + dMillis;
    for (;;) {
        pollfd pfd = {record.pidfd, POLLIN, 0};
        const int rc = poll(&pfd, 1, linux_layer::MillisLeft(deadline));
        if (rc < 0 && errno == EINTR)
            continue;
        break;
    }
    linux_layer::Registry().Reap(record.pidfd, false, ending);
    linux_layer::ReapEnded();
    return ending;
}

void Stop(ProcessRecord& record) {
    if (HasProcess(record)) {
        Ending ending;
        if (!linux_layer::Registry().Reap(record.pidfd, false, ending)) {
            linux_layer::Kill(record.pidfd);
            linux_layer::Registry().Reap(record.pidfd, true, ending);
        }
    }
    Release(record);
}

void Release(ProcessRecord& record) {
    if (HasProcess(record))
        close(record.pidfd);
    ClearRecord(record);
    linux_layer::ReapEnded();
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
