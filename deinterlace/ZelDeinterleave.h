// The inner kernels of the deinterlacer. One implementation file is compiled in, chosen in
// CMakeLists.txt for the processor (SSE2 on x86, plain C++ elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel {
namespace deinterlace {
namespace detail {

// Splits the samples of n outputs that a controller interleaved one from each output in turn:
// src holds count samples of each output, sample t of output o at src[t * n + o]. Output o's
// samples fill lines[o][0] to lines[o][count - 1], in sample order when reversed[o] is false and
// back to front when it is true. The lines must not overlap src or each other.
void Deinterleave(const uint16_t* src, size_t n, size_t count, uint16_t* const* lines, const bool* reversed);

// Copies count pixels to dst; with bypassCache, past the caches where the processor can (for
// frames far larger than the caches, which would only be evicted again). Call FinishCopies()
// after the last one.
void CopyLine(uint16_t* dst, const uint16_t* src, size_t count, bool bypassCache);
void FinishCopies();

}  // namespace detail
}  // namespace deinterlace
}  // namespace zel
