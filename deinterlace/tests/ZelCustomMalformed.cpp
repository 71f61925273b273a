// Test custom libraries whose entry point gives nothing usable, one per compile definition:
// ZEL_TEST_NULL_TABLE returns null; ZEL_TEST_BAD_ABI a table of another ABI version;
// ZEL_TEST_NULL_RUN a table of one algorithm without a run function.
#include <cstdio>

#include <zel/deinterlace/ZelCustomAlgorithm.h>

#if !defined(ZEL_TEST_NULL_TABLE)
namespace {

int Info(int, int* id, char* name, size_t name_size, char*, size_t) {
    *id = 1;
    std::snprintf(name, name_size, "%s", "only");
    return 0;
}

#if defined(ZEL_TEST_BAD_ABI)
const ZelCustomLibrary kLibrary = {ZEL_CUSTOM_ABI_VERSION + 1, 1, Info, nullptr};
#elif defined(ZEL_TEST_NULL_RUN)
const ZelCustomLibrary kLibrary = {ZEL_CUSTOM_ABI_VERSION, 1, Info, nullptr};
#endif

}  // namespace
#endif

ZEL_CUSTOM_LIBRARY_EXPORT const ZelCustomLibrary* ZelDeinterlace_GetCustomLibrary(void) {
#if defined(ZEL_TEST_NULL_TABLE)
    return nullptr;
#else
    return &kLibrary;
#endif
}
