// Read's sample loops on x86: the 8-bit first samples of pixels of one or three samples are moved
// into the upper bytes of the result sixteen pixels at a time, and the 16-bit first samples of
// pixels of three eight at a time, with SSSE3 byte shuffles, when the processor has SSSE3 (every x86
// processor since about 2008); everything else, and every processor without it, takes the plain loops. Built
// with GCC or Clang, which compile the SSSE3 function alone for SSSE3 and tell at run time whether the
// processor has it.
#include <emmintrin.h>
#include <tmmintrin.h>

#include "ZelSamples.h"

namespace zel {
namespace tiff {
namespace detail {

namespace {

bool HasSsse3() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

__attribute__((target("ssse3"))) inline __m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("ssse3"))) inline void Store(std::uint16_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Pixels of three samples: 48 bytes give 16 first samples. Each shuffle puts the samples of one
// 16-byte load into the upper bytes of their 16-bit results and zeros into the rest (-128).
__attribute__((target("ssse3"))) std::size_t TakeUpperBytesOf3(const std::uint8_t* pSrc, std::size_t count,
                                                               std::uint8_t flip, std::uint16_t* pDest) {
    const __m128i aLo =
        _mm_setr_epi8(-128, 0, -128, 3, -128, 6, -128, 9, -128, 12, -128, 15, -128, -128, -128, -128);
    const __m128i bLo = _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
                                      -128, 2, -128, 5);
    const __m128i bHi = _mm_setr_epi8(-128, 8, -128, 11, -128, 14, -128, -128, -128, -128, -128, -128, -128,
                                      -128, -128, -128);
    const __m128i cHi =
        _mm_setr_epi8(-128, -128, -128, -128, -128, -128, -128, 1, -128, 4, -128, 7, -128, 10, -128, 13);
    const __m128i mask = _mm_set1_epi16(static_cast<short>(flip << 8));
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const std::uint8_t* p = pSrc + 3 * i;
        const __m128i a = Load(p), b = Load(p + 16), c = Load(p + 32);
        const __m128i lo = _mm_or_si128(_mm_shuffle_epi8(a, aLo), _mm_shuffle_epi8(b, bLo));
        const __m128i hi = _mm_or_si128(_mm_shuffle_epi8(b, bHi), _mm_shuffle_epi8(c, cHi));
        Store(pDest + i, _mm_xor_si128(lo, mask));
        Store(pDest + i + 8, _mm_xor_si128(hi, mask));
    }
    return i;
}

// Pixels of one sample: each byte goes above a zero byte.
__attribute__((target("ssse3"))) std::size_t TakeUpperBytesOf1(const std::uint8_t* pSrc, std::size_t count,
                                                               std::uint8_t flip, std::uint16_t* pDest) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i mask = _mm_set1_epi8(static_cast<char>(flip));
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_xor_si128(Load(pSrc + i), mask);
        Store(pDest + i, _mm_unpacklo_epi8(zero, v));
        Store(pDest + i + 8, _mm_unpackhi_epi8(zero, v));
    }
    return i;
}

// 16-bit samples, pixels of three: 48 bytes give 8 first samples, their bytes swapped in the same
// shuffle when the file's byte order is not the machine's.
__attribute__((target("ssse3"))) std::size_t TakeWordsOf3(const std::uint16_t* pSrc, std::size_t count,
                                                          bool swab, std::uint16_t flip,
                                                          std::uint16_t* pDest) {
    // Pixel k's first sample is sample 3k: words 0, 3, 6 of the first load become results 0 to 2,
    // words 1, 4, 7 of the second results 3 to 5, words 2, 5 of the third results 6 and 7.
    const char lo = swab ? 1 : 0, hi = swab ? 0 : 1, z = -128;
    const __m128i aMask =
        _mm_setr_epi8(static_cast<char>(0 + lo), static_cast<char>(0 + hi), static_cast<char>(6 + lo),
                      static_cast<char>(6 + hi), static_cast<char>(12 + lo), static_cast<char>(12 + hi), z, z,
                      z, z, z, z, z, z, z, z);
    const __m128i bMask = _mm_setr_epi8(
        z, z, z, z, z, z, static_cast<char>(2 + lo), static_cast<char>(2 + hi), static_cast<char>(8 + lo),
        static_cast<char>(8 + hi), static_cast<char>(14 + lo), static_cast<char>(14 + hi), z, z, z, z);
    const __m128i cMask =
        _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, static_cast<char>(4 + lo),
                      static_cast<char>(4 + hi), static_cast<char>(10 + lo), static_cast<char>(10 + hi));
    const __m128i mask = _mm_set1_epi16(static_cast<short>(flip));
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(pSrc);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const std::uint8_t* q = p + 6 * i;
        const __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(Load(q), aMask), _mm_shuffle_epi8(Load(q + 16), bMask)),
            _mm_shuffle_epi8(Load(q + 32), cMask));
        Store(pDest + i, _mm_xor_si128(v, mask));
    }
    return i;
}

}  // namespace

void TakeUpperBytes(const std::uint8_t* pSrc, std::size_t count, std::size_t stride, std::uint8_t flip,
                    std::uint16_t* pDest) {
    std::size_t done = 0;
    if ((stride == 3 || stride == 1) && HasSsse3())
        done = stride == 3 ? TakeUpperBytesOf3(pSrc, count, flip, pDest)
                           : TakeUpperBytesOf1(pSrc, count, flip, pDest);
    TakeUpperBytesScalar(pSrc + stride * done, count - done, stride, flip, pDest + done);
}

void TakeWords(const std::uint16_t* pSrc, std::size_t count, std::size_t stride, bool swab,
               std::uint16_t flip, std::uint16_t* pDest) {
    const std::size_t done = stride == 3 && HasSsse3() ? TakeWordsOf3(pSrc, count, swab, flip, pDest) : 0;
    TakeWordsScalar(pSrc + stride * done, count - done, stride, swab, flip, pDest + done);
}

}  // namespace detail
}  // namespace tiff
}  // namespace zel
