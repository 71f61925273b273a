// ZelProcessLinux.h: what the Linux files of the process runner share (internal). Linux's: the
// children are held by pidfds (pidfd_open, pidfd_send_signal, waitid with P_PIDFD, Linux 5.4 and
// later) and spawned with glibc's posix_spawn_file_actions_addclosefrom_np (glibc 2.34 and later).
#pragma once

#include <string>

#include "ZelOwned.h"
#include "ZelProcessPlatform.h"

namespace zel {
namespace display {
namespace platform {
namespace linux_layer {

struct FdTraits {
    using Type = int;
    static int Empty() { return -1; }
    static int Keep(int fd) { return fd; }
    static void Release(int fd);
};
// A descriptor owned by one scope.
using Fd = Owned<FdTraits>;

// Moves fd above the three standard descriptors (close-on-exec), so that handing the child its
// standard streams never overwrites another of them. False, with errno, when that failed.
bool KeepAbove2(Fd& fd);

// The child's standard streams: a descriptor of ours, or -1 for the null device.
struct StdStreams {
    int in = -1;
    int out = -1;
    int err = -1;
};

// The system's text for an errno value.
std::string Reason(int error);

// Starts the command with the standard streams given (ZelSpawnLinux.cpp). A viewer (registered)
// is entered in the registry of children to be reaped later; a command run by Run is reaped by
// Run itself.
StartResult Spawn(const Command& command, const StdStreams& streams, bool registered, ProcessRecord& out,
                  std::string& reason);

// The children (ZelChildrenLinux.cpp).
// Sends SIGKILL through the pidfd, so that it can never reach another process that took the pid.
void Kill(int pidfd);
// Reaps the child behind pidfd if it has ended (with block, waits for it to end). True when it is
// gone, reaped now or earlier; ending then tells how it ended where that is still known.
bool TryReap(int pidfd, bool block, Ending* ending);
// Enters a viewer's own pidfd in the registry, to be reaped as soon as it is seen to have ended.
void Register(int pidfd);
// Reaps every registered child that has ended.
void ReapEnded();

// Milliseconds of the monotonic clock.
long long NowMillis();
// What is left until deadline, 0 when it has passed.
int MillisLeft(long long deadline);

}  // namespace linux_layer
}  // namespace platform
}  // namespace display
}  // namespace zel
