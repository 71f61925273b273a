// Test natives built from the exception bridge's source, to show the bridge itself: texts, the
// unknown-exception form, and a failed JNI call's pending exception being replaced.
#include <jni.h>

#include <new>
#include <stdexcept>
#include <string>

#include "ZelJavaException.h"
#include "ZelJniSupport.h"
#include "zel_api_test_BridgeProbe.h"

using zel::jni::CallFrame;

namespace {

// Never returns; the int result type only lets the caller's lambda match a native that returns
// jint.
int ThrowStd(const char* pszReason) {
    // Constructing std::runtime_error from a null pointer is undefined, so null gets a fixed text.
    throw std::runtime_error(pszReason != nullptr ? pszReason : "no text");
}

void ThrowAfterFailedLookup(JNIEnv* env) {
    // A failed FindClass returns null and leaves a Java exception pending, so the C++ throw below
    // happens with one already set.
    if (env->FindClass("zel/api/test/NoSuchClass") == nullptr) {
        throw std::runtime_error("lookup failed");
    }
}

}  // namespace

JNIEXPORT jint JNICALL Java_zel_api_test_BridgeProbe_ThrowStd(JNIEnv* env, jclass, jstring reason) {
    zel::jni::JavaUtfChars chars(env, reason);
    return CallFrame(env, "ThrowStd", jint{0}, [&] { return ThrowStd(chars.Get()); });
}

JNIEXPORT void JNICALL Java_zel_api_test_BridgeProbe_ThrowInt(JNIEnv* env, jclass) {
    // An int does not derive from std::exception, so no handler for that type catches it.
    CallFrame(env, "ThrowInt", [] { throw 7; });
}

JNIEXPORT void JNICALL Java_zel_api_test_BridgeProbe_ThrowAfterFailedLookup(JNIEnv* env, jclass) {
    CallFrame(env, "ThrowAfterFailedLookup", [&] { ThrowAfterFailedLookup(env); });
}

JNIEXPORT jlong JNICALL Java_zel_api_test_BridgeProbe_ThrowBadAlloc(JNIEnv* env, jclass) {
    // The explicit return type is needed: a body that only throws would deduce void.
    return CallFrame(env, "ThrowBadAlloc", jlong{0}, []() -> jlong { throw std::bad_alloc(); });
}

JNIEXPORT jint JNICALL Java_zel_api_test_BridgeProbe_Answer(JNIEnv*, jclass) {
    return 42;
}
