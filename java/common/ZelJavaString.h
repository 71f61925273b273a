// Java strings as the standard UTF-8 that file systems and other libraries expect. (JNI's own
// "UTF" form is modified UTF-8: a character outside the Basic Multilingual Plane comes out as two
// three-byte surrogate halves, and NUL as the bytes C0 80.)
#pragma once

#include <jni.h>

#include <filesystem>
#include <string>

namespace zel {
namespace jni {

// The UTF-8 form of str, converted from its UTF-16 characters. False, with sUtf8 left empty, for a
// null reference, a lone surrogate half (no UTF-8 form exists), characters the VM could not hand
// over, or a string containing the NUL character (no C name can hold it) unless bAllowNul: a
// text that is not a name keeps its NUL, for the class it goes to to refuse in its own words.
bool ToUtf8(JNIEnv* env, jstring str, std::string& sUtf8, bool bAllowNul = false);

// The modified UTF-8 form, which JNI's NewStringUTF and ThrowNew take, of a text in standard
// UTF-8: a character outside the Basic Multilingual Plane becomes its two surrogate halves, and
// each byte that is not part of a well-formed UTF-8 character becomes U+FFFD.
std::string ToModifiedUtf8(const char* pszUtf8);

// A Java file name as a path: the name's UTF-8 form becomes the system's own form (on Windows,
// UTF-16). Throws std::runtime_error with pszFailure when ToUtf8 fails.
std::filesystem::path ToPath(JNIEnv* env, jstring name, const char* pszFailure);

}  // namespace jni
}  // namespace zel
