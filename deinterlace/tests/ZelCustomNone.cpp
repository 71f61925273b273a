// Test custom library that holds no algorithms.
#include <cstdio>

#include <zel/deinterlace/ZelCustomAlgorithm.h>

namespace {

// With no valid index, even 0 fails, and id and name stay unwritten.
int Info(int index, int*, char*, size_t, char* err, size_t err_size) {
    std::snprintf(err, err_size, "no custom algorithm at index %d", index);
    return 1;
}

int Run(int id, unsigned short*, int, int, char* err, size_t err_size) {
    std::snprintf(err, err_size, "unknown custom algorithm id %d", id);
    return 1;
}

// Both functions are set although the count is 0, so the table is empty, not incomplete.
const ZelCustomLibrary kLibrary = {ZEL_CUSTOM_ABI_VERSION, 0, Info, Run};

}  // namespace

// The table has static storage, so the pointer outlives the call.
ZEL_CUSTOM_LIBRARY_EXPORT const ZelCustomLibrary* ZelDeinterlace_GetCustomLibrary(void) {
    return &kLibrary;
}
