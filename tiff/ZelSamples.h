// The inner loops of Read: the first sample of every pixel taken out of decoded rows into the
// result's 16-bit values. One implementation file is compiled in, chosen in CMakeLists.txt for
// the processor and compiler (ZelSamplesX86.cpp, ZelSamplesGeneric.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel {
namespace tiff {
namespace detail {

// pDest[i] = (pSrc[stride * i] ^ flip) << 8 for i < count: 8-bit samples into the upper byte.
void TakeUpperBytes(const std::uint8_t* pSrc, std::size_t count, std::size_t stride, std::uint8_t flip,
                    std::uint16_t* pDest);

// pDest[i] = pSrc[stride * i] ^ flip for i < count, its two bytes swapped first when swab is set.
void TakeWords(const std::uint16_t* pSrc, std::size_t count, std::size_t stride, bool swab,
               std::uint16_t flip, std::uint16_t* pDest);

// The plain loops, for every processor; the SIMD implementations use them for what they leave.
inline void TakeUpperBytesScalar(const std::uint8_t* pSrc, std::size_t count, std::size_t stride,
                                 std::uint8_t flip, std::uint16_t* pDest) {
    for (std::size_t i = 0; i < count; ++i)
        pDest[i] = static_cast<std::uint16_t>((pSrc[stride * i] ^ flip) << 8);
}

inline void TakeWordsScalar(const std::uint16_t* pSrc, std::size_t count, std::size_t stride, bool swab,
                            std::uint16_t flip, std::uint16_t* pDest) {
    if (swab) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint16_t v = pSrc[stride * i];
            pDest[i] = static_cast<std::uint16_t>(((v >> 8) | (v << 8)) ^ flip);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i)
            pDest[i] = static_cast<std::uint16_t>(pSrc[stride * i] ^ flip);
    }
}

}  // namespace detail
}  // namespace tiff
}  // namespace zel
