/* Flat C functions of the TIFF library: one process-wide CZelTiffFile behind them, so a C caller
 * handles one TIFF file at a time (create or open it, query, write or read it, close it).
 *
 * Every function that can fail takes an int status as its last argument: 0 on success, 1 on
 * failure, with the failure's text kept as the last-error text (written only by failures): its
 * first 127 characters through ZelTiffFile_GetLastError, all of it through
 * ZelTiffFile_CopyLastError. A null status pointer is allowed; the call still runs and reports
 * only through the last-error text. No function lets an exception escape.
 *
 * Creating or opening a file replaces the open one. The previous file is closed after the new one
 * has been opened, except when both are the same file on disk: then it is closed first, so that
 * its image directory is complete before the new object opens or empties the file.
 *
 * The address returned by ZelTiffFile_Read or ZelTiffFile_ReadWithSize belongs to the instance:
 * valid until the next ZelTiffFile_Read, ZelTiffFile_ReadWithSize, Create, Open or Close. Its
 * size is the one ZelTiffFile_ReadWithSize gives with it.
 *
 * Threads: the functions may be called from any thread. They share the one instance and the one
 * last-error text, and run one at a time: a call waits for the one in progress to return. What
 * they share is shared between the threads too: the address that ZelTiffFile_Read returned is
 * freed by the next ZelTiffFile_Read, Create, Open or Close of any thread, and the last-error text
 * is replaced by the next failure of any thread. Threads that share these functions therefore
 * agree among themselves when an address is finished with, and take the text of a failure before
 * another thread can fail. Reading the text is safe at any time: each read gives one failure's
 * text whole, never one being replaced. */
#ifndef ZEL_TIFF_ZELTIFFFILE_H
#define ZEL_TIFF_ZELTIFFFILE_H

#include <stddef.h>

#include <zel/tiff/CZelTiffFileExport.h>

#ifdef __cplusplus
extern "C" {
#endif

CZELTIFFFILE_EXPORT extern const int TIFF_READMODE;               /* 0 */
CZELTIFFFILE_EXPORT extern const int TIFF_WRITEMODE;              /* 1 */
CZELTIFFFILE_EXPORT extern const int TIFF_BPP8;                   /* 8 */
CZELTIFFFILE_EXPORT extern const int TIFF_BPP16;                  /* 16 */
CZELTIFFFILE_EXPORT extern const int TIFF_RGB_SAMPLES_PER_PIXEL;  /* 3 */
CZELTIFFFILE_EXPORT extern const int TIFF_RGBA_SAMPLES_PER_PIXEL; /* 4 */

/* Creates the file (or empties an existing one) for writing. */
CZELTIFFFILE_EXPORT void ZEL_CALL ZelTiffFile_Create(const char* pszFilename, int* pStatus);
/* Opens the file for reading (mode 0) or creates it (any other mode). */
CZELTIFFFILE_EXPORT void ZEL_CALL ZelTiffFile_Open(const char* pszFilename, int dMode, int* pStatus);
/* Closes the open file, if any. */
CZELTIFFFILE_EXPORT void ZEL_CALL ZelTiffFile_Close(void);

CZELTIFFFILE_EXPORT int ZEL_CALL ZelTiffFile_GetRows(int* pStatus); /* 0 after a failure */
CZELTIFFFILE_EXPORT int ZEL_CALL ZelTiffFile_GetCols(int* pStatus); /* 0 after a failure */
CZELTIFFFILE_EXPORT int ZEL_CALL ZelTiffFile_GetBpp(int* pStatus);  /* 0 after a failure */

/* Writes rows x cols pixels at 8 or 16 bits; on success the image is on disk. */
CZELTIFFFILE_EXPORT void ZEL_CALL ZelTiffFile_Write(const unsigned short* pU16Image, int dRows, int dCols,
                                                    int dBpp, int* pStatus);
/* Writes rows x cols pixels at 8 or 16 bits as a greyscale image of one sample per pixel
 * (MinIsBlack), a third of the bytes of ZelTiffFile_Write's RGB file; on success the image is on
 * disk. */
CZELTIFFFILE_EXPORT void ZEL_CALL ZelTiffFile_WriteMono(const unsigned short* pU16Image, int dRows, int dCols,
                                                        int dBpp, int* pStatus);

/* The ImageDescription of the next Writes of the open file (null or "" writes none): 7-bit ASCII
 * text (characters 1 to 127), at most 1,048,576 characters, for instance FITS-style cards one per
 * line, such as "EXPTIME = 30.0" and "DATE-OBS= '2026-12-21T03:00:00'" joined by a newline. Other
 * text is refused and changes nothing. Every Write also stores Software ("Zel SDK <version>") and
 * DateTime (the time of the Write in UTC, "YYYY:MM:DD HH:MM:SS"). */
CZELTIFFFILE_EXPORT void ZEL_CALL ZelTiffFile_SetDescription(const char* pszDescription, int* pStatus);

/* The ImageDescription, Software and DateTime of the open file's image (of a file read, or of the
 * last Write of a file created; "" when it has none). Each copies the text into pszBuffer, cut to
 * dSize - 1 characters and always terminated when dSize >= 1, and returns the length of the whole
 * text: a result of dSize or more means the buffer was too small. pszBuffer may be null when
 * dSize is 0, to ask for the length alone. 0 and status 1 after a failure. */
CZELTIFFFILE_EXPORT int ZEL_CALL ZelTiffFile_GetDescription(char* pszBuffer, int dSize, int* pStatus);
CZELTIFFFILE_EXPORT int ZEL_CALL ZelTiffFile_GetSoftware(char* pszBuffer, int dSize, int* pStatus);
CZELTIFFFILE_EXPORT int ZEL_CALL ZelTiffFile_GetDateTime(char* pszBuffer, int dSize, int* pStatus);

/* Reads the image: one unsigned short per pixel; null after a failure. The layouts read and
 * refused are those of CZelTiffFile::Read: grey, RGB, RGB or grey with alpha, JPEG YCbCr. Row 0 of
 * the result, and of the image given to Write, is the top row of the TIFF; DS9 draws it at the
 * bottom (see <zel/tiff/CZelTiffFile.h>). */
CZELTIFFFILE_EXPORT void* ZEL_CALL ZelTiffFile_Read(int* pStatus);
/* The same, and gives the rows and columns of the returned buffer in *pRows and *pCols (either may
 * be null; neither is changed by a failure). Walk the buffer by these: ZelTiffFile_GetRows and
 * ZelTiffFile_GetCols give the header as it stands now, which a Write from another thread may have
 * changed since the Read. */
CZELTIFFFILE_EXPORT void* ZEL_CALL ZelTiffFile_ReadWithSize(int* pRows, int* pCols, int* pStatus);

/* The text of the last failure, cut to its first 127 characters; empty until the first one. The
 * text is copied, under the lock that its writers take, into a buffer of the calling thread: the
 * address stays valid, and its text unchanged, until the same thread calls ZelTiffFile_GetLastError
 * again or ends. */
CZELTIFFFILE_EXPORT const char* ZEL_CALL ZelTiffFile_GetLastError(void);

/* Copies the whole text of the last failure into pszBuffer, which holds nSize characters: at most
 * nSize - 1 of them and a terminating null character (nothing is written when nSize is 0 or
 * pszBuffer is null). Returns the text's length without its terminating null, so a result of nSize
 * or more means the text was cut: call again with a buffer of the result + 1. */
CZELTIFFFILE_EXPORT size_t ZEL_CALL ZelTiffFile_CopyLastError(char* pszBuffer, size_t nSize);

/* The SDK version this library was built as, "MAJOR.MINOR.PATCH" (ZEL_SDK_VERSION_STRING of
 * <zel/ZelVersion.h> at its build); a static string. */
CZELTIFFFILE_EXPORT const char* ZEL_CALL ZelTiffFile_GetVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* ZEL_TIFF_ZELTIFFFILE_H */
