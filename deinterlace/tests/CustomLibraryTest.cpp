// Custom algorithm libraries: loading, refusing what is not a usable library, describing and
// running their algorithms, and the failures they report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <zel/deinterlace/CZelDeinterlace.h>
#include "ZelTestSupport.h"

namespace zel {
namespace deinterlace {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Pixels = std::vector<unsigned short>;
using D = CZelDeinterlace;

using zeltest::ErrorOf;
using zeltest::TempDir;

TEST(CustomLibrary, ThreeAlgorithmsAreDescribedInIndexOrder) {
    D d;
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_THREE));
    ASSERT_EQ(d.GetCustomCount(), 3);
    const struct {
        int id;
        const char* name;
    } expected[] = {{10, "reverse-rows"}, {20, "mirror-cols"}, {30, "record"}};
    for (int i = 0; i < 3; ++i) {
        int id = -1;
        std::string name = "stale";
        d.GetCustomInfo(i, id, name);
        EXPECT_EQ(id, expected[i].id);
        EXPECT_EQ(name, expected[i].name);
    }
}

TEST(CustomLibrary, RunsTheAlgorithmChosenByIdOnTheCallersFrame) {
    const struct {
        int id;
        int rows, cols;
        Pixels before, after;
    } cases[] = {
        {10, 3, 2, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}},
        {20, 2, 3, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
        {30, 2, 3, {1, 2, 3, 4, 5, 6}, {2, 3, 30, 4, 5, 6}},
    };
    D d;
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_THREE));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Pixels data = c.before;
        d.RunAlg(data.data(), c.rows, c.cols, D::DEINTERLACE_CUSTOM, c.id);
        EXPECT_EQ(data, c.after);
    }
}

TEST(CustomLibrary, AlgorithmFailuresEndWithTheLibrarysReason) {
    D d;
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_THREE));
    Pixels data(6, 7);
    const std::string unknown = ErrorOf([&] { d.RunAlg(data.data(), 2, 3, D::DEINTERLACE_CUSTOM, 99); });
    EXPECT_THAT(unknown, StartsWith("( CZelDeinterlace::RunAlg() ): Custom algorithm 99 of "));
    EXPECT_THAT(unknown, EndsWith(": unknown custom algorithm id 99"));
    EXPECT_THAT(ErrorOf([&] { d.RunAlg(data.data(), 1, 2, D::DEINTERLACE_CUSTOM, 30); }),
                EndsWith(": record needs at least 3 pixels, got 1 x 2"));
    // The default argument of the Java binding's short overloads selects no algorithm.
    EXPECT_THAT(ErrorOf([&] { d.RunAlg(data.data(), 2, 3, D::DEINTERLACE_CUSTOM, -1); }),
                EndsWith("unknown custom algorithm id -1"));
    EXPECT_EQ(data, Pixels(6, 7));
}

TEST(CustomLibrary, UnusableLibrariesAreRefusedAndUnloadTheEarlierOne) {
    TempDir tmp;
    const std::string text = tmp.path() + "/not-a-library.so";
    std::ofstream(text) << "this is not a shared library\n";
    const struct {
        const char* label;
        std::string path;
    } cases[] = {
        {"missing file", tmp.path() + "/does-not-exist.so"},
        {"text file", text},
        {"directory", tmp.path()},
        {"empty path", ""},
        {"no entry point", ZEL_CUSTOM_NO_ENTRY},
        {"null table", ZEL_CUSTOM_NULL_TABLE},
        {"other ABI version", ZEL_CUSTOM_BAD_ABI},
        {"no run function", ZEL_CUSTOM_NULL_RUN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        D d;
        ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_THREE));
        EXPECT_FALSE(d.FindCustomLibrary(c.path));
        EXPECT_EQ(d.GetCustomCount(), 0);
        Pixels data(6, 1);
        EXPECT_EQ(
            ErrorOf([&] { d.RunAlg(data.data(), 2, 3, D::DEINTERLACE_CUSTOM, 10); }),
            "( CZelDeinterlace::RunAlg() ): Custom algorithm 10 requested, but no custom algorithm library "
            "is loaded!");
        int id = 0;
        std::string name;
        EXPECT_EQ(ErrorOf([&] { d.GetCustomInfo(0, id, name); }),
                  "( CZelDeinterlace::GetCustomInfo() ): No custom algorithm library is loaded!");
    }
}

TEST(CustomLibrary, LibraryWithoutAlgorithmsLoadsWithCountZero) {
    D d;
    EXPECT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_NONE));
    EXPECT_EQ(d.GetCustomCount(), 0);
    int id = 0;
    std::string name;
    EXPECT_THAT(
        ErrorOf([&] { d.GetCustomInfo(0, id, name); }),
        AllOf(StartsWith("( CZelDeinterlace::GetCustomInfo() ): Custom algorithm index 0 is out of range: "),
              EndsWith(" has 0 algorithms!")));
}

TEST(CustomLibrary, InfoIndexOutOfRangeOrFailing) {
    D d;
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_BROKEN_INFO));
    ASSERT_EQ(d.GetCustomCount(), 2);
    int id = -1;
    std::string name;
    d.GetCustomInfo(0, id, name);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(name, "first");

    id = -7;
    name = "kept";
    const std::string broken = ErrorOf([&] { d.GetCustomInfo(1, id, name); });
    EXPECT_THAT(broken, StartsWith("( CZelDeinterlace::GetCustomInfo() ): Custom algorithm index 1 of "));
    EXPECT_THAT(broken, EndsWith(": broken entry in custom table"));
    EXPECT_EQ(id, -7);  // outputs untouched after a failure
    EXPECT_EQ(name, "kept");
    for (int index : {-1, 2}) {
        EXPECT_THAT(ErrorOf([&] { d.GetCustomInfo(index, id, name); }),
                    HasSubstr("Custom algorithm index " + std::to_string(index) + " is out of range"));
    }
}

TEST(CustomLibrary, NoLibraryBeforeTheFirstLoad) {
    D d;
    EXPECT_EQ(d.GetCustomCount(), 0);
    Pixels data(4, 0);
    EXPECT_THAT(ErrorOf([&] { d.RunAlg(data.data(), 2, 2, D::DEINTERLACE_CUSTOM, 1); }),
                HasSubstr("no custom algorithm library is loaded"));
}

TEST(CustomLibrary, LaterLoadReplacesTheEarlierLibrary) {
    D d;
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_THREE));
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_EXAMPLE));
    EXPECT_EQ(d.GetCustomCount(), 1);
    Pixels data = {1, 2, 3, 4};
    EXPECT_THAT(ErrorOf([&] { d.RunAlg(data.data(), 2, 2, D::DEINTERLACE_CUSTOM, 10); }),
                EndsWith("unknown custom algorithm id 10"));
    // Loading the same library again keeps it usable (the old handle is released, the new kept).
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_EXAMPLE));
    d.RunAlg(data.data(), 2, 2, D::DEINTERLACE_CUSTOM, 1);
    EXPECT_EQ(data, (Pixels{4, 3, 2, 1}));
}

// Two objects that load the same library each hold their own reference: destroying one leaves
// the other's algorithms callable.
TEST(CustomLibrary, EachObjectKeepsItsOwnLoad) {
    D keeper;
    ASSERT_TRUE(keeper.FindCustomLibrary(ZEL_CUSTOM_THREE));
    {
        D other;
        ASSERT_TRUE(other.FindCustomLibrary(ZEL_CUSTOM_THREE));
    }
    Pixels data = {1, 2, 3};
    keeper.RunAlg(data.data(), 1, 3, D::DEINTERLACE_CUSTOM, 20);
    EXPECT_EQ(data, (Pixels{3, 2, 1}));
}

// The example library shipped with the SDK restores a frame read from the far corner through a
// single output, i.e. delivered back to front.
TEST(CustomLibrary, ExampleRestoresAFarCornerReadout) {
    D d;
    ASSERT_TRUE(d.FindCustomLibrary(ZEL_CUSTOM_EXAMPLE));
    int id = 0;
    std::string name;
    d.GetCustomInfo(0, id, name);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(name, "far-corner");
    for (const auto& size : {std::pair<int, int>{1, 1}, {3, 5}, {64, 33}}) {
        Pixels image(static_cast<size_t>(size.first) * size.second);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<unsigned short>(i * 7 + 1);
        Pixels stream(image.rbegin(), image.rend());
        d.RunAlg(stream.data(), size.first, size.second, D::DEINTERLACE_CUSTOM, id);
        EXPECT_EQ(stream, image);
    }
}

}  // namespace
}  // namespace deinterlace
}  // namespace zel
