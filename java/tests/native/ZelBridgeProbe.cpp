// Test natives built from the exception bridge's source, to show the bridge itself: texts, the
// unknown-exception form, and a failed JNI call's pending exception being replaced.
#include <jni.h>

#include <stdexcept>
#include <string>

#include "ZelJavaException.h"
#include "ZelJniSupport.h"
#include "zel_api_test_BridgeProbe.h"

using zel::jni::ThrowJavaException;
using zel::jni::ThrowJavaUnknownException;

namespace {

int ThrowStd(const char* pszReason) {
    throw std::runtime_error(pszReason != nullptr ? pszReason : "no text");
}

void ThrowAfterFailedLookup(JNIEnv* env) {
    if (env->FindClass("zel/api/test/NoSuchClass") == nullptr) {
        throw std::runtime_error("lookup failed");
    }
}

}  // namespace

JNIEXPORT jint JNICALL Java_zel_api_test_BridgeProbe_ThrowStd(JNIEnv* env, jclass, jstring reason) {
    zel::jni::JavaUtfChars chars(env, reason);
    try {
        return ThrowStd(chars.Get());
    } catch (const std::exception& e) {
        ThrowJavaException(env, "ThrowStd", e.what());
    } catch (...) {
        ThrowJavaUnknownException(env, "ThrowStd");
    }
    return 0;
}

JNIEXPORT void JNICALL Java_zel_api_test_BridgeProbe_ThrowInt(JNIEnv* env, jclass) {
    try {
        throw 7;
    } catch (const std::exception& e) {
        ThrowJavaException(env, "ThrowInt", e.what());
    } catch (...) {
        ThrowJavaUnknownException(env, "ThrowInt");
    }
}

JNIEXPORT void JNICALL Java_zel_api_test_BridgeProbe_ThrowAfterFailedLookup(JNIEnv* env, jclass) {
    try {
        ThrowAfterFailedLookup(env);
    } catch (const std::exception& e) {
        ThrowJavaException(env, "ThrowAfterFailedLookup", e.what());
    } catch (...) {
        ThrowJavaUnknownException(env, "ThrowAfterFailedLookup");
    }
}

JNIEXPORT jint JNICALL Java_zel_api_test_BridgeProbe_Answer(JNIEnv*, jclass) {
    return 42;
}
