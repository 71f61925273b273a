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
