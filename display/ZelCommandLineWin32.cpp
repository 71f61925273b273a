// Windows command lines and texts: the one quoting function of the process runner, and UTF-8,
// UTF-16 and the ANSI code page.
#include "ZelCommandLineWin32.h"

#include <windows.h>

#include <cstring>

#include "ZelProcessPlatform.h"

namespace zel {
namespace display {
namespace platform {
namespace {

bool Plain(const std::string& arg) {
    if (arg.empty())
        return false;
    for (const char c : arg) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!word && std::strchr("-_.,:=/\\[]+@", c) == nullptr)
            return false;
    }
    return true;
}

// One argument after the program's name, as the runtime's rules read it back: inside quotes,
// 2n backslashes before a quote are n backslashes, 2n+1 are n and a literal quote; backslashes
// before anything else are literal.
std::string Quote(const std::string& arg) {
    if (Plain(arg))
        return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            out.append(2 * backslashes + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');  // before the closing quote
    out += '"';
    return out;
}

}  // namespace

bool ComposeCommandLine(const std::vector<std::string>& args, std::string& line, std::string& why) {
    line.clear();
    if (args.empty() || args[0].empty()) {
        why = "no program name";
        return false;
    }
    for (const std::string& arg : args) {
        if (arg.find('\0') != std::string::npos) {
            why = "an argument holds a null character";
            return false;
        }
    }
    // The program's name is read to the next quote when it starts with one, else to the first
    // blank, with no backslash rules.
    const std::string& program = args[0];
    if (program.find('"') != std::string::npos) {
        why = "the program name holds a double quote";
        return false;
    }
    line = program.find_first_of(" \t") != std::string::npos ? "\"" + program + "\"" : program;
    for (std::size_t i = 1; i < args.size(); ++i)
        line += " " + Quote(args[i]);
    return true;
}

std::string SystemReason(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string out = n > 0 && text != nullptr ? WideToUtf8(std::wstring(text, n))
                                               : "system error " + std::to_string(error);
    if (text != nullptr)
        LocalFree(text);
    while (!out.empty() &&
           (out.back() == '\r' || out.back() == '\n' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

bool Utf8ToWide(const std::string& utf8, std::wstring& wide) {
    wide.clear();
    if (utf8.empty())
        return true;
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(n));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                               &wide[0], n) == n;
}

std::string WideToUtf8(const std::wstring& wide) {
    if (wide.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::string NarrowToUtf8(const char* pszText) {
    const int n = MultiByteToWideChar(CP_ACP, 0, pszText, -1, nullptr, 0);
    if (n <= 1)
        return std::string();
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, pszText, -1, &wide[0], n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return WideToUtf8(wide);
}

}  // namespace platform
}  // namespace display
}  // namespace zel
