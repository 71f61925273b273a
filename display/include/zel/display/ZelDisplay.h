/* ZelDisplay.h: C functions that drive one process-wide viewer (SAOImage DS9) object.
 *
 * Every function that can fail takes an int* status as its last parameter: it is set to 0 on
 * entry and to 1 on failure, and the failure's text is kept: its first 127 characters for
 * ZelDisplay_GetLastError, all of it for ZelDisplay_CopyLastError. A null status pointer is allowed; the
 * status is then not reported. No function lets an exception escape. A viewer command fails when xpaset
 * cannot be started, exits with an error (its first line of error output is in the text: no viewer answering,
 * a command the viewer rejects), does not take all the pixels, or is still running after 5 s. The functions
 * may be called from several threads: they are serialised, one call at a time (a Launch holds the others back
 * while it waits for the viewer); the last-error text is shared by all threads, and each read of it gives one
 * failure's text whole, never one being replaced.
 *
 * Texts (paths, commands, folders) are null-terminated: on Windows in the ANSI code page, as the
 * system's own A functions take them (a character the code page lacks cannot be given here; the
 * C++ class and the Java binding take any), elsewhere bytes passed on as they are. */
#ifndef ZEL_DISPLAY_ZELDISPLAY_H
#define ZEL_DISPLAY_ZELDISPLAY_H

#include <stddef.h>
#include <stdint.h>

#include <zel/display/CZelDisplayExport.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the viewer ("ds9.exe" on Windows, "ds9" elsewhere), waits until it answers on its XPA
 * access point ("ds9" unless ZelDisplay_SetName gave another; at most 30 s), then sets the box
 * region shape. A viewer that already answers on that name is used and none is started. dUnused
 * has no effect. */
CZELDISPLAY_EXPORT void ZEL_CALL ZelDisplay_Launch(int dUnused, int* pStatus);

/* Shows a frame of dRows x dCols unsigned 16-bit pixels, top row first. With a null buffer only
 * the array's size is declared to the viewer. */
CZELDISPLAY_EXPORT void ZEL_CALL ZelDisplay_Show(const void* pBuffer, int dRows, int dCols, int* pStatus);

/* Loads a FITS file; pszPath is a null-terminated path, which may end in an extension or filter
 * in brackets ("a.fits[1]", "a.fits[SCI]", "a.fits[SCI,2]"). */
CZELDISPLAY_EXPORT void ZEL_CALL ZelDisplay_ShowFits(const char* pszPath, int* pStatus);

/* Clears frame dFrame, or all frames when dFrame is 0 or less. */
CZELDISPLAY_EXPORT void ZEL_CALL ZelDisplay_Clear(int dFrame, int* pStatus);

/* Sends a command of the caller's own, as if typed at DS9: one run of "xpaset -p <name> " followed
 * by pszCommand, a null-terminated text such as "scale zscale", "zoom to fit" or "cmap heat". The
 * command is passed on as it stands; one containing a control character is refused. A command
 * that DS9 rejects fails with DS9's own message. */
CZELDISPLAY_EXPORT void ZEL_CALL ZelDisplay_Set(const char* pszCommand, int* pStatus);

/* Names the folder that holds the viewer and the XPA tools (for instance C:\SAOImageDS9),
 * looked in before PATH from now on; a relative folder is taken from the current folder now, and
 * an empty text goes back to PATH alone. Without it the programs are found on PATH only, never in
 * the current folder or the host program's folder. */
CZELDISPLAY_EXPORT void ZEL_CALL ZelDisplay_SetViewerFolder(const char* pszFolder, int* pStatus);

/* Shows a frame of dRows x dCols signed 32-bit integers (ZelDisplay_ShowInt32) or 32-bit floats
 * (ZelDisplay_ShowFloat), top row first, in the machine's byte order; for differences of
 * correlated double sampling and stacked frames. A null buffer or a size below 1 is refused. */
CZELDISPLAY_EXPORT void ZEL_CALL ZelDisplay_ShowInt32(const int32_t* pBuffer, int dRows, int dCols,
                                                      int* pStatus);
CZELDISPLAY_EXPORT void ZEL_CALL ZelDisplay_ShowFloat(const float* pBuffer, int dRows, int dCols,
                                                      int* pStatus);

/* Asks the viewer: one run of xpaget with the viewer's name and pszCommand, such as "scale mode",
 * "crosshair" or "data image 10 20 2 2 yes". The answer, without its final line end, is copied
 * into pszAnswer, a buffer of dSize bytes, with a terminating null character. A buffer too short
 * for all of it is a failure whose text says how many bytes the answer needs (pszAnswer then
 * holds an empty text when dSize is 1 or more); the answer is never cut. A null pszAnswer is
 * taken with dSize 0 only. */
CZELDISPLAY_EXPORT void ZEL_CALL ZelDisplay_Get(const char* pszCommand, char* pszAnswer, int dSize,
                                                int* pStatus);

/* Drives the viewer of another XPA access point name from the next call on: 1 to 64 letters,
 * digits, '_', '-' or '.', starting with a letter (others are refused, and the name before is
 * kept). ZelDisplay_Launch then starts "ds9 -title <name>". "ds9" is the default. */
CZELDISPLAY_EXPORT void ZEL_CALL ZelDisplay_SetName(const char* pszName, int* pStatus);

/* Asks the viewer to exit. */
CZELDISPLAY_EXPORT void ZEL_CALL ZelDisplay_Terminate(int* pStatus);

/* The text of the last failure, cut to its first 127 characters (empty before any). The text is
 * copied, under the lock that its writers take, into a buffer of the calling thread: the address
 * stays valid, and its text unchanged, until the same thread calls ZelDisplay_GetLastError again
 * or ends. */
CZELDISPLAY_EXPORT const char* ZEL_CALL ZelDisplay_GetLastError(void);

/* Copies the whole text of the last failure into pszBuffer, which holds nSize characters: at most
 * nSize - 1 of them and a terminating null character (nothing is written when nSize is 0 or
 * pszBuffer is null). Returns the text's length without its terminating null, so a result of nSize
 * or more means the text was cut: call again with a buffer of the result + 1. */
CZELDISPLAY_EXPORT size_t ZEL_CALL ZelDisplay_CopyLastError(char* pszBuffer, size_t nSize);

/* The SDK version this library was built as, "MAJOR.MINOR.PATCH" (ZEL_SDK_VERSION_STRING of
 * <zel/ZelVersion.h> at its build); a static string. */
CZELDISPLAY_EXPORT const char* ZEL_CALL ZelDisplay_GetVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* ZEL_DISPLAY_ZELDISPLAY_H */
