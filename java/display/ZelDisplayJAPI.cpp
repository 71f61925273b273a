// JNI library for zel.api.display.ZelDisplayJAPI: one process-wide CZelDisplay, made on first use
// and kept until the library unloads. Its calls are serialised: two Java threads never drive the
// viewer object at once (a LaunchDisplay holds the others back while it waits for the viewer).
#include <jni.h>

#include <cstdint>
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

// The Java text of a String argument as standard UTF-8. A NUL is kept, for the viewer class to
// refuse in its own words.
std::string Utf8Of(JNIEnv* env, jstring text, const char* pszNullText) {
    if (text == nullptr) {
        throw std::runtime_error(pszNullText);
    }
    std::string utf8;
    if (!zel::jni::ToUtf8(env, text, utf8, true)) {
        throw std::runtime_error("The text is not valid UTF-16: it holds a lone surrogate half!");
    }
    return utf8;
}

// An int of java.nio.Buffer's, such as its position or limit.
jint BufferInt(JNIEnv* env, jobject buffer, const char* pszMethod) {
    jclass bufferClass = env->FindClass("java/nio/Buffer");
    jmethodID method = bufferClass != nullptr ? env->GetMethodID(bufferClass, pszMethod, "()I") : nullptr;
    if (method == nullptr) {
        throw std::runtime_error(std::string("Failed to find java.nio.Buffer.") + pszMethod + "!");
    }
    const jint value = env->CallIntMethod(buffer, method);
    env->DeleteLocalRef(bufferClass);
    if (env->ExceptionCheck()) {
        throw std::runtime_error(std::string("java.nio.Buffer.") + pszMethod + " failed!");
    }
    return value;
}

// The rows x cols 4-byte values of a direct IntBuffer or FloatBuffer from its position on, used
// in place; pszType names the buffer's class in messages. Sizes below 1 are left to the viewer
// class, which refuses them.
const void* DirectValues(JNIEnv* env, jobject buffer, const char* pszType, jint rows, jint cols) {
    if (buffer == nullptr) {
        throw std::runtime_error(kNullBuffer);
    }
    const jlong capacity = env->GetDirectBufferCapacity(buffer);
    if (capacity < 0) {
        throw std::runtime_error(std::string("The ") + pszType +
                                 " is not direct: its pixels must be in native memory "
                                 "(ByteBuffer.allocateDirect(...).order(ByteOrder.nativeOrder()))!");
    }
    const jint position = BufferInt(env, buffer, "position");
    const jint limit = BufferInt(env, buffer, "limit");
    const long long needed = rows > 0 && cols > 0 ? 1LL * rows * cols : 0;
    if (position < 0 || limit < position || limit > capacity || needed > limit - position) {
        throw std::runtime_error(std::string("The ") + pszType + " holds " +
                                 std::to_string(limit - position) +
                                 " values from its position, too few for " + std::to_string(rows) + " x " +
                                 std::to_string(cols) + " pixels!");
    }
    unsigned char* base = static_cast<unsigned char*>(env->GetDirectBufferAddress(buffer));
    return base != nullptr ? base + 4 * static_cast<std::size_t>(position) : nullptr;
}

void Clear(jint frame) {
    g_display.Exclusive([&](CZelDisplay& display) { display.Clear(frame); });
}

void ShowFits(JNIEnv* env, jstring path) {
    const std::string utf8 = Utf8Of(env, path, "The FITS path is null!");
    g_display.Exclusive([&](CZelDisplay& display) { display.Show(utf8); });
}

jstring Get(JNIEnv* env, jstring command) {
    const std::string utf8 = Utf8Of(env, command, "The command is null!");
    std::string answer;
    g_display.Exclusive([&](CZelDisplay& display) { answer = display.Get(utf8); });
    jstring result = env->NewStringUTF(zel::jni::ToModifiedUtf8(answer.c_str()).c_str());
    if (result == nullptr) {
        throw std::runtime_error("Failed to make a Java string of the viewer's answer!");
    }
    return result;
}

void SetName(JNIEnv* env, jstring name) {
    const std::string utf8 = Utf8Of(env, name, "The name is null!");
    g_display.Exclusive([&](CZelDisplay& display) { display.SetName(utf8); });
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

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_DisplayImageInt32(JNIEnv* env, jclass,
                                                                             jobject buffer, jint rows,
                                                                             jint cols) {
    CallFrame(env, "DisplayImage", [&] {
        const void* pixels = DirectValues(env, buffer, "IntBuffer", rows, cols);
        g_display.Exclusive([&](CZelDisplay& display) {
            display.Clear(-1);
            display.ShowInt32(static_cast<const std::int32_t*>(pixels), rows, cols);
        });
    });
}

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_DisplayImageFloat(JNIEnv* env, jclass,
                                                                             jobject buffer, jint rows,
                                                                             jint cols) {
    CallFrame(env, "DisplayImage", [&] {
        const void* pixels = DirectValues(env, buffer, "FloatBuffer", rows, cols);
        g_display.Exclusive([&](CZelDisplay& display) {
            display.Clear(-1);
            display.ShowFloat(static_cast<const float*>(pixels), rows, cols);
        });
    });
}

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_Clear(JNIEnv* env, jclass, jint frame) {
    CallFrame(env, "Clear", [&] { Clear(frame); });
}

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_ShowFits(JNIEnv* env, jclass, jstring path) {
    CallFrame(env, "ShowFits", [&] { ShowFits(env, path); });
}

JNIEXPORT jstring JNICALL Java_zel_api_display_ZelDisplayJAPI_Get(JNIEnv* env, jclass, jstring command) {
    return CallFrame(env, "Get", static_cast<jstring>(nullptr), [&] { return Get(env, command); });
}

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_SetName(JNIEnv* env, jclass, jstring name) {
    CallFrame(env, "SetName", [&] { SetName(env, name); });
}

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_SetViewerFolder(JNIEnv* env, jclass,
                                                                           jstring folder) {
    CallFrame(env, "SetViewerFolder", [&] { SetViewerFolder(env, folder); });
}

JNIEXPORT void JNICALL Java_zel_api_display_ZelDisplayJAPI_TerminateDisplay(JNIEnv* env, jclass) {
    CallFrame(env, "TerminateDisplay", [] { TerminateDisplay(); });
}
