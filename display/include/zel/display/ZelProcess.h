// ZelProcess.h: the record of a child process that CZelDisplay keeps for the viewer it started.
//
// On Windows it is the system's PROCESS_INFORMATION (process handle, thread handle, process and
// thread identifiers), all zero while empty. Elsewhere a pidfd stands for the process handle: the
// record holds the pidfd and the process id, and is empty when the pidfd is -1 and the id 0.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zel {
namespace display {

#if defined(_WIN32)
using ProcessRecord = PROCESS_INFORMATION;
#else
struct ProcessRecord {
    int pidfd;  // refers to the process (stands for the process handle); -1 when empty
    int pid;    // the process id; 0 when empty
};
#endif

}  // namespace display
}  // namespace zel
