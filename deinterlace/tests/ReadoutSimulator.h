// A readout simulator for the tests: turns an image into the stream that a detector with the
// documented output layout delivers. Written from the readout descriptions alone, independently of
// the library's tables.
#pragma once

#include <cstdint>
#include <vector>

namespace zel {
namespace deinterlace {
namespace test {

using Pixels = std::vector<uint16_t>;

// The stream delivered for image (rows x cols, image order) by algorithm number alg (0 to 7) with
// argument arg (HAWAII-RG: channel count). For the CDS IR quad the image is the deinterlaced
// layout: reset read in the top half, signal read in the bottom half.
Pixels SimulateReadout(int alg, int arg, const Pixels& image, int rows, int cols);

// A rows x cols image whose pixels are all different while rows * cols <= 65536.
Pixels NumberedImage(int rows, int cols);

}  // namespace test
}  // namespace deinterlace
}  // namespace zel
