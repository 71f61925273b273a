// ZelProcessPlatform.h: the process runner's platform layer (internal, not installed).
//
// A command is a list of arguments from CZelDisplay down to here; no layer splits a command line.
// Texts are UTF-8 on every platform (bytes as given on POSIX). On Windows the layer composes the
// command line from the list (ZelCommandLineWin32.cpp) and starts the program by its UTF-16 name;
// on POSIX the list goes to posix_spawn as it is.
//
// Files, chosen by the build:
//   Windows: ZelProcessWin32.cpp (start, wait, standard streams), ZelCommandLineWin32.cpp
//            (quoting, UTF-8 and UTF-16, ANSI texts of the C functions), ZelProgramSearchWin32.cpp.
//   Linux:   ZelSpawnLinux.cpp (posix_spawn), ZelChildrenLinux.cpp (pidfds, waiting, reaping),
//            ZelPumpLinux.cpp (a run's standard input, output and error), ZelProgramSearchPosix.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zel {
namespace display {
namespace platform {

// What CZelDisplay keeps of the viewer process it started.
#if defined(_WIN32)
struct ProcessRecord {
    void* hProcess;  // the process handle; null when empty
    void* hThread;   // its first thread's handle
    unsigned long dwProcessId;
    unsigned long dwThreadId;
};
#else
struct ProcessRecord {
    int pidfd;  // refers to the process (stands for the process handle); -1 when empty
    int pid;    // the process id; 0 when empty
};
#endif

// The viewer's program name as the platform calls it: "ds9.exe" on Windows, "ds9" elsewhere.
extern const char kViewerProgram[];

// One program run: its arguments, the first being the program's name as given (no folder), and
// the folder the caller named for the viewer's programs, if any.
struct Command {
    std::vector<std::string> args;
    // Looked in before PATH when not empty. Otherwise, and for a program not in it, the program is
    // found in the folders of PATH only, those given as full paths, and started by its full path:
    // neither the current folder nor the host program's folder is ever searched.
    std::filesystem::path folder;
};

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
    std::string output;          // the start of its standard output (at most the kept size)
    std::string errorOutput;     // the start of its standard error (at most the kept size)
};

// How much of a child's standard output and error Run keeps unless told otherwise; the rest is
// read and dropped.
const std::size_t kKeptOutput = 4096;

// A temporary file that takes a started viewer's standard error, so that the first line of it can
// be read once the viewer has ended. It is no pipe: a viewer that goes on writing to it never
// blocks, and nobody has to read it. The system deletes it when its last holder closes it; the
// object's own hold ends with the object.
class ErrorFile {
  public:
    ErrorFile();
    ~ErrorFile();
    ErrorFile(const ErrorFile&) = delete;
    ErrorFile& operator=(const ErrorFile&) = delete;

    // Makes the file; false when none could be made.
    bool Open();
    bool IsOpen() const;
    // The first line written to it (read from its start, at most kKeptOutput bytes), without its
    // line end and trailing blanks.
    std::string FirstLine() const;
    std::intptr_t Handle() const { return m_handle; }

  private:
    std::intptr_t m_handle;  // a descriptor, or a HANDLE on Windows
};

// Makes the record empty without releasing anything it held.
void ClearRecord(ProcessRecord& record);

// True when the record holds a process.
bool HasProcess(const ProcessRecord& record);

// The full path of the program named command.args[0], found as Command says; empty, with the
// system's reason, when there is none that can run.
std::filesystem::path FindProgram(const Command& command, std::string& reason);

// Starts the command and keeps it in out (empty unless Started). No shell takes part. The child
// holds none of the caller's descriptors or handles: its standard input, output and error are
// the null device, its error the open pErrors instead when given. reason gets the system's
// reason when it is not started.
StartResult Start(const Command& command, ProcessRecord& out, std::string& reason,
                  const ErrorFile* pErrors = nullptr);

// Runs one command and keeps nothing: starts it as Start does and waits until it has ended or
// dMillis milliseconds have passed; one still running then is ended and reaped. With pInput
// non-null the child gets the nInput bytes on its standard input (else the null device), streamed
// so that neither a child that never reads nor one that ends early blocks the caller beyond that
// bound or raises a signal in it. Its standard output and error come back in the result, each up
// to nKept bytes.
RunResult Run(const Command& command, const void* pInput, std::size_t nInput, unsigned dMillis,
              std::size_t nKept = kKeptOutput);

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

// A text given to a char* C function, as UTF-8: on Windows it is in the ANSI code page, as for
// the system's own A functions, and is converted; elsewhere its bytes are kept as they are.
std::string NarrowToUtf8(const char* pszText);

}  // namespace platform
}  // namespace display
}  // namespace zel
