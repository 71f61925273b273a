// The deinterlacer's kernels with SSE2 (every x86-64 processor, and x86 ones since 2001). Blocks
// of eight samples per output are split with shuffles instead of one sample at a time: two and
// four outputs by taking even and odd samples, multiples of eight by 8 x 8 transposes. Other
// output counts, and the last samples of a line that do not fill a block, take the scalar path.
#include <emmintrin.h>

#include "ZelDeinterleave.h"

namespace zel {
namespace deinterlace {
namespace detail {

namespace {

inline __m128i Load(const uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i Reverse(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
}

// Samples t0..t0+7 of one output into its line of count pixels, forwards or backwards.
inline void Store(uint16_t* line, size_t count, bool reversed, size_t t0, __m128i v) {
    if (reversed)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + count - 8 - t0), Reverse(v));
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + t0), v);
}

// The even-indexed and odd-indexed 16-bit elements of a followed by b. Each 32-bit lane becomes
// one of its halves sign-extended (the even one by a multiply-add with 1 and 0, the odd one by
// an arithmetic shift), so that the signed saturating pack keeps every bit. The multiply and
// the shifts run on different units of most processors.
inline void EvenOdd(__m128i a, __m128i b, __m128i& even, __m128i& odd) {
    const __m128i low = _mm_set1_epi32(1);
    even = _mm_packs_epi32(_mm_madd_epi16(a, low), _mm_madd_epi16(b, low));
    odd = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
}

// The 32-bit lanes 0 and 2 of a, then of b (selector 2, 0, 2, 0), or lanes 1 and 3 (3, 1, 3, 1).
template <int Selector>
inline __m128i Lanes(__m128i a, __m128i b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), Selector));
}

// Asks for the stream well ahead of the reads, into the second-level cache: the processor's own
// prefetcher keeps too little of it in flight while the kernel computes and the rows are written.
constexpr size_t kPrefetchBytes = 8192;

inline void Prefetch(const uint16_t* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetchBytes, _MM_HINT_T1);
}

void Two(const uint16_t* src, size_t count, size_t blocks, uint16_t* const* lines, const bool* rev) {
    uint16_t* const l0 = lines[0];
    uint16_t* const l1 = lines[1];
    const bool r0 = rev[0], r1 = rev[1];
    for (size_t b = 0; b < blocks; ++b) {
        const uint16_t* s = src + b * 16;
        if (b % 2 == 0)
            Prefetch(s);
        __m128i o0, o1;
        EvenOdd(Load(s), Load(s + 8), o0, o1);
        Store(l0, count, r0, b * 8, o0);
        Store(l1, count, r1, b * 8, o1);
    }
}

// Outputs 0 and 1 take the even 32-bit lanes of the stream, 2 and 3 the odd ones; each pair is
// then split by its 16-bit halves.
void Four(const uint16_t* src, size_t count, size_t blocks, uint16_t* const* lines, const bool* rev) {
    uint16_t* const l0 = lines[0];
    uint16_t* const l1 = lines[1];
    uint16_t* const l2 = lines[2];
    uint16_t* const l3 = lines[3];
    const bool r0 = rev[0], r1 = rev[1], r2 = rev[2], r3 = rev[3];
    for (size_t b = 0; b < blocks; ++b) {
        const uint16_t* s = src + b * 32;
        Prefetch(s);
        const __m128i v0 = Load(s), v1 = Load(s + 8), v2 = Load(s + 16), v3 = Load(s + 24);
        __m128i o0, o1, o2, o3;
        EvenOdd(Lanes<_MM_SHUFFLE(2, 0, 2, 0)>(v0, v1), Lanes<_MM_SHUFFLE(2, 0, 2, 0)>(v2, v3), o0, o1);
        EvenOdd(Lanes<_MM_SHUFFLE(3, 1, 3, 1)>(v0, v1), Lanes<_MM_SHUFFLE(3, 1, 3, 1)>(v2, v3), o2, o3);
        Store(l0, count, r0, b * 8, o0);
        Store(l1, count, r1, b * 8, o1);
        Store(l2, count, r2, b * 8, o2);
        Store(l3, count, r3, b * 8, o3);
    }
}

// n a multiple of 8: each block of eight samples of eight outputs is an 8 x 8 transpose.
void MultipleOfEight(const uint16_t* src, size_t n, size_t count, size_t blocks, uint16_t* const* lines,
                     const bool* rev) {
    for (size_t g = 0; g < n; g += 8) {
        uint16_t* const* l = lines + g;
        const bool* r = rev + g;
        for (size_t b = 0; b < blocks; ++b) {
            const uint16_t* s = src + b * 8 * n + g;
            if (g == 0)  // a block spans 8 * n samples, whole cache lines of 32 samples
                for (size_t i = 0; i < 8 * n; i += 32)
                    Prefetch(s + i);
            const __m128i r0 = Load(s), r1 = Load(s + n), r2 = Load(s + 2 * n), r3 = Load(s + 3 * n);
            const __m128i r4 = Load(s + 4 * n), r5 = Load(s + 5 * n), r6 = Load(s + 6 * n),
                          r7 = Load(s + 7 * n);
            const __m128i a0 = _mm_unpacklo_epi16(r0, r1), a1 = _mm_unpackhi_epi16(r0, r1);
            const __m128i a2 = _mm_unpacklo_epi16(r2, r3), a3 = _mm_unpackhi_epi16(r2, r3);
            const __m128i a4 = _mm_unpacklo_epi16(r4, r5), a5 = _mm_unpackhi_epi16(r4, r5);
            const __m128i a6 = _mm_unpacklo_epi16(r6, r7), a7 = _mm_unpackhi_epi16(r6, r7);
            const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
            const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
            const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
            const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
            const size_t t0 = b * 8;
            Store(l[0], count, r[0], t0, _mm_unpacklo_epi64(b0, b4));
            Store(l[1], count, r[1], t0, _mm_unpackhi_epi64(b0, b4));
            Store(l[2], count, r[2], t0, _mm_unpacklo_epi64(b1, b5));
            Store(l[3], count, r[3], t0, _mm_unpackhi_epi64(b1, b5));
            Store(l[4], count, r[4], t0, _mm_unpacklo_epi64(b2, b6));
            Store(l[5], count, r[5], t0, _mm_unpackhi_epi64(b2, b6));
            Store(l[6], count, r[6], t0, _mm_unpacklo_epi64(b3, b7));
            Store(l[7], count, r[7], t0, _mm_unpackhi_epi64(b3, b7));
        }
    }
}

}  // namespace

void Deinterleave(const uint16_t* src, size_t n, size_t count, uint16_t* const* lines, const bool* reversed) {
    const size_t blocks = count / 8;
    size_t done = 0;
    if (n == 2) {
        Two(src, count, blocks, lines, reversed);
        done = blocks * 8;
    } else if (n == 4) {
        Four(src, count, blocks, lines, reversed);
        done = blocks * 8;
    } else if (n % 8 == 0) {
        MultipleOfEight(src, n, count, blocks, lines, reversed);
        done = blocks * 8;
    }
    for (size_t o = 0; o < n; ++o) {
        uint16_t* line = lines[o];
        for (size_t t = done; t < count; ++t)
            line[reversed[o] ? count - 1 - t : t] = SampleAt(src, t * n + o);
    }
}

void CopyRow(void* dst, const void* src, size_t bytes, bool bStreaming) {
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    if (!bStreaming || bytes < 128) {
        std::memcpy(d, s, bytes);
        return;
    }
    // Streaming stores need 16-byte aligned addresses: the bytes before the first such address
    // are copied plainly, and so are those after the last whole 64-byte block.
    const size_t head = (16 - reinterpret_cast<uintptr_t>(d) % 16) % 16;
    std::memcpy(d, s, head);
    d += head;
    s += head;
    bytes -= head;
    const size_t body = bytes & ~size_t(63);
    for (size_t i = 0; i < body; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
    }
    std::memcpy(d + body, s + body, bytes - body);
}

void EndStreaming() {
    _mm_sfence();
}

}  // namespace detail
}  // namespace deinterlace
}  // namespace zel
