// CZelDeinterlace: reorders a raw multi-output detector readout into image order.
// (The readout models are documented below the class by the implementation.)
#pragma once

#include <string>

#include "deinterlace/CZelDeinterlaceExport.h"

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
    // algorithm or a size the readout model cannot divide.
    void RunAlg(void* pData, int dRows, int dCols, int dAlg, int dArg);

    // Loads the custom algorithm library at sPath. False when it does not load or lacks the
    // entry point; the previously loaded library, if any, is then unloaded.
    bool FindCustomLibrary(std::string sPath);
    int GetCustomCount();
    void GetCustomInfo(int dIndex, int& dId, std::string& sName);

private:
    struct Impl;
    Impl* m_pImpl;
};

}  // namespace deinterlace
}  // namespace zel
