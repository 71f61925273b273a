// The process runner's platform layer on Windows: CreateProcessA, WaitForSingleObject and
// CloseHandle. The system finds the program in its own order for executables and splits the
// command line itself.
#include <windows.h>

#include <cstddef>
#include <string>

#include "ZelProcessPlatform.h"

namespace zel {
namespace display {
namespace platform {
namespace {

// A temporary file holding the bytes, positioned at its start, inheritable, and deleted by the
// system once its last handle (the child's) is closed; INVALID_HANDLE_VALUE on failure.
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

}  // namespace

void ClearRecord(ProcessRecord& record) {
    ZeroMemory(&record, sizeof record);
}

bool HasProcess(const ProcessRecord& record) {
    return record.hProcess != NULL;
}

namespace {

StartResult StartWithInput(std::string& sCmdLine, const void* pInput, std::size_t nInput,
                           ProcessRecord& out) {
    ClearRecord(out);
    STARTUPINFOA si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    BOOL inherit = FALSE;
    HANDLE input = INVALID_HANDLE_VALUE;
    if (pInput != NULL) {
        // Only a child given bytes on its standard input inherits handles, so that it gets the file.
        input = MakeInputFile(pInput, nInput);
        if (input == INVALID_HANDLE_VALUE)
            return StartResult::InputFailed;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = input;
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        inherit = TRUE;
    }
    const BOOL started = CreateProcessA(NULL, &sCmdLine[0], NULL, NULL, inherit, 0, NULL, NULL, &si, &out);
    if (input != INVALID_HANDLE_VALUE)
        CloseHandle(input);
    if (!started) {
        ClearRecord(out);
        return StartResult::NotStarted;
    }
    return StartResult::Started;
}

}  // namespace

StartResult Start(std::string& sCmdLine, ProcessRecord& out) {
    return StartWithInput(sCmdLine, NULL, 0, out);
}

StartResult Run(std::string& sCmdLine, const void* pInput, std::size_t nInput, unsigned dMillis) {
    ProcessRecord child;
    const StartResult result = StartWithInput(sCmdLine, pInput, nInput, child);
    if (result != StartResult::Started)
        return result;
    WaitForSingleObject(child.hProcess, dMillis);
    Release(child);  // the process handle, then the thread handle
    return StartResult::Started;
}

void Wait(const ProcessRecord& record, unsigned dMillis) {
    if (HasProcess(record))
        WaitForSingleObject(record.hProcess, dMillis);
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
