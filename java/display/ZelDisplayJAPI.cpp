// JNI library for zel.api.display.ZelDisplayJAPI: one process-wide CZelDisplay, made on first use
// (under a lock, so that two threads starting at once make one), kept until the library unloads.
#include <jni.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "ZelJavaException.h"
#include "ZelJniSupport.h"
#include <zel/display/CZelDisplay.h>
#include "zel_api_display_ZelDisplayJAPI.h"

using zel::display::CZelDisplay;
using zel::jni::ThrowJavaException;
using zel::jni::ThrowJavaUnknownException;

namespace {

std::mutex g_instanceMutex;
std::unique_ptr<CZelDisplay> g_pDisplay;  // destroyed when the library is unloaded

CZelDisplay* ExistingInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    return g_pDisplay.get();
}

CZelDisplay& SharedInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_pDisplay) {
        g_pDisplay = std::make_unique<CZelDisplay>();
    }
    if (!g_pDisplay) {
        throw std::runtime_error("Failed to create CZelDisplay instance!");
    }
    return *g_pDisplay;
}

void LaunchDisplay() {
    SharedInstance().Launch(1000);
}

void DisplayImage(jlong buffer, jint rows, jint cols) {
    CZelDisplay& display = SharedInstance();  // before the buffer test; starts no viewer
    void* pImage = zel::jni::ToPointer(buffer);
    if (pImage == nullptr) {
        throw std::runtime_error("Image buffer is NULL!");
    }
    display.Clear(-1);
    display.Show(pImage, rows, cols);
}

void TerminateDisplay() {
    if (CZelDisplay* pDisplay = ExistingInstance()) {
        pDisplay->Terminate();
    }
}

}  // namespace

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_LaunchDisplay(JNIEnv* env, jclass) {
    try {
        LaunchDisplay();
    } catch (const std::exception& e) {
        ThrowJavaException(env, "LaunchDisplay", e.what());
    } catch (...) {
        ThrowJavaUnknownException(env, "LaunchDisplay");
    }
}

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_DisplayImage(JNIEnv* env, jclass, jlong buffer,
                                                                        jint rows, jint cols) {
    try {
        DisplayImage(buffer, rows, cols);
    } catch (const std::exception& e) {
        ThrowJavaException(env, "DisplayImage", e.what());
    } catch (...) {
        ThrowJavaUnknownException(env, "DisplayImage");
    }
}

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_TerminateDisplay(JNIEnv* env, jclass) {
    try {
        TerminateDisplay();
    } catch (const std::exception& e) {
        ThrowJavaException(env, "TerminateDisplay", e.what());
    } catch (...) {
        ThrowJavaUnknownException(env, "TerminateDisplay");
    }
}
