// ZelProcessPlatform.h: the process runner's platform layer (internal, not installed).
// One implementation per platform, chosen by the build: ZelProcessWin32.cpp or ZelProcessPosix.cpp.
#pragma once

#include <cstddef>
#include <string>

#include "display/ZelProcess.h"

namespace zel {
namespace display {
namespace platform {

enum class StartResult {
    Started,      // the record holds the new process
    NotStarted,   // the program could not be found or started; the record is empty
    InputFailed,  // the bytes for the child's standard input could not be prepared; nothing started
};

// Makes the record empty without releasing anything it held.
void ClearRecord(ProcessRecord& record);

// True when the record holds a process.
bool HasProcess(const ProcessRecord& record);

// Starts the program named by the first token of sCmdLine, whose buffer is handed to the system as
// the (modifiable) command line. No shell takes part. With pInput non-null the child reads exactly
// nInput bytes, a copy made before it starts, on its standard input, so that neither a child that
// never reads nor one that exits early can block or signal the caller.
StartResult Start(std::string& sCmdLine, const void* pInput, std::size_t nInput, ProcessRecord& out);

// Waits until the process has ended or dMillis milliseconds have passed, whichever comes first.
void Wait(const ProcessRecord& record, unsigned dMillis);

// Gives up the record's hold on its process and empties it. The process itself is not touched; a
// child that is still running is reaped later by the platform layer where the platform needs it.
void Release(ProcessRecord& record);

// Makes target a record of its own for the same process as source (duplicated handles).
// False when the system refused; target is then empty.
bool Duplicate(const ProcessRecord& source, ProcessRecord& target);

}  // namespace platform
}  // namespace display
}  // namespace zel
