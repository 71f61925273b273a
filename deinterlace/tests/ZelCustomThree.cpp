// Test custom library with three algorithms: "reverse-rows" (id 10) reverses the row order,
// "mirror-cols" (id 20) mirrors each row, "record" (id 30) writes rows, cols and 30 into the first
// three pixels so that a caller can see what arrived. Any other id fails.
#include <algorithm>
#include <cstdio>

#include <zel/deinterlace/ZelCustomAlgorithm.h>

namespace {

struct Entry {
    int id;
    const char* name;
};
const Entry kEntries[] = {{10, "reverse-rows"}, {20, "mirror-cols"}, {30, "record"}};
constexpr int kCount = sizeof(kEntries) / sizeof(kEntries[0]);

int Info(int index, int* id, char* name, size_t name_size, char* err, size_t err_size) {
    if (index < 0 || index >= kCount) {
        std::snprintf(err, err_size, "no custom algorithm at index %d", index);
        return 1;
    }
    *id = kEntries[index].id;
    std::snprintf(name, name_size, "%s", kEntries[index].name);
    return 0;
}

int Run(int id, unsigned short* data, int rows, int cols, char* err, size_t err_size) {
    const size_t r = static_cast<size_t>(rows), c = static_cast<size_t>(cols);
    switch (id) {
        case 10:
            for (size_t top = 0, bottom = r - 1; top < bottom; ++top, --bottom)
                std::swap_ranges(data + top * c, data + (top + 1) * c, data + bottom * c);
            return 0;
        case 20:
            for (size_t row = 0; row < r; ++row)
                std::reverse(data + row * c, data + (row + 1) * c);
            return 0;
        case 30:
            if (r * c < 3) {
                std::snprintf(err, err_size, "record needs at least 3 pixels, got %d x %d", rows, cols);
                return 1;
            }
            data[0] = static_cast<unsigned short>(rows);
            data[1] = static_cast<unsigned short>(cols);
            data[2] = 30;
            return 0;
        default:
            std::snprintf(err, err_size, "unknown custom algorithm id %d", id);
            return 1;
    }
}

const ZelCustomLibrary kLibrary = {ZEL_CUSTOM_ABI_VERSION, kCount, Info, Run};

}  // namespace

ZEL_CUSTOM_LIBRARY_EXPORT const ZelCustomLibrary* ZelDeinterlace_GetCustomLibrary(void) {
    return &kLibrary;
}
