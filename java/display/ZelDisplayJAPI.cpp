// JNI library for zel.api.display.ZelDisplayJAPI: one process-wide CZelDisplay, made on first use
// and kept until the library unloads. Its calls are serialised: two Java threads never drive the
// viewer object at once (a LaunchDisplay holds the others back while it waits for the viewer).
#include <jni.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <zel/display/CZelDisplay.h>
#include "ZelJavaException.h"
#include "ZelJniSupport.h"
#include "ZelSharedInstance.h"
#include "zel_api_display_ZelDisplayJAPI.h"

using zel::display::CZelDisplay;
using zel::jni::CallFrame;

namespace {

const char kNoInstance[] = "Failed to create CZelDisplay instance!";
const char kNullBuffer[] = "Image buffer is NULL!";

zel::common::SharedInstance<CZelDisplay> g_display;  // destroyed when the library is unloaded

void LaunchDisplay() {
    g_display.Exclusive(kNoInstance, [](CZelDisplay& display) { display.Launch(1000); });
}

// pImage is the frame's address, or null for the null reference.
void DisplayImage(void* pImage, jint rows, jint cols) {
    // The instance is made before the buffer test; making it starts no viewer.
    g_display.Exclusive(kNoInstance, [&](CZelDisplay& display) {
        if (pImage == nullptr) {
            throw std::runtime_error(kNullBuffer);
        }
        display.Clear(-1);
        display.Show(pImage, rows, cols);
    });
}

// The characters of a Java string in standard UTF-8 (not the VM's modified UTF-8, which would
// write U+0000 as two bytes and a character beyond U+FFFF as six), so that what arrives is what
// the caller wrote, a control character included, for the viewer class to refuse.
std::string ToUtf8(JNIEnv* env, jstring str) {
    const jsize length = env->GetStringLength(str);
    std::vector<jchar> units(static_cast<std::size_t>(length));
    if (length > 0) {
        env->GetStringRegion(str, 0, length, units.data());
    }
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        unsigned long c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            throw std::runtime_error("The command is not valid UTF-16: a lone surrogate at index " +
                                     std::to_string(i) + "!");
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void Set(JNIEnv* env, jstring command) {
    if (command == nullptr) {
        throw std::runtime_error("The command is null!");
    }
    const std::string text = ToUtf8(env, command);
    g_display.Exclusive(kNoInstance, [&](CZelDisplay& display) { display.Set(text); });
}

void TerminateDisplay() {
    g_display.IfExists([](CZelDisplay& display) { display.Terminate(); });
}

}  // namespace

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_LaunchDisplay(JNIEnv* env, jclass) {
    CallFrame(env, "LaunchDisplay", [] { LaunchDisplay(); });
}

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_DisplayImage(JNIEnv* env, jclass, jlong buffer,
                                                                        jint rows, jint cols) {
    CallFrame(env, "DisplayImage", [&] { DisplayImage(zel::jni::ToPointer(buffer), rows, cols); });
}

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_DisplayImageBuffer(JNIEnv* env, jclass,
                                                                              jobject buffer, jint rows,
                                                                              jint cols) {
    CallFrame(env, "DisplayImage", [&] {
        DisplayImage(zel::jni::DirectFrame(env, buffer, kNullBuffer, false).Pixels(rows, cols), rows, cols);
    });
}

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_Set(JNIEnv* env, jclass, jstring command) {
    CallFrame(env, "Set", [&] { Set(env, command); });
}

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_TerminateDisplay(JNIEnv* env, jclass) {
    CallFrame(env, "TerminateDisplay", [] { TerminateDisplay(); });
}
