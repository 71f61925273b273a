// CZelDisplay: starts the SAOImage DS9 viewer and sends it one command per operation through
// XPA's xpaset. Every failure is a std::runtime_error whose text reads
// "( CZelDisplay::<member>() ): <reason>".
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

    void Launch(int dUnused);                        // starts "ds9.exe", then sets the box shape
    void Show(void* pBuffer, int dRows, int dCols);  // shows a frame of unsigned 16-bit pixels
    void Show(std::string sFitsPath);                // loads a FITS file
    void Clear(int dFrame);                          // frame number, or 0 or less for all
    void Terminate();                                // asks the viewer to exit
    void SetBoxShape();                              // region shape box

  private:
    // Runs one xpaset command line and waits for it, at most 5000 ms; with pInput non-null the run
    // reads nInput bytes from there on its standard input.
    void RunProcess(std::string sCmdLine, const void* pInput = nullptr, std::size_t nInput = 0);
    void RunAndSaveProcess(std::string sCmdLine);
    [[noreturn]] void ThrowException(std::string sMethod, std::string sMessage);

    ProcessRecord m_processInfo;  // the viewer's process record (platform layer)
};

}  // namespace display
}  // namespace zel
