// Flat C functions over one process-wide CZelDeinterlace.
#include <zel/deinterlace/ZelDeinterlace.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <zel/deinterlace/CZelDeinterlace.h>

#include "ZelSharedInstance.h"
#include "ZelStatusFrame.h"

using zel::common::StatusFrame;
using zel::deinterlace::CZelDeinterlace;

extern "C" {
// The values match CZelDeinterlace's constants of the same names, because ZelDeinterlace_RunAlg
// passes dAlg on untranslated; a change to one set needs the same change in the other.
const int DEINTERLACE_NONE = 0;
const int DEINTERLACE_PARALLEL = 1;
const int DEINTERLACE_SERIAL = 2;
const int DEINTERLACE_CCD_QUAD = 3;
const int DEINTERLACE_IR_QUAD = 4;
const int DEINTERLACE_CDS_IR_QUAD = 5;
const int DEINTERLACE_HAWAII_RG = 6;
const int DEINTERLACE_STA1600 = 7;
const int DEINTERLACE_CUSTOM = 8;
}

namespace {

// Runs share the instance; loading and describing the custom library have it alone.
zel::common::SharedInstance<CZelDeinterlace> g_instance;  // destroyed when the library is unloaded
zel::common::LastErrorText g_lastError;

}  // namespace

extern "C" {

void ZEL_CALL ZelDeinterlace_RunAlg(void* pData, int dRows, int dCols, int dAlg, int dArg, int* pStatus) {
    StatusFrame("ZelDeinterlace_RunAlg", pStatus, g_lastError, [&] {
        g_instance.Shared([&](CZelDeinterlace& d) { d.RunAlg(pData, dRows, dCols, dAlg, dArg); });
    });
}

int ZEL_CALL ZelDeinterlace_FindCustomLibrary(const char* pszPath, int* pStatus) {
    return StatusFrame("ZelDeinterlace_FindCustomLibrary", pStatus, g_lastError, 0, [&] {
        bool found = false;
        g_instance.Exclusive([&](CZelDeinterlace& d) { found = d.FindCustomLibrary(pszPath); });
        return found ? 1 : 0;
    });
}

int ZEL_CALL ZelDeinterlace_GetCustomCount(int* pStatus) {
    return StatusFrame("ZelDeinterlace_GetCustomCount", pStatus, g_lastError, 0, [&] {
        int count = 0;
        // A negative count is raised to 0, so a caller can use the result directly as a loop
        // bound.
        g_instance.Exclusive([&](CZelDeinterlace& d) { count = std::max(0, d.GetCustomCount()); });
        return count;
    });
}

int ZEL_CALL ZelDeinterlace_GetCustomInfo(int dIndex, int* pId, char* pszName, int dNameSize, int* pStatus) {
    return StatusFrame("ZelDeinterlace_GetCustomInfo", pStatus, g_lastError, 0, [&] {
        // A null pszName is accepted when dNameSize is 0, which lets a caller ask for the name's
        // length first and allocate afterwards. A negative size has to be refused here, since the
        // cast to size_t below would turn it into a huge one.
        if (dNameSize < 0 || (pszName == nullptr && dNameSize > 0))
            throw std::runtime_error("( ZelDeinterlace_GetCustomInfo ): Invalid name buffer of " +
                                     std::to_string(dNameSize) + " chars!");
        int id = 0;
        std::string name;
        // The results go into locals first, so a throw from GetCustomInfo leaves pId and pszName
        // unwritten.
        g_instance.Exclusive([&](CZelDeinterlace& d) { d.GetCustomInfo(dIndex, id, name); });
        if (pId != nullptr)
            *pId = id;
        if (dNameSize > 0) {
            // One char is kept for the terminator: with the name "far-corner" and dNameSize 4,
            // copied is min(10, 3) = 3 and the buffer receives "far" and a null.
            const size_t copied = std::min(name.size(), static_cast<size_t>(dNameSize) - 1);
            std::memcpy(pszName, name.data(), copied);
            pszName[copied] = '\0';
        }
        // The full length is returned, not the copied one, so a result of dNameSize or more tells
        // the caller that the name was cut.
        return static_cast<int>(std::min<size_t>(name.size(), 0x7FFFFFFF));
    });
}

const char* ZEL_CALL ZelDeinterlace_GetLastError(void) {
    return g_lastError.Get();
}

size_t ZEL_CALL ZelDeinterlace_CopyLastError(char* pszBuffer, size_t nSize) {
    return g_lastError.Copy(pszBuffer, nSize);
}

}  // extern "C"
