/* ZelCustomExample: an example custom deinterlacing library.
 *
 * It holds one algorithm, "far-corner" (id 1), for a CCD read through a single output at the
 * bottom-right corner: the stream begins with the frame's last pixel and runs backwards, so the
 * image is the stream turned by 180 degrees.
 *
 * Use it from C++ as
 *     deinterlacer.FindCustomLibrary("/path/to/libZelCustomExample.so");
 *     deinterlacer.RunAlg(frame, rows, cols, CZelDeinterlace::DEINTERLACE_CUSTOM, 1);
 * and build your own library the same way: include <zel/deinterlace/ZelCustomAlgorithm.h>, fill in a
 * ZelCustomLibrary table and export ZelDeinterlace_GetCustomLibrary.
 */
#include <stdio.h>

#include <zel/deinterlace/ZelCustomAlgorithm.h>

enum { FAR_CORNER_ID = 1 };

static int ZEL_CALL Info(int index, int* id, char* name, size_t name_size, char* err, size_t err_size) {
    if (index != 0) {
        snprintf(err, err_size, "no custom algorithm at index %d", index);
        return 1;
    }
    *id = FAR_CORNER_ID;
    snprintf(name, name_size, "%s", "far-corner");
    return 0;
}

static int ZEL_CALL Run(int id, unsigned short* data, int rows, int cols, char* err, size_t err_size) {
    if (id != FAR_CORNER_ID) {
        snprintf(err, err_size, "unknown custom algorithm id %d", id);
        return 1;
    }
    /* Reverse the whole frame: swap pixel i with pixel n-1-i. */
    size_t n = (size_t)rows * (size_t)cols;
    size_t i;
    for (i = 0; i < n / 2; ++i) {
        unsigned short t = data[i];
        data[i] = data[n - 1 - i];
        data[n - 1 - i] = t;
    }
    return 0;
}

static const ZelCustomLibrary kLibrary = {ZEL_CUSTOM_ABI_VERSION, 1, Info, Run};

ZEL_CUSTOM_LIBRARY_EXPORT const ZelCustomLibrary* ZEL_CALL ZelDeinterlace_GetCustomLibrary(void) {
    return &kLibrary;
}
