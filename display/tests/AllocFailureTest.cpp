// CZelDisplay when memory runs out: every allocation on the way of each call is made to fail in
// turn (one at a time, through this program's own operator new), and each must give the class's "Not enough
// memory" message, or the call must succeed; a std::bad_alloc must never come through. Not built with the
// sanitizers, which bring their own operator new.
#include <stdlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zel/display/CZelDisplay.h>
#include "test_support.h"

namespace {

std::atomic<long> g_failAt(-1);  // the allocation to fail, counted from the arming; -1: none
std::atomic<long> g_seen(0);     // allocations since the arming
std::atomic<long> g_live(0);     // blocks allocated and not yet freed

void* Allocate(std::size_t n) {
    if (g_failAt >= 0 && g_seen++ == g_failAt)
        throw std::bad_alloc();
    if (void* p = malloc(n != 0 ? n : 1)) {
        ++g_live;
        return p;
    }
    throw std::bad_alloc();
}

void Free(void* p) {
    if (p != nullptr)
        --g_live;
    free(p);
}

// Runs call with the allocation number failAt failing; what it threw, "" for nothing, or
// "std::bad_alloc" when that came through. seen gets the number of allocations it made.
std::string Outcome(long failAt, const std::function<void()>& call, long& seen) {
    std::string thrown;
    g_seen = 0;
    g_failAt = failAt;
    try {
        call();
    } catch (const std::bad_alloc&) {
        thrown = "std::bad_alloc";
    } catch (const std::exception& e) {
        g_failAt = -1;
        thrown = e.what();
    }
    g_failAt = -1;
    seen = g_seen;
    return thrown;
}

}  // namespace

void* operator new(std::size_t n) {
    return Allocate(n);
}
void* operator new[](std::size_t n) {
    return Allocate(n);
}
void operator delete(void* p) noexcept {
    Free(p);
}
void operator delete[](void* p) noexcept {
    Free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Free(p);
}

TEST(DisplayAllocationFailure, EveryFailedAllocationOfEveryCallIsReportedInTheClassFormat) {
    zeltest::FakeTools fakes;
    fakes.SetAnswering(true);  // Launch finds a viewer and sets the box shape
    unsigned short pixels[6] = {1, 2, 3, 4, 5, 6};
    const std::int32_t ints[6] = {-1, 2, -3, 4, -5, 6};
    const float floats[6] = {-1.5f, 2, 3, 4, 5, 6};
    zel::display::CZelDisplay display;
    zel::display::CZelDisplay other;
    zel::display::CZelDisplay renamed;
    // the arguments are made here, so that only the library's own allocations are counted
    const std::filesystem::path fits("/d/f.fits");
    const std::filesystem::path folder(fakes.Dir() + "/bin");
    const std::string command = "( CZelDisplay::%s() ): Not enough memory to send the command to the viewer!";
    const auto sent = [&](const char* method) {
        std::string text = command;
        text.replace(text.find("%s"), 2, method);
        return text;
    };
    const struct {
        const char* label;
        std::function<void()> call;
        std::vector<std::string> messages;  // each failure gives one of these
    } cases[] = {
        {"Launch",
         [&] { display.Launch(0); },
         {"( CZelDisplay::Launch() ): Not enough memory to start the viewer!", sent("SetBoxShape")}},
        {"pixels",
         [&] { display.Show(pixels, 2, 3); },
         {"( CZelDisplay::Show() ): Not enough memory to send the frame to the viewer!"}},
        {"array size only",
         [&] { display.Show(nullptr, 2, 3); },
         {"( CZelDisplay::Show() ): Not enough memory to send the frame to the viewer!"}},
        // a short path, which the caller's string holds without an allocation
        {"FITS path",
         [&] { display.Show(std::string("/d/f.fits")); },
         {"( CZelDisplay::Show() ): Not enough memory to send the FITS path to the viewer!"}},
        {"FITS path as a path",
         [&] { display.ShowFits(fits); },
         {"( CZelDisplay::ShowFits() ): Not enough memory to send the FITS path to the viewer!",
          "( CZelDisplay::Show() ): Not enough memory to send the FITS path to the viewer!"}},
        {"Set", [&] { display.Set("zoom 2"); }, {sent("Set")}},
        {"int32 pixels",
         [&] { display.ShowInt32(ints, 2, 3); },
         {"( CZelDisplay::ShowInt32() ): Not enough memory to send the frame to the viewer!"}},
        {"float pixels",
         [&] { display.ShowFloat(floats, 3, 2); },
         {"( CZelDisplay::ShowFloat() ): Not enough memory to send the frame to the viewer!"}},
        {"Get",
         [&] { display.Get("scale mode"); },
         {"( CZelDisplay::Get() ): Not enough memory to take the viewer's answer!"}},
        {"SetName",
         [&] { renamed.SetName("cam1"); },
         {"( CZelDisplay::SetName() ): Not enough memory to keep the viewer's name!"}},
        {"named",
         [&] { zel::display::CZelDisplay named("cam2"); },
         {"( CZelDisplay::CZelDisplay() ): Not enough memory to keep the viewer's name!"}},
        {"Clear", [&] { display.Clear(3); }, {sent("Clear")}},
        {"Terminate", [&] { display.Terminate(); }, {sent("Terminate")}},
        {"SetBoxShape", [&] { display.SetBoxShape(); }, {sent("SetBoxShape")}},
        {"SetViewerFolder",
         [&] { other.SetViewerFolder(folder); },
         {"( CZelDisplay::SetViewerFolder() ): Not enough memory to keep the viewer's folder!"}},
        {"copy",
         [&] { zel::display::CZelDisplay copy(other); },
         {"( CZelDisplay::operator=() ): Not enough memory to copy the viewer's record!"}},
        {"assignment",
         [&] { display = other; },
         {"( CZelDisplay::operator=() ): Not enough memory to copy the viewer's record!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        long failures = 0;
        for (long at = 0;; ++at) {
            long seen = 0;
            const std::string thrown = Outcome(at, c.call, seen);
            if (seen <= at) {  // no allocation number `at`: the call ran through untouched
                EXPECT_EQ(thrown, "");
                break;
            }
            ++failures;
            if (thrown != "") {
                EXPECT_THAT(c.messages, testing::Contains(thrown)) << "allocation " << at;
            }
            ASSERT_LT(at, 10000);
        }
        EXPECT_GT(failures, 0);
    }
}

TEST(DisplayAllocationFailure, ACopyThatRunsOutOfMemoryLeavesNothingAllocated) {
    zel::display::CZelDisplay source("cam1");
    // a folder too long for the string's own storage, so that copying it allocates
    source.SetViewerFolder("/opt/saoimage-ds9/bin");
    for (long at = 0;; ++at) {
        const long before = g_live;
        long seen = 0;
        {
            const std::string thrown = Outcome(
                at, [&] { zel::display::CZelDisplay copy(source); }, seen);
            if (seen <= at)
                break;
            EXPECT_EQ(thrown, "( CZelDisplay::operator=() ): Not enough memory to copy the viewer's record!");
        }
        EXPECT_EQ(g_live, before) << "allocation " << at;
        ASSERT_LT(at, 10000);
    }
}
