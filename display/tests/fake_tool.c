/* A stand-in for xpaset, xpaget, xpaaccess and ds9 that records how it was run. Installed by the tests under
 * those names in a directory first on PATH.
 *
 * Every run appends to the file named by ZEL_FAKE_LOG:
 *   "start <pid>"   when it starts,
 *   "run <pid> name=<argv[0]> fds=<descriptors above 2, comma-separated> std=<what descriptors
 *    0, 1 and 2 refer to, %-escaped, comma-separated> stdin=<bytes read or -> args=<argv[1..],
 *    each %-escaped, separated by blanks>"
 *   "end <pid>"     when it ends.
 * What it read on its standard input goes to "<ZEL_FAKE_LOG>.<pid>.stdin".
 *
 * Behaviour, by environment:
 *   xpaset:    reads its standard input when its first argument is not "-p", all of it, or
 *              ZEL_FAKE_READ_LIMIT bytes at most, or nothing with ZEL_FAKE_NO_READ set; then
 *              sleeps ZEL_FAKE_SLEEP_MS milliseconds (default 0); with ZEL_FAKE_EXIT=N it then
 *              writes two lines on its standard error and exits with status N. Its command
 *              "exit" makes the file "<ZEL_FAKE_LOG>.exit.<name>" (<name>: the access point, its
 *              argument after "-p"), which ends the fake viewer of that name.
 *   xpaget:    sleeps and fails as xpaset does; else prints ZEL_FAKE_ANSWER_BYTES bytes 'x',
 *              or ZEL_FAKE_ANSWER and a line end, or by default its arguments after the access
 *              point name, blank-separated, and a line end.
 *   xpaaccess: prints "yes" when the file "<ZEL_FAKE_LOG>.answer.<name>" exists for its last
 *              argument, else "no" (exit status 1 or 0, the number of matches, as the real one
 *              does).
 *   ds9:       by default makes that file for its name ("ds9", or the argument after -title)
 *              after ZEL_FAKE_DS9_DELAY_MS milliseconds (default 0), so that the viewer answers,
 *              and stays 60 s or until its exit file appears (then removes both files); with
 *              ZEL_FAKE_DS9=stay it stays 60 s and never answers; with ZEL_FAKE_DS9=exit it
 *              writes ZEL_FAKE_DS9_STDERR (if set) on its standard error and exits at once with
 *              status ZEL_FAKE_DS9_EXIT (default 0). */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void append(const char* path, const char* text) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    size_t len = strlen(text);
    if (write(fd, text, len) != (ssize_t)len) { /* nothing more to do */
    }
    close(fd);
}

static void sleep_ms(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

static void escape_into(char* out, size_t cap, const char* in) {
    size_t n = strlen(out);
    for (; *in != '\0' && n + 4 < cap; ++in) {
        unsigned char c = (unsigned char)*in;
        if (c > 0x20 && c < 0x7f && c != '%')
            out[n++] = (char)c;
        else
            n += (size_t)snprintf(out + n, cap - n, "%%%02X", c);
    }
    out[n] = '\0';
}

int main(int argc, char** argv) {
    const char* log = getenv("ZEL_FAKE_LOG");
    if (log == NULL)
        return 2;
    const char* name = strrchr(argv[0], '/') ? strrchr(argv[0], '/') + 1 : argv[0];
    static char line[1 << 16];

    snprintf(line, sizeof line, "start %d\n", (int)getpid());
    append(log, line);

    /* descriptors this process inherited beyond the standard three */
    char fds[1024] = "";
    DIR* dir = opendir("/proc/self/fd");
    if (dir != NULL) {
        struct dirent* e;
        while ((e = readdir(dir)) != NULL) {
            int fd = atoi(e->d_name);
            if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd <= 2 || fd == dirfd(dir))
                continue;
            size_t n = strlen(fds);
            snprintf(fds + n, sizeof fds - n, "%s%d", n ? "," : "", fd);
        }
        closedir(dir);
    }

    /* where the standard streams lead */
    char std_streams[4096] = "";
    for (int fd = 0; fd <= 2; ++fd) {
        char link[64], target[1024];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t len = readlink(link, target, sizeof target - 1);
        target[len > 0 ? len : 0] = '\0';
        if (fd > 0)
            strcat(std_streams, ",");
        escape_into(std_streams, sizeof std_streams, len > 0 ? target : "closed");
    }

    long nread = -1;
    int is_xpaset = strncmp(name, "xpaset", 6) == 0;
    int is_xpaget = strncmp(name, "xpaget", 6) == 0;
    int is_xpaaccess = strncmp(name, "xpaaccess", 9) == 0;
    if (is_xpaset && (argc < 2 || strcmp(argv[1], "-p") != 0) && getenv("ZEL_FAKE_NO_READ") == NULL) {
        const char* limit_text = getenv("ZEL_FAKE_READ_LIMIT");
        long limit = limit_text != NULL ? atol(limit_text) : -1;
        char path[4096];
        snprintf(path, sizeof path, "%s.%d.stdin", log, (int)getpid());
        int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        static char buf[1 << 16];
        ssize_t got;
        nread = 0;
        while ((limit < 0 || nread < limit) &&
               (got = read(0, buf,
                           limit < 0 || limit - nread > (long)sizeof buf ? sizeof buf
                                                                         : (size_t)(limit - nread))) > 0) {
            nread += got;
            if (out >= 0 && write(out, buf, (size_t)got) != got)
                break;
        }
        if (out >= 0)
            close(out);
    }

    snprintf(line, sizeof line, "run %d name=%s fds=%s std=%s stdin=", (int)getpid(), name,
             fds[0] ? fds : "none", std_streams);
    if (nread < 0)
        strcat(line, "-");
    else
        snprintf(line + strlen(line), sizeof line - strlen(line), "%ld", nread);
    strcat(line, " args=");
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            strcat(line, " ");
        escape_into(line, sizeof line - 2, argv[i]);
    }
    strcat(line, "\n");
    append(log, line);

    /* the access point name: xpaset's argument after -p or its first, xpaget's first, xpaaccess's
     * last, the viewer's after -title */
    const char* point = "ds9";
    if (is_xpaset || is_xpaget)
        point = argc > 2 && strcmp(argv[1], "-p") == 0 ? argv[2] : argc > 1 ? argv[1] : "";
    else if (is_xpaaccess)
        point = argc > 1 ? argv[argc - 1] : "";
    else
        for (int i = 1; i + 1 < argc; ++i)
            if (strcmp(argv[i], "-title") == 0)
                point = argv[i + 1];
    char answer[4096];
    snprintf(answer, sizeof answer, "%s.answer.%s", log, point);
    char exit_file[4096];
    snprintf(exit_file, sizeof exit_file, "%s.exit.%s", log, point);
    int status = 0;
    if (is_xpaset || is_xpaget) {
        const char* ms = getenv("ZEL_FAKE_SLEEP_MS");
        if (ms != NULL)
            sleep_ms(atol(ms));
        if (is_xpaset && argc > 1 && strcmp(argv[argc - 1], "exit") == 0)
            append(exit_file, "");
        const char* code = getenv("ZEL_FAKE_EXIT");
        if (code != NULL && atoi(code) != 0) {
            fprintf(stderr, "XPA$ERROR fake failure of %s\nsecond line\n", argc > 1 ? argv[argc - 1] : "");
            status = atoi(code);
        } else if (is_xpaget) {
            const char* bytes = getenv("ZEL_FAKE_ANSWER_BYTES");
            const char* text = getenv("ZEL_FAKE_ANSWER");
            if (bytes != NULL) {
                for (long left = atol(bytes); left > 0; --left)
                    putchar('x');
            } else if (text != NULL) {
                printf("%s\n", text);
            } else {
                for (int i = 2; i < argc; ++i)
                    printf("%s%s", i > 2 ? " " : "", argv[i]);
                printf("\n");
            }
        }
    } else if (is_xpaaccess) {
        const int yes = access(answer, F_OK) == 0;
        printf("%s\n", yes ? "yes" : "no");
        status = yes;
    } else {
        const char* mode = getenv("ZEL_FAKE_DS9");
        if (mode != NULL && strcmp(mode, "exit") == 0) {
            const char* said = getenv("ZEL_FAKE_DS9_STDERR");
            if (said != NULL)
                fputs(said, stderr);
            const char* code = getenv("ZEL_FAKE_DS9_EXIT");
            status = code != NULL ? atoi(code) : 0;
        } else {
            const int serve = mode == NULL || strcmp(mode, "stay") != 0;
            if (serve) {
                unlink(exit_file);
                const char* ms = getenv("ZEL_FAKE_DS9_DELAY_MS");
                if (ms != NULL)
                    sleep_ms(atol(ms));
                append(answer, "");
            }
            for (int waited = 0; waited < 60000; waited += 20) {
                if (serve && access(exit_file, F_OK) == 0) {
                    unlink(exit_file);
                    unlink(answer);
                    break;
                }
                sleep_ms(20);
            }
        }
    }

    snprintf(line, sizeof line, "end %d\n", (int)getpid());
    append(log, line);
    return status;
}
