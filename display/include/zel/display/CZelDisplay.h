// CZelDisplay: starts the SAOImage DS9 viewer and sends it one command per operation through
// XPA's xpaset, or asks it through xpaget. XPA finds the viewer by its access point name: "ds9",
// unless the object is given a name of its own. Every failure is a std::runtime_error whose text reads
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
#include <cstdint>
#include <filesystem>
#include <string>

#include <zel/display/CZelDisplayExport.h>

namespace zel {
namespace display {

class CZELDISPLAY_EXPORT CZelDisplay {
  public:
    static const int BUFSIZE;  // 512

    CZelDisplay();  // drives the viewer of the XPA access point "ds9"
    // Drives a viewer of the caller's own name, so that several programs, or several objects of
    // one, each have a viewer of their own: Launch starts "ds9 -title <name>" and every command
    // targets <name>. A name is 1 to 64 characters, letters, digits, '_', '-' or '.', starting
    // with a letter (XPA would take '*', '?', '[' or ':' as a pattern, matching other viewers);
    // any other is refused. "ds9" is the default viewer.
    explicit CZelDisplay(std::string sName);
    CZelDisplay(const CZelDisplay& other);
    CZelDisplay& operator=(const CZelDisplay& other);
    virtual ~CZelDisplay();

    // Starts the viewer ("ds9", or "ds9 -title <name>" for a viewer of another name) and returns
    // as soon as it answers on its XPA access point (at most 30 s; a viewer that ends first, or
    // does not answer in time, is reported, with the first line of its error output when it gave
    // one, and one that does not answer is ended), then sets the box shape. A viewer that already
    // answers on that name is used as it is and no second one is started. dUnused has no effect.
    void Launch(int dUnused);
    // Shows a frame of dRows x dCols unsigned 16-bit pixels, top row first; the pixels are only
    // read. With a null buffer only the array's size is declared to the viewer. DS9 draws the
    // first row (its y = 1) at the bottom of its window; Set("orient y") turns the display so
    // that the first row is at the top.
    void Show(const void* pBuffer, int dRows, int dCols);
    // Show frames of signed 32-bit integers or 32-bit floats (DS9's bitpix 32 and -32), such as
    // correlated-double-sampling differences or stacked frames; rows of dCols values, top row
    // first, in the machine's byte order. A null buffer or a size below 1 is refused.
    void ShowInt32(const std::int32_t* pBuffer, int dRows, int dCols);
    void ShowFloat(const float* pBuffer, int dRows, int dCols);
    // Loads a FITS file (UTF-8 path). A trailing extension or filter in brackets is passed on, as
    // in "a.fits[1]", "a.fits[SCI]" or "a.fits[SCI,2]" (letters, digits and _ , . : + - = inside
    // each pair); characters the viewer would parse itself ({ } " ; and brackets elsewhere), a
    // leading '|' and control characters are refused.
    void Show(std::string sFitsPath);
    void ShowFits(const std::filesystem::path& path);  // loads a FITS file given by its path
    void Clear(int dFrame);                            // frame number, or 0 or less for all
    void Terminate();                                  // asks the viewer to exit
    void SetBoxShape();                                // region shape box

    // Sends a command of the caller's own, as if typed at DS9's XPA access point: one run of
    // xpaset -p <name> with the command as its one last argument, exactly as given (for example
    // "scale zscale", "zoom to fit", "regions command {text 10 10 # text={a  \"b\"}}"). Only
    // control characters are refused.
    void Set(std::string sCommand);

    // Asks the viewer: one run of xpaget <name> with the command as its one last argument (for
    // example "scale mode", "crosshair" or "data image 10 20 2 2 yes"), under the same bound and
    // failure reporting as a command. Returns the answer as the viewer gives it, without its final
    // line end; an answer of more than 16 MiB is an error, never cut. Control characters in
    // sCommand are refused.
    std::string Get(std::string sCommand);

    // The XPA access point name of the viewer this object drives ("ds9" unless given).
    std::string GetName() const;
    // Drives the viewer of another name from the next call on (checked as in the constructor; a
    // refused name leaves the object as it was). A viewer already started goes on running.
    void SetName(std::string sName);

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
    // True when a viewer answers on the object's access point now; failures are reported under
    // sMethod.
    bool ViewerAnswers(std::string sMethod);
    [[noreturn]] void ThrowException(std::string sMethod, std::string sMessage);

    struct Viewer;  // the viewer's process record, folder and name; the library's own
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
