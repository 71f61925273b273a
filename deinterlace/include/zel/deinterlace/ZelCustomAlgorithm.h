/* ZelCustomAlgorithm.h: the interface of a custom deinterlacing algorithm library.
 *
 * A custom library is a shared library (a .so, a .dylib or a .dll) that CZelDeinterlace loads with
 * FindCustomLibrary(path). It exports one C function, ZelDeinterlace_GetCustomLibrary, which
 * returns a pointer to a table that stays valid while the library is loaded. The table tells the
 * ABI version the library was built for, how many algorithms it holds, and two functions: one
 * that describes an algorithm, one that runs it.
 *
 * A minimal library:
 *
 *     #include <zel/deinterlace/ZelCustomAlgorithm.h>
 *
 *     static int ZEL_CALL Info(int index, int* id, char* name, size_t name_size, char* err, size_t err_size);
 *     static int ZEL_CALL Run(int id, unsigned short* data, int rows, int cols, char* err, size_t err_size);
 *     static const ZelCustomLibrary kLibrary = {ZEL_CUSTOM_ABI_VERSION, 1, Info, Run};
 *
 *     ZEL_CUSTOM_LIBRARY_EXPORT const ZelCustomLibrary* ZEL_CALL ZelDeinterlace_GetCustomLibrary(void) {
 *         return &kLibrary;
 *     }
 *
 * <prefix>/share/zel/custom-example/ZelCustomExample.c holds a complete one, installed with the
 * SDK (and built as the library ZelCustomExample, in <prefix>/lib/zel/custom). Rules for the
 * functions:
 *   - They never throw (a C++ library catches everything inside) and never call exit().
 *   - name and err point to buffers of name_size and err_size bytes (both at least 1); whatever
 *     is written there is NUL-terminated and fits. CZelDeinterlace also terminates the last byte.
 *   - run() reorders data, rows x cols unsigned 16-bit pixels, in place; data is never null and
 *     rows and cols are at least 1. It must reject an id it does not know and a size it cannot
 *     handle by returning non-zero with a reason, not by guessing.
 *   - Calls on one CZelDeinterlace object are not concurrent, but two objects may call into the
 *     same library from two threads at once: keep no shared mutable state, or guard it.
 *   - Ids are the library's own choice; CZelDeinterlace passes them through unchanged.
 *   - The entry point and both functions use the C calling convention, ZEL_CALL (__cdecl on
 *     Windows), whatever the compiler's default: a library built with /Gz or /Gr (stdcall or
 *     fastcall by default) must spell it on Info and Run, or their addresses do not fit the table.
 */
#ifndef ZEL_DEINTERLACE_CUSTOM_ALGORITHM_H
#define ZEL_DEINTERLACE_CUSTOM_ALGORITHM_H

#include <stddef.h>

/* The calling convention of the SDK's C functions, the same as in its export headers: a custom
 * library includes only this header. */
#ifndef ZEL_CALL
#if defined(_WIN32)
#define ZEL_CALL __cdecl
#else
#define ZEL_CALL
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the table layout below. A library built for another version is refused. */
#define ZEL_CUSTOM_ABI_VERSION 1

typedef struct ZelCustomLibrary {
    int abi_version; /* ZEL_CUSTOM_ABI_VERSION */
    int count;       /* number of algorithms, 0 or more */
    /* Algorithm number index (0..count-1): writes its id and its name (NUL-terminated, at most
       name_size bytes). Returns 0, or non-zero with a NUL-terminated reason in err. */
    int(ZEL_CALL* info)(int index, int* id, char* name, size_t name_size, char* err, size_t err_size);
    /* Runs the algorithm with this id over rows x cols pixels in place. Returns 0, or non-zero
       with a NUL-terminated reason in err (an unknown id is such a failure). */
    int(ZEL_CALL* run)(int id, unsigned short* data, int rows, int cols, char* err, size_t err_size);
} ZelCustomLibrary;

/* The name of the one entry point, as looked up in the loaded library. */
#define ZEL_CUSTOM_ENTRY_POINT "ZelDeinterlace_GetCustomLibrary"

/* Marks the entry point as exported from the custom library, whatever the default visibility. */
#if defined(_WIN32)
#define ZEL_CUSTOM_VISIBLE __declspec(dllexport)
#else
#define ZEL_CUSTOM_VISIBLE __attribute__((visibility("default")))
#endif
#ifdef __cplusplus
#define ZEL_CUSTOM_LIBRARY_EXPORT extern "C" ZEL_CUSTOM_VISIBLE
#else
#define ZEL_CUSTOM_LIBRARY_EXPORT ZEL_CUSTOM_VISIBLE
#endif

/* The one entry point a custom library exports (extern "C", default visibility). */
ZEL_CUSTOM_VISIBLE const ZelCustomLibrary* ZEL_CALL ZelDeinterlace_GetCustomLibrary(void);
typedef const ZelCustomLibrary*(ZEL_CALL* ZelCustomGetLibraryFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* ZEL_DEINTERLACE_CUSTOM_ALGORITHM_H */
