// The deinterlacer's kernels in plain C++, for processors without dedicated ones.
#include "deinterlace/ZelDeinterleave.h"

namespace zel {
namespace deinterlace {
namespace detail {

void Deinterleave(const uint16_t* src, size_t n, size_t count, uint16_t* const* lines, const bool* reversed) {
    for (size_t o = 0; o < n; ++o) {
        uint16_t* line = lines[o];
        const uint16_t* s = src + o;
        if (reversed[o]) {
            for (size_t t = 0; t < count; ++t)
                line[count - 1 - t] = s[t * n];
        } else {
            for (size_t t = 0; t < count; ++t)
                line[t] = s[t * n];
        }
    }
}

}  // namespace detail
}  // namespace deinterlace
}  // namespace zel
