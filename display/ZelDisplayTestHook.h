// ZelDisplayTestHook.h: lets the library's own tests shorten CZelDisplay's bounds. Internal: it is
// compiled only into the test build of the library (zel_display_testbuild), never installed.
#pragma once

namespace zel {
namespace display {
namespace testhook {

// The bound of each xpaset or xpaaccess run (normally 5000 ms) and of the wait for a new viewer
// to answer (normally 30000 ms); 0 restores the normal value.
void SetBounds(unsigned commandMillis, unsigned answerMillis);

}  // namespace testhook
}  // namespace display
}  // namespace zel
