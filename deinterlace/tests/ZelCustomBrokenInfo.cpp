// Test custom library whose second algorithm cannot be described: info(0) gives "first" (id 1),
// info(1) fails with "broken entry in custom table".
#include <cstdio>

#include <zel/deinterlace/ZelCustomAlgorithm.h>

namespace {

int Info(int index, int* id, char* name, size_t name_size, char* err, size_t err_size) {
    if (index == 0) {
        *id = 1;
        std::snprintf(name, name_size, "%s", "first");
        return 0;
    }
    std::snprintf(err, err_size, "%s", "broken entry in custom table");
    return 1;
}

int Run(int id, unsigned short*, int, int, char* err, size_t err_size) {
    if (id == 1)
        return 0;
    std::snprintf(err, err_size, "unknown custom algorithm id %d", id);
    return 1;
}

const ZelCustomLibrary kLibrary = {ZEL_CUSTOM_ABI_VERSION, 2, Info, Run};

}  // namespace

ZEL_CUSTOM_LIBRARY_EXPORT const ZelCustomLibrary* ZelDeinterlace_GetCustomLibrary(void) {
    return &kLibrary;
}
