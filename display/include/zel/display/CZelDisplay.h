// CZelDisplay: starts the SAOImage DS9 viewer and sends it one command per operation through
// XPA's xpaset. Every failure is a std::runtime_error whose text reads
// "( CZelDisplay::<member>() ): <reason>": a program that cannot be started (with the system's
// reason), a command that xpaset reports as failed (its exit status and the first line of its
// error output), pixels that xpaset did not take, or a run still going after 5 s, which is then
// ended. Running out of memory is reported the same way, never as std::bad_alloc.
//
// Programs: the viewer ("ds9.exe" on Windows, "ds9" elsewhere), xpaset and xpaaccess are looked
// for in the folder named by SetViewerFolder, if any, then in the folders of PATH, and started by
// their full path: the current folder and the host program's folder are never searched.
//
// Texts: the std::string arguments (FITS paths, commands) are UTF-8; on Windows they reach the
// programs as UTF-16, so any character can be sent (text that is not UTF-8 is refused there), and
// elsewhere their bytes are passed on as they are.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <zel/display/CZelDisplayExport.h>

namespace zel {
namespace display {

class CZELDISPLAY_EXPORT CZelDisplay {
  public:
    static const int BUFSIZE;  // 512

    CZelDisplay();
    CZelDisplay(const CZelDisplay& other);
    CZelDisplay& operator=(const CZelDisplay& other);
    virtual ~CZelDisplay();

    // Starts the viewer and returns as soon as it answers on the XPA access point "ds9" (at most
    // 30 s; a viewer that ends first, or does not answer in time, is reported, and one that does
    // not answer is ended), then sets the box shape. A viewer that already answers is used as it
    // is and no second one is started. dUnused has no effect.
    void Launch(int dUnused);
    // Shows a frame of dRows x dCols unsigned 16-bit pixels, top row first; the pixels are only
    // read. With a null buffer only the array's size is declared to the viewer.
    void Show(const void* pBuffer, int dRows, int dCols);
    void Show(std::string sFitsPath);                  // loads a FITS file (UTF-8 path)
    void ShowFits(const std::filesystem::path& path);  // loads a FITS file given by its path
    void Clear(int dFrame);                            // frame number, or 0 or less for all
    void Terminate();                                  // asks the viewer to exit
    void SetBoxShape();                                // region shape box

    // Sends a command of the caller's own, as if typed at DS9's XPA access point: one run of
    // xpaset -p ds9 with the command as its one last argument, exactly as given (for example
    // "scale zscale", "zoom to fit", "regions command {text 10 10 # text={a  \"b\"}}"). Only
    // control characters are refused.
    void Set(std::string sCommand);

    // The folder holding the viewer and the XPA tools (for instance C:\SAOImageDS9), looked in
    // before PATH from now on; a relative folder is taken from the current folder now. An empty
    // path goes back to PATH alone.
    void SetViewerFolder(const std::filesystem::path& folder);

#if defined(ZEL_DISPLAY_BUILDING_LIBRARY)
    // The form of 1.0, exported for programs built against it; it forwards to the const form.
    void Show(void* pBuffer, int dRows, int dCols);
#endif

  private:
    // Starts the viewer program sProgram and waits until it answers.
    void RunAndSaveProcess(std::string sProgram);
    // True when a viewer answers on the access point "ds9" now; failures are reported under sMethod.
    bool ViewerAnswers(std::string sMethod);
    [[noreturn]] void ThrowException(std::string sMethod, std::string sMessage);

    struct Viewer;  // the viewer's process record and folder; the library's own
    // Holds the Viewer (null until needed) in storage of the size this class has always had, so
    // that programs built against an earlier 1.x header lay out their objects alike.
    union Record {
        Viewer* pViewer;
#if defined(_WIN32)
        unsigned char size[2 * sizeof(void*) + 8];
#else
        unsigned char size[8];
#endif
    } m_record;
};

}  // namespace display
}  // namespace zel
