// Test custom library that watches how it is entered: algorithm "count-entries" (id 1) counts the
// threads inside its run function at once, stays inside for a while so that overlapping calls
// would be caught there, and writes the largest count it has seen into the frame's first pixel.
// Any other id fails.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <zel/deinterlace/ZelCustomAlgorithm.h>

namespace {

std::atomic<int> g_inside{0};
std::atomic<int> g_mostInside{0};

int ZEL_CALL Info(int index, int* id, char* name, size_t name_size, char* err, size_t err_size) {
    if (index != 0) {
        std::snprintf(err, err_size, "no custom algorithm at index %d", index);
        return 1;
    }
    *id = 1;
    std::snprintf(name, name_size, "count-entries");
    return 0;
}

int ZEL_CALL Run(int id, unsigned short* data, int, int, char* err, size_t err_size) {
    if (id != 1) {
        std::snprintf(err, err_size, "unknown custom algorithm id %d", id);
        return 1;
    }
    const int inside = ++g_inside;
    int most = g_mostInside.load();
    while (inside > most && !g_mostInside.compare_exchange_weak(most, inside)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    data[0] = static_cast<unsigned short>(g_mostInside.load());
    --g_inside;
    return 0;
}

const ZelCustomLibrary kLibrary = {ZEL_CUSTOM_ABI_VERSION, 1, Info, Run};

}  // namespace

ZEL_CUSTOM_LIBRARY_EXPORT const ZelCustomLibrary* ZelDeinterlace_GetCustomLibrary(void) {
    return &kLibrary;
}
