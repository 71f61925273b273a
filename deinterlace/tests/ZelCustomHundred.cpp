// Test custom library with 100 algorithms, "algorithm-0" to "algorithm-99" (ids 1000 to 1099), all
// of which leave the frame as it is: enough names that listing them takes more Java references than
// a native has by default.
#include <cstdio>

#include <zel/deinterlace/ZelCustomAlgorithm.h>

namespace {

constexpr int kCount = 100;

int Info(int index, int* id, char* name, size_t name_size, char* err, size_t err_size) {
    if (index < 0 || index >= kCount) {
        std::snprintf(err, err_size, "no custom algorithm at index %d", index);
        return 1;
    }
    *id = 1000 + index;
    std::snprintf(name, name_size, "algorithm-%d", index);
    return 0;
}

int Run(int, unsigned short*, int, int, char*, size_t) {
    return 0;
}

const ZelCustomLibrary kLibrary = {ZEL_CUSTOM_ABI_VERSION, kCount, Info, Run};

}  // namespace

ZEL_CUSTOM_LIBRARY_EXPORT const ZelCustomLibrary* ZelDeinterlace_GetCustomLibrary(void) {
    return &kLibrary;
}
