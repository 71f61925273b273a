/* A custom algorithm library built as a Visual C++ user would, with /Gz (stdcall by default):
 * its entry point and table functions spell ZEL_CALL, as ZelCustomAlgorithm.h asks, and so keep
 * the convention the SDK calls them with. One algorithm, "msvc-record" (id 7): it writes rows,
 * cols and its id into the first three pixels, so that the caller sees what arrived. Built with
 * -DZEL_PLUGIN_WITHOUT_CALL, the table functions lack ZEL_CALL and must not compile. */
#include <zel/deinterlace/ZelCustomAlgorithm.h>

#ifdef ZEL_PLUGIN_WITHOUT_CALL
#define ZEL_PLUGIN_CALL
#else
#define ZEL_PLUGIN_CALL ZEL_CALL
#endif

static void Copy(char* to, size_t size, const char* from) {
    size_t i = 0;
    for (; i + 1 < size && from[i] != '\0'; ++i)
        to[i] = from[i];
    to[i] = '\0';
}

static int ZEL_PLUGIN_CALL Info(int index, int* id, char* name, size_t name_size, char* err,
                                size_t err_size) {
    if (index != 0) {
        Copy(err, err_size, "no such index");
        return 1;
    }
    *id = 7;
    Copy(name, name_size, "msvc-record");
    return 0;
}

static int ZEL_PLUGIN_CALL Run(int id, unsigned short* data, int rows, int cols, char* err, size_t err_size) {
    if (id != 7 || rows * cols < 3) {
        Copy(err, err_size, "unknown id or too small a frame");
        return 1;
    }
    data[0] = (unsigned short)rows;
    data[1] = (unsigned short)cols;
    data[2] = (unsigned short)id;
    return 0;
}

static const ZelCustomLibrary kLibrary = {ZEL_CUSTOM_ABI_VERSION, 1, Info, Run};

ZEL_CUSTOM_LIBRARY_EXPORT const ZelCustomLibrary* ZEL_CALL ZelDeinterlace_GetCustomLibrary(void) {
    return &kLibrary;
}
