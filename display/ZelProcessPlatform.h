// ZelProcessPlatform.h: the process runner's platform layer (internal, not installed).
// One implementation per platform, chosen by the build: ZelProcessWin32.cpp or ZelProcessPosix.cpp.
#pragma once

#include <cstddef>
#include <string>

#include <zel/display/ZelProcess.h>

namespace zel {
namespace display {
namespace platform {

enum class StartResult {
    Started,      // the program was started
    NotStarted,   // the program could not be found or started
    InputFailed,  // the channel for the child's standard input could not be made; nothing started
};

// Makes the record empty without releasing anything it held.
void ClearRecord(ProcessRecord& record);

// True when the record holds a process.
bool HasProcess(const ProcessRecord& record);

// Starts the program named by the first token of sCmdLine, whose buffer is handed to the system as
// the (modifiable) command line, and keeps it in out (empty unless Started). No shell takes part.
StartResult Start(std::string& sCmdLine, ProcessRecord& out);

// Runs one command and keeps nothing: starts it as Start does and waits until it has ended or
// dMillis milliseconds have passed. With pInput non-null the child gets the nInput bytes on its
// standard input, handed over so that neither a child that never reads nor one that ends early
// blocks the caller beyond that bound or raises a signal in it.
StartResult Run(std::string& sCmdLine, const void* pInput, std::size_t nInput, unsigned dMillis);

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
