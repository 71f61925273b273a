// RunAlg for the built-in readout models: simulated streams are restored exactly, sizes that the
// model cannot divide and bad arguments are refused with the numbers named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <zel/deinterlace/CZelDeinterlace.h>
#include "ReadoutSimulator.h"
#include "ZelTestPlatform.h"

namespace zel {
namespace deinterlace {
namespace {

using test::NumberedImage;
using test::Pixels;
using test::SimulateReadout;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using D = CZelDeinterlace;

TEST(DeinterlaceConstants, AreTheAlgorithmNumbers) {
    const int numbers[] = {D::DEINTERLACE_NONE,      D::DEINTERLACE_PARALLEL, D::DEINTERLACE_SERIAL,
                           D::DEINTERLACE_CCD_QUAD,  D::DEINTERLACE_IR_QUAD,  D::DEINTERLACE_CDS_IR_QUAD,
                           D::DEINTERLACE_HAWAII_RG, D::DEINTERLACE_STA1600,  D::DEINTERLACE_CUSTOM};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(numbers[i], i);
}

struct Case {
    const char* label;
    int alg;
    int arg;
    int rows;
    int cols;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.label << " " << c.rows << "x" << c.cols << " arg " << c.arg;
}

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, RestoresTheSimulatedReadoutExactly) {
    const Case& c = GetParam();
    const Pixels image = NumberedImage(c.rows, c.cols);
    Pixels stream = SimulateReadout(c.alg, c.arg, image, c.rows, c.cols);
    ASSERT_EQ(stream.size(), image.size());
    D deinterlacer;
    deinterlacer.RunAlg(stream.data(), c.rows, c.cols, c.alg, c.arg);
    EXPECT_EQ(stream, image);
}

// Sizes from the smallest each model divides to lines of many blocks of eight samples per output,
// with and without a remainder (e.g. 10 x 42 parallel: 5 blocks and 2 more samples per line).
const Case kRoundTrips[] = {
    {"none", 0, -1, 1, 1},       {"none", 0, -1, 3, 7},        {"none", 0, 12345, 64, 48},
    {"parallel", 1, -1, 2, 1},   {"parallel", 1, -1, 6, 5},    {"parallel", 1, -1, 128, 96},
    {"serial", 2, -1, 1, 2},     {"serial", 2, -1, 5, 6},      {"serial", 2, -1, 96, 128},
    {"ccdquad", 3, -1, 2, 2},    {"ccdquad", 3, -1, 6, 10},    {"ccdquad", 3, -1, 256, 200},
    {"irquad", 4, -1, 2, 2},     {"irquad", 4, -1, 10, 6},     {"irquad", 4, -1, 200, 256},
    {"cdsirquad", 5, -1, 4, 2},  {"cdsirquad", 5, -1, 12, 10}, {"cdsirquad", 5, -1, 256, 128},
    {"hawaiirg", 6, 1, 3, 5},    {"hawaiirg", 6, 2, 4, 6},     {"hawaiirg", 6, 4, 8, 64},
    {"hawaiirg", 6, 3, 5, 9},    {"hawaiirg", 6, 32, 64, 256}, {"hawaiirg", 6, 64, 16, 64},
    {"sta1600", 7, -1, 2, 8},    {"sta1600", 7, -1, 6, 24},    {"sta1600", 7, -1, 128, 256},
    {"parallel", 1, -1, 10, 42}, {"serial", 2, -1, 7, 38},     {"ccdquad", 3, -1, 14, 34},
    {"hawaiirg", 6, 8, 5, 72},   {"hawaiirg", 6, 16, 3, 400},  {"sta1600", 7, -1, 6, 104},
};

INSTANTIATE_TEST_SUITE_P(Models, RoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             const Case& c = info.param;
                             return std::string(c.label) + "_" + std::to_string(c.rows) + "x" +
                                    std::to_string(c.cols) +
                                    (c.arg > 0 ? "_arg" + std::to_string(c.arg) : "");
                         });

// The documented conventions spelled out pixel by pixel on small frames, so that the simulator
// and the library cannot share a misreading. Image pixels are numbered 1.. in image order.
struct Fixture {
    const char* label;
    int alg;
    int arg;
    int rows;
    int cols;
    Pixels stream;
};

TEST(DeinterlaceFixtures, ConventionsPixelByPixel) {
    const Fixture fixtures[] = {
        // 4 x 4 CCD quad: outputs TL, TR, BL, BR each start at their own corner of the frame.
        {"ccd quad", 3, -1, 4, 4, {1, 4, 13, 16, 2, 3, 14, 15, 5, 8, 9, 12, 6, 7, 10, 11}},
        // 4 x 4 IR quad: every quadrant from its own top-left pixel.
        {"ir quad", 4, -1, 4, 4, {1, 3, 9, 11, 2, 4, 10, 12, 5, 7, 13, 15, 6, 8, 14, 16}},
        // 2 x 4 serial: left half rightwards from the left end, right half from the right end.
        {"serial", 2, -1, 2, 4, {1, 4, 2, 3, 5, 8, 6, 7}},
        // 4 x 2 parallel: top half from the top row, bottom half from the bottom row.
        {"parallel", 1, -1, 4, 2, {1, 7, 2, 8, 3, 5, 4, 6}},
        // 2 x 6 HAWAII-RG with 3 channels: channel 1 reads its stripe right to left.
        {"hawaii-rg", 6, 3, 2, 6, {1, 4, 5, 2, 3, 6, 7, 10, 11, 8, 9, 12}},
        // 4 x 4 CDS IR quad: the reset read's IR quad stream (rows 1-2), then the signal read's.
        {"cds ir quad", 5, -1, 4, 4, {1, 3, 5, 7, 2, 4, 6, 8, 9, 11, 13, 15, 10, 12, 14, 16}},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.label);
        Pixels image(f.stream.size());
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint16_t>(i + 1);
        EXPECT_EQ(SimulateReadout(f.alg, f.arg, image, f.rows, f.cols), f.stream);
        Pixels data = f.stream;
        D deinterlacer;
        deinterlacer.RunAlg(data.data(), f.rows, f.cols, f.alg, f.arg);
        EXPECT_EQ(data, image);
    }
}

// Raw values at both ends of the 16-bit range come through unchanged (nothing subtracted, nothing
// scaled), in the CDS model where a reset read brighter than the signal must not wrap.
TEST(DeinterlaceFixtures, CdsKeepsBothReadsWithoutSubtraction) {
    const Pixels image = {65535, 0, 65535, 0, 1, 65534, 1, 65534};  // reset 2x2, then signal 2x2
    Pixels stream = SimulateReadout(D::DEINTERLACE_CDS_IR_QUAD, -1, image, 4, 2);
    D deinterlacer;
    deinterlacer.RunAlg(stream.data(), 4, 2, D::DEINTERLACE_CDS_IR_QUAD, -1);
    EXPECT_EQ(stream, image);
}

// One object reorders frames of changing size and model in turn: the kept scratch buffer must
// follow each frame's size.
TEST(DeinterlaceObject, ReusedAcrossSizesAndModels) {
    D deinterlacer;
    const Case sequence[] = {{"", 3, -1, 128, 128}, {"", 2, -1, 4, 6},     {"", 6, 16, 64, 512},
                             {"", 5, -1, 8, 4},     {"", 7, -1, 256, 256}, {"", 1, -1, 2, 3}};
    for (const Case& c : sequence) {
        SCOPED_TRACE(::testing::PrintToString(c));
        const Pixels image = NumberedImage(c.rows, c.cols);
        Pixels stream = SimulateReadout(c.alg, c.arg, image, c.rows, c.cols);
        deinterlacer.RunAlg(stream.data(), c.rows, c.cols, c.alg, c.arg);
        EXPECT_EQ(stream, image);
    }
}

// Frames far larger than the caches (above 8 MiB, from where rows are written with streaming
// stores), and buffers from Java that may start at any byte (the binding adds a byte offset), are
// restored exactly and nothing around them is touched.
TEST(DeinterlaceObject, LargeFramesAndUnalignedBuffers) {
    const Case cases[] = {{"ccd quad", 3, -1, 2048, 2050}, {"hawaii-rg", 6, 32, 2048, 2048},
                          {"sta1600", 7, -1, 2050, 2048},  {"serial", 2, -1, 2049, 2050},
                          {"ir quad", 4, -1, 2050, 2052},  {"cds", 5, -1, 2052, 2050},
                          {"cds", 5, -1, 12, 10},          {"hawaii-rg", 6, 4, 30, 64}};
    for (const Case& c : cases) {
        const Pixels image = NumberedImage(c.rows, c.cols);
        const Pixels stream = SimulateReadout(c.alg, c.arg, image, c.rows, c.cols);
        const size_t bytes = image.size() * sizeof(uint16_t);
        for (size_t offset : {0, 1, 2, 6}) {  // bytes past a 16-byte boundary
            SCOPED_TRACE(::testing::PrintToString(c) + " at offset " + std::to_string(offset));
            std::vector<unsigned char> raw(bytes + 16 + offset + 16, 0xA5);
            unsigned char* base = raw.data() + (16 - reinterpret_cast<uintptr_t>(raw.data()) % 16) + offset;
            std::memcpy(base, stream.data(), bytes);
            D deinterlacer;
            deinterlacer.RunAlg(base, c.rows, c.cols, c.alg, c.arg);
            Pixels result(image.size());
            std::memcpy(result.data(), base, bytes);
            EXPECT_EQ(result, image);
            EXPECT_EQ(std::count(raw.data(), base, 0xA5), base - raw.data()) << "wrote before the frame";
            EXPECT_EQ(std::count(base + bytes, raw.data() + raw.size(), 0xA5),
                      raw.data() + raw.size() - (base + bytes))
                << "wrote past the frame";
        }
    }
}

// Threads reordering frames of their own, of different models and sizes, on one object: each
// frame comes out as it does alone, however the calls overlap.
TEST(DeinterlaceObject, ThreadsOnDifferentFramesEachGetTheirOwnResult) {
    const Case cases[] = {{"ccd quad", 3, -1, 512, 512},
                          {"sta1600", 7, -1, 256, 1024},
                          {"parallel", 1, -1, 300, 200},
                          {"ir quad", 4, -1, 1024, 512}};
    constexpr int kFrames = 100;
    D deinterlacer;
    std::vector<int> wrong(std::size(cases), 0);
    std::atomic<size_t> ready{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < std::size(cases); ++t) {
        threads.emplace_back([&, t] {
            const Case& c = cases[t];
            const Pixels image = NumberedImage(c.rows, c.cols);
            const Pixels stream = SimulateReadout(c.alg, c.arg, image, c.rows, c.cols);
            ++ready;
            while (ready < std::size(cases))  // all start together
                std::this_thread::yield();
            for (int f = 0; f < kFrames; ++f) {
                Pixels frame = stream;
                deinterlacer.RunAlg(frame.data(), c.rows, c.cols, c.alg, c.arg);
                wrong[t] += frame == image ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(std::size(cases), 0)) << "wrong frames of " << kFrames << " per thread";
}

// With the address space bounded, the scratch buffer of a frame cannot be had: the class says so
// in its own words, the frame is untouched, and the object works again once memory is back.
TEST(DeinterlaceMemory, AScratchBufferThatCannotBeHadIsNotEnoughMemory) {
#ifdef ZEL_TEST_SANITIZED
    GTEST_SKIP() << "RLIMIT_AS cannot bound a sanitized process: its shadow memory alone is far above "
                    "any limit that leaves room for the test";
#endif
    const int rows = 4096, cols = 4096;  // 32 MiB of frame, as much again of scratch
    const Pixels image = NumberedImage(rows, cols);
    const Pixels stream = SimulateReadout(D::DEINTERLACE_CCD_QUAD, -1, image, rows, cols);
    Pixels frame = stream;
    D deinterlacer;

    std::string error;
    {
        zeltest::AddressSpaceLimit limit(8 << 20);
        ASSERT_TRUE(limit.Active()) << zeltest::AddressSpaceLimit::Unavailable();
        try {
            deinterlacer.RunAlg(frame.data(), rows, cols, D::DEINTERLACE_CCD_QUAD, -1);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }

    EXPECT_EQ(error,
              "( CZelDeinterlace::RunAlg() ): Not enough memory to reorder the image of 4096 x 4096 pixels!");
    EXPECT_TRUE(frame == stream) << "the frame was changed";
    deinterlacer.RunAlg(frame.data(), rows, cols, D::DEINTERLACE_CCD_QUAD, -1);
    EXPECT_TRUE(frame == image);
}

struct Refusal {
    int alg;
    int arg;
    int rows;
    int cols;
    const char* reason;  // expected in the message after the class's prefix
};

TEST(DeinterlaceRefusals, BadSizesAlgorithmsAndArgumentsLeaveTheFrameAlone) {
    const Refusal refusals[] = {
        {1, -1, 5, 4,
         "The parallel readout cannot divide an image of 5 x 4: rows must be a multiple of 2 and "
         "columns a multiple of 1!"},
        {2, -1, 4, 5, "The serial readout cannot divide an image of 4 x 5"},
        {3, -1, 3, 4, "The CCD quad readout cannot divide an image of 3 x 4"},
        {3, -1, 4, 3, "The CCD quad readout cannot divide an image of 4 x 3"},
        {4, -1, 4, 7, "The IR quad readout cannot divide an image of 4 x 7"},
        {5, -1, 6, 4,
         "The CDS IR quad readout cannot divide an image of 6 x 4: rows must be a multiple of 4"},
        {5, -1, 8, 3, "The CDS IR quad readout cannot divide an image of 8 x 3"},
        {6, 3, 4, 8,
         "The HAWAII-RG readout cannot divide an image of 4 x 8: rows must be a multiple of 1 and "
         "columns a multiple of 3!"},
        {6, -1, 4, 8, "Invalid HAWAII-RG channel count -1 for an image of 4 x 8 (1 to 8 channels)!"},
        {6, 0, 4, 8, "Invalid HAWAII-RG channel count 0"},
        {6, 16, 4, 8, "Invalid HAWAII-RG channel count 16"},
        {7, -1, 4, 12,
         "The STA1600 readout cannot divide an image of 4 x 12: rows must be a multiple of 2 and "
         "columns a multiple of 8!"},
        {7, -1, 3, 16, "The STA1600 readout cannot divide an image of 3 x 16"},
        {9, -1, 4, 4, "Unknown deinterlacing algorithm 9 (0 to 8)!"},
        {-1, -1, 4, 4, "Unknown deinterlacing algorithm -1 (0 to 8)!"},
        {0, -1, 0, 4, "Invalid image size 0 x 4!"},
        {3, -1, 4, -2, "Invalid image size 4 x -2!"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.reason);
        Pixels data = NumberedImage(8, 16);  // big enough for every size above
        const Pixels before = data;
        D deinterlacer;
        try {
            deinterlacer.RunAlg(data.data(), r.rows, r.cols, r.alg, r.arg);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), StartsWith(std::string("( CZelDeinterlace::RunAlg() ): ") + r.reason));
        }
        EXPECT_EQ(data, before);
    }
}

TEST(DeinterlaceRefusals, NullBufferForEveryAlgorithm) {
    D deinterlacer;
    for (int alg = -1; alg <= 9; ++alg) {
        SCOPED_TRACE(alg);
        try {
            deinterlacer.RunAlg(nullptr, 4, 16, alg, 2);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "( CZelDeinterlace::RunAlg() ): Image data buffer is NULL!");
        }
    }
}

}  // namespace
}  // namespace deinterlace
}  // namespace zel
