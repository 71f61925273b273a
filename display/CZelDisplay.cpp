#include <zel/display/CZelDisplay.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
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

const unsigned kPollMillis = 50;    // pause between two questions to a starting viewer (20 a second)
const char kDefaultName[] = "ds9";  // the viewer's own access point name
const std::size_t kMaxName = 64;    // longest viewer name taken
const std::size_t kMaxAnswer = 16u * 1024 * 1024;  // longest answer Get takes

// What an object keeps of its viewer: the process record, the folder of the programs and the
// viewer's access point name.
struct ViewerState {
    ViewerState() { platform::ClearRecord(record); }
    platform::ProcessRecord record;
    std::filesystem::path folder;
    std::string name = kDefaultName;
};

// One program run: its arguments, and the one line it is known by in messages (for the viewer's
// own commands the command line Windows' xpaset gets, byte for byte).
struct ToolRun {
    std::vector<std::string> args;
    std::string shown;
};

// "xpaset -p <name>" and the words of one of the viewer's own commands.
ToolRun XpasetP(const std::string& name, std::vector<std::string> words) {
    ToolRun run;
    run.shown = "xpaset -p " + name;
    for (const std::string& word : words)
        run.shown += " " + word;
    run.args = {"xpaset", "-p", name};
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

std::string FitsRefusal(const std::string& what, std::size_t at) {
    return "Refused the FITS path: it contains " + what + " at offset " + std::to_string(at) +
           ", which the viewer would not take as part of a file name!";
}

// Characters of an extension or filter in brackets: "[1]", "[SCI]", "[SCI,2]", "[bin=2]".
bool IsBracketCharacter(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           std::strchr("_,.:+-=", c) != nullptr;
}

// Why a FITS path cannot go into the viewer's file command, or an empty text when it can. The
// viewer's command parser splits at ';', reads braces and quotes itself, and a control character
// would end or garble the command. The viewer opens a name whose first character that is not a
// blank is '|' as a command pipeline, not as a file. Brackets are taken only as DS9's trailing
// extension or filter: one or more pairs after a file name, each holding a plain word.
std::string FitsPathProblem(const std::string& path) {
    const std::size_t first = path.find_first_not_of(' ');
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == 0x7f)
            return FitsRefusal(ControlCharacter(c), i);
        if (std::strchr("{}\";", c) != nullptr || (c == '|' && i == first))
            return FitsRefusal(std::string("the character '") + static_cast<char>(c) + "'", i);
    }
    const std::size_t open = path.find_first_of("[]");
    if (open == std::string::npos)
        return std::string();
    const std::string bracket = "the character '" + path.substr(open, 1) + "'";
    if (path[open] == ']' || open == 0 || path.find_first_not_of(' ') == open)
        return FitsRefusal(bracket, open);
    for (std::size_t i = open; i < path.size();) {
        if (path[i] != '[')
            return FitsRefusal(std::string("the character '") + path[i] + "' after a closing ']'", i);
        std::size_t j = i + 1;
        while (j < path.size() && IsBracketCharacter(static_cast<unsigned char>(path[j])))
            ++j;
        if (j == path.size())
            return FitsRefusal("a '[' that is not closed", i);
        if (path[j] != ']')
            return FitsRefusal(std::string("the character '") + path[j] + "' inside brackets", j);
        if (j == i + 1)
            return FitsRefusal("empty brackets", i);
        i = j + 1;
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

// Why sName cannot be a viewer's access point name, or an empty text when it can. XPA reads '*',
// '?' and '[' in a name as a pattern and ':' as the split of class and name, so such a name could
// match another program's viewer; a leading '-' would be an option to the viewer.
std::string NameProblem(const std::string& sName) {
    const std::string rule = "; a viewer name is 1 to " + std::to_string(kMaxName) +
                             " letters, digits, '_', '-' or '.', starting with a letter!";
    if (sName.empty() || sName.size() > kMaxName)
        return "Refused the viewer name of " + std::to_string(sName.size()) + " characters" + rule;
    for (std::size_t i = 0; i < sName.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(sName[i]);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter || (i > 0 && ((c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.')))
            continue;
        const std::string what =
            c < 0x20 || c >= 0x7f
                ? "the byte 0x" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15]
                : std::string("the character '") + static_cast<char>(c) + "'";
        return "Refused the viewer name: it contains " + what + " at offset " + std::to_string(i) + rule;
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
// pInput non-null the run reads nInput bytes from there on its standard input, and with pOutput
// non-null its whole standard output is returned there. Failures are reported under "RunProcess"
// with the command's line.
void RunProcess(const ToolRun& tool, const std::filesystem::path& folder, const void* pInput = nullptr,
                std::size_t nInput = 0, std::string* pOutput = nullptr) {
    // Waiting for each run keeps the commands in the order they were issued, and tells how it went.
    const unsigned bound = bounds::g_commandMillis;
    // one byte more than an answer may have tells one that is too long
    platform::RunResult run = pOutput != nullptr
                                  ? platform::Run({tool.args, folder}, pInput, nInput, bound, kMaxAnswer + 1)
                                  : platform::Run({tool.args, folder}, pInput, nInput, bound);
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
    if (pOutput != nullptr) {
        if (run.output.size() > kMaxAnswer)
            Fail("RunProcess", quoted + " answered with more than " + std::to_string(kMaxAnswer) +
                                   " bytes, more than is taken!");
        pOutput->swap(run.output);
    }
}

const std::filesystem::path& FolderOf(const ViewerState* state) {
    static const std::filesystem::path none;
    return state != nullptr ? state->folder : none;
}

const std::string& NameOf(const ViewerState* state) {
    static const std::string standard = kDefaultName;
    return state != nullptr ? state->name : standard;
}

// Sends a frame of dRows x dCols values of nBytesPerPixel bytes as the array type dBitpix to the
// viewer of state, its pixels on xpaset's standard input in the machine's byte order.
void ShowArray(const char* method, const ViewerState* state, const void* pBuffer, int dRows, int dCols,
               int dBitpix, std::size_t nBytesPerPixel) {
    if (pBuffer == nullptr)
        Fail(method, "The image buffer is a null pointer!");
    if (dRows < 1 || dCols < 1)
        Fail(method, "Invalid image size: " + std::to_string(dRows) + " rows by " + std::to_string(dCols) +
                         " columns!");
    const std::size_t rows = static_cast<std::size_t>(dRows);
    const std::size_t cols = static_cast<std::size_t>(dCols);
    if (rows > SIZE_MAX / nBytesPerPixel / cols)
        Fail(method, "Image too large: " + std::to_string(dRows) + " rows by " + std::to_string(dCols) +
                         " columns do not fit in memory!");
    const std::string array = "[xdim=" + std::to_string(dCols) + ",ydim=" + std::to_string(dRows) +
                              ",zdim=1,bitpix=" + std::to_string(dBitpix) +
                              ",arch=" + (HostIsLittleEndian() ? "littleendian" : "bigendian") + "]";
    ToolRun run;
    run.args = {"xpaset", NameOf(state), "array", array};
    run.shown = "xpaset " + NameOf(state) + " array " + array;
    RunProcess(run, FolderOf(state), pBuffer, rows * cols * nBytesPerPixel);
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

CZelDisplay::CZelDisplay(std::string sName) {
    m_record.pViewer = nullptr;
    Guarded("CZelDisplay", "keep the viewer's name", [&] {
        const std::string problem = NameProblem(sName);
        if (!problem.empty())
            ThrowException("CZelDisplay", problem);
        m_record.pViewer = new Viewer;
        m_record.pViewer->name.swap(sName);
    });
}

CZelDisplay::CZelDisplay(const CZelDisplay& other) {
    m_record.pViewer = nullptr;
    *this = other;
}

CZelDisplay& CZelDisplay::operator=(const CZelDisplay& other) {
    Guarded("operator=", "copy the viewer's record", [&] {
        if (this == &other)
            return;
        // owned here until it is complete, so that a copy of the folder or name that runs out of
        // memory leaves nothing behind
        std::unique_ptr<Viewer> copy;
        if (other.m_record.pViewer != nullptr) {
            copy.reset(new Viewer);
            copy->folder = other.m_record.pViewer->folder;
            copy->name = other.m_record.pViewer->name;
            if (!platform::Duplicate(other.m_record.pViewer->record, copy->record))
                ThrowException("CZelDisplay", "Failed to duplicate the viewer's process handles!");
        }
        if (m_record.pViewer != nullptr) {
            platform::Release(m_record.pViewer->record);
            delete m_record.pViewer;
        }
        m_record.pViewer = copy.release();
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
        if (pBuffer == nullptr) {
            // Declares the array only; kept for callers that send no pixels.
            RunProcess(XpasetP(NameOf(m_record.pViewer),
                               {"array", "[xdim=" + std::to_string(dCols) + ",ydim=" + std::to_string(dRows) +
                                             ",zdim=1,bitpix=16]"}),
                       FolderOf(m_record.pViewer));
            return;
        }
        // bitpix=-16 is the viewer's unsigned 16-bit type.
        ShowArray("Show", m_record.pViewer, pBuffer, dRows, dCols, -16, sizeof(unsigned short));
    });
}

void CZelDisplay::ShowInt32(const std::int32_t* pBuffer, int dRows, int dCols) {
    Guarded("ShowInt32", "send the frame to the viewer", [&] {
        ShowArray("ShowInt32", m_record.pViewer, pBuffer, dRows, dCols, 32, sizeof(std::int32_t));
    });
}

void CZelDisplay::ShowFloat(const float* pBuffer, int dRows, int dCols) {
    static_assert(sizeof(float) == 4, "the viewer's bitpix -32 is a 32-bit float");
    Guarded("ShowFloat", "send the frame to the viewer",
            [&] { ShowArray("ShowFloat", m_record.pViewer, pBuffer, dRows, dCols, -32, sizeof(float)); });
}

void CZelDisplay::Show(std::string sFitsPath) {
    Guarded("Show", "send the FITS path to the viewer", [&] {
        const std::string problem = FitsPathProblem(sFitsPath);
        if (!problem.empty())
            ThrowException("Show", problem);
        // One argument, the braced path; the viewer's own command line shows it in quotes.
        ToolRun run = XpasetP(NameOf(m_record.pViewer), {"file", "{" + sFitsPath + "}"});
        run.shown = "xpaset -p " + NameOf(m_record.pViewer) + " file \"{" + sFitsPath + "}\"";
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
        RunProcess(XpasetP(NameOf(m_record.pViewer), {sCommand}), FolderOf(m_record.pViewer));
    });
}

std::string CZelDisplay::Get(std::string sCommand) {
    std::string answer;
    Guarded("Get", "take the viewer's answer", [&] {
        const std::string problem = CommandProblem(sCommand);
        if (!problem.empty())
            ThrowException("Get", problem);
        // The command is one argument, as for Set.
        ToolRun run;
        run.args = {"xpaget", NameOf(m_record.pViewer), sCommand};
        run.shown = "xpaget " + NameOf(m_record.pViewer) + " " + sCommand;
        RunProcess(run, FolderOf(m_record.pViewer), nullptr, 0, &answer);
        // xpaget ends the viewer's answer with a line end of its own
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
            answer.pop_back();
    });
    return answer;
}

void CZelDisplay::Clear(int dFrame) {
    Guarded("Clear", "send the command to the viewer", [&] {
        RunProcess(XpasetP(NameOf(m_record.pViewer),
                           {"frame", "clear", dFrame >= 1 ? std::to_string(dFrame) : std::string("all")}),
                   FolderOf(m_record.pViewer));
    });
}

void CZelDisplay::Terminate() {
    Guarded("Terminate", "send the command to the viewer",
            [&] { RunProcess(XpasetP(NameOf(m_record.pViewer), {"exit"}), FolderOf(m_record.pViewer)); });
}

void CZelDisplay::SetBoxShape() {
    Guarded("SetBoxShape", "send the command to the viewer", [&] {
        RunProcess(XpasetP(NameOf(m_record.pViewer), {"regions", "shape", "box"}),
                   FolderOf(m_record.pViewer));
    });
}

std::string CZelDisplay::GetName() const {
    return NameOf(m_record.pViewer);
}

void CZelDisplay::SetName(std::string sName) {
    Guarded("SetName", "keep the viewer's name", [&] {
        const std::string problem = NameProblem(sName);
        if (!problem.empty())
            ThrowException("SetName", problem);
        if (m_record.pViewer == nullptr) {
            m_record.pViewer = new Viewer;
        }
        m_record.pViewer->name.swap(sName);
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
        }
        m_record.pViewer->folder = std::move(full);
    });
}

bool CZelDisplay::ViewerAnswers(std::string sMethod) {
    const std::string& name = NameOf(m_record.pViewer);
    const platform::RunResult run =
        platform::Run({{"xpaaccess", name}, FolderOf(m_record.pViewer)}, nullptr, 0, bounds::g_commandMillis);
    if (run.start != platform::StartResult::Started)
        ThrowException(sMethod,
                       "Failed to run \"xpaaccess " + name + "\"! Verify path! (" + run.reason + ")");
    // It names the number of matching access points in its exit status, so only its answer counts.
    return run.ending.ended && FirstLine(run.output) == "yes";
}

void CZelDisplay::RunAndSaveProcess(std::string sProgram) {
    if (m_record.pViewer == nullptr) {
        m_record.pViewer = new Viewer;
    }
    platform::ProcessRecord& record = m_record.pViewer->record;
    const std::string name = m_record.pViewer->name;
    // A viewer started by an earlier call goes on running; only our hold on it ends here.
    platform::Release(record);
    // The viewer of the default name runs as it is; another takes its name from its window title.
    std::vector<std::string> args = {sProgram};
    if (name != kDefaultName) {
        args.insert(args.end(), {"-title", name});
        sProgram += " -title " + name;
    }
    // Its standard error goes to a file of its own, read only if it ends before it answers;
    // without one it goes to the null device like its other streams.
    platform::ErrorFile errors;
    errors.Open();
    std::string reason;
    if (platform::Start({args, m_record.pViewer->folder}, record, reason, &errors) !=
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
            ThrowException("RunAndSaveProcess", "\"" + sProgram + "\" did not answer as \"" + name +
                                                    "\" within " + std::to_string(bound) +
                                                    " ms and was ended!");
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
            const std::string said = errors.FirstLine();
            ThrowException("RunAndSaveProcess", "\"" + sProgram + "\" ended" + how + " before it answered" +
                                                    (said.empty() ? std::string("!") : ": " + said));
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
