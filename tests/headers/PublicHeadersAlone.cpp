// The public headers alone: they define none of near, far, min and max and bring no platform
// header, so a consumer's members of those names compile and mean what they say.
#include "PublicHeaders.h"

#include <cstdio>
#include <cstring>

#if defined(near) || defined(far) || defined(min) || defined(max)
#error "a public header defines near, far, min or max"
#endif
#if defined(_WINDOWS_) || defined(_WINDEF_) || defined(_INC_WINDOWS) || defined(WINAPI)
#error "a public header includes <windows.h>"
#endif
#if defined(_UNISTD_H) || defined(_SPAWN_H) || defined(_DLFCN_H) || defined(_SYS_WAIT_H)
#error "a public header includes a POSIX system header"
#endif

struct Range {
    int near, far, min, max;
};

extern int ZelUsesWithMacros();
extern "C" int ZelUsesFromC(void);

int main() {
    const Range r = {1, 2, 3, 4};
    const int fromMacros = ZelUsesWithMacros();
    const int fromC = ZelUsesFromC();
    if (r.near + r.far + r.min + r.max != 10 || fromMacros != 512 + 8 || fromC != 0 ||
        std::strcmp(ZelDisplay_GetVersion(), ZelTiffFile_GetVersion()) != 0) {
        std::printf("unexpected: %d %d\n", fromMacros, fromC);
        return 1;
    }
    std::printf("public headers: no platform header, near/far/min/max as the consumer has them\n");
    return 0;
}
