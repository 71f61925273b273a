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
const char kPrefix[] = "xpaset -p ds9 ";
const char kAccessCommand[] = "xpaaccess ds9";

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

}  // namespace

namespace testhook {

void SetBounds(unsigned commandMillis, unsigned answerMillis) {
    g_commandMillis = commandMillis != 0 ? commandMillis : kCommandMillis;
    g_answerMillis = answerMillis != 0 ? answerMillis : kAnswerMillis;
}

}  // namespace testhook

const int CZelDisplay::BUFSIZE = 512;

CZelDisplay::CZelDisplay() {
    platform::ClearRecord(m_processInfo);
}

CZelDisplay::CZelDisplay(const CZelDisplay& other) {
    if (!platform::Duplicate(other.m_processInfo, m_processInfo))
        ThrowException("CZelDisplay", "Failed to duplicate the viewer's process handles!");
}

CZelDisplay& CZelDisplay::operator=(const CZelDisplay& other) {
    if (this != &other) {
        ProcessRecord copy;
        if (!platform::Duplicate(other.m_processInfo, copy))
            ThrowException("operator=", "Failed to duplicate the viewer's process handles!");
        platform::Release(m_processInfo);
        m_processInfo = copy;
    }
    return *this;
}

CZelDisplay::~CZelDisplay() {
    platform::Release(m_processInfo);
}

void CZelDisplay::Launch(int /*dUnused*/) {
    try {
        // A viewer that already answers is used as it is: a second one would take every command too.
        if (!ViewerAnswers("Launch"))
            RunAndSaveProcess("ds9.exe");
        SetBoxShape();
    } catch (const std::bad_alloc&) {
        ThrowException("Launch", "Not enough memory to start the viewer!");
    }
}

void CZelDisplay::Show(void* pBuffer, int dRows, int dCols) {
    try {
        const std::string size =
            "[xdim=" + std::to_string(dCols) + ",ydim=" + std::to_string(dRows) + ",zdim=1,";
        if (pBuffer == nullptr) {
            // Declares the array only; kept for callers that send no pixels.
            RunProcess(kPrefix + ("array " + size + "bitpix=16]"));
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
        const std::string arch = HostIsLittleEndian() ? "littleendian" : "bigendian";
        RunProcess("xpaset ds9 array " + size + "bitpix=-16,arch=" + arch + "]", pBuffer,
                   rows * cols * sizeof(unsigned short));
    } catch (const std::bad_alloc&) {
        ThrowException("Show", "Not enough memory to send the frame to the viewer!");
    }
}

void CZelDisplay::Show(std::string sFitsPath) {
    try {
        const std::string problem = FitsPathProblem(sFitsPath);
        if (!problem.empty())
            ThrowException("Show", problem);
        RunProcess(kPrefix + ("file \"{" + sFitsPath + "}\""));
    } catch (const std::bad_alloc&) {
        ThrowException("Show", "Not enough memory to send the FITS path to the viewer!");
    }
}

void CZelDisplay::Set(std::string sCommand) {
    try {
        const std::string problem = CommandProblem(sCommand);
        if (!problem.empty())
            ThrowException("Set", problem);
        RunProcess(kPrefix + sCommand);
    } catch (const std::bad_alloc&) {
        ThrowException("Set", "Not enough memory to send the command to the viewer!");
    }
}

void CZelDisplay::Clear(int dFrame) {
    try {
        RunProcess(kPrefix + ("frame clear " + (dFrame >= 1 ? std::to_string(dFrame) : std::string("all"))));
    } catch (const std::bad_alloc&) {
        ThrowException("Clear", "Not enough memory to send the command to the viewer!");
    }
}

void CZelDisplay::Terminate() {
    try {
        RunProcess(kPrefix + std::string("exit"));
    } catch (const std::bad_alloc&) {
        ThrowException("Terminate", "Not enough memory to send the command to the viewer!");
    }
}

void CZelDisplay::SetBoxShape() {
    try {
        RunProcess(kPrefix + std::string("regions shape box"));
    } catch (const std::bad_alloc&) {
        ThrowException("SetBoxShape", "Not enough memory to send the command to the viewer!");
    }
}

void CZelDisplay::RunProcess(std::string sCmdLine, const void* pInput, std::size_t nInput) {
    // Waiting for each run keeps the commands in the order they were issued, and tells how it went.
    std::string buffer = sCmdLine;  // the system may write to the buffer it is given
    const unsigned bound = g_commandMillis;
    const platform::RunResult run = platform::Run(buffer, pInput, nInput, bound);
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
}

bool CZelDisplay::ViewerAnswers(std::string sMethod) {
    std::string buffer = kAccessCommand;
    const platform::RunResult run = platform::Run(buffer, nullptr, 0, g_commandMillis);
    if (run.start != platform::StartResult::Started)
        ThrowException(sMethod, "Failed to run \"" + std::string(kAccessCommand) + "\"! Verify path! (" +
                                    run.reason + ")");
    // It names the number of matching access points in its exit status, so only its answer counts.
    return run.ending.ended && FirstLine(run.output) == "yes";
}

void CZelDisplay::RunAndSaveProcess(std::string sCmdLine) {
    // A viewer started by an earlier call goes on running; only our hold on it ends here.
    platform::Release(m_processInfo);
    std::string buffer = sCmdLine;
    std::string reason;
    if (platform::Start(buffer, m_processInfo, reason) != platform::StartResult::Started)
        ThrowException("RunAndSaveProcess",
                       "Failed to run \"" + sCmdLine + "\"! Verify path! (" + reason + ")");
    // Returns as soon as the viewer answers on its access point.
    const unsigned bound = g_answerMillis;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const unsigned elapsed = MillisSince(start);
        if (elapsed >= bound) {
            platform::Stop(m_processInfo);
            ThrowException("RunAndSaveProcess", "\"" + sCmdLine + "\" did not answer as \"ds9\" within " +
                                                    std::to_string(bound) + " ms and was ended!");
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
            ThrowException("RunAndSaveProcess", "\"" + sCmdLine + "\" ended" + how + " before it answered!");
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
