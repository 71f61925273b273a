// The process runner's platform layer on Windows: CreateProcessW, WaitForSingleObject,
// GetExitCodeProcess, TerminateProcess and CloseHandle. The program is started by the full path
// that FindProgram gave, with the command line composed from the argument list, both in UTF-16.
// Every child gets its three standard handles explicitly: the viewer the NUL device for all
// three (its error a temporary file when asked), a command run by Run a pipe that streams its input (or NUL)
// and pipes for its output and error, which are read while it runs.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "ZelCommandLineWin32.h"
#include "ZelOwned.h"
#include "ZelProcessPlatform.h"

namespace zel {
namespace display {
namespace platform {

static_assert(sizeof(ProcessRecord) == sizeof(PROCESS_INFORMATION),
              "the viewer's record is laid out as the system's PROCESS_INFORMATION");

namespace {

std::string Reason(DWORD error) {
    return SystemReason(error);
}

struct HandleTraits {
    using Type = HANDLE;
    static HANDLE Empty() { return NULL; }
    static HANDLE Keep(HANDLE h) { return h == INVALID_HANDLE_VALUE ? NULL : h; }
    static void Release(HANDLE h) { CloseHandle(h); }
};
// A handle owned by one scope.
using Handle = Owned<HandleTraits>;

SECURITY_ATTRIBUTES Inheritable() {
    SECURITY_ATTRIBUTES sa;
    ZeroMemory(&sa, sizeof sa);
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    return sa;
}

// The NUL device, inheritable, for reading or for writing; false with the error kept on failure.
bool OpenNul(Handle& h, bool forWriting) {
    SECURITY_ATTRIBUTES sa = Inheritable();
    h.Reset(CreateFileW(L"NUL", forWriting ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &sa, OPEN_EXISTING, 0, NULL));
    return h.Open();
}

// A pipe whose read end (ours, not inherited) is in ours and whose write end (the child's) is in
// theirs.
bool MakeOutputPipe(Handle& ours, Handle& theirs) {
    SECURITY_ATTRIBUTES sa = Inheritable();
    HANDLE r = NULL;
    HANDLE w = NULL;
    if (!CreatePipe(&r, &w, &sa, 0))
        return false;
    ours.Reset(r);
    theirs.Reset(w);
    return SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != 0;
}

// Reads what the pipe holds now into kept (up to nKept bytes; the rest is dropped). Closes
// it once the child's end is gone.
void Drain(Handle& pipe, std::string& kept, std::size_t nKept) {
    char buf[4096];
    for (int round = 0; pipe.Open() && round < 256; ++round) {
        DWORD avail = 0;
        if (!PeekNamedPipe(pipe.Get(), NULL, 0, NULL, &avail, NULL)) {
            pipe.Reset();  // broken: the writer has closed its end
            return;
        }
        if (avail == 0)
            return;
        DWORD got = 0;
        if (!ReadFile(pipe.Get(), buf, avail < sizeof buf ? avail : static_cast<DWORD>(sizeof buf), &got,
                      NULL) ||
            got == 0) {
            pipe.Reset();
            return;
        }
        const std::size_t room = nKept > kept.size() ? nKept - kept.size() : 0;
        kept.append(buf, got < room ? got : room);
    }
}

// The pipe that streams a run's input: our end (overlapped, not inherited) in ours, the child's
// end (inheritable) in theirs. We keep the child's end open too until the child has ended, so that
// what it left unread can be counted then. False, with the error kept, when the system refused.
bool MakeInputPipe(Handle& ours, Handle& theirs) {
    static std::atomic<unsigned> s_count(0);
    const std::wstring name = L"\\\\.\\pipe\\zel-display-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++s_count) + L"-" + std::to_wstring(GetTickCount());
    const DWORD buffer = 1 << 20;
    ours.Reset(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, buffer, 0, 0, NULL));
    if (!ours.Open())
        return false;
    SECURITY_ATTRIBUTES sa = Inheritable();
    theirs.Reset(CreateFileW(name.c_str(), GENERIC_READ, 0, &sa, OPEN_EXISTING, 0, NULL));
    return theirs.Open();
}

// Streams the input to the child while it runs: one overlapped write at a time into the pipe.
class InputPump {
  public:
    InputPump(HANDLE pipe, const void* pInput, std::size_t nInput)
        : m_pipe(pipe), m_p(static_cast<const char*>(pInput)), m_left(pInput != NULL ? nInput : 0) {
        ZeroMemory(&m_ov, sizeof m_ov);
        m_event.Reset(CreateEventW(NULL, TRUE, FALSE, NULL));
        m_ov.hEvent = m_event.Get();
        if (m_left == 0 || !m_event.Open())
            m_done = true;
    }
    ~InputPump() { Finish(); }
    InputPump(const InputPump&) = delete;
    InputPump& operator=(const InputPump&) = delete;

    // Starts the next write when none is in flight; the event to wait for, or NULL when all is sent
    // or the child's end is gone.
    HANDLE Next() {
        if (m_done)
            return NULL;
        if (!m_pending) {
            const DWORD chunk = m_left > (1u << 20) ? (1u << 20) : static_cast<DWORD>(m_left);
            ResetEvent(m_ov.hEvent);
            if (WriteFile(m_pipe, m_p + m_sent, chunk, NULL, &m_ov) || GetLastError() == ERROR_IO_PENDING) {
                m_pending = true;
            } else {
                m_done = true;
                return NULL;
            }
        }
        return m_ov.hEvent;
    }
    // Takes the result of the write in flight once it has completed; true when the input is all
    // sent (the caller then closes the pipe).
    bool Completed() {
        DWORD n = 0;
        const BOOL ok = GetOverlappedResult(m_pipe, &m_ov, &n, FALSE);
        if (!ok && GetLastError() == ERROR_IO_INCOMPLETE)
            return false;
        m_pending = false;
        m_sent += n;
        m_left -= n;
        if (!ok || m_left == 0)
            m_done = true;
        return m_left == 0;
    }
    // Ends a write still in flight; what it had moved counts.
    void Finish() {
        if (!m_pending)
            return;
        CancelIoEx(m_pipe, &m_ov);
        DWORD n = 0;
        GetOverlappedResult(m_pipe, &m_ov, &n, TRUE);
        m_sent += n;
        m_left -= n;
        m_pending = false;
        m_done = true;
    }
    std::size_t Sent() const { return m_sent; }

  private:
    HANDLE m_pipe;
    const char* m_p;
    std::size_t m_left;
    std::size_t m_sent = 0;
    OVERLAPPED m_ov;
    Handle m_event;
    bool m_pending = false;
    bool m_done = false;
};

// The attribute list of a child's start-up information that names the only handles it inherits.
class InheritList {
  public:
    InheritList() = default;
    ~InheritList() {
        if (m_list != NULL)
            DeleteProcThreadAttributeList(m_list);
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;

    // handles: count distinct inheritable handles, which must outlive the list. False, with the
    // error kept, when the system refused.
    bool Make(const HANDLE* handles, DWORD count) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(NULL, 1, 0, &size);
        m_buffer.assign(size, '\0');
        LPPROC_THREAD_ATTRIBUTE_LIST list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(&m_buffer[0]);
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
            return false;
        m_list = list;
        return UpdateProcThreadAttribute(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         const_cast<HANDLE*>(handles), count * sizeof(HANDLE), NULL,
                                         NULL) != 0;
    }
    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return m_list; }

  private:
    std::string m_buffer;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = NULL;
};

// Starts the command with the three standard handles given; they must be inheritable. The child
// inherits those and no other handle of this process: bInheritHandles alone would hand it every
// inheritable handle the host holds, files and pipes of other parts of the program among them.
StartResult StartWith(const Command& command, HANDLE in, HANDLE out, HANDLE err, ProcessRecord& record,
                      std::string& reason) {
    ClearRecord(record);
    const std::filesystem::path program = FindProgram(command, reason);
    if (program.empty())
        return StartResult::NotStarted;
    std::string line;
    std::wstring wide;
    if (!ComposeCommandLine(command.args, line, reason))
        return StartResult::NotStarted;
    if (!Utf8ToWide(line, wide)) {
        reason = "the command is not valid UTF-8";
        return StartResult::NotStarted;
    }
    HANDLE handles[3];
    DWORD count = 0;
    for (HANDLE h : {in, out, err}) {
        bool seen = false;
        for (DWORD i = 0; i < count; ++i)
            seen = seen || handles[i] == h;
        if (!seen)
            handles[count++] = h;
    }
    InheritList inherit;
    if (!inherit.Make(handles, count)) {
        reason = Reason(GetLastError());
        return StartResult::NotStarted;
    }
    STARTUPINFOEXW si;
    ZeroMemory(&si, sizeof si);
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    si.lpAttributeList = inherit.Get();
    PROCESS_INFORMATION pi;
    ZeroMemory(&pi, sizeof pi);
    if (!CreateProcessW(program.c_str(), &wide[0], NULL, NULL, TRUE, EXTENDED_STARTUPINFO_PRESENT, NULL, NULL,
                        &si.StartupInfo, &pi)) {
        reason = Reason(GetLastError());
        return StartResult::NotStarted;
    }
    record.hProcess = pi.hProcess;
    record.hThread = pi.hThread;
    record.dwProcessId = pi.dwProcessId;
    record.dwThreadId = pi.dwThreadId;
    return StartResult::Started;
}

Ending EndingOf(HANDLE process) {
    Ending ending;
    ending.ended = true;
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code))
        ending.exitCode = static_cast<int>(code);
    return ending;
}

}  // namespace

void ClearRecord(ProcessRecord& record) {
    ZeroMemory(&record, sizeof record);
}

bool HasProcess(const ProcessRecord& record) {
    return record.hProcess != NULL;
}

ErrorFile::ErrorFile() : m_handle(0) {}

ErrorFile::~ErrorFile() {
    if (m_handle != 0)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool ErrorFile::Open() {
    wchar_t dir[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD dirLen = GetTempPathW(MAX_PATH + 1, dir);
    if (dirLen == 0 || dirLen > MAX_PATH || GetTempFileNameW(dir, L"zel", 0, name) == 0)
        return false;
    SECURITY_ATTRIBUTES sa = Inheritable();
    const HANDLE file = CreateFileW(
        name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
        CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        return false;
    }
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool ErrorFile::IsOpen() const {
    return m_handle != 0;
}

std::string ErrorFile::FirstLine() const {
    if (m_handle == 0)
        return std::string();
    // Read once the viewer has ended, so moving the position it shared does it no harm.
    const HANDLE file = reinterpret_cast<HANDLE>(m_handle);
    std::string text(kKeptOutput, '\0');
    DWORD got = 0;
    if (SetFilePointer(file, 0, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &got, NULL))
        got = 0;
    text.resize(got);
    text.resize(text.find('\n') < text.size() ? text.find('\n') : text.size());
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

StartResult Start(const Command& command, ProcessRecord& out, std::string& reason, const ErrorFile* pErrors) {
    ClearRecord(out);
    Handle in, nul;
    if (!OpenNul(in, false) || !OpenNul(nul, true)) {
        reason = Reason(GetLastError());
        return StartResult::NotStarted;
    }
    const HANDLE err =
        pErrors != NULL && pErrors->IsOpen() ? reinterpret_cast<HANDLE>(pErrors->Handle()) : nul.Get();
    return StartWith(command, in.Get(), nul.Get(), err, out, reason);
}

RunResult Run(const Command& command, const void* pInput, std::size_t nInput, unsigned dMillis,
              std::size_t nKept) {
    const ULONGLONG started = GetTickCount64();
    RunResult result;
    Handle inOurs, inChild, outOurs, outChild, errOurs, errChild;
    if (pInput != NULL) {
        if (!MakeInputPipe(inOurs, inChild)) {
            result.start = StartResult::InputFailed;
            result.reason = Reason(GetLastError());
            return result;
        }
    } else if (!OpenNul(inChild, false)) {
        result.start = StartResult::NotStarted;
        result.reason = Reason(GetLastError());
        return result;
    }
    if (!MakeOutputPipe(outOurs, outChild) || !MakeOutputPipe(errOurs, errChild)) {
        result.start = StartResult::NotStarted;
        result.reason = Reason(GetLastError());
        return result;
    }
    ProcessRecord child;
    result.start = StartWith(command, inChild.Get(), outChild.Get(), errChild.Get(), child, result.reason);
    outChild.Reset();
    errChild.Reset();
    if (result.start != StartResult::Started)
        return result;

    bool ended = false;
    {
        InputPump input(inOurs.Get(), pInput, nInput);
        for (;;) {
            const ULONGLONG elapsed = GetTickCount64() - started;
            if (elapsed >= dMillis)
                break;
            const DWORD left = static_cast<DWORD>(dMillis - elapsed);
            HANDLE waits[2] = {child.hProcess, input.Next()};
            const DWORD count = waits[1] != NULL ? 2 : 1;
            const DWORD rc = WaitForMultipleObjects(count, waits, FALSE, left < 10 ? left : 10);
            Drain(outOurs, result.output, nKept);
            Drain(errOurs, result.errorOutput, nKept);
            if (rc == WAIT_OBJECT_0) {
                ended = true;
                break;
            }
            if (rc == WAIT_OBJECT_0 + 1 && input.Completed())
                inOurs.Reset();  // all sent: the end of the child's input
            if (rc == WAIT_FAILED)
                break;
        }
        input.Finish();
        if (pInput != NULL) {
            DWORD unread = 0;
            if (!PeekNamedPipe(inChild.Get(), NULL, 0, NULL, &unread, NULL))
                unread = 0;
            result.inputTaken = input.Sent() - (unread < input.Sent() ? unread : input.Sent());
        }
    }
    if (ended) {
        result.ending = EndingOf(child.hProcess);
    } else {
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, 5000);
    }
    Drain(outOurs, result.output, nKept);
    Drain(errOurs, result.errorOutput, nKept);
    Release(child);  // the process handle, then the thread handle
    return result;
}

Ending Wait(const ProcessRecord& record, unsigned dMillis) {
    if (!HasProcess(record)) {
        Ending none;
        none.ended = true;
        return none;
    }
    if (WaitForSingleObject(record.hProcess, dMillis) == WAIT_OBJECT_0)
        return EndingOf(record.hProcess);
    return Ending();
}

void Stop(ProcessRecord& record) {
    if (HasProcess(record) && WaitForSingleObject(record.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(record.hProcess, 1);
        WaitForSingleObject(record.hProcess, 5000);
    }
    Release(record);
}

void Release(ProcessRecord& record) {
    if (record.hProcess != NULL)
        CloseHandle(record.hProcess);
    if (record.hThread != NULL)
        CloseHandle(record.hThread);
    ClearRecord(record);
}

bool Duplicate(const ProcessRecord& source, ProcessRecord& target) {
    ClearRecord(target);
    const HANDLE self = GetCurrentProcess();
    if (source.hProcess != NULL &&
        !DuplicateHandle(self, source.hProcess, self, &target.hProcess, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        ClearRecord(target);
        return false;
    }
    if (source.hThread != NULL &&
        !DuplicateHandle(self, source.hThread, self, &target.hThread, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        Release(target);
        return false;
    }
    target.dwProcessId = source.dwProcessId;
    target.dwThreadId = source.dwThreadId;
    return true;
}

}  // namespace platform
}  // namespace display
}  // namespace zel
