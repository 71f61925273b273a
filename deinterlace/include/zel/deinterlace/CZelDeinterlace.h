// CZelDeinterlace: reorders a raw multi-output detector readout into image order.
// (The readout models are documented below the class.)
#pragma once

#include <filesystem>
#include <string>

#include <zel/deinterlace/CZelDeinterlaceExport.h>

// The SDK version this library was built as, "MAJOR.MINOR.PATCH" (ZEL_SDK_VERSION_STRING of
// <zel/ZelVersion.h> at its build); a static string. A C function, like the other libraries'.
extern "C" CZELDEINTERLACE_EXPORT const char* ZEL_CALL ZelDeinterlace_GetVersion(void);

namespace zel {
namespace deinterlace {

class CZELDEINTERLACE_EXPORT CZelDeinterlace {
  public:
    static const int DEINTERLACE_NONE;         // 0
    static const int DEINTERLACE_PARALLEL;     // 1
    static const int DEINTERLACE_SERIAL;       // 2
    static const int DEINTERLACE_CCD_QUAD;     // 3
    static const int DEINTERLACE_IR_QUAD;      // 4
    static const int DEINTERLACE_CDS_IR_QUAD;  // 5
    static const int DEINTERLACE_HAWAII_RG;    // 6
    static const int DEINTERLACE_STA1600;      // 7
    static const int DEINTERLACE_CUSTOM;       // 8

    CZelDeinterlace();
    virtual ~CZelDeinterlace();
    CZelDeinterlace(const CZelDeinterlace&) = delete;
    CZelDeinterlace& operator=(const CZelDeinterlace&) = delete;

    // Reorders, in place, a frame of dRows x dCols unsigned 16-bit pixels from readout order into
    // image order with algorithm dAlg; dArg is the algorithm's argument (HAWAII-RG: channel count;
    // custom: the custom algorithm's id). Throws std::runtime_error on a null buffer, an unknown
    // algorithm, a size the readout model cannot divide, or memory it cannot get ("Not enough
    // memory ..."). Several threads may call RunAlg on one object at once, each on its own frame:
    // the built-in algorithms run side by side, while the custom library's run function is
    // entered by one of them at a time (the others wait), as ZelCustomAlgorithm.h promises.
    void RunAlg(void* pData, int dRows, int dCols, int dAlg, int dArg);

    // Loads the custom algorithm library at sPath, after unloading the one loaded before, if any.
    // False when there is no file at that path (an empty path included): no library was found.
    // A file that is there but cannot be used throws std::runtime_error naming the path and the
    // reason: the system loader's (dlerror(); on Windows the error code and its text, e.g. 126
    // for a library it depends on that is missing, 193 for one built for another processor), a
    // missing entry point, no table, a table of another ABI version or without its functions.
    // The narrow forms take the path's bytes as given on POSIX and, on Windows, characters of the
    // ANSI code page, as Windows' own "A" functions do; the std::filesystem::path form reaches
    // every name the system allows (UTF-16 on Windows). Messages name the path in UTF-8.
    // This and the two calls below change or read the object's custom library: the caller runs
    // them while no other call on the object is in progress.
    bool FindCustomLibrary(std::string sPath);
    bool FindCustomLibrary(const char* pszPath);
    bool FindCustomLibrary(const std::filesystem::path& path);
    // The number of algorithms in the loaded custom library; 0 when none is loaded.
    int GetCustomCount() const;
    // Id and name of custom algorithm dIndex (0 to GetCustomCount() - 1). Throws
    // std::runtime_error when no library is loaded, the index is out of range or the library
    // fails to describe it (the text then ends with the library's reason).
    void GetCustomInfo(int dIndex, int& dId, std::string& sName) const;

#ifdef ZEL_DEINTERLACE_1_0_SYMBOLS
    // The queries of SDK 1.0, not yet const, kept in the library (and only declared while
    // building it) so that programs linked against 1.0 still run; each calls the const form.
    int GetCustomCount();
    void GetCustomInfo(int dIndex, int& dId, std::string& sName);
#endif

  private:
    [[noreturn]] static void ThrowException(const std::string& sMethod, const std::string& sMessage);
    void Run(void* pData, int dRows, int dCols, int dAlg, int dArg);
    static std::string NotEnoughMemory(int dRows, int dCols);

    struct Impl;
    Impl* m_pImpl;
};

}  // namespace deinterlace
}  // namespace zel

// Readout models
// ==============
//
// Image order is that of every pixel buffer of the SDK: row after row, the top row (row 0) first,
// each row from its left pixel (column 0). A single-output detector read from its top-left corner
// delivers exactly that order; every model below is described against it. The frame holds
// rows x cols samples both before and after RunAlg.
//
// How the stream is made. The outputs of a model are numbered 0..N-1 and read their segments at
// the same time; the controller digitises one sample from each output in turn, so sample t of
// output o lands at stream index t * N + o. An output reads its segment (h rows x w columns) line
// by line, the line nearest its output corner first, and within a line the pixel nearest that
// corner first: its sample t = k * w + j is line k, pixel j, both counted from that corner. "Read
// from the top-left corner" thus means segment row k, column j; from the top-right, row k, column
// w-1-j; from the bottom-left, row h-1-k, column j; from the bottom-right, row h-1-k, column w-1-j.
// All segments of one model have the same size, so the frame size must divide evenly. Each model
// is one table in the library (its outputs in stream order, each with its tile and its
// corner); another detector with this kind of readout is another table.
//
// DEINTERLACE_NONE (0): one output at the top-left corner. The stream is already the image;
//   any size, dArg ignored.
// DEINTERLACE_PARALLEL (1): the parallel (row) register is split at the middle row. The top half
//   shifts up into a serial register along the top edge, the bottom half down into one along the
//   bottom edge; each register's output is at its left end. Output 0 reads the top half from the
//   top-left corner, output 1 the bottom half from the bottom-left corner (its first line is the
//   frame's last row). rows must be even.
// DEINTERLACE_SERIAL (2): one serial register along the top edge with an output at each end; the
//   left half of every row shifts left, the right half right. Output 0 reads the left half from
//   the top-left corner, output 1 the right half from the top-right corner (its first sample is
//   the row's last pixel). cols must be even.
// DEINTERLACE_CCD_QUAD (3): both splits, an output at each corner of the CCD, each reading its
//   quadrant from its own corner of the frame: 0 top-left, 1 top-right, 2 bottom-left,
//   3 bottom-right. rows and cols must be even.
// DEINTERLACE_IR_QUAD (4): an infrared array moves no charge: each quadrant's pixels are addressed
//   by its own row and column scanners, which in all four quadrants scan the same way, so every
//   quadrant is read from its own top-left pixel, row by row, left to right. Outputs: 0 top-left,
//   1 top-right, 2 bottom-left, 3 bottom-right quadrant. rows and cols must be even.
// DEINTERLACE_CDS_IR_QUAD (5): a correlated double sample of an IR quad frame: the array is read
//   twice, just after reset and after the exposure, and the controller sends both reads in one
//   buffer, the reset read's whole IR quad stream first, then the signal read's. rows counts both
//   reads: each read is (rows / 2) x cols. Both are kept, no subtraction (which would wrap in 16
//   bits): afterwards the top rows / 2 rows hold the reset image and the bottom rows / 2 the signal
//   image, each in image order; the caller subtracts in a wider type. rows must be a multiple of 4,
//   cols even.
// DEINTERLACE_HAWAII_RG (6): a HAWAII-RG array read through dArg output channels (1 to cols; 1,
//   4, 16, 32 or 64 on real arrays). Channel c reads the vertical stripe of columns c * w to
//   (c + 1) * w - 1 (w = cols / dArg) over the full height, top row first. Adjacent channels read
//   in opposite directions: even channels (0, 2, ...) from the stripe's top-left corner, odd ones
//   from its top-right. cols must be a multiple of dArg.
// DEINTERLACE_STA1600 (7): a 16-output CCD with eight outputs on each of the top and bottom
//   edges. The frame is split at the middle row and each half into eight equal column segments,
//   every segment read from its left end: outputs 0-7 read the top segments, left to right, from
//   their top-left corners; outputs 8-15 the bottom segments, left to right, from their
//   bottom-left corners. rows must be even, cols a multiple of 8.
// DEINTERLACE_CUSTOM (8): runs the algorithm whose id is dArg in the custom library loaded by
//   FindCustomLibrary (see <zel/deinterlace/ZelCustomAlgorithm.h>). One object enters the
//   library's run function from one thread at a time.
//
// Failures (std::runtime_error, "( CZelDeinterlace::RunAlg() ): <reason>"): a null buffer, rows or
// cols below 1, an unknown algorithm number, a size or channel count the model cannot divide, no
// custom library loaded, or the custom algorithm's own failure (the text ends with its reason).
// The buffer is unchanged after a failure, except where a custom algorithm changed it.
//
// The buffer may start at any byte address. Each stream line is split into a small buffer and
// its rows written to their places while the next line is split. Where the model sends some
// image rows to places in the stream that are still to be read (parallel, the quads, STA1600),
// RunAlg first keeps those rows in a scratch buffer the size of the frame, and reads them from
// there later: a third of the rows for parallel, CCD quad and STA1600, half of them for the IR
// quads, so that these move 5.3 and 6 bytes per pixel (a memcpy of the frame moves 4: one read
// and one write of each pixel's two bytes). Serial and HAWAII-RG frames are reordered row by row
// in place and need no scratch: 4 bytes per pixel. Frames larger than the caches have their rows
// written past the caches (streaming stores) by the SSE2 kernel. Each call has a scratch buffer
// of its own, which it gives back to the object when it ends; the object keeps them for the next
// calls, so that a camera's stream of frames costs no allocation after the first one, and it
// holds as many as calls ran at the same time, each the size of the largest such frame it served.
