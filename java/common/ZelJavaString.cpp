/*
 * Converts text between Java's UTF-16, standard UTF-8 and JNI's modified UTF-8, one code point at
 * a time. Both directions share one encoder, which writes whatever value it is handed, so each
 * caller decides beforehand what may reach it. The direction into Java repairs bad input with
 * replacement characters, while the direction out of Java refuses it, since a name altered on the
 * way could mean another file.
 */
#include "ZelJavaString.h"

#include <stdexcept>

namespace zel {
namespace jni {

namespace {

// Surrogate halves are not rejected here: ToModifiedUtf8 relies on each one coming out as three
// bytes.
void Append(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHigh(jchar c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLow(jchar c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The character that starts at s[i] and the number of its bytes, or 0 bytes when they are not
// well-formed UTF-8 (overlong forms, surrogate halves and values past U+10FFFF included).
std::size_t Decode(const unsigned char* s, std::size_t left, char32_t& c) {
    const unsigned char b = s[0];
    std::size_t n = 0;
    char32_t min = 0;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        n = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, c = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Tested before the loop, so that a character cut off at the end of the text is not read past
    // its last byte.
    if (n > left) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if ((s[k] & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (s[k] & 0x3F);
    }
    // The minimum catches overlong forms: C0 AF decodes to 0x2F, below the 0x80 that two bytes
    // must reach.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return n;
}

}  // namespace

std::string ToModifiedUtf8(const char* pszUtf8) {
    const auto* s = reinterpret_cast<const unsigned char*>(pszUtf8 != nullptr ? pszUtf8 : "");
    std::size_t left = std::char_traits<char>::length(reinterpret_cast<const char*>(s));
    std::string out;
    // Four bytes grow to six at worst for well-formed text; replaced bytes can need more, and the
    // string then grows.
    out.reserve(left + left / 2);
    while (left > 0) {
        char32_t c = 0;
        std::size_t n = Decode(s, left, c);
        if (n == 0) {
            c = 0xFFFD;
            // Only one byte is skipped, so decoding resumes at the next: a truncated E2 82 gives
            // two replacement characters.
            n = 1;
        }
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00 and is written as ED A0 BD ED
            // B8 80.
            Append(out, 0xD800 + ((c - 0x10000) >> 10));
            Append(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            Append(out, c);
        }
        s += n;
        left -= n;
    }
    return out;
}

bool ToUtf8(JNIEnv* env, jstring str, std::string& sUtf8, bool bAllowNul) {
    sUtf8.clear();
    if (str == nullptr) {
        return false;
    }
    const jsize length = env->GetStringLength(str);
    std::u16string chars(static_cast<std::size_t>(length), u'\0');
    if (length > 0) {
        env->GetStringRegion(str, 0, length, reinterpret_cast<jchar*>(&chars[0]));
    }
    if (env->ExceptionCheck()) {
        return false;
    }
    std::string s;
    // One UTF-16 unit needs at most three bytes, and a pair only four.
    s.reserve(chars.size() * 3);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const jchar c = chars[i];
        // A low half seen here has no partner, because a valid pair's low half is consumed
        // together with its high one.
        if ((c == 0 && !bAllowNul) || IsLow(c)) {
            return false;
        }
        if (IsHigh(c)) {
            if (i + 1 == chars.size() || !IsLow(chars[i + 1])) {
                return false;
            }
            const jchar low = chars[++i];
            Append(s, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00));
        } else {
            Append(s, c);
        }
    }
    // Assigned only after the whole string has converted, so a failure midway leaves the caller's
    // string empty.
    sUtf8 = std::move(s);
    return true;
}

std::filesystem::path ToPath(JNIEnv* env, jstring name, const char* pszFailure) {
    std::string sUtf8;
    if (!ToUtf8(env, name, sUtf8)) {
        throw std::runtime_error(pszFailure);
    }
    return std::filesystem::u8path(sUtf8);
}

}  // namespace jni
}  // namespace zel
