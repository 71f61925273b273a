// The exception bridge shared by the three JNI libraries.
//
// No C++ exception may leave a native method into the Java VM. Every JNIEXPORT body of the
// bindings is one call frame, where the body does the whole work and throws std::runtime_error
// with a reason text for the native's own failures:
//
//     return zel::jni::CallFrame(env, "<Java method name>", <failure value>, [&] { return ...; });
//
// or, for a void native, zel::jni::CallFrame(env, "<Java method name>", [&] { ... });
//
// The Java caller then receives a java.lang.Exception whose message reads
// "( <binding>::<method> ): <reason>", or "( <binding>::<method> ): An unknown error caused an
// exception!". The binding text comes from the compile definition ZEL_JNI_BINDING (the library's
// name), so that this one source is compiled into each library with its own text.
#pragma once

#include <jni.h>

#include <exception>
#include <new>
#include <string>
#include <type_traits>

namespace zel {
namespace jni {

// Raises java.lang.Exception with "( <binding>::" + pszMethod + " ): " + pszReason in the calling
// thread and returns normally; the exception is thrown in Java when the native returns. A VM
// exception already pending (left by a failed JNI call) is cleared first: ours names the failure.
// Nothing is copied before the message is built, and a message that cannot be built for want of
// memory still raises an exception with the class text alone, so it never throws.
void ThrowJavaException(JNIEnv* env, const char* pszMethod, const char* pszReason) noexcept;

// As above, with the reason "An unknown error caused an exception!".
void ThrowJavaUnknownException(JNIEnv* env, const char* pszMethod) noexcept;

// The reason given for a std::bad_alloc that reaches a frame: the classes report their own
// allocations in their own words, so this is what is left (a text the native built, a copy).
constexpr const char kNotEnoughMemory[] = "Not enough memory!";

// Runs body() for the native named pszMethod: its result is returned; a std::exception becomes the
// Java exception with its what() text (memory that could not be had, "Not enough memory!"),
// anything else the unknown-exception form, and fallback is returned (the Java caller does not
// see it, since the exception is thrown).
template <typename Result, typename Body>
Result CallFrame(JNIEnv* env, const char* pszMethod, Result fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        ThrowJavaException(env, pszMethod, kNotEnoughMemory);
    } catch (const std::exception& e) {
        ThrowJavaException(env, pszMethod, e.what());
    } catch (...) {
        ThrowJavaUnknownException(env, pszMethod);
    }
    return fallback;
}

// The frame of a native that returns nothing.
template <typename Body>
void CallFrame(JNIEnv* env, const char* pszMethod, Body&& body) noexcept {
    static_assert(std::is_void<decltype(body())>::value, "a native with a result gives its fallback");
    CallFrame(env, pszMethod, 0, [&] {
        body();
        return 0;
    });
}

}  // namespace jni
}  // namespace zel
