// The deinterlacer's kernel in plain C++, for processors without a dedicated one.
#include "ZelDeinterleave.h"

namespace zel {
namespace deinterlace {
namespace detail {

void Deinterleave(const uint16_t* src, size_t n, size_t count, uint16_t* const* lines, const bool* reversed) {
    for (size_t o = 0; o < n; ++o) {
        uint16_t* line = lines[o];
        if (reversed[o]) {
            for (size_t t = 0; t < count; ++t)
                line[count - 1 - t] = SampleAt(src, t * n + o);
        } else {
            for (size_t t = 0; t < count; ++t)
                line[t] = SampleAt(src, t * n + o);
        }
    }
}

void CopyRow(void* dst, const void* src, size_t bytes, bool) {
    std::memcpy(dst, src, bytes);
}

void EndStreaming() {}

}  // namespace detail
}  // namespace deinterlace
}  // namespace zel
