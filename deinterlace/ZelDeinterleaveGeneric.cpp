// The deinterlacer's kernel in plain C++, for processors without a dedicated one. With GCC or
// Clang, whose vector extensions compile to each processor's own vector instructions, blocks of
// eight samples per output are split as the SSE2 kernel splits them (even and odd samples for two
// and four outputs, 8 x 8 transposes for multiples of eight); other compilers, other output counts
// and the samples after the last whole block take one output at a time.
#include <cstddef>

#include "ZelDeinterleave.h"

namespace zel {
namespace deinterlace {
namespace detail {

namespace {

#if defined(__GNUC__) || defined(__clang__)
#define ZEL_VECTOR_KERNEL 1

typedef uint16_t V8 __attribute__((vector_size(16)));
typedef uint32_t V4 __attribute__((vector_size(16)));

inline V8 Load(const uint16_t* p) {
    V8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Samples t0..t0+7 of one output into its line of count pixels, forwards or backwards.
inline void Store(uint16_t* line, size_t count, bool reversed, size_t t0, V8 v) {
    if (reversed) {
        // The 32-bit lanes in reverse order, then the two halves of each swapped: shuffles that
        // every vector instruction set has.
        V4 w;
        std::memcpy(&w, &v, sizeof w);
        w = __builtin_shufflevector(w, w, 3, 2, 1, 0);
        w = (w << 16) | (w >> 16);
        std::memcpy(line + count - 8 - t0, &w, sizeof w);
    } else {
        std::memcpy(line + t0, &v, sizeof v);
    }
}

// Asks for the stream well ahead of the reads (the SSE2 kernel does the same).
inline void Prefetch(const uint16_t* p) {
    __builtin_prefetch(reinterpret_cast<const char*>(p) + 8192, 0, 2);
}

// Interleaving shuffles, which every vector instruction set has (SSE2's punpck*, NEON's zip).
inline V8 Low16(V8 a, V8 b) {
    return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
}
inline V8 High16(V8 a, V8 b) {
    return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}
inline V8 Low64(V8 a, V8 b) {
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
}
inline V8 High64(V8 a, V8 b) {
    return __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
}

// Whole blocks of eight samples per output; returns how many samples per output were done.
size_t Blocks(const uint16_t* src, size_t n, size_t count, uint16_t* const* lines, const bool* rev) {
    const size_t blocks = count / 8;
    if (n == 2) {  // three rounds of interleaving split a0 b0 a1 b1 ... into a0 a1 ... and b0 b1 ...
        for (size_t b = 0; b < blocks; ++b) {
            if (b % 2 == 0)
                Prefetch(src + b * 16);
            const V8 v0 = Load(src + b * 16), v1 = Load(src + b * 16 + 8);
            const V8 t0 = Low16(v0, v1), t1 = High16(v0, v1);
            const V8 u0 = Low16(t0, t1), u1 = High16(t0, t1);
            Store(lines[0], count, rev[0], b * 8, Low16(u0, u1));
            Store(lines[1], count, rev[1], b * 8, High16(u0, u1));
        }
    } else if (n == 4) {  // two rounds give each output's first and last four samples
        for (size_t b = 0; b < blocks; ++b) {
            const uint16_t* s = src + b * 32;
            Prefetch(s);
            const V8 v0 = Load(s), v1 = Load(s + 8), v2 = Load(s + 16), v3 = Load(s + 24);
            const V8 t0 = Low16(v0, v1), t1 = High16(v0, v1), t2 = Low16(v2, v3), t3 = High16(v2, v3);
            const V8 u0 = Low16(t0, t1), u1 = High16(t0, t1), u2 = Low16(t2, t3), u3 = High16(t2, t3);
            Store(lines[0], count, rev[0], b * 8, Low64(u0, u2));
            Store(lines[1], count, rev[1], b * 8, High64(u0, u2));
            Store(lines[2], count, rev[2], b * 8, Low64(u1, u3));
            Store(lines[3], count, rev[3], b * 8, High64(u1, u3));
        }
    } else if (n % 8 == 0) {
        for (size_t g = 0; g < n; g += 8) {
            uint16_t* const* l = lines + g;
            const bool* r = rev + g;
            for (size_t b = 0; b < blocks; ++b) {
                const uint16_t* s = src + b * 8 * n + g;
                if (g == 0)  // a block spans 8 * n samples, whole cache lines of 32 samples
                    for (size_t i = 0; i < 8 * n; i += 32)
                        Prefetch(s + i);
                const V8 r0 = Load(s), r1 = Load(s + n), r2 = Load(s + 2 * n), r3 = Load(s + 3 * n);
                const V8 r4 = Load(s + 4 * n), r5 = Load(s + 5 * n), r6 = Load(s + 6 * n),
                         r7 = Load(s + 7 * n);
                const V8 a0 = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 2, 10, 3, 11);
                const V8 a1 = __builtin_shufflevector(r0, r1, 4, 12, 5, 13, 6, 14, 7, 15);
                const V8 a2 = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 2, 10, 3, 11);
                const V8 a3 = __builtin_shufflevector(r2, r3, 4, 12, 5, 13, 6, 14, 7, 15);
                const V8 a4 = __builtin_shufflevector(r4, r5, 0, 8, 1, 9, 2, 10, 3, 11);
                const V8 a5 = __builtin_shufflevector(r4, r5, 4, 12, 5, 13, 6, 14, 7, 15);
                const V8 a6 = __builtin_shufflevector(r6, r7, 0, 8, 1, 9, 2, 10, 3, 11);
                const V8 a7 = __builtin_shufflevector(r6, r7, 4, 12, 5, 13, 6, 14, 7, 15);
                const V8 b0 = __builtin_shufflevector(a0, a2, 0, 1, 8, 9, 2, 3, 10, 11);
                const V8 b1 = __builtin_shufflevector(a0, a2, 4, 5, 12, 13, 6, 7, 14, 15);
                const V8 b2 = __builtin_shufflevector(a1, a3, 0, 1, 8, 9, 2, 3, 10, 11);
                const V8 b3 = __builtin_shufflevector(a1, a3, 4, 5, 12, 13, 6, 7, 14, 15);
                const V8 b4 = __builtin_shufflevector(a4, a6, 0, 1, 8, 9, 2, 3, 10, 11);
                const V8 b5 = __builtin_shufflevector(a4, a6, 4, 5, 12, 13, 6, 7, 14, 15);
                const V8 b6 = __builtin_shufflevector(a5, a7, 0, 1, 8, 9, 2, 3, 10, 11);
                const V8 b7 = __builtin_shufflevector(a5, a7, 4, 5, 12, 13, 6, 7, 14, 15);
                const size_t t0 = b * 8;
                Store(l[0], count, r[0], t0, __builtin_shufflevector(b0, b4, 0, 1, 2, 3, 8, 9, 10, 11));
                Store(l[1], count, r[1], t0, __builtin_shufflevector(b0, b4, 4, 5, 6, 7, 12, 13, 14, 15));
                Store(l[2], count, r[2], t0, __builtin_shufflevector(b1, b5, 0, 1, 2, 3, 8, 9, 10, 11));
                Store(l[3], count, r[3], t0, __builtin_shufflevector(b1, b5, 4, 5, 6, 7, 12, 13, 14, 15));
                Store(l[4], count, r[4], t0, __builtin_shufflevector(b2, b6, 0, 1, 2, 3, 8, 9, 10, 11));
                Store(l[5], count, r[5], t0, __builtin_shufflevector(b2, b6, 4, 5, 6, 7, 12, 13, 14, 15));
                Store(l[6], count, r[6], t0, __builtin_shufflevector(b3, b7, 0, 1, 2, 3, 8, 9, 10, 11));
                Store(l[7], count, r[7], t0, __builtin_shufflevector(b3, b7, 4, 5, 6, 7, 12, 13, 14, 15));
            }
        }
    } else {
        return 0;
    }
    return blocks * 8;
}
#endif

}  // namespace

void Deinterleave(const uint16_t* src, size_t n, size_t count, uint16_t* const* lines, const bool* reversed) {
    size_t done = 0;
#ifdef ZEL_VECTOR_KERNEL
    done = Blocks(src, n, count, lines, reversed);
#endif
    for (size_t o = 0; o < n; ++o) {
        uint16_t* line = lines[o];
        for (size_t t = done; t < count; ++t)
            line[reversed[o] ? count - 1 - t : t] = SampleAt(src, t * n + o);
    }
}

void CopyRow(void* dst, const void* src, size_t bytes, bool) {
    std::memcpy(dst, src, bytes);
}

void EndStreaming() {}

}  // namespace detail
}  // namespace deinterlace
}  // namespace zel
