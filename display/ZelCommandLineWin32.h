// ZelCommandLineWin32.h: the Windows command line of an argument list, and the conversions
// between the layer's UTF-8 texts and the system's UTF-16 ones (internal).
#pragma once

#include <string>
#include <vector>

namespace zel {
namespace display {
namespace platform {

// The command line that CommandLineToArgvW and the Microsoft C runtime split back into exactly
// args (UTF-8). The program's name (args[0]) is quoted when it holds a blank and never holds a
// double quote; every other argument stands as it is when it is made of letters, digits and
// "-_.,:=/\[]+@" only, and is quoted otherwise, a backslash doubled only where a double quote or
// the closing quote follows it. False, with why, when no command line can carry the list (a
// program name with a double quote, a null character).
bool ComposeCommandLine(const std::vector<std::string>& args, std::string& line, std::string& why);

// The system's text for an error code, without its line end.
std::string SystemReason(unsigned long error);

// UTF-8 to UTF-16 and back; false when the text is not well formed.
bool Utf8ToWide(const std::string& utf8, std::wstring& wide);
std::string WideToUtf8(const std::wstring& wide);

}  // namespace platform
}  // namespace display
}  // namespace zel
