#include "ZelJavaException.h"

#include "ZelJavaString.h"

#ifndef ZEL_JNI_BINDING
#error "ZEL_JNI_BINDING must name the JNI library this source is compiled into"
#endif

#define ZEL_JNI_STR2(x) #x
#define ZEL_JNI_STR(x) ZEL_JNI_STR2(x)

namespace zel {
namespace jni {
namespace {

const char kClassText[] = "( " ZEL_JNI_STR(ZEL_JNI_BINDING) "::";

}  // namespace

// Runs in a catch handler of a native, so it must not throw itself.
void ThrowJavaException(JNIEnv* env, const char* pszMethod, const char* pszReason) noexcept {
    // JNI allows hardly any call while an exception is pending; a failed lookup or conversion
    // inside the native may have left one. Ours replaces it.
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
    }
    jclass exceptionClass = env->FindClass("java/lang/Exception");
    if (exceptionClass == nullptr) {
        return;  // the VM's own error from the failed lookup stays pending
    }
    try {
        std::string sMessage = kClassText;
        sMessage += pszMethod != nullptr ? pszMethod : "";
        sMessage += " ): ";
        sMessage += pszReason != nullptr ? pszReason : "";
        // Texts are UTF-8 (file names among them); the VM reads modified UTF-8.
        env->ThrowNew(exceptionClass, ToModifiedUtf8(sMessage.c_str()).c_str());
    } catch (...) {
        // No memory left for the message: the caller still gets an exception, with our prefix.
        env->ThrowNew(exceptionClass, kClassText);
    }
}

void ThrowJavaUnknownException(JNIEnv* env, const char* pszMethod) noexcept {
    ThrowJavaException(env, pszMethod, "An unknown error caused an exception!");
}

}  // namespace jni
}  // namespace zel
