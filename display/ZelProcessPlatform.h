// ZelProcessPlatform.h: the process runner's platform layer (internal, not installed).
// One implementation per platform, chosen by the build: ZelProcessWin32.cpp or ZelProcessPosix.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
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

// How a process that was waited for came to an end.
struct Ending {
    bool ended = false;  // false: still running when the wait ran out
    int exitCode = 0;    // its exit code, when it exited
    int signal = 0;      // the signal that ended it (POSIX only; 0 when it exited)
};

// What one run of a command came to.
struct RunResult {
    StartResult start = StartResult::NotStarted;
    std::string reason;          // the system's reason, when it was not started
    Ending ending;               // not ended: still running at the bound, then ended and reaped
    std::size_t inputTaken = 0;  // bytes of the input the child read
    std::string output;          // the start of its standard output (at most nKeepOutput bytes)
    bool outputCut = false;      // it wrote more on its standard output than was kept
    std::string errorOutput;     // the start of its standard error (at most kKeptOutput bytes)
};

// The viewer program run by Launch: "ds9.exe" on Windows, "ds9" elsewhere.
extern const char kViewerProgram[];

// How much of a child's standard error, and by default of its output, is kept; the rest is read
// and dropped.
const std::size_t kKeptOutput = 4096;

// A temporary file that takes a started program's standard error, so that the first line of it
// can be read once the program has ended. It is no pipe: a program that goes on writing to it
// never blocks, and nobody has to read it. The system deletes it when its last holder closes it;
// the object's own hold ends with the object.
class ErrorFile {
  public:
    ErrorFile();
    ~ErrorFile();
    ErrorFile(const ErrorFile&) = delete;
    ErrorFile& operator=(const ErrorFile&) = delete;

    // Makes the file; false when none could be made.
    bool Open();
    bool IsOpen() const;
    // The first line written to it (at most kKeptOutput bytes), without its line end.
    std::string FirstLine() const;
    std::intptr_t Handle() const { return m_handle; }

  private:
    std::intptr_t m_handle;  // a descriptor, or a HANDLE on Windows
};

// Makes the record empty without releasing anything it held.
void ClearRecord(ProcessRecord& record);

// True when the record holds a process.
bool HasProcess(const ProcessRecord& record);

// Starts the program named by the first token of sCmdLine, whose buffer is handed to the system as
// the (modifiable) command line, and keeps it in out (empty unless Started). No shell takes part.
// The child holds none of the caller's descriptors or handles: its standard input, output and
// error are the null device, its error the open pErrors instead when given. reason gets the
// system's reason when it is not started.
StartResult Start(std::string& sCmdLine, ProcessRecord& out, std::string& reason,
                  const ErrorFile* pErrors = nullptr);

// Runs one command and keeps nothing: starts it as Start does and waits until it has ended or
// dMillis milliseconds have passed; one still running then is ended and reaped. With pInput
// non-null the child gets the nInput bytes on its standard input (else the null device), handed
// over so that neither a child that never reads nor one that ends early blocks the caller beyond
// that bound or raises a signal in it. Its standard output (the first nKeepOutput bytes) and
// error come back in the result.
RunResult Run(std::string& sCmdLine, const void* pInput, std::size_t nInput, unsigned dMillis,
              std::size_t nKeepOutput = kKeptOutput);

// Waits until the process has ended or dMillis milliseconds have passed, whichever comes first,
// and tells which. A process seen to have ended is reaped; the record still has to be released.
Ending Wait(const ProcessRecord& record, unsigned dMillis);

// Ends the process, waits for it and empties the record.
void Stop(ProcessRecord& record);

// Gives up the record's hold on its process and empties it. The process itself is not touched; a
// child that is still running is reaped later by the platform layer where the platform needs it.
void Release(ProcessRecord& record);

// Makes target a record of its own for the same process as source (duplicated handles).
// False when the system refused; target is then empty.
bool Duplicate(const ProcessRecord& source, ProcessRecord& target);

}  // namespace platform
}  // namespace display
}  // namespace zel
