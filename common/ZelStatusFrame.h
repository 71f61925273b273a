// The frame of every flat C function of the SDK that reports through a status: no exception
// leaves it, whatever its body throws. Internal to the SDK; not installed.
#pragma once

#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

namespace zel {
namespace common {

// A library's last-error text: at most 127 characters and the terminating null character, empty
// at load, written only by failures.
class LastErrorText {
  public:
    // Keeps the first 127 characters of pszText (a null text counts as empty).
    void Set(const char* pszText) noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::strncpy(m_szText, pszText != nullptr ? pszText : "", sizeof(m_szText) - 1);
        m_szText[sizeof(m_szText) - 1] = '\0';
    }

    // "( <function> ): <pszReason>", built in place (it needs no memory), for failures that bring
    // no text of their own: "An unknown error occurred!", "Not enough memory!".
    void SetReason(const char* pszFunction, const char* pszReason) noexcept {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::snprintf(m_szText, sizeof(m_szText), "( %s ): %s", pszFunction != nullptr ? pszFunction : "???",
                      pszReason);
    }

    // The buffer itself; valid while the library is loaded, its text changes at the next failure.
    const char* Get() const noexcept { return m_szText; }

  private:
    std::mutex m_mutex;
    char m_szText[128] = {};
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
