// ZelDisplayTestHook.h: lets the library's own tests shorten CZelDisplay's bounds (internal, not
// installed; exported only so that the test programs can reach it).
#pragma once

#include <zel/display/CZelDisplayExport.h>

namespace zel {
namespace display {
namespace testhook {

// The bound of each xpaset or xpaaccess run (normally 5000 ms) and of the wait for a new viewer
// to answer (normally 30000 ms); 0 restores the normal value.
CZELDISPLAY_EXPORT void SetBounds(unsigned commandMillis, unsigned answerMillis);

}  // namespace testhook
}  // namespace display
}  // namespace zel
