// The test hook of the test build of the viewer library (see ZelDisplayTestHook.h).
#include "ZelDisplayTestHook.h"

#include "ZelDisplayBounds.h"

namespace zel {
namespace display {
namespace testhook {

void SetBounds(unsigned commandMillis, unsigned answerMillis) {
    bounds::g_commandMillis = commandMillis != 0 ? commandMillis : bounds::kCommandMillis;
    bounds::g_answerMillis = answerMillis != 0 ? answerMillis : bounds::kAnswerMillis;
}

}  // namespace testhook
}  // namespace display
}  // namespace zel
