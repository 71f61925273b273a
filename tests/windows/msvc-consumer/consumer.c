/* A Visual C++ program of the SDK's C functions, compiled by clang-cl for i686-pc-windows-msvc
 * and linked by lld-link against the import libraries <name>.lib. This machine has no Visual C++
 * runtime headers or libraries: the program declares the few C runtime functions it uses and takes
 * them from msvcrt.dll, and has its own entry point. Built once with the default convention and
 * once with /Gz (stdcall by default): the SDK's headers keep its functions __cdecl either way.
 * Writes msvc_consumer.tif in the current folder. */
#include <zel/ZelVersion.h>
#include <zel/deinterlace/CZelDeinterlaceExport.h>
#include <zel/deinterlace/ZelCustomAlgorithm.h>
#include <zel/display/ZelDisplay.h>
#include <zel/tiff/ZelTiffFile.h>

__declspec(dllimport) int __cdecl printf(const char* format, ...);
__declspec(dllimport) int __cdecl strcmp(const char* a, const char* b);
__declspec(dllimport) void __cdecl exit(int status);

/* <zel/deinterlace/CZelDeinterlace.h> is C++; its C function, declared for C. */
CZELDEINTERLACE_EXPORT const char* ZEL_CALL ZelDeinterlace_GetVersion(void);

#ifndef ZEL_CONVENTION
#define ZEL_CONVENTION "default"
#endif

static int Fail(const char* what, const char* detail) {
    printf("msvc_consumer (%s): FAILED: %s %s\n", ZEL_CONVENTION, what, detail);
    return 1;
}

static int Run(void) {
    static unsigned short frame[6] = {0, 1, 255, 256, 32768, 65535};
    const unsigned short* back;
    int status = 0;
    int i;
    const char* versions[3];
    versions[0] = ZelTiffFile_GetVersion();
    versions[1] = ZelDisplay_GetVersion();
    versions[2] = ZelDeinterlace_GetVersion();
    for (i = 0; i < 3; ++i) {
        if (strcmp(versions[i], ZEL_SDK_VERSION_STRING) != 0 ||
            strcmp(versions[i], ZEL_EXPECTED_VERSION) != 0)
            return Fail("version", versions[i]);
    }
    /* A failure reported through the status and the last-error text, not an exception. */
    if (ZelTiffFile_GetRows(&status) != 0 || status != 1 ||
        strcmp(ZelTiffFile_GetLastError(), "( ZelTiffFile_GetRows ): Invalid class pointer!") != 0)
        return Fail("empty instance:", ZelTiffFile_GetLastError());
    if (ZelDisplay_GetLastError()[0] != '\0')
        return Fail("fresh viewer error text:", ZelDisplay_GetLastError());
    /* The exported constants are data, reached through the import library's __imp_ entries. */
    if (TIFF_READMODE != 0 || TIFF_WRITEMODE != 1 || TIFF_BPP8 != 8 || TIFF_BPP16 != 16 ||
        TIFF_RGB_SAMPLES_PER_PIXEL != 3 || TIFF_RGBA_SAMPLES_PER_PIXEL != 4)
        return Fail("constants", "differ");

    ZelTiffFile_Create("msvc_consumer.tif", &status);
    if (status == 0)
        ZelTiffFile_Write(frame, 2, 3, TIFF_BPP16, &status);
    ZelTiffFile_Close();
    if (status == 0)
        ZelTiffFile_Open("msvc_consumer.tif", TIFF_READMODE, &status);
    back = status == 0 ? (const unsigned short*)ZelTiffFile_Read(&status) : 0;
    if (status != 0 || back == 0)
        return Fail("round trip:", ZelTiffFile_GetLastError());
    if (ZelTiffFile_GetRows(&status) != 2 || ZelTiffFile_GetCols(&status) != 3 ||
        ZelTiffFile_GetBpp(&status) != 16)
        return Fail("round trip:", "size or depth read back differs");
    for (i = 0; i < 6; ++i) {
        if (back[i] != frame[i])
            return Fail("round trip:", "a pixel read back differs");
    }
    ZelTiffFile_Close();
    printf(
        "msvc_consumer (%s): _MSC_VER %d, CZelTiffFile %s, CZelDisplay %s, CZelDeinterlace %s, "
        "TIFF round trip of 2 x 3 pixels at 16 bits: ok\n",
        ZEL_CONVENTION, _MSC_VER, versions[0], versions[1], versions[2]);
    return 0;
}

/* The entry point (no C runtime start-up code here). */
void __cdecl zel_start(void) {
    exit(Run());
}
