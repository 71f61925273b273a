#include <zel/display/CZelDisplay.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ZelDisplayBounds.h"
#include "ZelProcessPlatform.h"

namespace zel {
namespace display {

namespace bounds {
std::atomic<unsigned> g_commandMillis(kCommandMillis);
std::atomic<unsigned> g_answerMillis(kAnswerMillis);
}  // namespace bounds

namespace {

const unsigned kPollMillis = 50;  // pause between two questions to a starting viewer (20 a second)

// What an object keeps of its viewer: the process record and the folder of the programs.
struct ViewerState {
    platform::ProcessRecord record;
    std::filesystem::path folder;
};

// One program run: its arguments, and the one line it is known by in messages (for the viewer's
// own commands the command line Windows' xpaset gets, byte for byte).
struct ToolRun {
    std::vector<std::string> args;
    std::string shown;
};

// "xpaset -p ds9" and the words of one of the viewer's own commands.
ToolRun XpasetP(std::vector<std::string> words) {
    ToolRun run;
    run.shown = "xpaset -p ds9";
    for (const std::string& word : words)
        run.shown += " " + word;
    run.args = {"xpaset", "-p", "ds9"};
    run.args.insert(run.args.end(), words.begin(), words.end());
    return run;
}

[[noreturn]] void Fail(const std::string& method, const std::string& message) {
    throw std::runtime_error("( CZelDisplay::" + (method.empty() ? std::string("???") : method) +
                             "() ): " + message);
}

// The one guard for memory that cannot be had on the way of an operation: the failure reads
// "Not enough memory to <what>!" under the operation's name, never std::bad_alloc.
template <typename Work>
void Guarded(const char* method, const char* what, Work&& work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        Fail(method, std::string("Not enough memory to ") + what + "!");
    }
}

bool HostIsLittleEndian() {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

std::string ControlCharacter(unsigned char c) {
    static const char hex[] = "0123456789ABCDEF";
    return std::string("the control character 0x") + hex[c >> 4] + hex[c & 15];
}

// Why a FITS path cannot go into the viewer's file command, or an empty text when it can. The
// viewer's command parser splits at ';', reads braces, brackets and quotes itself, and a control
// character would end or garble the command. The viewer opens a name whose first character that
// is not a blank is '|' as a command pipeline, not as a file.
std::string FitsPathProblem(const std::string& path) {
    const std::size_t first = path.find_first_not_of(' ');
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        std::string what;
        if (c < 0x20 || c == 0x7f) {
            what = ControlCharacter(c);
        } else if (std::strchr("{}\";[", c) != nullptr || (c == '|' && i == first)) {
            what = std::string("the character '") + static_cast<char>(c) + "'";
        } else {
            continue;
        }
        return "Refused the FITS path: it contains " + what + " at offset " + std::to_string(i) +
               ", which the viewer would not take as part of a file name!";
    }
    return std::string();
}

// Why a command of the caller's cannot go to the viewer, or an empty text when it can: a control
// character would end or garble the command line (kept short to fit the C functions' error text).
std::string CommandProblem(const std::string& command) {
    for (std::size_t i = 0; i < command.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(command[i]);
        if (c < 0x20 || c == 0x7f)
            return "Refused the command: it contains " + ControlCharacter(c) + " at offset " +
                   std::to_string(i) + "!";
    }
    return std::string();
}

// The first line of a program's output, without its line end and trailing blanks.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

unsigned MillisSince(std::chrono::steady_clock::time_point start) {
    return static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

// Runs one command with the programs of folder and waits for it, at most the command bound; with
// pInput non-null the run reads nInput bytes from there on its standard input. Failures are
// reported under "RunProcess" with the command's line.
void RunProcess(const ToolRun& tool, const std::filesystem::path& folder, const void* pInput = nullptr,
                std::size_t nInput = 0) {
    // Waiting for each run keeps the commands in the order they were issued, and tells how it went.
    const unsigned bound = bounds::g_commandMillis;
    const platform::RunResult run = platform::Run({tool.args, folder}, pInput, nInput, bound);
    const std::string quoted = "\"" + tool.shown + "\"";
    switch (run.start) {
        case platform::StartResult::Started:
            break;
        case platform::StartResult::NotStarted:
            Fail("RunProcess", "Failed to run " + quoted + "! Verify path! (" + run.reason + ")");
        case platform::StartResult::InputFailed:
            Fail("RunProcess", "Failed to hand the image data to " + quoted + "! (" + run.reason + ")");
    }
    std::string said = FirstLine(run.errorOutput);
    if (said.empty())
        said = FirstLine(run.output);
    if (!said.empty())
        said = ": " + said;
    if (!run.ending.ended)
        Fail("RunProcess", quoted + " did not finish within " + std::to_string(bound) + " ms and was ended!");
    if (run.ending.signal != 0)
        Fail("RunProcess", quoted + " was ended by signal " + std::to_string(run.ending.signal) + said);
    if (run.ending.exitCode != 0)
        Fail("RunProcess", quoted + " failed with exit status " + std::to_string(run.ending.exitCode) + said);
    if (pInput != nullptr && run.inputTaken < nInput)
        Fail("RunProcess", quoted + " took only " + std::to_string(run.inputTaken) + " of the " +
                               std::to_string(nInput) + " bytes of the image!");
}

const std::filesystem::path& FolderOf(const ViewerState* state) {
    static const std::filesystem::path none;
    return state != nullptr ? state->folder : none;
}

}  // namespace

struct CZelDisplay::Viewer : ViewerState {};

// Objects keep the size they had in 1.0, when the class held the viewer's process record itself
// (PROCESS_INFORMATION on Windows, a pidfd and a process id elsewhere) after its virtual table.
static_assert(sizeof(CZelDisplay) == sizeof(void*) + sizeof(platform::ProcessRecord),
              "the object's size changed from the one 1.x programs were built with");

const int CZelDisplay::BUFSIZE = 512;

CZelDisplay::CZelDisplay() {
    m_record.pViewer = nullptr;
}

CZelDisplay::CZelDisplay(const CZelDisplay& other) {
    m_record.pViewer = nullptr;
    *this = other;
}

CZelDisplay& CZelDisplay::operator=(const CZelDisplay& other) {
    Guarded("operator=", "copy the viewer's record", [&] {
        if (this == &other)
            return;
        Viewer* copy = nullptr;
        if (other.m_record.pViewer != nullptr) {
            copy = new Viewer;
            copy->folder = other.m_record.pViewer->folder;
            if (!platform::Duplicate(other.m_record.pViewer->record, copy->record)) {
                delete copy;
                ThrowException("CZelDisplay", "Failed to duplicate the viewer's process handles!");
            }
        }
        if (m_record.pViewer != nullptr) {
            platform::Release(m_record.pViewer->record);
            delete m_record.pViewer;
        }
        m_record.pViewer = copy;
    });
    return *this;
}

CZelDisplay::~CZelDisplay() {
    if (m_record.pViewer != nullptr) {
        platform::Release(m_record.pViewer->record);
        delete m_record.pViewer;
    }
}

void CZelDisplay::Launch(int /*dUnused*/) {
    Guarded("Launch", "start the viewer", [&] {
        // A viewer that already answers is used as it is: a second one would take every command too.
        if (!ViewerAnswers("Launch"))
            RunAndSaveProcess(platform::kViewerProgram);
        SetBoxShape();
    });
}

#if defined(ZEL_DISPLAY_BUILDING_LIBRARY)
void CZelDisplay::Show(void* pBuffer, int dRows, int dCols) {
    Show(static_cast<const void*>(pBuffer), dRows, dCols);
}
#endif

void CZelDisplay::Show(const void* pBuffer, int dRows, int dCols) {
    Guarded("Show", "send the frame to the viewer", [&] {
        const std::string size =
            "[xdim=" + std::to_string(dCols) + ",ydim=" + std::to_string(dRows) + ",zdim=1,";
        if (pBuffer == nullptr) {
            // Declares the array only; kept for callers that send no pixels.
            RunProcess(XpasetP({"array", size + "bitpix=16]"}), FolderOf(m_record.pViewer));
            return;
        }
        if (dRows < 1 || dCols < 1)
            ThrowException("Show", "Invalid image size: " + std::to_string(dRows) + " rows by " +
                                       std::to_string(dCols) + " columns!");
        const std::size_t rows = static_cast<std::size_t>(dRows);
        const std::size_t cols = static_cast<std::size_t>(dCols);
        if (rows > SIZE_MAX / sizeof(unsigned short) / cols)
            ThrowException("Show", "Image too large: " + std::to_string(dRows) + " rows by " +
                                       std::to_string(dCols) + " columns do not fit in memory!");
        // bitpix=-16 is the viewer's unsigned 16-bit type; the pixels follow on xpaset's standard input.
        const std::string array =
            size + "bitpix=-16,arch=" + (HostIsLittleEndian() ? "littleendian" : "bigendian") + "]";
        ToolRun run;
        run.args = {"xpaset", "ds9", "array", array};
        run.shown = "xpaset ds9 array " + array;
        RunProcess(run, FolderOf(m_record.pViewer), pBuffer, rows * cols * sizeof(unsigned short));
    });
}

void CZelDisplay::Show(std::string sFitsPath) {
    Guarded("Show", "send the FITS path to the viewer", [&] {
        const std::string problem = FitsPathProblem(sFitsPath);
        if (!problem.empty())
            ThrowException("Show", problem);
        // One argument, the braced path; the viewer's own command line shows it in quotes.
        ToolRun run = XpasetP({"file", "{" + sFitsPath + "}"});
        run.shown = "xpaset -p ds9 file \"{" + sFitsPath + "}\"";
        RunProcess(run, FolderOf(m_record.pViewer));
    });
}

void CZelDisplay::ShowFits(const std::filesystem::path& path) {
    std::string utf8;
    Guarded("ShowFits", "send the FITS path to the viewer", [&] {
        try {
            utf8 = path.u8string();
        } catch (const std::system_error&) {  // a Windows name that is not valid UTF-16
            ThrowException("ShowFits", "Refused the FITS path: it has no UTF-8 form!");
        }
    });
    Show(std::move(utf8));
}

void CZelDisplay::Set(std::string sCommand) {
    Guarded("Set", "send the command to the viewer", [&] {
        const std::string problem = CommandProblem(sCommand);
        if (!problem.empty())
            ThrowException("Set", problem);
        ToolRun run;
        run.args = {"xpaset", "-p", "ds9", sCommand};
        run.shown = "xpaset -p ds9 " + sCommand;
        RunProcess(run, FolderOf(m_record.pViewer));
    });
}

void CZelDisplay::Clear(int dFrame) {
    Guarded("Clear", "send the command to the viewer", [&] {
        RunProcess(XpasetP({"frame", "clear", dFrame >= 1 ? std::to_string(dFrame) : std::string("all")}),
                   FolderOf(m_record.pViewer));
    });
}

void CZelDisplay::Terminate() {
    Guarded("Terminate", "send the command to the viewer",
            [&] { RunProcess(XpasetP({"exit"}), FolderOf(m_record.pViewer)); });
}

void CZelDisplay::SetBoxShape() {
    Guarded("SetBoxShape", "send the command to the viewer", [&] {
        RunProcess(XpasetP({"regions", "shape", "box"}), FolderOf(m_record.pViewer));
    });
}

void CZelDisplay::SetViewerFolder(const std::filesystem::path& folder) {
    Guarded("SetViewerFolder", "keep the viewer's folder", [&] {
        std::filesystem::path full;
        if (!folder.empty()) {
            std::error_code error;
            full = std::filesystem::absolute(folder, error);
            if (error)
                ThrowException("SetViewerFolder", "The folder " + folder.u8string() +
                                                      " cannot be made a full path: " + error.message() +
                                                      "!");
        }
        if (m_record.pViewer == nullptr) {
            m_record.pViewer = new Viewer;
            platform::ClearRecord(m_record.pViewer->record);
        }
        m_record.pViewer->folder = std::move(full);
    });
}

bool CZelDisplay::ViewerAnswers(std::string sMethod) {
    const platform::RunResult run = platform::Run({{"xpaaccess", "ds9"}, FolderOf(m_record.pViewer)}, nullptr,
                                                  0, bounds::g_commandMillis);
    if (run.start != platform::StartResult::Started)
        ThrowException(sMethod, "Failed to run \"xpaaccess ds9\"! Verify path! (" + run.reason + ")");
    // It names the number of matching access points in its exit status, so only its answer counts.
    return run.ending.ended && FirstLine(run.output) == "yes";
}

void CZelDisplay::RunAndSaveProcess(std::string sProgram) {
    if (m_record.pViewer == nullptr) {
        m_record.pViewer = new Viewer;
        platform::ClearRecord(m_record.pViewer->record);
    }
    platform::ProcessRecord& record = m_record.pViewer->record;
    // A viewer started by an earlier call goes on running; only our hold on it ends here.
    platform::Release(record);
    std::string reason;
    if (platform::Start({{sProgram}, m_record.pViewer->folder}, record, reason) !=
        platform::StartResult::Started)
        ThrowException("RunAndSaveProcess",
                       "Failed to run \"" + sProgram + "\"! Verify path! (" + reason + ")");
    // Returns as soon as the viewer answers on its access point.
    const unsigned bound = bounds::g_answerMillis;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const unsigned elapsed = MillisSince(start);
        if (elapsed >= bound) {
            platform::Stop(record);
            ThrowException("RunAndSaveProcess", "\"" + sProgram + "\" did not answer as \"ds9\" within " +
                                                    std::to_string(bound) + " ms and was ended!");
        }
        const platform::Ending ending =
            platform::Wait(record, bound - elapsed < kPollMillis ? bound - elapsed : kPollMillis);
        if (ending.ended) {
            platform::Release(record);
            std::string how;
            if (ending.signal != 0)
                how = " (ended by signal " + std::to_string(ending.signal) + ")";
            else if (ending.exitCode != 0)
                how = " with exit status " + std::to_string(ending.exitCode);
            ThrowException("RunAndSaveProcess", "\"" + sProgram + "\" ended" + how + " before it answered!");
        }
        if (ViewerAnswers("RunAndSaveProcess"))
            return;
    }
}

void CZelDisplay::ThrowException(std::string sMethod, std::string sMessage) {
    Fail(sMethod, sMessage);
}

}  // namespace display
}  // namespace zel
