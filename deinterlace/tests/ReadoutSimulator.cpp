#include "ReadoutSimulator.h"

#include <stdexcept>
#include <string>

namespace zel {
namespace deinterlace {
namespace test {

namespace {

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

struct Image {
    const Pixels& pixels;
    int cols;
    uint16_t At(int r, int c) const { return pixels[static_cast<size_t>(r) * cols + c]; }
};

// What one output delivers, in time order, reading the h x w segment at (top, left) from corner:
// the segment's line nearest the corner first, each line from its pixel nearest the corner.
Pixels ReadSegment(const Image& image, int top, int left, int h, int w, Corner corner) {
    const bool bottom = corner == Corner::BottomLeft || corner == Corner::BottomRight;
    const bool right = corner == Corner::TopRight || corner == Corner::BottomRight;
    Pixels out;
    for (int line = 0; line < h; ++line) {
        const int r = bottom ? top + h - 1 - line : top + line;
        for (int pixel = 0; pixel < w; ++pixel)
            out.push_back(image.At(r, right ? left + w - 1 - pixel : left + pixel));
    }
    return out;
}

// The controller takes one sample from each output in turn.
Pixels Interleave(const std::vector<Pixels>& outputs) {
    Pixels stream;
    for (size_t t = 0; t < outputs[0].size(); ++t)
        for (const Pixels& output : outputs)
            stream.push_back(output.at(t));
    return stream;
}

// Four quadrants, each read through its own output from the corner given, in the order
// top-left, top-right, bottom-left, bottom-right quadrant; top is the read's first row.
Pixels Quad(const Image& image, int top, int rows, int cols, const Corner (&corners)[4]) {
    const int h = rows / 2, w = cols / 2;
    return Interleave(
        {ReadSegment(image, top, 0, h, w, corners[0]), ReadSegment(image, top, w, h, w, corners[1]),
         ReadSegment(image, top + h, 0, h, w, corners[2]), ReadSegment(image, top + h, w, h, w, corners[3])});
}

}  // namespace

Pixels SimulateReadout(int alg, int arg, const Pixels& pixels, int rows, int cols) {
    const Image image{pixels, cols};
    const Corner TL = Corner::TopLeft, TR = Corner::TopRight, BL = Corner::BottomLeft,
                 BR = Corner::BottomRight;
    switch (alg) {
        case 0:
            return ReadSegment(image, 0, 0, rows, cols, TL);
        case 1:  // registers on the top and bottom edges, outputs at their left ends
            return Interleave({ReadSegment(image, 0, 0, rows / 2, cols, TL),
                               ReadSegment(image, rows / 2, 0, rows / 2, cols, BL)});
        case 2:  // one register on the top edge, an output at each end
            return Interleave({ReadSegment(image, 0, 0, rows, cols / 2, TL),
                               ReadSegment(image, 0, cols / 2, rows, cols / 2, TR)});
        case 3:  // an output at each corner of the CCD
            return Quad(image, 0, rows, cols, {TL, TR, BL, BR});
        case 4:  // every quadrant scanned from its own top-left pixel
            return Quad(image, 0, rows, cols, {TL, TL, TL, TL});
        case 5: {  // reset read, then signal read, each a whole IR quad stream
            Pixels stream = Quad(image, 0, rows / 2, cols, {TL, TL, TL, TL});
            const Pixels signal = Quad(image, rows / 2, rows / 2, cols, {TL, TL, TL, TL});
            stream.insert(stream.end(), signal.begin(), signal.end());
            return stream;
        }
        case 6: {  // stripes side by side, odd channels reading leftwards
            std::vector<Pixels> channels;
            const int w = cols / arg;
            for (int c = 0; c < arg; ++c)
                channels.push_back(ReadSegment(image, 0, c * w, rows, w, c % 2 ? TR : TL));
            return Interleave(channels);
        }
        case 7: {  // eight outputs on the top edge, eight on the bottom, each at its segment's left end
            std::vector<Pixels> outputs;
            const int w = cols / 8, h = rows / 2;
            for (int s = 0; s < 8; ++s)
                outputs.push_back(ReadSegment(image, 0, s * w, h, w, TL));
            for (int s = 0; s < 8; ++s)
                outputs.push_back(ReadSegment(image, h, s * w, h, w, BL));
            return Interleave(outputs);
        }
    }
    throw std::invalid_argument("no readout simulated for algorithm " + std::to_string(alg));
}

Pixels NumberedImage(int rows, int cols) {
    Pixels image(static_cast<size_t>(rows) * cols);
    // A fixed odd multiplier keeps the values distinct (mod 65536) and unlike their positions.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint16_t>(i * 40503u + 7u);
    return image;
}

}  // namespace test
}  // namespace deinterlace
}  // namespace zel
