// The frame of every flat C function of the SDK that reports through a status: no exception
// leaves it, whatever its body throws. Internal to the SDK; not installed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>

namespace zel {
namespace common {

// A library's last-error text: the whole text of the last failure of any thread, empty at load,
// written only by failures. It is read in two ways, each under the same lock as the writes, so a
// reader never sees a text being replaced: Get() copies its first 127 characters into a buffer of
// the calling thread, and Copy() copies as much of the whole text as the caller's buffer holds.
class LastErrorText {
  public:
    static constexpr std::size_t kShortSize = 128;  // Get()'s text, terminating null included

    // Keeps pszText (a null text counts as empty).
    void Set(const char* pszText) noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        Keep(pszText != nullptr ? pszText : "");
    }

    // "( <function> ): <pszReason>", built without allocating, for failures that bring no text of
    // their own: "An unknown error occurred!", "Not enough memory!".
    void SetReason(const char* pszFunction, const char* pszReason) noexcept {
        char szText[2 * kShortSize];
        std::snprintf(szText, sizeof(szText), "( %s ): %s", pszFunction != nullptr ? pszFunction : "???",
                      pszReason);
        std::lock_guard<std::mutex> lock(m_mutex);
        Keep(szText);
    }

    // The first 127 characters of the text, copied into a buffer of the calling thread: it stays
    // as it is, whatever other threads do, until this thread calls Get() again. The buffer is one
    // per thread for the library this is compiled into, which keeps one last-error text.
    const char* Get() const noexcept {
        static thread_local char s_szCopy[kShortSize];
        std::lock_guard<std::mutex> lock(m_mutex);
        std::memcpy(s_szCopy, m_szShort, sizeof(s_szCopy));
        return s_szCopy;
    }

    // Copies the whole text into pszBuffer, cut to nSize - 1 characters and a terminating null
    // when it is longer (nothing is written when nSize is 0 or pszBuffer null). Returns the text's
    // length, so a result of nSize or more means the buffer was too small for it.
    std::size_t Copy(char* pszBuffer, std::size_t nSize) const noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        const char* pszText = m_bWhole ? m_sWhole.c_str() : m_szShort;
        const std::size_t nLength = std::strlen(pszText);
        if (pszBuffer != nullptr && nSize > 0) {
            const std::size_t n = nLength < nSize - 1 ? nLength : nSize - 1;
            std::memcpy(pszBuffer, pszText, n);
            pszBuffer[n] = '\0';
        }
        return nLength;
    }

  private:
    // Called with the lock held. Without the memory for the whole text, Copy() gives the first
    // 127 characters, as Get() does.
    void Keep(const char* pszText) noexcept {
        std::strncpy(m_szShort, pszText, sizeof(m_szShort) - 1);
        m_szShort[sizeof(m_szShort) - 1] = '\0';
        try {
            m_sWhole.assign(pszText);
            m_bWhole = true;
        } catch (...) {
            m_bWhole = false;
        }
    }

    mutable std::mutex m_mutex;
    char m_szShort[kShortSize] = {};
    std::string m_sWhole;
    bool m_bWhole = false;
};

// Runs body() for the flat function pszFunction: the status is 0 on entry; when the body throws,
// the status becomes 1, the failure's text (its what(); "Not enough memory!" for memory that could
// not be had; the unknown-error text for anything that is not a std::exception) goes into
// lastError, and fallback is returned. A null status
// pointer is allowed: the status is then not reported.
template <typename Result, typename Body>
Result StatusFrame(const char* pszFunction, int* pStatus, LastErrorText& lastError, Result fallback,
                   Body&& body) noexcept {
    int dIgnored = 0;
    int& status = pStatus != nullptr ? *pStatus : dIgnored;
    status = 0;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        lastError.SetReason(pszFunction, "Not enough memory!");
    } catch (const std::exception& e) {
        lastError.Set(e.what());
    } catch (...) {
        lastError.SetReason(pszFunction, "An unknown error occurred!");
    }
    status = 1;
    return fallback;
}

// The frame of a flat function that gives no result.
template <typename Body>
void StatusFrame(const char* pszFunction, int* pStatus, LastErrorText& lastError, Body&& body) noexcept {
    StatusFrame(pszFunction, pStatus, lastError, 0, [&] {
        body();
        return 0;
    });
}

}  // namespace common
}  // namespace zel
