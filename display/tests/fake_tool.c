/* A stand-in for xpaset and ds9 that records how it was run. Installed by the tests under those
 * names in a directory first on PATH.
 *
 * Every run appends to the file named by ZEL_FAKE_LOG:
 *   "start <pid>"   when it starts,
 *   "run <pid> name=<argv[0]> fds=<descriptors above 2, comma-separated> stdin=<bytes read or ->
 *    args=<argv[1..], each %-escaped, separated by blanks>"
 *   "end <pid>"     when it ends.
 * What it read on its standard input goes to "<ZEL_FAKE_LOG>.<pid>.stdin".
 *
 * Behaviour, by environment:
 *   xpaset: reads all of its standard input when its first argument is not "-p", unless
 *           ZEL_FAKE_NO_READ is set; then sleeps ZEL_FAKE_SLEEP_MS milliseconds (default 0).
 *   ds9:    exits at once, or with ZEL_FAKE_DS9=stay sleeps 60 s. */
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

    long nread = -1;
    int is_xpaset = strncmp(name, "xpaset", 6) == 0;
    if (is_xpaset && (argc < 2 || strcmp(argv[1], "-p") != 0) && getenv("ZEL_FAKE_NO_READ") == NULL) {
        char path[4096];
        snprintf(path, sizeof path, "%s.%d.stdin", log, (int)getpid());
        int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        static char buf[1 << 16];
        ssize_t got;
        nread = 0;
        while ((got = read(0, buf, sizeof buf)) > 0) {
            nread += got;
            if (out >= 0 && write(out, buf, (size_t)got) != got)
                break;
        }
        if (out >= 0)
            close(out);
    }

    snprintf(line, sizeof line, "run %d name=%s fds=%s stdin=", (int)getpid(), name, fds[0] ? fds : "none");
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

    if (is_xpaset) {
        const char* ms = getenv("ZEL_FAKE_SLEEP_MS");
        if (ms != NULL)
            sleep_ms(atol(ms));
    } else {
        const char* mode = getenv("ZEL_FAKE_DS9");
        if (mode != NULL && strcmp(mode, "stay") == 0)
            sleep_ms(60000);
    }

    snprintf(line, sizeof line, "end %d\n", (int)getpid());
    append(log, line);
    return 0;
}
