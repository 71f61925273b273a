// Read's sample loops in plain C++, for processors without a SIMD implementation.
#include "ZelSamples.h"

namespace zel {
namespace tiff {
namespace detail {

void TakeUpperBytes(const std::uint8_t* pSrc, std::size_t count, std::size_t stride, std::uint8_t flip,
                    std::uint16_t* pDest) {
    TakeUpperBytesScalar(pSrc, count, stride, flip, pDest);
}

void TakeWords(const std::uint16_t* pSrc, std::size_t count, std::size_t stride, bool swab,
               std::uint16_t flip, std::uint16_t* pDest) {
    TakeWordsScalar(pSrc, count, stride, swab, flip, pDest);
}

}  // namespace detail
}  // namespace tiff
}  // namespace zel
