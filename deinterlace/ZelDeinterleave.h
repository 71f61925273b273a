// The inner kernels of the deinterlacer. One implementation file is compiled in, chosen in
// CMakeLists.txt for the processor (SSE2 on x86, plain C++ elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zel {
namespace deinterlace {
namespace detail {

// Splits the samples of n outputs that a controller interleaved one from each output in turn:
// src holds count samples of each output, sample t of output o at src[t * n + o]. Output o's
// samples fill lines[o][0] to lines[o][count - 1], in sample order when reversed[o] is false and
// back to front when it is true. src may start at any byte (a caller's frame may); the lines must
// not overlap src or each other.
void Deinterleave(const uint16_t* src, size_t n, size_t count, uint16_t* const* lines, const bool* reversed);

// Copies bytes from src to dst, as memcpy does. With bStreaming, the processor may write dst
// without reading its cache lines first and past the caches (SSE2 non-temporal stores): for a
// frame far larger than the caches, whose rows are not read again soon. EndStreaming() orders
// those stores before any later store, once a frame is done.
void CopyRow(void* dst, const void* src, size_t bytes, bool bStreaming);
void EndStreaming();

// Sample i of src, wherever src starts.
inline uint16_t SampleAt(const uint16_t* src, size_t i) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(src) + i * sizeof(uint16_t), sizeof v);
    return v;
}

}  // namespace detail
}  // namespace deinterlace
}  // namespace zel
