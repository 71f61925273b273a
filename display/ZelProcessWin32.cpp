// The process runner's platform layer on Windows: CreateProcessA, WaitForSingleObject,
// GetExitCodeProcess, TerminateProcess and CloseHandle. The system finds the program in its own
// order for executables and splits the command line itself. Every child gets its three standard
// handles explicitly: the viewer the NUL device for all three, a command run by Run its input (or
// NUL) and pipes for its output and error, which are read while it runs.
#include <windows.h>

#include <cstddef>
#include <string>

#include "ZelProcessPlatform.h"

namespace zel {
namespace display {
namespace platform {

const char kViewerProgram[] = "ds9.exe";

namespace {

// The system's text for an error code, without its line end.
std::string Reason(DWORD error) {
    char* text = NULL;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
        error, 0, reinterpret_cast<LPSTR>(&text), 0, NULL);
    std::string out = n > 0 && text != NULL ? std::string(text, n) : "system error " + std::to_string(error);
    if (text != NULL)
        LocalFree(text);
    while (!out.empty() &&
           (out.back() == '\r' || out.back() == '\n' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

// A handle owned by one scope.
class Handle {
  public:
    Handle() = default;
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return m_h; }
    bool Open() const { return m_h != NULL; }
    void Reset(HANDLE h = NULL) {
        if (m_h != NULL)
            CloseHandle(m_h);
        m_h = h == INVALID_HANDLE_VALUE ? NULL : h;
    }

  private:
    HANDLE m_h = NULL;
};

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
    h.Reset(CreateFileA("NUL", forWriting ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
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

// Reads what the pipe holds now into kept (up to limit bytes; the rest is dropped, and cut then
// tells so). Closes it once the child's end is gone.
void Drain(Handle& pipe, std::string& kept, std::size_t limit = kKeptOutput, bool* cut = NULL) {
    char buf[65536];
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
        const std::size_t room = limit - kept.size();
        kept.append(buf, got < room ? got : room);
        if (got > room && cut != NULL)
            *cut = true;
    }
}

// A temporary file holding the bytes, positioned at its start, inheritable, and deleted by the
// system once its last handle is closed; INVALID_HANDLE_VALUE on failure.
HANDLE MakeInputFile(const void* pInput, std::size_t nInput) {
    char dir[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    const DWORD dirLen = GetTempPathA(static_cast<DWORD>(sizeof dir), dir);
    if (dirLen == 0 || dirLen > sizeof dir)
        return INVALID_HANDLE_VALUE;
    if (GetTempFileNameA(dir, "zel", 0, name) == 0)
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES sa;
    ZeroMemory(&sa, sizeof sa);
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &sa,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileA(name);
        return INVALID_HANDLE_VALUE;
    }
    const char* p = static_cast<const char*>(pInput);
    std::size_t left = nInput;
    while (left > 0) {
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, p, chunk, &written, NULL) || written == 0) {
            CloseHandle(file);
            return INVALID_HANDLE_VALUE;
        }
        p += written;
        left -= written;
    }
    if (SetFilePointer(file, 0, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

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
StartResult StartWith(std::string& sCmdLine, HANDLE in, HANDLE out, HANDLE err, ProcessRecord& record,
                      std::string& reason) {
    ClearRecord(record);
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
    STARTUPINFOEXA si;
    ZeroMemory(&si, sizeof si);
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    si.lpAttributeList = inherit.Get();
    if (!CreateProcessA(NULL, &sCmdLine[0], NULL, NULL, TRUE, EXTENDED_STARTUPINFO_PRESENT, NULL, NULL,
                        &si.StartupInfo, &record)) {
        reason = Reason(GetLastError());
        ClearRecord(record);
        return StartResult::NotStarted;
    }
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
    char dir[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    const DWORD dirLen = GetTempPathA(static_cast<DWORD>(sizeof dir), dir);
    if (dirLen == 0 || dirLen > sizeof dir || GetTempFileNameA(dir, "zel", 0, name) == 0)
        return false;
    SECURITY_ATTRIBUTES sa = Inheritable();
    const HANDLE file = CreateFileA(
        name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
        CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileA(name);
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
    // Read once the program has ended, so moving the position it shared does it no harm.
    const HANDLE file = reinterpret_cast<HANDLE>(m_handle);
    std::string text(kKeptOutput, '\0');
    DWORD got = 0;
    if (SetFilePointer(file, 0, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &got, NULL))
        got = 0;
    text.resize(got);
    text.resize(text.find('\n') != std::string::npos ? text.find('\n') : text.size());
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

StartResult Start(std::string& sCmdLine, ProcessRecord& out, std::string& reason, const ErrorFile* pErrors) {
    ClearRecord(out);
    Handle in, nul;
    if (!OpenNul(in, false) || !OpenNul(nul, true)) {
        reason = Reason(GetLastError());
        return StartResult::NotStarted;
    }
    const HANDLE err =
        pErrors != NULL && pErrors->IsOpen() ? reinterpret_cast<HANDLE>(pErrors->Handle()) : nul.Get();
    return StartWith(sCmdLine, in.Get(), nul.Get(), err, out, reason);
}

RunResult Run(std::string& sCmdLine, const void* pInput, std::size_t nInput, unsigned dMillis,
              std::size_t nKeepOutput) {
    const DWORD started = GetTickCount();
    RunResult result;
    // The input file is kept open until the child has ended: its file position, which the child's
    // inherited handle shares, then tells how much of it the child read.
    Handle input, outOurs, outChild, errOurs, errChild;
    if (pInput != NULL) {
        input.Reset(MakeInputFile(pInput, nInput));
        if (!input.Open()) {
            result.start = StartResult::InputFailed;
            result.reason = Reason(GetLastError());
            return result;
        }
    } else if (!OpenNul(input, false)) {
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
    result.start = StartWith(sCmdLine, input.Get(), outChild.Get(), errChild.Get(), child, result.reason);
    outChild.Reset();
    errChild.Reset();
    if (result.start != StartResult::Started)
        return result;

    bool ended = false;
    for (;;) {
        const DWORD elapsed = GetTickCount() - started;
        if (elapsed >= dMillis)
            break;
        const DWORD left = dMillis - elapsed;
        const DWORD rc = WaitForSingleObject(child.hProcess, left < 10 ? left : 10);
        Drain(outOurs, result.output, nKeepOutput, &result.outputCut);
        Drain(errOurs, result.errorOutput);
        if (rc == WAIT_OBJECT_0) {
            ended = true;
            break;
        }
        if (rc == WAIT_FAILED)
            break;
    }
    if (ended) {
        result.ending = EndingOf(child.hProcess);
    } else {
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, 5000);
    }
    Drain(outOurs, result.output, nKeepOutput, &result.outputCut);
    Drain(errOurs, result.errorOutput);
    if (pInput != NULL) {
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        LARGE_INTEGER at;
        at.QuadPart = 0;
        if (SetFilePointerEx(input.Get(), zero, &at, FILE_CURRENT) && at.QuadPart > 0)
            result.inputTaken = static_cast<unsigned long long>(at.QuadPart) < nInput
                                    ? static_cast<std::size_t>(at.QuadPart)
                                    : nInput;
    }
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
