// A simulated readout of a CCD with an amplifier at each corner: each amplifier reads its own
// quadrant, starting at its corner of the chip, and the controller interleaves one sample of each
// amplifier in turn (top-left, top-right, bottom-left, bottom-right). This is the stream a camera
// delivers; CZelDeinterlace's CCD quad model turns it back into the image.
#pragma once

#include <cstddef>
#include <vector>

namespace zel {
namespace demo {

inline std::vector<unsigned short> SimulateCcdQuadReadout(const std::vector<unsigned short>& image, int rows,
                                                          int cols) {
    const int h = rows / 2, w = cols / 2;
    std::vector<unsigned short> stream(image.size());
    for (int k = 0; k < h; ++k) {      // line k, counted from the amplifier's corner
        for (int j = 0; j < w; ++j) {  // pixel j along that line, from the corner
            const size_t t = static_cast<size_t>(k) * w + j;
            const int top = k, bottom = rows - 1 - k, left = j, right = cols - 1 - j;
            stream[t * 4 + 0] = image[static_cast<size_t>(top) * cols + left];
            stream[t * 4 + 1] = image[static_cast<size_t>(top) * cols + right];
            stream[t * 4 + 2] = image[static_cast<size_t>(bottom) * cols + left];
            stream[t * 4 + 3] = image[static_cast<size_t>(bottom) * cols + right];
        }
    }
    return stream;
}

}  // namespace demo
}  // namespace zel
