// One run of a command on Linux: its input streamed to its standard input, its standard output
// and error read while it runs, all under one deadline, then the child reaped. Linux's, see
// ZelProcessLinux.h.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ZelProcessLinux.h"

namespace zel {
namespace display {
namespace platform {
namespace {

using linux_layer::Fd;

// Reads what the stream has now into kept (up to nKept bytes; the rest is dropped). Closes it at
// its end or on an error.
void Drain(Fd& fd, std::string& kept, std::size_t nKept) {
    char buf[4096];
    for (int round = 0; fd.Open() && round < 256; ++round) {
        const ssize_t got = read(fd.Get(), buf, sizeof buf);
        if (got > 0) {
            const std::size_t room = nKept > kept.size() ? nKept - kept.size() : 0;
            kept.append(buf, static_cast<std::size_t>(got) < room ? static_cast<std::size_t>(got) : room);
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

RunResult Run(const Command& command, const void* pInput, std::size_t nInput, unsigned dMillis,
              std::size_t nKept) {
    const long long deadline = linux_layer::NowMillis() + dMillis;
    RunResult result;

    // The input goes on a stream socket: sending never blocks or raises SIGPIPE, and since we keep
    // the child's end open too, what the child left unread can be counted after it has ended.
    Fd inChild, inOurs, outOurs, outChild, errOurs, errChild;
    if (pInput != nullptr) {
        int channel[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
            result.start = StartResult::InputFailed;
            result.reason = linux_layer::Reason(errno);
            return result;
        }
        inChild.Reset(channel[0]);
        inOurs.Reset(channel[1]);
        if (!KeepAbove2(inChild) || !KeepAbove2(inOurs)) {
            result.start = StartResult::InputFailed;
            result.reason = linux_layer::Reason(errno);
            return result;
        }
        shutdown(inChild.Get(), SHUT_WR);
        const int size = 1 << 22;  // fewer wake-ups for large frames; the system may grant less
        setsockopt(inOurs.Get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    if (!MakeOutputPipe(outOurs, outChild) || !MakeOutputPipe(errOurs, errChild)) {
        result.start = StartResult::NotStarted;
        result.reason = linux_layer::Reason(errno);
        return result;
    }

    linux_layer::StdStreams streams;
    streams.in = inChild.Get();
    streams.out = outChild.Get();
    streams.err = errChild.Get();
    ProcessRecord child;
    result.start = linux_layer::Spawn(command, streams, false, child, result.reason);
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
        const int wait = linux_layer::MillisLeft(deadline);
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
            Drain(outOurs, result.output, nKept);
        if (pfds[3].revents != 0)
            Drain(errOurs, result.errorOutput, nKept);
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
        linux_layer::Kill(child.pidfd);
    linux_layer::TryReap(child.pidfd, true, &result.ending);
    if (!ended)
        result.ending.ended = false;
    // whatever it wrote before it ended
    Drain(outOurs, result.output, nKept);
    Drain(errOurs, result.errorOutput, nKept);
    int unread = 0;
    if (inChild.Open() && ioctl(inChild.Get(), FIONREAD, &unread) != 0)
        unread = 0;
    result.inputTaken =
        sent - (static_cast<std::size_t>(unread) < sent ? static_cast<std::size_t>(unread) : sent);
    close(child.pidfd);
    return result;
}

}  // namespace platform
}  // namespace display
}  // namespace zel
