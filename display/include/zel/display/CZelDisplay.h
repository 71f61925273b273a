// CZelDisplay: starts the SAOImage DS9 viewer and sends it one command per operation through
// XPA's xpaset. Every failure is a std::runtime_error whose text reads
// "( CZelDisplay::<member>() ): <reason>": a program that cannot be started (with the system's
// reason), a command that xpaset reports as failed (its exit status and the first line of its
// error output), pixels that xpaset did not take, or a run still going after 5 s, which is then
// ended. Running out of memory is reported the same way, never as std::bad_alloc.
#pragma once

#include <cstddef>
#include <string>

#include <zel/display/CZelDisplayExport.h>
#include <zel/display/ZelProcess.h>

namespace zel {
namespace display {

class CZELDISPLAY_EXPORT CZelDisplay {
  public:
    static const int BUFSIZE;  // 512

    CZelDisplay();
    CZelDisplay(const CZelDisplay& other);
    CZelDisplay& operator=(const CZelDisplay& other);
    virtual ~CZelDisplay();

    // Starts "ds9.exe" and returns as soon as it answers on the XPA access point "ds9" (at most
    // 30 s; a viewer that ends first, or does not answer in time, is reported, and one that does
    // not answer is ended), then sets the box shape. A viewer that already answers is used as it
    // is and no second one is started. dUnused has no effect.
    void Launch(int dUnused);
    void Show(void* pBuffer, int dRows, int dCols);  // shows a frame of unsigned 16-bit pixels
    void Show(std::string sFitsPath);                // loads a FITS file
    void Clear(int dFrame);                          // frame number, or 0 or less for all
    void Terminate();                                // asks the viewer to exit
    void SetBoxShape();                              // region shape box

    // Sends a command of the caller's own, as if typed at DS9's XPA access point: one run of
    // "xpaset -p ds9 " + sCommand (for example "scale zscale", "zoom to fit", "cmap heat"). The
    // command is passed on as it stands; only control characters are refused.
    void Set(std::string sCommand);

  private:
    // Runs one xpaset command line and waits for it, at most 5000 ms; with pInput non-null the run
    // reads nInput bytes from there on its standard input.
    void RunProcess(std::string sCmdLine, const void* pInput = nullptr, std::size_t nInput = 0);
    // Starts the viewer and waits until it answers.
    void RunAndSaveProcess(std::string sCmdLine);
    // True when a viewer answers on the access point "ds9" now; failures are reported under sMethod.
    bool ViewerAnswers(std::string sMethod);
    [[noreturn]] void ThrowException(std::string sMethod, std::string sMessage);

    ProcessRecord m_processInfo;  // the viewer's process record (platform layer)
};

}  // namespace display
}  // namespace zel
