// Small pieces shared by the JNI libraries: the string holder, address conversions and the
// constant publisher.
#pragma once

#include <jni.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zel {
namespace jni {

// The modified UTF-8 characters of a Java string, held for the lifetime of the object and
// released on every exit of the native. A null string, or a conversion the VM could not make
// (it then leaves an OutOfMemoryError pending), gives Get() == nullptr.
class JavaUtfChars {
  public:
    JavaUtfChars(JNIEnv* env, jstring str) noexcept
        : m_env(env), m_str(str), m_chars(str != nullptr ? env->GetStringUTFChars(str, nullptr) : nullptr) {}
    ~JavaUtfChars() {
        if (m_chars != nullptr) {
            m_env->ReleaseStringUTFChars(m_str, m_chars);
        }
    }
    JavaUtfChars(const JavaUtfChars&) = delete;
    JavaUtfChars& operator=(const JavaUtfChars&) = delete;

    const char* Get() const noexcept { return m_chars; }

  private:
    JNIEnv* m_env;
    jstring m_str;
    const char* m_chars;
};

// A Java long carrying a native address: the pointer-wide low part of it (all of it on a 64-bit
// platform, the low 32 bits on a 32-bit one).
inline void* ToPointer(jlong address) noexcept {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(address));
}

// An address given back to Java, sign-extended where pointers are narrower than a long.
inline jlong ToJavaAddress(const void* pointer) noexcept {
    return static_cast<jlong>(reinterpret_cast<std::intptr_t>(pointer));
}

// address + offset bytes, computed on integers so that any offset (including the exact negative
// of the address) is well defined and nothing is dereferenced.
inline void* AddByteOffset(jlong address, jint offset) noexcept {
    const std::uintptr_t base = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(address));
    return reinterpret_cast<void*>(base + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(offset)));
}

// A java.nio.ByteBuffer that holds a frame for a native: its memory is used in place, never
// copied. Only a direct buffer has memory the native can use; the pixels start at the buffer's
// position and must lie before its limit, as for java.nio's own bulk operations, in the machine's
// byte order. The position and limit are read, never changed.
class DirectFrame {
  public:
    // Takes the buffer's memory; throws pszNullText for a null reference, and a reason for a heap
    // (non-direct) buffer, or a read-only one when bWritten (the native writes the frame).
    DirectFrame(JNIEnv* env, jobject buffer, const char* pszNullText, bool bWritten) {
        if (buffer == nullptr) {
            throw std::runtime_error(pszNullText);
        }
        if (env->GetDirectBufferCapacity(buffer) < 0) {
            throw std::runtime_error(
                "The ByteBuffer is not direct: its pixels must be in native memory "
                "(ByteBuffer.allocateDirect)!");
        }
        m_pBase = static_cast<unsigned char*>(env->GetDirectBufferAddress(buffer));
        jclass bufferClass = env->FindClass("java/nio/Buffer");
        if (bufferClass == nullptr) {
            throw std::runtime_error("Failed to find java.nio.Buffer!");  // its error stays pending
        }
        m_position = CallInt(env, buffer, bufferClass, "position");
        m_limit = CallInt(env, buffer, bufferClass, "limit");
        const bool readOnly = bWritten && CallBoolean(env, buffer, bufferClass, "isReadOnly");
        env->DeleteLocalRef(bufferClass);
        if (readOnly) {
            throw std::runtime_error("The ByteBuffer is read-only!");
        }
    }

    // The address of the frame of rows x cols unsigned 16-bit pixels that starts at the buffer's
    // position, after checking that the bytes up to its limit hold all of it. Sizes below 1 are
    // not checked here: the call they are for refuses them.
    void* Pixels(jint rows, jint cols) const {
        const long long needed = rows > 0 && cols > 0 ? 2LL * rows * cols : 0;
        if (needed > static_cast<long long>(m_limit) - m_position) {
            throw std::runtime_error(
                "The ByteBuffer of " + std::to_string(m_limit) + " bytes is too small for " +
                std::to_string(rows) + " x " + std::to_string(cols) + " pixels (" + std::to_string(needed) +
                " bytes" +
                (m_position != 0 ? " from its position " + std::to_string(m_position) : std::string()) +
                ")!");
        }
        return m_pBase != nullptr ? m_pBase + m_position : nullptr;  // null only for an empty buffer
    }

  private:
    // java.nio.Buffer's int or boolean query of that name, which every VM has.
    static jmethodID Method(JNIEnv* env, jclass bufferClass, const char* pszName, const char* pszSignature) {
        jmethodID method = env->GetMethodID(bufferClass, pszName, pszSignature);
        if (method == nullptr) {  // the VM's error stays pending
            throw std::runtime_error(std::string("Failed to find java.nio.Buffer.") + pszName + "!");
        }
        return method;
    }
    static jint CallInt(JNIEnv* env, jobject buffer, jclass bufferClass, const char* pszName) {
        const jint value = env->CallIntMethod(buffer, Method(env, bufferClass, pszName, "()I"));
        if (env->ExceptionCheck()) {
            throw std::runtime_error(std::string("java.nio.Buffer.") + pszName + " failed!");
        }
        return value;
    }
    static bool CallBoolean(JNIEnv* env, jobject buffer, jclass bufferClass, const char* pszName) {
        const bool value =
            env->CallBooleanMethod(buffer, Method(env, bufferClass, pszName, "()Z")) == JNI_TRUE;
        if (env->ExceptionCheck()) {
            throw std::runtime_error(std::string("java.nio.Buffer.") + pszName + " failed!");
        }
        return value;
    }

    unsigned char* m_pBase = nullptr;
    jint m_position = 0;
    jint m_limit = 0;
};

struct IntConstant {
    const char* pszField;
    int dValue;
};

// Sets each static int field of the class, in table order; at the first field the class lacks,
// throws "<name> field does not exist!" (earlier fields keep their new values, later ones are not
// touched). The VM's NoSuchFieldError stays pending for the bridge, which replaces it.
template <std::size_t N>
void SetStaticIntFields(JNIEnv* env, jclass cls, const IntConstant (&table)[N]) {
    for (const IntConstant& constant : table) {
        jfieldID field = env->GetStaticFieldID(cls, constant.pszField, "I");
        if (field == nullptr) {
            throw std::runtime_error(std::string(constant.pszField) + " field does not exist!");
        }
        env->SetStaticIntField(cls, field, constant.dValue);
    }
}

}  // namespace jni
}  // namespace zel
