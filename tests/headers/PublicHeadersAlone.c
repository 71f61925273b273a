/* The C headers in a C translation unit, with members named like the macros of <windows.h>. */
#include <zel/deinterlace/ZelDeinterlace.h>
#include <zel/display/ZelDisplay.h>
#include <zel/tiff/ZelTiffFile.h>

#if defined(near) || defined(far) || defined(min) || defined(max) || defined(_WINDOWS_)
#error "a C header defines near, far, min or max, or includes <windows.h>"
#endif

struct Span {
    int near, far;
};

int ZelUsesFromC(void) {
    struct Span s = {1, 2};
    return s.far - s.near - 1;
}
