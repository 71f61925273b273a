// The members of SDK 1.0 that took their read-only inputs as non-const, kept so that programs
// linked against 1.0 find them; each is the const form under the old name. Programs built now
// call the const forms directly (the header declares these only here).
#define ZEL_TIFF_1_0_SYMBOLS
#include <zel/tiff/CZelTiffFile.h>

namespace zel {
namespace tiff {

int CZelTiffFile::GetRows() {
    return static_cast<const CZelTiffFile*>(this)->GetRows();
}

int CZelTiffFile::GetCols() {
    return static_cast<const CZelTiffFile*>(this)->GetCols();
}

int CZelTiffFile::GetBpp() {
    return static_cast<const CZelTiffFile*>(this)->GetBpp();
}

void CZelTiffFile::Write(unsigned short* pU16Image, int dRows, int dCols, int dBpp) {
    Write(static_cast<const unsigned short*>(pU16Image), dRows, dCols, dBpp);
}

}  // namespace tiff
}  // namespace zel
