#include <zel/display/ZelDisplay.h>

#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include <zel/display/CZelDisplay.h>

namespace {

using zel::display::CZelDisplay;

std::unique_ptr<CZelDisplay> g_display;  // the shared viewer object, made on first use
char g_lastError[128];                   // text of the last failure

void KeepError(const char* text) {
    std::strncpy(g_lastError, text, sizeof g_lastError - 1);
    g_lastError[sizeof g_lastError - 1] = '\0';
}

// Runs work on the shared object under the name of the flat function, turning every failure
// into status 1 and the last-error text.
template <typename Work>
void Run(const char* name, int* pStatus, Work work) {
    int ignored = 0;
    int& status = pStatus != nullptr ? *pStatus : ignored;
    status = 0;
    try {
        if (!g_display)
            g_display.reset(new CZelDisplay());
        if (!g_display) {
            KeepError(("( " + std::string(name) + " ): Invalid class pointer!").c_str());
            status = 1;
            return;
        }
        work(*g_display);
    } catch (const std::exception& e) {
        KeepError(e.what());
        status = 1;
    } catch (...) {
        KeepError(("( " + std::string(name) + " ): An unknown error occurred!").c_str());
        status = 1;
    }
}

}  // namespace

extern "C" {

void ZelDisplay_Launch(int dUnused, int* pStatus) {
    Run("ZelDisplay_Launch", pStatus, [dUnused](CZelDisplay& d) { d.Launch(dUnused); });
}

void ZelDisplay_Show(void* pBuffer, int dRows, int dCols, int* pStatus) {
    Run("ZelDisplay_Show", pStatus, [=](CZelDisplay& d) { d.Show(pBuffer, dRows, dCols); });
}

void ZelDisplay_ShowFits(const char* pszPath, int* pStatus) {
    Run("ZelDisplay_ShowFits", pStatus, [pszPath](CZelDisplay& d) {
        if (pszPath == nullptr)
            throw std::runtime_error("( ZelDisplay_ShowFits ): The FITS path is a null pointer!");
        d.Show(std::string(pszPath));
    });
}

void ZelDisplay_Clear(int dFrame, int* pStatus) {
    Run("ZelDisplay_Clear", pStatus, [dFrame](CZelDisplay& d) { d.Clear(dFrame); });
}

void ZelDisplay_Terminate(int* pStatus) {
    Run("ZelDisplay_Terminate", pStatus, [](CZelDisplay& d) { d.Terminate(); });
}

const char* ZelDisplay_GetLastError(void) {
    return g_lastError;
}

}  // extern "C"
