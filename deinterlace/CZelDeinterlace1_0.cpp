// The queries of SDK 1.0, which were not const, kept so that programs linked against 1.0 find
// them; each is the const form under the old name. Programs built now call the const forms
// directly (the header declares these only here).
#define ZEL_DEINTERLACE_1_0_SYMBOLS
#include <zel/deinterlace/CZelDeinterlace.h>

namespace zel {
namespace deinterlace {

int CZelDeinterlace::GetCustomCount() {
    return static_cast<const CZelDeinterlace*>(this)->GetCustomCount();
}

void CZelDeinterlace::GetCustomInfo(int dIndex, int& dId, std::string& sName) {
    static_cast<const CZelDeinterlace*>(this)->GetCustomInfo(dIndex, dId, sName);
}

}  // namespace deinterlace
}  // namespace zel
