// SPDX-License-Identifier: BSD-2-Clause
// korvalin: the BINEX reader's window.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "KorvalinVersion.h"
#include "ReaderApp.h"

namespace {

constexpr char kProgram[] = "korvalin";

CReaderApp g_oApp;

void PrintUsage(FILE* pFile) {
    std::fputs(
        "usage: korvalin [Qt options] [FILE]\n"
        "Shows what a GNSS receiver sends in BINEX, in a window; the source (a serial\n"
        "port, a TCP/IP peer, an NTRIP caster, a receiver that connects in, UDP\n"
        "datagrams or a recorded file) is chosen in the window.\n"
        "  FILE                 decode this recording at once (the File source)\n"
        "  -V, --version        show the version\n"
        "  -h, --help           show this text\n"
        "Qt's standard options are handed to Qt, for example -platform offscreen,\n"
        "-display DISPLAY or -style NAME, with one dash or two.\n",
        pFile);
}

// Qt's own options, which the window hands on to Qt; bValue: it takes a value.
struct SQtOption {
    const char* pszName;
    bool bValue;
};
constexpr SQtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowtitle", true},
    {"qwindowicon", true},
    {"display", true},
    {"geometry", true},
    {"title", true},
    {"icon", true},
    {"name", true},
    {"visual", true},
    {"style", true},
    {"stylesheet", true},
    {"session", true},
    {"reverse", false},
    {"widgetcount", false},
    {"sync", false},
    {"nograb", false},
    {"dograb", false},
};

const SQtOption* FindQtOption(const std::string& strArg) {
    // Qt takes -name and --name alike.
    const size_t nDashes = strArg.compare(0, 2, "--") == 0 ? 2 : 1;
    for (const SQtOption& stOption : kQtOptions) {
        if (strArg.compare(nDashes, std::string::npos, stOption.pszName) == 0) {
            return &stOption;
        }
    }
    return nullptr;
}

// Answers --help and --version and gathers Qt's options in the form Qt reads
// (-name value) and the recording to open, before any display is needed.
// Returns -1 when the window may open, else the exit status.
int ParseOptions(int argc, char** argv, std::vector<std::string>& astrQtArgs,
                 std::string& strFile) {
    cmdline::COptionWalker oArgs(argc, argv, kProgram, KORVALIN_VERSION, &PrintUsage);
    bool bHaveFile = false;
    while (oArgs.Next()) {
        const std::string& strArg = oArgs.Arg();
        if (oArgs.IsOperand()) {
            if (bHaveFile) {
                return cmdline::UsageError(
                    kProgram, "unexpected argument '" + strArg + "': the window opens one file");
            }
            strFile = strArg;
            bHaveFile = true;
            continue;
        }
        const SQtOption* pOption = FindQtOption(strArg);
        if (pOption == nullptr) {
            return oArgs.Unknown();
        }
        astrQtArgs.push_back(std::string("-") + pOption->pszName);
        if (pOption->bValue) {
            std::string strValue;
            if (!oArgs.Value(strValue)) {
                return cmdline::UsageError(kProgram, strArg + " needs a value");
            }
            astrQtArgs.push_back(strValue);
        }
    }
    return oArgs.ExitStatus();
}

// The reason the recording cannot be read, or nullptr when it can.
const char* UnreadableReason(const std::string& strFile) {
    const int hFile = ::open(strFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (hFile < 0) {
        return std::strerror(errno);
    }
    struct stat stFile {};
    const bool bFolder = ::fstat(hFile, &stFile) == 0 && S_ISDIR(stFile.st_mode);
    ::close(hFile);
    return bFolder ? std::strerror(EISDIR) : nullptr;
}

bool IsSet(const char* pszVariable) {
    const char* pszValue = std::getenv(pszVariable);
    return pszValue != nullptr && pszValue[0] != '\0';
}

// Whether Qt will find a display: X11 and Wayland need theirs named, other
// platforms (offscreen, a frame buffer, VNC) are left for Qt to try. Qt's own
// answer to a missing display is an abort.
bool HasDisplay(const std::vector<std::string>& astrQtArgs) {
    std::string strPlatform;
    bool bDisplayArg = false;
    for (size_t i = 1; i + 1 < astrQtArgs.size(); ++i) {
        if (astrQtArgs[i] == "-platform") {
            strPlatform = astrQtArgs[i + 1];
        } else if (astrQtArgs[i] == "-display") {
            bDisplayArg = true;
        }
    }
    if (strPlatform.empty() && IsSet("QT_QPA_PLATFORM")) {
        strPlatform = std::getenv("QT_QPA_PLATFORM");
    }
    const bool bX11 = bDisplayArg || IsSet("DISPLAY");
    const bool bWayland = IsSet("WAYLAND_DISPLAY");
    if (strPlatform.empty()) {
        return bX11 || bWayland;
    }
    // Qt tries "wayland;xcb" in turn; "xcb:arguments" names xcb.
    size_t nStart = 0;
    while (nStart <= strPlatform.size()) {
        size_t nEnd = strPlatform.find(';', nStart);
        if (nEnd == std::string::npos) {
            nEnd = strPlatform.size();
        }
        const std::string strName =
            strPlatform.substr(nStart, std::min(nEnd, strPlatform.find(':', nStart)) - nStart);
        if (strName == "xcb" ? bX11 : strName.compare(0, 7, "wayland") == 0 ? bWayland : true) {
            return true;
        }
        nStart = nEnd + 1;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> astrQtArgs{argc > 0 ? argv[0] : kProgram};
    std::string strFile;
    if (const int iStatus = ParseOptions(argc, argv, astrQtArgs, strFile); iStatus >= 0) {
        return iStatus;
    }
    // Said where the name was typed, before a window opens for nothing.
    if (const char* pszReason = strFile.empty() ? nullptr : UnreadableReason(strFile)) {
        std::fprintf(stderr, "%s: cannot open '%s': %s\n", kProgram, strFile.c_str(), pszReason);
        return 1;
    }
    if (!HasDisplay(astrQtArgs)) {
        std::fprintf(stderr,
                     "%s: no display: set DISPLAY or WAYLAND_DISPLAY, or use -platform offscreen\n",
                     kProgram);
        return 1;
    }
    g_oApp.SetStartFile(strFile);
    // Qt keeps these for the life of the application.
    std::vector<char*> apszQtArgs;
    apszQtArgs.reserve(astrQtArgs.size() + 1);
    for (std::string& strArg : astrQtArgs) {
        apszQtArgs.push_back(strArg.data());
    }
    apszQtArgs.push_back(nullptr);
    int iQtArgs = static_cast<int>(astrQtArgs.size());
    return g_oApp.Run(iQtArgs, apszQtArgs.data());
}
