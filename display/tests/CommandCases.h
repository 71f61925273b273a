// The viewer commands of CZelDisplay and what the xpaset each one runs receives, on both
// platforms: one table for the POSIX tests (CZelDisplayTest.cpp) and the Windows ones
// (Win32DisplayTest.cpp).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <zel/display/CZelDisplay.h>

namespace zeltest {

using zel::display::CZelDisplay;

// A text the fake programs wrote %-escaped (%XX for a byte), as it was.
inline std::string Unescape(const std::string& s) {
    // Walks the text once. A percent sign with two characters after it becomes one byte, and
    // anything else is copied as it stands, so "a%20b" gives "a b".
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the text: in "%41" the last digit is at index 2 and 2 < 3
        // holds, while a cut-off "%4" at the end is copied literally.
        if (s[i] == '%' && i + 2 < s.size()) {
            // The two characters are read as hexadecimal, so a literal percent sign has to arrive
            // as %25. std::stoi throws when the first of them cannot start a number.
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            // Moves to the second digit; the loop's own increment then steps past it.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Worked out at run time because the array commands name the byte order of the machine the test
// runs on. Being an inline variable, it is one object shared by every source file that includes
// this header.
inline const std::string kArch = [] {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    // Copies just the byte at the lowest address: it is 1 where the low byte is stored first, and
    // 0 otherwise.
    std::memcpy(&first, &one, 1);
    return std::string(first == 1 ? "littleendian" : "bigendian");
}();

// Six values, used as 2 rows of 3. They straddle 32767 and 32768, where a signed 16-bit reading
// would turn negative. The calls pass a pointer and the dimensions but no length, so rows times
// columns must not exceed 6 for these three arrays.
inline unsigned short g_pixels[6] = {0, 1, 32767, 32768, 65535, 7};
// Covers both ends of the 32-bit range. The lowest value is written as a subtraction because
// 2147483648 does not fit an int literal.
inline std::int32_t g_int32Pixels[6] = {-2147483647 - 1, -1, 0, 1, 65536, 2147483647};
inline float g_floatPixels[6] = {-1.5f, 0.0f, 0.25f, 3.0e38f, -7.0f, 1.0e-30f};

// One row of the table: a call to make on a display and the command expected from it. Rows that
// set no name expect "ds9", so each needs a display that still has its default name; the named
// rows leave theirs renamed.
struct CommandCase {
    // Only the pointer is kept, so the text must outlive the case, as a string literal does.
    const char* label;
    // Takes the display by reference so that a case can rename or even replace it before sending
    // its command.
    std::function<void(CZelDisplay&)> call;
    // The line the messages quote ("Failed to run ..."): for the viewer's own commands, the
    // command line Windows' xpaset gets, byte for byte.
    std::string shown;
    // The arguments after the program name, as a POSIX xpaset gets them and as Windows' splits its
    // command line.
    std::vector<std::string> args;
    // Windows: the command line as composed, when it is not the shown line.
    std::string windowsLine;
    // The last parameter may be left out, which leaves windowsLine empty and makes the shown line
    // serve for Windows too.
    CommandCase(const char* l, std::function<void(CZelDisplay&)> c, std::string s, std::vector<std::string> a,
                std::string w = std::string())
        : label(l), call(std::move(c)), shown(std::move(s)), args(std::move(a)), windowsLine(std::move(w)) {}
    // The result refers to a member, so it is valid only as long as the case. For "set" it gives
    // the line with "scale zscale" in quotes; for "clear 1", which has no line of its own, it
    // gives the shown one.
    const std::string& CommandLine() const { return windowsLine.empty() ? shown : windowsLine; }
};

// Builds a fresh table on each call. Show takes rows before columns while the command puts columns
// first: 512, 1024 becomes xdim=1024,ydim=512. Rows that send pixels lack -p, since xpaset then
// reads its data from standard input; with a null buffer -p stays. In the Windows lines a
// backslash is doubled only directly before a quote, which gets one more itself: b\" becomes
// b\\\", but C:\my keeps its single one.
inline std::vector<CommandCase> CommandCases() {
    // The byte order is named only when pixels are sent; the null-buffer rows expect no arch.
    const std::string arr = "xpaset ds9 array [xdim=3,ydim=2,zdim=1,bitpix=-16,arch=" + kArch + "]";
    return {
        {"clear 0",
         [](CZelDisplay& d) { d.Clear(0); },
         "xpaset -p ds9 frame clear all",
         {"-p", "ds9", "frame", "clear", "all"}},
        {"clear -1",
         [](CZelDisplay& d) { d.Clear(-1); },
         "xpaset -p ds9 frame clear all",
         {"-p", "ds9", "frame", "clear", "all"}},
        {"clear 1",
         [](CZelDisplay& d) { d.Clear(1); },
         "xpaset -p ds9 frame clear 1",
         {"-p", "ds9", "frame", "clear", "1"}},
        {"clear 12",
         [](CZelDisplay& d) { d.Clear(12); },
         "xpaset -p ds9 frame clear 12",
         {"-p", "ds9", "frame", "clear", "12"}},
        {"box",
         [](CZelDisplay& d) { d.SetBoxShape(); },
         "xpaset -p ds9 regions shape box",
         {"-p", "ds9", "regions", "shape", "box"}},
        {"exit", [](CZelDisplay& d) { d.Terminate(); }, "xpaset -p ds9 exit", {"-p", "ds9", "exit"}},
        {"array, null buffer",
         [](CZelDisplay& d) { d.Show(nullptr, 512, 1024); },
         "xpaset -p ds9 array [xdim=1024,ydim=512,zdim=1,bitpix=16]",
         {"-p", "ds9", "array", "[xdim=1024,ydim=512,zdim=1,bitpix=16]"}},
        {"array, null buffer, 0 x 0",
         [](CZelDisplay& d) { d.Show(nullptr, 0, 0); },
         "xpaset -p ds9 array [xdim=0,ydim=0,zdim=1,bitpix=16]",
         {"-p", "ds9", "array", "[xdim=0,ydim=0,zdim=1,bitpix=16]"}},
        {"array, null buffer, negative",
         [](CZelDisplay& d) { d.Show(nullptr, -3, -7); },
         "xpaset -p ds9 array [xdim=-7,ydim=-3,zdim=1,bitpix=16]",
         {"-p", "ds9", "array", "[xdim=-7,ydim=-3,zdim=1,bitpix=16]"}},
        {"array with pixels",
         [](CZelDisplay& d) { d.Show(g_pixels, 2, 3); },
         arr,
         {"ds9", "array", "[xdim=3,ydim=2,zdim=1,bitpix=-16,arch=" + kArch + "]"}},
        {"file",
         [](CZelDisplay& d) { d.Show(std::string("D:/img/a.fits")); },
         "xpaset -p ds9 file \"{D:/img/a.fits}\"",
         {"-p", "ds9", "file", "{D:/img/a.fits}"}},
        {"file, empty path",
         [](CZelDisplay& d) { d.Show(std::string()); },
         "xpaset -p ds9 file \"{}\"",
         {"-p", "ds9", "file", "{}"}},
        {"file with blanks",
         [](CZelDisplay& d) { d.Show(std::string("D:/a b/c  d.fits")); },
         "xpaset -p ds9 file \"{D:/a b/c  d.fits}\"",
         {"-p", "ds9", "file", "{D:/a b/c  d.fits}"}},
        {"file with backslashes",
         [](CZelDisplay& d) { d.Show(std::string("C:\\img\\a b\\")); },
         "xpaset -p ds9 file \"{C:\\img\\a b\\}\"",
         {"-p", "ds9", "file", "{C:\\img\\a b\\}"}},
        {"file with a bar that does not lead",
         [](CZelDisplay& d) { d.Show(std::string("a|b.fits")); },
         "xpaset -p ds9 file \"{a|b.fits}\"",
         {"-p", "ds9", "file", "{a|b.fits}"}},
        {"array of signed 32-bit integers",
         [](CZelDisplay& d) { d.ShowInt32(g_int32Pixels, 3, 2); },
         "xpaset ds9 array [xdim=2,ydim=3,zdim=1,bitpix=32,arch=" + kArch + "]",
         {"ds9", "array", "[xdim=2,ydim=3,zdim=1,bitpix=32,arch=" + kArch + "]"}},
        {"array of 32-bit floats",
         [](CZelDisplay& d) { d.ShowFloat(g_floatPixels, 1, 6); },
         "xpaset ds9 array [xdim=6,ydim=1,zdim=1,bitpix=-32,arch=" + kArch + "]",
         {"ds9", "array", "[xdim=6,ydim=1,zdim=1,bitpix=-32,arch=" + kArch + "]"}},
        {"file with an extension number",
         [](CZelDisplay& d) { d.Show(std::string("D:/img/a b.fits[1]")); },
         "xpaset -p ds9 file \"{D:/img/a b.fits[1]}\"",
         {"-p", "ds9", "file", "{D:/img/a b.fits[1]}"}},
        {"file with an extension name and version, and a filter",
         [](CZelDisplay& d) { d.Show(std::string("/data/n.fits[SCI,2][bin=2]")); },
         "xpaset -p ds9 file \"{/data/n.fits[SCI,2][bin=2]}\"",
         {"-p", "ds9", "file", "{/data/n.fits[SCI,2][bin=2]}"}},
        {"named viewer, clear",
         [](CZelDisplay& d) {
             // The name must be set first, as the command is addressed to the name held when it is
             // sent. Dot, hyphen and underscore are expected to pass unchanged.
             d.SetName("cam-1.guider_2");
             d.Clear(3);
         },
         "xpaset -p cam-1.guider_2 frame clear 3",
         {"-p", "cam-1.guider_2", "frame", "clear", "3"}},
        {"named viewer, file",
         [](CZelDisplay& d) {
             d.SetName("Cam2");
             d.Show(std::string("a.fits[SCI]"));
         },
         "xpaset -p Cam2 file \"{a.fits[SCI]}\"",
         {"-p", "Cam2", "file", "{a.fits[SCI]}"}},
        {"named viewer, array",
         [](CZelDisplay& d) {
             // Here the name is the first argument, because this form has no -p before it.
             d.SetName("cam1");
             d.Show(g_pixels, 2, 3);
         },
         "xpaset cam1 array [xdim=3,ydim=2,zdim=1,bitpix=-16,arch=" + kArch + "]",
         {"cam1", "array", "[xdim=3,ydim=2,zdim=1,bitpix=-16,arch=" + kArch + "]"}},
        {"named viewer, set",
         [](CZelDisplay& d) {
             // Replaces the whole display instead of renaming it, so the row also checks that
             // assignment carries the name over.
             d = CZelDisplay("cam1");
             d.Set("zoom to fit");
         },
         "xpaset -p cam1 zoom to fit",
         {"-p", "cam1", "zoom to fit"},
         "xpaset -p cam1 \"zoom to fit\""},
        // the caller's command is one argument, exactly as given
        {"set",
         [](CZelDisplay& d) { d.Set("scale zscale"); },
         "xpaset -p ds9 scale zscale",
         {"-p", "ds9", "scale zscale"},
         "xpaset -p ds9 \"scale zscale\""},
        {"set, one word", [](CZelDisplay& d) { d.Set("exit"); }, "xpaset -p ds9 exit", {"-p", "ds9", "exit"}},
        {"set, blanks, quotes and backslashes as typed",
         [](CZelDisplay& d) { d.Set("regions command {text 10 10 # text={a  \"b\\\"}}"); },
         "xpaset -p ds9 regions command {text 10 10 # text={a  \"b\\\"}}",
         {"-p", "ds9", "regions command {text 10 10 # text={a  \"b\\\"}}"},
         "xpaset -p ds9 \"regions command {text 10 10 # text={a  \\\"b\\\\\\\"}}\""},
        {"set, C:\\my  two spaces.fits",
         [](CZelDisplay& d) { d.Set("file {C:\\my  two spaces.fits}"); },
         "xpaset -p ds9 file {C:\\my  two spaces.fits}",
         {"-p", "ds9", "file {C:\\my  two spaces.fits}"},
         "xpaset -p ds9 \"file {C:\\my  two spaces.fits}\""},
    };
}

}  // namespace zeltest
