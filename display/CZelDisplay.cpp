#include <zel/display/CZelDisplay.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ZelProcessPlatform.h"

namespace zel {
namespace display {
namespace {

const unsigned kWaitMillis = 5000;  // bound of every wait for a started program
const char kPrefix[] = "xpaset -p ds9 ";

bool HostIsLittleEndian() {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Why a FITS path cannot go into the viewer's file command, or an empty text when it can. The
// viewer's command parser splits at ';', reads braces, brackets and quotes itself, and a control
// character would end or garble the command.
std::string FitsPathProblem(const std::string& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        std::string what;
        if (c < 0x20 || c == 0x7f) {
            static const char hex[] = "0123456789ABCDEF";
            what = std::string("the control character 0x") + hex[c >> 4] + hex[c & 15];
        } else if (std::strchr("{}\";[", c) != nullptr) {
            what = std::string("the character '") + static_cast<char>(c) + "'";
        } else {
            continue;
        }
        return "Refused the FITS path: it contains " + what + " at offset " + std::to_string(i) +
               ", which the viewer would not take as part of a file name!";
    }
    return std::string();
}

}  // namespace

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
    RunAndSaveProcess("ds9.exe");
    SetBoxShape();
}

void CZelDisplay::Show(void* pBuffer, int dRows, int dCols) {
    const std::string size = "[xdim=" + std::to_string(dCols) + ",ydim=" + std::to_string(dRows) + ",zdim=1,";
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
}

void CZelDisplay::Show(std::string sFitsPath) {
    const std::string problem = FitsPathProblem(sFitsPath);
    if (!problem.empty())
        ThrowException("Show", problem);
    RunProcess(kPrefix + ("file \"{" + sFitsPath + "}\""));
}

void CZelDisplay::Clear(int dFrame) {
    RunProcess(kPrefix + ("frame clear " + (dFrame >= 1 ? std::to_string(dFrame) : std::string("all"))));
}

void CZelDisplay::Terminate() {
    RunProcess(kPrefix + std::string("exit"));
}

void CZelDisplay::SetBoxShape() {
    RunProcess(kPrefix + std::string("regions shape box"));
}

void CZelDisplay::RunProcess(std::string sCmdLine, const void* pInput, std::size_t nInput) {
    std::string buffer = sCmdLine;  // the system may write to the buffer it is given
    // Waiting for each run keeps the commands in the order they were issued; a run that outlasts
    // the bound is left to finish on its own.
    switch (platform::Run(buffer, pInput, nInput, kWaitMillis)) {
        case platform::StartResult::Started:
            return;
        case platform::StartResult::NotStarted:
            ThrowException("RunProcess", "Failed to run \"" + sCmdLine + "\"! Verify path!");
        case platform::StartResult::InputFailed:
            ThrowException("RunProcess", "Failed to hand the image data to \"" + sCmdLine + "\"!");
    }
}

void CZelDisplay::RunAndSaveProcess(std::string sCmdLine) {
    // A viewer started by an earlier call goes on running; only our hold on it ends here.
    platform::Release(m_processInfo);
    std::string buffer = sCmdLine;
    if (platform::Start(buffer, m_processInfo) != platform::StartResult::Started)
        ThrowException("RunAndSaveProcess", "Failed to run \"" + sCmdLine + "\"! Verify path!");
    platform::Wait(m_processInfo, kWaitMillis);
}

void CZelDisplay::ThrowException(std::string sMethod, std::string sMessage) {
    throw std::runtime_error("( CZelDisplay::" + (sMethod.empty() ? std::string("???") : sMethod) +
                             "() ): " + sMessage);
}

}  // namespace display
}  // namespace zel
