// The exception bridge shared by the three JNI libraries.
//
// No C++ exception may leave a native method into the Java VM. Every JNIEXPORT body of the
// bindings is one frame of this form, where Helper() does the whole work and throws
// std::runtime_error with a reason text for the native's own failures:
//
//     try {
//         return Helper(...);
//     } catch (const std::exception& e) {
//         ThrowJavaException(env, "<Java method name>", e.what());
//     } catch (...) {
//         ThrowJavaUnknownException(env, "<Java method name>");
//     }
//     return <failure value>;
//
// The Java caller then receives a java.lang.Exception whose message reads
// "( <binding>::<method> ): <reason>", or "( <binding>::<method> ): An unknown error caused an
// exception!". The binding text comes from the compile definition ZEL_JNI_BINDING (the library's
// name), so that this one source is compiled into each library with its own text.
#pragma once

#include <jni.h>

#include <string>

namespace zel {
namespace jni {

// Raises java.lang.Exception with "( <binding>::" + sMethod + " ): " + sReason in the calling
// thread and returns normally; the exception is thrown in Java when the native returns. A VM
// exception already pending (left by a failed JNI call) is cleared first: ours names the failure.
void ThrowJavaException(JNIEnv* env, std::string sMethod, std::string sReason);

// As above, with the reason "An unknown error caused an exception!".
void ThrowJavaUnknownException(JNIEnv* env, std::string sMethod);

}  // namespace jni
}  // namespace zel
