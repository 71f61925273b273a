/* A stand-in for xpaset, xpaaccess and ds9 on Windows, copied under those names (.exe) into a
 * private folder at the front of PATH. Each run appends one line to the file named by
 * ZEL_FAKE_LOG:
 *
 *   <program>\t<GetCommandLineW()>\t<bytes on standard input>\t<FNV-1a of them>\t<probe>\t<pid>\targs:<args>
 *
 * in UTF-8, where <args> is what CommandLineToArgvW makes of the command line after the program's
 * name, each argument written as '>' and the argument %-escaped (bytes below 0x21, '%' and 0x7F),
 * separated by blanks.
 * where <probe> tells whether the handle value in ZEL_FAKE_PROBE (a handle the test host made
 * inheritable) is open in this process: "probe=open" or "probe=closed" ("probe=-" without one).
 *
 * ds9 creates the file ZEL_FAKE_STATE and stays up until it is gone (at most 60 s), or exits at
 * once with status 3 when ZEL_FAKE_DS9 is "exit", or stays up 60 s without ever answering when it
 * is "silent". xpaaccess prints "yes" while ZEL_FAKE_STATE
 * exists, else "no". "xpaset -p <name> exit" removes ZEL_FAKE_STATE. xpaset hangs for 60 s when
 * ZEL_FAKE_XPASET is "hang"; it reads none of its standard input with "noread", and none and then
 * hangs with "stall"; it reads at most ZEL_FAKE_READ_LIMIT bytes when that is set. The viewer that
 * exits at once first writes ZEL_FAKE_DS9_STDERR, if set, on its standard error. xpaget answers
 * with ZEL_FAKE_ANSWER_BYTES bytes 'x', or else with its arguments after the access point name,
 * blank-separated, and a line end. */
#include <windows.h>

#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* Env(const char* name, char* buf, DWORD size) {
    DWORD n = GetEnvironmentVariableA(name, buf, size);
    return n > 0 && n < size ? buf : NULL;
}

static void Program(char* out, size_t size) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    const char* base = path;
    char* dot;
    DWORD i;
    path[n < MAX_PATH ? n : MAX_PATH - 1] = '\0';
    for (i = 0; path[i]; ++i)
        if (path[i] == '\\' || path[i] == '/')
            base = path + i + 1;
    snprintf(out, size, "%.63s", base);
    dot = strrchr(out, '.');
    if (dot)
        *dot = '\0';
    CharLowerA(out);
}

static void ReadInput(unsigned long long* bytes, unsigned long* hash) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char buf[65536], value[32];
    DWORD got = 0, i;
    unsigned long long limit = (unsigned long long)-1;
    *bytes = 0;
    *hash = 2166136261u;
    if (in == NULL || in == INVALID_HANDLE_VALUE)
        return;
    if (Env("ZEL_FAKE_READ_LIMIT", value, sizeof value))
        limit = strtoull(value, NULL, 10);
    while (
        *bytes < limit &&
        ReadFile(in, buf, (DWORD)(limit - *bytes < sizeof buf ? limit - *bytes : sizeof buf), &got, NULL) &&
        got > 0) {
        for (i = 0; i < got; ++i)
            *hash = (*hash ^ (unsigned char)buf[i]) * 16777619u;
        *bytes += got;
    }
}

static const char* Probe(void) {
    char value[64];
    DWORD flags = 0;
    HANDLE h;
    if (!Env("ZEL_FAKE_PROBE", value, sizeof value))
        return "probe=-";
    h = (HANDLE)(ULONG_PTR)strtoul(value, NULL, 16);
    return GetHandleInformation(h, &flags) && GetFileType(h) == FILE_TYPE_DISK ? "probe=open"
                                                                               : "probe=closed";
}

static void Utf8(const wchar_t* w, char* out, int size) {
    if (WideCharToMultiByte(CP_UTF8, 0, w, -1, out, size, NULL, NULL) <= 0)
        out[0] = '\0';
}

/* The arguments after the program's name as CommandLineToArgvW splits the command line. */
static void Args(char* out, size_t size) {
    int argc = 0, i;
    size_t n = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    static char one[8192];
    out[0] = '\0';
    for (i = 1; argv && i < argc; ++i) {
        const unsigned char* c;
        Utf8(argv[i], one, sizeof one);
        if (i > 1 && n + 1 < size)
            out[n++] = ' ';
        if (n + 1 < size)
            out[n++] = '>';
        for (c = (const unsigned char*)one; *c && n + 4 < size; ++c) {
            if (*c < 0x21 || *c == '%' || *c == 0x7f)
                n += (size_t)snprintf(out + n, size - n, "%%%02X", *c);
            else
                out[n++] = (char)*c;
        }
        out[n] = '\0';
    }
    if (argv)
        LocalFree(argv);
}

static void Log(const char* program, unsigned long long bytes, unsigned long hash) {
    char path[MAX_PATH], line[32768], commandLine[8192], args[16384];
    HANDLE f;
    DWORD written = 0;
    int n;
    if (!Env("ZEL_FAKE_LOG", path, sizeof path))
        return;
    Utf8(GetCommandLineW(), commandLine, sizeof commandLine);
    Args(args, sizeof args);
    n = snprintf(line, sizeof line, "%s\t%s\t%llu\t%08lx\t%s\t%lu\targs:%s\r\n", program, commandLine, bytes,
                 hash, Probe(), (unsigned long)GetCurrentProcessId(), args);
    if (n < 0 || n >= (int)sizeof line)
        n = (int)sizeof line - 1;
    f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, NULL);
    if (f == INVALID_HANDLE_VALUE)
        return;
    WriteFile(f, line, (DWORD)n, &written, NULL);
    CloseHandle(f);
}

int main(void) {
    char program[64], state[MAX_PATH], mode[16];
    unsigned long long bytes = 0;
    unsigned long hash = 0;
    const char* stateFile = Env("ZEL_FAKE_STATE", state, sizeof state);
    Program(program, sizeof program);
    if (strcmp(program, "ds9") != 0 && !(Env("ZEL_FAKE_XPASET", mode, sizeof mode) &&
                                         (strcmp(mode, "noread") == 0 || strcmp(mode, "stall") == 0)))
        ReadInput(&bytes, &hash);
    Log(program, bytes, hash);

    if (strcmp(program, "ds9") == 0) {
        DWORD waited = 0;
        HANDLE f;
        if (Env("ZEL_FAKE_DS9", mode, sizeof mode) && strcmp(mode, "exit") == 0) {
            char said[1024];
            if (Env("ZEL_FAKE_DS9_STDERR", said, sizeof said)) {
                fputs(said, stderr);
                fflush(stderr);
            }
            return 3;
        }
        if (Env("ZEL_FAKE_DS9", mode, sizeof mode) && strcmp(mode, "silent") == 0) {
            Sleep(60000);
            return 0;
        }
        if (!stateFile)
            return 2;
        f = CreateFileA(stateFile, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (f != INVALID_HANDLE_VALUE)
            CloseHandle(f);
        while (GetFileAttributesA(stateFile) != INVALID_FILE_ATTRIBUTES && waited < 60000) {
            Sleep(20);
            waited += 20;
        }
        return 0;
    }
    if (strcmp(program, "xpaaccess") == 0) {
        const int up = stateFile && GetFileAttributesA(stateFile) != INVALID_FILE_ATTRIBUTES;
        printf("%s\n", up ? "yes" : "no");
        return up ? 0 : 1;
    }
    if (Env("ZEL_FAKE_XPASET", mode, sizeof mode) &&
        (strcmp(mode, "hang") == 0 || strcmp(mode, "stall") == 0)) {
        Sleep(60000);
        return 0;
    }
    if (strcmp(program, "xpaget") == 0) {
        char count[32];
        if (Env("ZEL_FAKE_ANSWER_BYTES", count, sizeof count)) {
            long left;
            for (left = atol(count); left > 0; --left)
                putchar('x');
        } else {
            int argc = 0, i;
            wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
            static char one[8192];
            for (i = 2; argv && i < argc; ++i) {
                Utf8(argv[i], one, sizeof one);
                printf("%s%s", i > 2 ? " " : "", one);
            }
            printf("\r\n");
            if (argv)
                LocalFree(argv);
        }
        fflush(stdout);
        return 0;
    }
    {
        const char* line = GetCommandLineA();
        const size_t n = strlen(line);
        if (strstr(line, "xpaset -p ") && n >= 5 && strcmp(line + n - 5, " exit") == 0 && stateFile)
            DeleteFileA(stateFile);
    }
    return 0;
}
