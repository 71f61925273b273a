// The public headers after a consumer has defined near, far, min and max as <windows.h> does.
#define near
#define far
#define min(a, b) (((a) < (b)) ? (a) : (b))
#define max(a, b) (((a) > (b)) ? (a) : (b))

#include "PublicHeaders.h"

// (The standard library's headers may take min and max back; ours never use those names.)
int ZelUsesWithMacros() {
    zel::display::CZelDisplay display;
    int far value = zel::display::CZelDisplay::BUFSIZE + zel::tiff::CZelTiffFile::BPP8;
    return value;
}
