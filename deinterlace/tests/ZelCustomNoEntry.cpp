// Test library that loads but does not export the custom library entry point.
#include <zel/deinterlace/ZelCustomAlgorithm.h>

extern "C" ZEL_CUSTOM_VISIBLE int ZelCustomNoEntry_Something(void) {
    return 42;
}
