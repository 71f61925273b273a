// Read's sample loops, as the build chose them for this processor, against the plain loops: every
// count around the SIMD block sizes, every stride, flip and byte order, from unaligned addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZelSamples.h"

namespace detail = zel::tiff::detail;

TEST(TiffSamples, MatchThePlainLoopsAtEveryCountStrideAndOrder) {
    std::vector<std::uint8_t> bytes(4 * 80 * 2 + 3);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (std::size_t stride : {1, 3, 4}) {
        for (std::size_t count = 0; count <= 70; ++count) {
            for (std::size_t offset : {0, 1}) {  // offset 1: odd addresses for the 8-bit loads
                SCOPED_TRACE("stride " + std::to_string(stride) + " count " + std::to_string(count) +
                             " offset " + std::to_string(offset));
                for (std::uint8_t flip : {0x00, 0xff}) {
                    std::vector<std::uint16_t> got(count + 1, 0x1234), want(count + 1, 0x1234);
                    detail::TakeUpperBytes(bytes.data() + offset, count, stride, flip, got.data());
                    detail::TakeUpperBytesScalar(bytes.data() + offset, count, stride, flip, want.data());
                    EXPECT_EQ(got, want) << "8 bits, flip " << int{flip};  // the element past count untouched
                }
                std::vector<std::uint16_t> words(bytes.size() / 2);
                for (std::size_t i = 0; i < words.size(); ++i)
                    words[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
                for (bool swab : {false, true}) {
                    for (std::uint16_t flip : {0x0000, 0xffff}) {
                        std::vector<std::uint16_t> got(count + 1, 0x1234), want(count + 1, 0x1234);
                        detail::TakeWords(words.data() + offset, count, stride, swab, flip, got.data());
                        detail::TakeWordsScalar(words.data() + offset, count, stride, swab, flip,
                                                want.data());
                        EXPECT_EQ(got, want) << "16 bits, swab " << swab << " flip " << flip;
                    }
                }
            }
        }
    }
}

// The plain loops themselves: the first sample of each pixel, upper byte, inverted, swapped.
TEST(TiffSamples, PlainLoopsTakeTheFirstSample) {
    const std::uint8_t rgb[] = {0x12, 0xaa, 0xbb, 0x34, 0xcc, 0xdd};
    std::uint16_t out[2];
    detail::TakeUpperBytesScalar(rgb, 2, 3, 0, out);
    EXPECT_EQ(out[0], 0x1200);
    EXPECT_EQ(out[1], 0x3400);
    detail::TakeUpperBytesScalar(rgb, 2, 3, 0xff, out);
    EXPECT_EQ(out[0], 0xed00);
    const std::uint16_t words[] = {0x1234, 0xaaaa, 0xbbbb, 0x5678, 0xcccc, 0xdddd};
    detail::TakeWordsScalar(words, 2, 3, true, 0, out);
    EXPECT_EQ(out[0], 0x3412);
    EXPECT_EQ(out[1], 0x7856);
    detail::TakeWordsScalar(words, 2, 3, false, 0xffff, out);
    EXPECT_EQ(out[0], 0xedcb);
}
