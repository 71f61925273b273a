/* ZelDeinterlace.h: C functions over one process-wide CZelDeinterlace object, for callers
 * without C++ (C, LabVIEW's Call Library Function node, Delphi): running an algorithm over a
 * frame, loading a custom algorithm library and listing its algorithms.
 *
 * Every function that can fail takes an int* status as its last parameter: it is set to 0 on
 * entry and to 1 on failure, and the failure's text is kept for ZelDeinterlace_GetLastError (its
 * first 127 characters) and ZelDeinterlace_CopyLastError (all of it). A null status pointer is
 * allowed; the status is then not reported. No function lets an exception escape. The instance is made on the
 * first call that needs it and destroyed when the library is unloaded, so a loaded custom library stays
 * loaded from call to call.
 *
 * Paths are null-terminated narrow texts: on Windows in the ANSI code page, as Windows' own "A"
 * functions take them (a name with characters outside it cannot be given here; C++ callers have
 * CZelDeinterlace::FindCustomLibrary(std::filesystem::path)); elsewhere the bytes as given.
 *
 * Threads: ZelDeinterlace_RunAlg may run on several threads at once, each on its own frame (a
 * custom algorithm is entered by one of them at a time). The functions that load or describe the
 * custom library wait for the runs in progress, and they for it. The last-error text is shared by
 * all threads; reading it is safe from any thread. */
#ifndef ZEL_DEINTERLACE_ZELDEINTERLACE_H
#define ZEL_DEINTERLACE_ZELDEINTERLACE_H

#include <stddef.h>

#include <zel/deinterlace/CZelDeinterlaceExport.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The algorithm numbers (those of CZelDeinterlace; the readout models are described in
 * <zel/deinterlace/CZelDeinterlace.h>). */
CZELDEINTERLACE_EXPORT extern const int DEINTERLACE_NONE;        /* 0 */
CZELDEINTERLACE_EXPORT extern const int DEINTERLACE_PARALLEL;    /* 1 */
CZELDEINTERLACE_EXPORT extern const int DEINTERLACE_SERIAL;      /* 2 */
CZELDEINTERLACE_EXPORT extern const int DEINTERLACE_CCD_QUAD;    /* 3 */
CZELDEINTERLACE_EXPORT extern const int DEINTERLACE_IR_QUAD;     /* 4 */
CZELDEINTERLACE_EXPORT extern const int DEINTERLACE_CDS_IR_QUAD; /* 5 */
CZELDEINTERLACE_EXPORT extern const int DEINTERLACE_HAWAII_RG;   /* 6 */
CZELDEINTERLACE_EXPORT extern const int DEINTERLACE_STA1600;     /* 7 */
CZELDEINTERLACE_EXPORT extern const int DEINTERLACE_CUSTOM;      /* 8 */

/* Reorders, in place, a frame of dRows x dCols unsigned 16-bit pixels from readout order into
 * image order with algorithm dAlg; dArg is its argument (HAWAII-RG: the channel count; custom:
 * the custom algorithm's id; otherwise ignored). Fails on a null buffer, an unknown algorithm, a
 * size the readout cannot divide, memory that cannot be had, or a custom algorithm's failure;
 * the frame is then unchanged (except where a custom algorithm changed it). */
CZELDEINTERLACE_EXPORT void ZEL_CALL ZelDeinterlace_RunAlg(void* pData, int dRows, int dCols, int dAlg,
                                                           int dArg, int* pStatus);

/* Loads the custom algorithm library at pszPath, after unloading the one loaded before. Returns
 * 1 when it is loaded, 0 when there is no file at that path (not a failure: no library was
 * found). A file that is there but cannot be used fails, with the system loader's reason or what
 * the library lacks in the text. */
CZELDEINTERLACE_EXPORT int ZEL_CALL ZelDeinterlace_FindCustomLibrary(const char* pszPath, int* pStatus);

/* The number of algorithms of the loaded custom library; 0 when none is loaded. */
CZELDEINTERLACE_EXPORT int ZEL_CALL ZelDeinterlace_GetCustomCount(int* pStatus);

/* Custom algorithm dIndex (0 to count - 1): its id (the dArg that ZelDeinterlace_RunAlg takes
 * with DEINTERLACE_CUSTOM) goes to *pId, its name to pszName, a buffer of dNameSize chars, as
 * much of it as fits and a terminating null character. Returns the name's whole length (without
 * the null character), so that a caller whose buffer was too small can ask again; 0 after a
 * failure, when *pId and the buffer are unchanged. pId may be null, and so may pszName when
 * dNameSize is 0. */
CZELDEINTERLACE_EXPORT int ZEL_CALL ZelDeinterlace_GetCustomInfo(int dIndex, int* pId, char* pszName,
                                                                 int dNameSize, int* pStatus);

/* The first 127 characters of the last failure's text (empty before any), copied for the calling
 * thread: the buffer stays as it is until this thread calls ZelDeinterlace_GetLastError again. */
CZELDEINTERLACE_EXPORT const char* ZEL_CALL ZelDeinterlace_GetLastError(void);

/* Copies the whole text of the last failure into pszBuffer, a buffer of nSize chars: as much as
 * fits and a terminating null character (nothing when nSize is 0). Returns the text's length, so
 * that a result of nSize or more means the text was cut. */
CZELDEINTERLACE_EXPORT size_t ZEL_CALL ZelDeinterlace_CopyLastError(char* pszBuffer, size_t nSize);

/* The SDK version this library was built as, "MAJOR.MINOR.PATCH"; a static string. */
CZELDEINTERLACE_EXPORT const char* ZEL_CALL ZelDeinterlace_GetVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* ZEL_DEINTERLACE_ZELDEINTERLACE_H */
