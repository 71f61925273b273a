#include <zel/display/CZelDisplay.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "ZelDisplayTestHook.h"
#include "ZelProcessPlatform.h"

namespace zel {
namespace display {
namespace {

const unsigned kCommandMillis = 5000;  // bound of every xpaset or xpaaccess run
const unsigned kAnswerMillis = 30000;  // bound of the wait for a new viewer to answer
const unsigned kPollMillis = 50;       // pause between two questions to a starting viewer (20 a second)
const char kDefaultName[] = "ds9";     // the viewer's own access point name
const std::size_t kMaxName = 64;       // longest viewer name taken
const std::size_t kMaxAnswer = 16u * 1024 * 1024;  // longest answer Get takes

std::atomic<unsigned> g_commandMillis(kCommandMillis);
std::atomic<unsigned> g_answerMillis(kAnswerMillis);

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

}  // namespace

namespace testhook {

void SetBounds(unsigned commandMillis, unsigned answerMillis) {
    g_commandMillis = commandMillis != 0 ? commandMillis : kCommandMillis;
    g_answerMillis = answerMillis != 0 ? answerMillis : kAnswerMillis;
}

}  // namespace testhook

const int CZelDisplay::BUFSIZE = 512;

CZelDisplay::CZelDisplay() : m_sName(kDefaultName) {
    platform::ClearRecord(m_processInfo);
}

CZelDisplay::CZelDisplay(std::string sName) {
    platform::ClearRecord(m_processInfo);
    try {
        const std::string problem = NameProblem(sName);
        if (!problem.empty())
            ThrowException("CZelDisplay", problem);
        m_sName = sName;
    } catch (const std::bad_alloc&) {
        ThrowException("CZelDisplay", "Not enough memory for the viewer name!");
    }
}

CZelDisplay::CZelDisplay(const CZelDisplay& other) : m_sName(other.m_sName) {
    if (!platform::Duplicate(other.m_processInfo, m_processInfo))
        ThrowException("CZelDisplay", "Failed to duplicate the viewer's process handles!");
}

CZelDisplay& CZelDisplay::operator=(const CZelDisplay& other) {
    if (this != &other) {
        std::string name = other.m_sName;
        ProcessRecord copy;
        if (!platform::Duplicate(other.m_processInfo, copy))
            ThrowException("operator=", "Failed to duplicate the viewer's process handles!");
        platform::Release(m_processInfo);
        m_processInfo = copy;
        m_sName.swap(name);
    }
    return *this;
}

CZelDisplay::~CZelDisplay() {
    platform::Release(m_processInfo);
}

std::string CZelDisplay::GetName() const {
    return m_sName;
}

void CZelDisplay::SetName(std::string sName) {
    try {
        const std::string problem = NameProblem(sName);
        if (!problem.empty())
            ThrowException("SetName", problem);
        m_sName.swap(sName);
    } catch (const std::bad_alloc&) {
        ThrowException("SetName", "Not enough memory for the viewer name!");
    }
}

void CZelDisplay::Launch(int /*dUnused*/) {
    try {
        // A viewer that already answers is used as it is: a second one would take every command too.
        if (!ViewerAnswers("Launch")) {
            // The viewer's window title is its access point name; the default viewer runs as it is.
            const std::string program = platform::kViewerProgram;
            RunAndSaveProcess(m_sName == kDefaultName ? program : program + " -title " + m_sName);
        }
        SetBoxShape();
    } catch (const std::bad_alloc&) {
        ThrowException("Launch", "Not enough memory to start the viewer!");
    }
}

void CZelDisplay::Show(void* pBuffer, int dRows, int dCols) {
    try {
        if (pBuffer == nullptr) {
            // Declares the array only; kept for callers that send no pixels.
            RunProcess("xpaset -p " + m_sName + " array [xdim=" + std::to_string(dCols) +
                       ",ydim=" + std::to_string(dRows) + ",zdim=1,bitpix=16]");
            return;
        }
        // bitpix=-16 is the viewer's unsigned 16-bit type.
        ShowArray("Show", pBuffer, dRows, dCols, -16, sizeof(unsigned short));
    } catch (const std::bad_alloc&) {
        ThrowException("Show", "Not enough memory to send the frame to the viewer!");
    }
}

void CZelDisplay::ShowInt32(const std::int32_t* pBuffer, int dRows, int dCols) {
    try {
        ShowArray("ShowInt32", pBuffer, dRows, dCols, 32, sizeof(std::int32_t));
    } catch (const std::bad_alloc&) {
        ThrowException("ShowInt32", "Not enough memory to send the frame to the viewer!");
    }
}

void CZelDisplay::ShowFloat(const float* pBuffer, int dRows, int dCols) {
    static_assert(sizeof(float) == 4, "the viewer's bitpix -32 is a 32-bit float");
    try {
        ShowArray("ShowFloat", pBuffer, dRows, dCols, -32, sizeof(float));
    } catch (const std::bad_alloc&) {
        ThrowException("ShowFloat", "Not enough memory to send the frame to the viewer!");
    }
}

void CZelDisplay::ShowArray(const char* pszMethod, const void* pBuffer, int dRows, int dCols, int dBitpix,
                            std::size_t nBytesPerPixel) {
    if (pBuffer == nullptr)
        ThrowException(pszMethod, "The image buffer is a null pointer!");
    if (dRows < 1 || dCols < 1)
        ThrowException(pszMethod, "Invalid image size: " + std::to_string(dRows) + " rows by " +
                                      std::to_string(dCols) + " columns!");
    const std::size_t rows = static_cast<std::size_t>(dRows);
    const std::size_t cols = static_cast<std::size_t>(dCols);
    if (rows > SIZE_MAX / nBytesPerPixel / cols)
        ThrowException(pszMethod, "Image too large: " + std::to_string(dRows) + " rows by " +
                                      std::to_string(dCols) + " columns do not fit in memory!");
    // The pixels follow on xpaset's standard input, in the machine's byte order.
    const std::string arch = HostIsLittleEndian() ? "littleendian" : "bigendian";
    RunProcess("xpaset " + m_sName + " array [xdim=" + std::to_string(dCols) +
                   ",ydim=" + std::to_string(dRows) + ",zdim=1,bitpix=" + std::to_string(dBitpix) +
                   ",arch=" + arch + "]",
               pBuffer, rows * cols * nBytesPerPixel);
}

void CZelDisplay::Show(std::string sFitsPath) {
    try {
        const std::string problem = FitsPathProblem(sFitsPath);
        if (!problem.empty())
            ThrowException("Show", problem);
        RunProcess("xpaset -p " + m_sName + " file \"{" + sFitsPath + "}\"");
    } catch (const std::bad_alloc&) {
        ThrowException("Show", "Not enough memory to send the FITS path to the viewer!");
    }
}

void CZelDisplay::Set(std::string sCommand) {
    try {
        const std::string problem = CommandProblem(sCommand);
        if (!problem.empty())
            ThrowException("Set", problem);
        RunProcess("xpaset -p " + m_sName + " " + sCommand);
    } catch (const std::bad_alloc&) {
        ThrowException("Set", "Not enough memory to send the command to the viewer!");
    }
}

std::string CZelDisplay::Get(std::string sCommand) {
    try {
        const std::string problem = CommandProblem(sCommand);
        if (!problem.empty())
            ThrowException("Get", problem);
        std::string answer;
        RunProcess("xpaget " + m_sName + " " + sCommand, nullptr, 0, &answer);
        // xpaget ends the viewer's answer with a line end of its own
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
            answer.pop_back();
        return answer;
    } catch (const std::bad_alloc&) {
        ThrowException("Get", "Not enough memory for the viewer's answer!");
    }
}

void CZelDisplay::Clear(int dFrame) {
    try {
        RunProcess("xpaset -p " + m_sName + " frame clear " +
                   (dFrame >= 1 ? std::to_string(dFrame) : std::string("all")));
    } catch (const std::bad_alloc&) {
        ThrowException("Clear", "Not enough memory to send the command to the viewer!");
    }
}

void CZelDisplay::Terminate() {
    try {
        RunProcess("xpaset -p " + m_sName + " exit");
    } catch (const std::bad_alloc&) {
        ThrowException("Terminate", "Not enough memory to send the command to the viewer!");
    }
}

void CZelDisplay::SetBoxShape() {
    try {
        RunProcess("xpaset -p " + m_sName + " regions shape box");
    } catch (const std::bad_alloc&) {
        ThrowException("SetBoxShape", "Not enough memory to send the command to the viewer!");
    }
}

void CZelDisplay::RunProcess(std::string sCmdLine, const void* pInput, std::size_t nInput,
                             std::string* pOutput) {
    // Waiting for each run keeps the commands in the order they were issued, and tells how it went.
    std::string buffer = sCmdLine;  // the system may write to the buffer it is given
    const unsigned bound = g_commandMillis;
    platform::RunResult run = pOutput != nullptr ? platform::Run(buffer, pInput, nInput, bound, kMaxAnswer)
                                                 : platform::Run(buffer, pInput, nInput, bound);
    const std::string quoted = "\"" + sCmdLine + "\"";
    switch (run.start) {
        case platform::StartResult::Started:
            break;
        case platform::StartResult::NotStarted:
            ThrowException("RunProcess", "Failed to run " + quoted + "! Verify path! (" + run.reason + ")");
        case platform::StartResult::InputFailed:
            ThrowException("RunProcess",
                           "Failed to hand the image data to " + quoted + "! (" + run.reason + ")");
    }
    std::string said = FirstLine(run.errorOutput);
    if (said.empty())
        said = FirstLine(run.output);
    if (!said.empty())
        said = ": " + said;
    if (!run.ending.ended)
        ThrowException("RunProcess",
                       quoted + " did not finish within " + std::to_string(bound) + " ms and was ended!");
    if (run.ending.signal != 0)
        ThrowException("RunProcess",
                       quoted + " was ended by signal " + std::to_string(run.ending.signal) + said);
    if (run.ending.exitCode != 0)
        ThrowException("RunProcess",
                       quoted + " failed with exit status " + std::to_string(run.ending.exitCode) + said);
    if (pInput != nullptr && run.inputTaken < nInput)
        ThrowException("RunProcess", quoted + " took only " + std::to_string(run.inputTaken) + " of the " +
                                         std::to_string(nInput) + " bytes of the image!");
    if (pOutput != nullptr) {
        if (run.outputCut)
            ThrowException("RunProcess", quoted + " answered with more than " + std::to_string(kMaxAnswer) +
                                             " bytes, more than is taken!");
        pOutput->swap(run.output);
    }
}

bool CZelDisplay::ViewerAnswers(std::string sMethod) {
    const std::string command = "xpaaccess " + m_sName;
    std::string buffer = command;
    const platform::RunResult run = platform::Run(buffer, nullptr, 0, g_commandMillis);
    if (run.start != platform::StartResult::Started)
        ThrowException(sMethod, "Failed to run \"" + command + "\"! Verify path! (" + run.reason + ")");
    // It names the number of matching access points in its exit status, so only its answer counts.
    return run.ending.ended && FirstLine(run.output) == "yes";
}

void CZelDisplay::RunAndSaveProcess(std::string sCmdLine) {
    // A viewer started by an earlier call goes on running; only our hold on it ends here.
    platform::Release(m_processInfo);
    std::string buffer = sCmdLine;
    std::string reason;
    // The viewer's standard error goes to a file of its own, read only if it ends before it
    // answers; without one it goes to the null device like its other streams.
    platform::ErrorFile errors;
    errors.Open();
    if (platform::Start(buffer, m_processInfo, reason, &errors) != platform::StartResult::Started)
        ThrowException("RunAndSaveProcess",
                       "Failed to run \"" + sCmdLine + "\"! Verify path! (" + reason + ")");
    // Returns as soon as the viewer answers on its access point.
    const unsigned bound = g_answerMillis;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const unsigned elapsed = MillisSince(start);
        if (elapsed >= bound) {
            platform::Stop(m_processInfo);
            ThrowException("RunAndSaveProcess", "\"" + sCmdLine + "\" did not answer as \"" + m_sName +
                                                    "\" within " + std::to_string(bound) +
                                                    " ms and was ended!");
        }
        const platform::Ending ending =
            platform::Wait(m_processInfo, bound - elapsed < kPollMillis ? bound - elapsed : kPollMillis);
        if (ending.ended) {
            platform::Release(m_processInfo);
            std::string how;
            if (ending.signal != 0)
                how = " (ended by signal " + std::to_string(ending.signal) + ")";
            else if (ending.exitCode != 0)
                how = " with exit status " + std::to_string(ending.exitCode);
            const std::string said = errors.FirstLine();
            ThrowException("RunAndSaveProcess", "\"" + sCmdLine + "\" ended" + how + " before it answered" +
                                                    (said.empty() ? std::string("!") : ": " + said));
        }
        if (ViewerAnswers("RunAndSaveProcess"))
            return;
    }
}

void CZelDisplay::ThrowException(std::string sMethod, std::string sMessage) {
    throw std::runtime_error("( CZelDisplay::" + (sMethod.empty() ? std::string("???") : sMethod) +
                             "() ): " + sMessage);
}

}  // namespace display
}  // namespace zel
