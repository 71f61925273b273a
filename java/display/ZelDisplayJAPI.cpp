// JNI library for zel.api.display.ZelDisplayJAPI: one process-wide CZelDisplay, made on first use
// and kept until the library unloads. Its calls are serialised: two Java threads never drive the
// viewer object at once (a LaunchDisplay holds the others back while it waits for the viewer).
#include <jni.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <zel/display/CZelDisplay.h>
#include "ZelJavaException.h"
#include "ZelJavaString.h"
#include "ZelJniSupport.h"
#include "ZelSharedInstance.h"
#include "zel_api_display_ZelDisplayJAPI.h"

using zel::display::CZelDisplay;
using zel::jni::CallFrame;

namespace {

const char kNullBuffer[] = "Image buffer is NULL!";

zel::common::SharedInstance<CZelDisplay> g_display;  // destroyed when the library is unloaded

void LaunchDisplay() {
    g_display.Exclusive([](CZelDisplay& display) { display.Launch(1000); });
}

// pImage is the frame's address, or null for the null reference.
void DisplayImage(void* pImage, jint rows, jint cols) {
    // The instance is made before the buffer test; making it starts no viewer.
    g_display.Exclusive([&](CZelDisplay& display) {
        if (pImage == nullptr) {
            throw std::runtime_error(kNullBuffer);
        }
        display.Clear(-1);
        display.Show(pImage, rows, cols);
    });
}

void Set(JNIEnv* env, jstring command) {
    if (command == nullptr) {
        throw std::runtime_error("The command is null!");
    }
    // Standard UTF-8 (not the VM's modified form, which writes U+0000 as two bytes and a character
    // beyond U+FFFF as six), so that what arrives is what the caller wrote, a control character
    // included, for the viewer class to refuse.
    std::string text;
    if (!zel::jni::ToUtf8(env, command, text, true)) {
        throw std::runtime_error("The command is not valid UTF-16: it holds a lone surrogate half!");
    }
    g_display.Exclusive([&](CZelDisplay& display) { display.Set(text); });
}

void SetViewerFolder(JNIEnv* env, jstring folder) {
    if (folder == nullptr) {
        throw std::runtime_error("The folder is null!");
    }
    const std::filesystem::path path =
        zel::jni::ToPath(env, folder, "The folder is not valid UTF-16 or holds the NUL character!");
    g_display.Exclusive([&](CZelDisplay& display) { display.SetViewerFolder(path); });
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

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_SetViewerFolder(JNIEnv* env, jclass,
                                                                           jstring folder) {
    CallFrame(env, "SetViewerFolder", [&] { SetViewerFolder(env, folder); });
}

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_TerminateDisplay(JNIEnv* env, jclass) {
    CallFrame(env, "TerminateDisplay", [] { TerminateDisplay(); });
}
