// ZelDisplayBounds.h: the bounds of CZelDisplay's waits (internal). Only the test build changes
// them, through ZelDisplayTestHook.h.
#pragma once

#include <atomic>

namespace zel {
namespace display {
namespace bounds {

const unsigned kCommandMillis = 5000;  // bound of every xpaset or xpaaccess run
const unsigned kAnswerMillis = 30000;  // bound of the wait for a new viewer to answer

extern std::atomic<unsigned> g_commandMillis;
extern std::atomic<unsigned> g_answerMillis;

}  // namespace bounds
}  // namespace display
}  // namespace zel
