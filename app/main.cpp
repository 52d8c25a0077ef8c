// SPDX-License-Identifier: BSD-2-Clause
// korvalin: the BINEX reader's window.
#include <cstdio>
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
        "usage: korvalin [Qt options]\n"
        "Shows what a GNSS receiver sends in BINEX, in a window; the source (a serial\n"
        "port, a TCP/IP peer or a recorded file) is chosen in the window.\n"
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
// (-name value), before any display is needed. Returns -1 when the window may
// open, else the exit status.
int ParseOptions(int argc, char** argv, std::vector<std::string>& astrQtArgs) {
    cmdline::COptionWalker oArgs(argc, argv, kProgram, KORVALIN_VERSION, &PrintUsage);
    while (oArgs.Next()) {
        const std::string& strArg = oArgs.Arg();
        if (oArgs.IsOperand()) {
            return cmdline::UsageError(kProgram, "unexpected argument '" + strArg +
                                                     "': open a recording with the File source");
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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> astrQtArgs{argc > 0 ? argv[0] : kProgram};
    if (const int iStatus = ParseOptions(argc, argv, astrQtArgs); iStatus >= 0) {
        return iStatus;
    }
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
