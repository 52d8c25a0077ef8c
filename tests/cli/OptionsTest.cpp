// SPDX-License-Identifier: BSD-2-Clause
// The options of korvalin-decode, korvalin-sim and the window korvalin, read by
// the one option walker: values after '=' or in the next argument, --, -h and -V,
// unknown options, options that do not go with the chosen source, repeats.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BinexEncoder.h"
#include "ChildProcess.h"
#include "TempDir.h"

namespace {

using namespace binex_test;

size_t CountOf(const std::string& str, const std::string& strPart) {
    size_t n = 0;
    for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) {
        ++n;
    }
    return n;
}

constexpr std::chrono::seconds kPatience(60);
const std::string kDecode = KORVALIN_DECODE_PATH;
const std::string kSim = KORVALIN_SIM_PATH;
const std::string kStart = "2024-06-01T09:59:20";

struct SCase {
    std::string strProgram;  // the program's path
    std::vector<std::string> astrArgs;
    int iStatus;
    std::string strErr{};     // the whole of standard error
    std::string strOut{};     // standard output begins with it
    bool bOutToFile = false;  // standard output is a regular file, not a pipe
};

struct SResult {
    int iStatus = CChildProcess::kTimedOut;
    std::string strOut, strErr;
};

class Options : public testing::Test {
protected:
    void SetUp() override {
        // The window must answer without a display.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        std::ofstream(Path("in.bnx"), std::ios::binary) << AsString(StateRecord());
    }

    std::string Path(const char* pszName) const { return m_oDir.Path(pszName); }

    static std::string AsString(const Bytes& aby) { return {aby.begin(), aby.end()}; }
    static Bytes StateRecord() {
        SReceiverState st;
        st.byFlags = 0x01;
        st.byTemperature = 35;
        return EncodeRecord(0x7d, ReceiverStateMessage(st, EOrder::Little));
    }

    SResult Run(const std::string& strProgram, const std::vector<std::string>& astrArgs,
                bool bOutToFile = false) const {
        std::vector<std::string> astrAll{strProgram};
        astrAll.insert(astrAll.end(), astrArgs.begin(), astrArgs.end());
        SResult stResult;
        if (!bOutToFile) {
            const SRunResult stRun = RunProgram(astrAll, kPatience);
            return {stRun.iStatus, stRun.strOut, stRun.strErr};
        }
        SStreams stStreams;
        stStreams.strStdout = Path("stdout");
        CChildProcess oChild(astrAll, stStreams);
        stResult.strErr = oChild.ReadStderr(kPatience);
        stResult.iStatus = oChild.Wait(kPatience);
        stResult.strOut = ReadWholeFile(stStreams.strStdout);
        return stResult;
    }

    void Check(const std::vector<SCase>& astCases) const {
        for (const SCase& stCase : astCases) {
            std::string strWhat = stCase.strProgram.substr(stCase.strProgram.rfind('/') + 1);
            for (const std::string& strArg : stCase.astrArgs) {
                strWhat += " " + strArg;
            }
            const SResult stRun = Run(stCase.strProgram, stCase.astrArgs, stCase.bOutToFile);
            EXPECT_EQ(stRun.iStatus, stCase.iStatus) << strWhat;
            EXPECT_EQ(stRun.strErr, stCase.strErr) << strWhat;
            EXPECT_EQ(stRun.strOut.compare(0, stCase.strOut.size(), stCase.strOut), 0)
                << strWhat << "\n"
                << stRun.strOut.substr(0, 200);
            if (stCase.strOut.empty() && stCase.iStatus != 0) {
                EXPECT_TRUE(stRun.strOut.empty()) << strWhat;
            }
        }
    }

    CTempDir m_oDir{"options"};
};

// What the walker does alike in every program.
TEST_F(Options, EveryProgramAnswersHelpAndVersionAndRefusesUnknownOptionsAlike) {
    std::vector<std::pair<std::string, std::string>> aPrograms = {{kDecode, "korvalin-decode"},
                                                                  {kSim, "korvalin-sim"}};
#ifdef KORVALIN_PATH
    aPrograms.emplace_back(KORVALIN_PATH, "korvalin");
#endif
    for (const auto& [strPath, strName] : aPrograms) {
        const std::string strVersion = strName + " " KORVALIN_PROJECT_VERSION "\n";
        const std::string strUsage = "usage: " + strName;
        const std::string strSee = " (see --help)\n";
        Check({
            {strPath, {"-V"}, 0, "", strVersion},
            {strPath, {"--version"}, 0, "", strVersion},
            {strPath, {"-h"}, 0, "", strUsage},
            {strPath, {"--help"}, 0, "", strUsage},
            // Help ends the walk: what follows is not looked at.
            {strPath, {"--help", "--frobnicate"}, 0, "", strUsage},
            {strPath, {"--frobnicate"}, 2, strName + ": unknown option '--frobnicate'" + strSee},
            {strPath, {"--frob=1"}, 2, strName + ": unknown option '--frob=1'" + strSee},
            {strPath, {"-x"}, 2, strName + ": unknown option '-x'" + strSee},
            {strPath, {"-h=1"}, 2, strName + ": unknown option '-h=1'" + strSee},
            {strPath, {"--help=1"}, 2, strName + ": --help takes no value" + strSee},
            {strPath, {"--version=", "-V"}, 2, strName + ": --version takes no value" + strSee},
        });
        const SRunResult stHelp = RunProgram({strPath, "--help"}, kPatience);
        EXPECT_NE(stHelp.strOut.find("\n  -h, --help "), std::string::npos) << strName;
        EXPECT_NE(stHelp.strOut.find("\n  -V, --version "), std::string::npos) << strName;
    }
}

TEST_F(Options, KorvalinDecodeRefusesMisusedOptionsAndSourcesTheyDoNotGoWith) {
    const std::string strIn = Path("in.bnx");
    const std::string strLog = Path("text.log");
    const std::string strSee = " (see --help)\n";
    const std::string strOnce = " may be given only once" + strSee;
    Check({
        {kDecode,
         {"--no-values=yes", strIn},
         2,
         "korvalin-decode: --no-values takes no value" + strSee},
        {kDecode,
         {"--text-log", strLog, "--text-log", strLog, strIn},
         2,
         "korvalin-decode: --text-log" + strOnce},
        {kDecode,
         {"--text-log=" + strLog, "--text-log", Path("other.log"), strIn},
         2,
         "korvalin-decode: --text-log" + strOnce},
        {kDecode,
         {"--tcp=127.0.0.1:1", "--tcp", "127.0.0.1:2"},
         2,
         "korvalin-decode: --tcp" + strOnce},
        {kDecode,
         {"--serial", "/dev/null", "--baud=9600", "--baud", "4800"},
         2,
         "korvalin-decode: --baud" + strOnce},
        // An empty name after '=' is no name.
        {kDecode,
         {"--text-log=", strIn},
         2,
         "korvalin-decode: --text-log needs a file name (./-x for one named -x)" + strSee},
        {kDecode,
         {"--tcp=", strIn},
         2,
         "korvalin-decode: --tcp needs HOST:PORT with a port from 1 to 65535" + strSee},
        // The line settings are for --serial alone, --single-chunk for files alone.
        {kDecode,
         {"--baud", "9600", strIn},
         2,
         "korvalin-decode: --baud goes with --serial" + strSee},
        {kDecode, {"--databits=7"}, 2, "korvalin-decode: --databits goes with --serial" + strSee},
        {kDecode,
         {"--tcp", "127.0.0.1:1", "--parity", "even", "--flow=none"},
         2,
         "korvalin-decode: --parity goes with --serial" + strSee},
        {kDecode,
         {"--stopbits", "2", "--", strIn},
         2,
         "korvalin-decode: --stopbits goes with --serial" + strSee},
        {kDecode,
         {"--single-chunk", "--tcp", "127.0.0.1:1"},
         2,
         "korvalin-decode: --single-chunk is for files" + strSee},
        // After --, an option's name is the input.
        {kDecode,
         {"--", "-h"},
         2,
         "korvalin-decode: cannot read '-h': No such file or directory\n"},
        // Flags may be repeated.
        {kDecode,
         {"--no-values", "--no-values", "--cp1252", "--cp1252", strIn},
         0,
         "",
         "Timestamp"},
    });
}

TEST_F(Options, KorvalinSimRefusesMisusedOptionsAndOutputsTheyDoNotGoWith) {
    const std::string strSee = " (see --help)\n";
    const std::string strFastOut =
        "korvalin-sim: --fast into standard output needs --duration" + strSee;
    Check({
        {kSim, {"--baud", "9600"}, 2, "korvalin-sim: --baud goes with --pty" + strSee},
        {kSim,
         {"--baud=9600", "--tcp-listen", "0"},
         2,
         "korvalin-sim: --baud goes with --pty" + strSee},
        {kSim,
         {"--bind=127.0.0.1", "--pty"},
         2,
         "korvalin-sim: --bind goes with --tcp-listen or --ntrip-caster" + strSee},
        {kSim,
         {"--out", Path("a.bnx"), "--out", Path("b.bnx")},
         2,
         "korvalin-sim: --out may be given only once" + strSee},
        {kSim,
         {"--duration=5", "--duration=6"},
         2,
         "korvalin-sim: --duration may be given only once" + strSee},
        {kSim, {"--pty=1"}, 2, "korvalin-sim: --pty takes no value" + strSee},
        {kSim, {"--out="}, 2, "korvalin-sim: --out needs a file name or -" + strSee},
        // An endless fast run into a pipe or a file, by default or by --out -.
        {kSim, {"--fast"}, 2, strFastOut},
        {kSim, {"--fast", "--out=-"}, 2, strFastOut, "", true},
        {kSim,
         {"--fast", "--out", Path("endless.bnx")},
         2,
         "korvalin-sim: --fast into a file needs --duration" + strSee},
        {kSim, {"--", "-h"}, 2, "korvalin-sim: unexpected argument '-h'" + strSee},
        // Flags may be repeated.
        {kSim,
         {"--fast", "--fast", "--big-endian", "--big-endian", "--duration=1", "--start", kStart},
         0,
         "",
         "\xe2"},
    });
}

#ifdef KORVALIN_PATH
TEST_F(Options, TheWindowRefusesBadFilesMisusedQtOptionsAndAMissingDisplayInOneLine) {
    const std::string strWindow = KORVALIN_PATH;
    const std::string strNoDisplay =
        "korvalin: no display: set DISPLAY or WAYLAND_DISPLAY, or use -platform offscreen\n";
    ::mkdir(Path("folder.bnx").c_str(), 0755);
    Check({
        // Without a display the window cannot open, with a file or without; Qt would abort.
        {strWindow, {Path("in.bnx")}, 1, strNoDisplay},
        {strWindow, {}, 1, strNoDisplay},
        {strWindow, {"-platform", "xcb"}, 1, strNoDisplay},
        {strWindow, {"--platform=wayland;xcb", Path("in.bnx")}, 1, strNoDisplay},
        // A file that cannot be read is said before any window opens.
        {strWindow,
         {"-platform", "offscreen", Path("none.bnx")},
         1,
         "korvalin: cannot open '" + Path("none.bnx") + "': No such file or directory\n"},
        {strWindow,
         {Path("folder.bnx")},
         1,
         "korvalin: cannot open '" + Path("folder.bnx") + "': Is a directory\n"},
        {strWindow, {"--", "-h"}, 1, "korvalin: cannot open '-h': No such file or directory\n"},
        {strWindow,
         {Path("in.bnx"), Path("in.bnx")},
         2,
         "korvalin: unexpected argument '" + Path("in.bnx") +
             "': the window opens one file (see --help)\n"},
        {strWindow, {"-platform"}, 2, "korvalin: -platform needs a value (see --help)\n"},
        {strWindow, {"--reverse=1"}, 2, "korvalin: --reverse takes no value (see --help)\n"},
        {strWindow,
         {"--style=Fusion", "-platform"},
         2,
         "korvalin: -platform needs a value (see --help)\n"},
    });
}

// korvalin FILE on the offscreen platform opens its window and stays, decoding
// (tests/app shows the lines it decodes); it is then ended by a signal.
TEST_F(Options, TheWindowStartsOnAFileGivenByName) {
    ::setenv("XDG_CONFIG_HOME", m_oDir.Path("config").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    SStreams stStreams;
    stStreams.strStderr = Path("window-err.txt");
    CChildProcess oWindow({KORVALIN_PATH, Path("in.bnx")}, stStreams);
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(oWindow.IsStarted());
    EXPECT_EQ(oWindow.Wait(std::chrono::seconds(3)), CChildProcess::kTimedOut)
        << ReadWholeFile(Path("window-err.txt"));
}
#endif

// --select reads an ID as hex after 0x, as decimal when it is digits alone, and as
// hex when a letter shows it (7e); a sub-record after '-' is hex. Kinds no decoder
// reads are refused. --count counts the records shown, not those left out.
TEST_F(Options, SelectTakesHexAndDecimalIdsAndCountCountsTheRecordsShown) {
    SMetData stMet;
    stMet.byFlags = 0x01;
    const std::string strMet = AsString(EncodeRecord(0x7e, MetDataMessage(stMet, EOrder::Little)));
    const std::string strState = AsString(StateRecord());
    const std::string strIn = Path("kinds.bnx");
    std::ofstream(strIn, std::ios::binary)
        << strState << strState << strState << strMet << strMet << strState;
    struct SShown {
        std::vector<std::string> astrArgs;
        size_t nStates;
        size_t nMets;
    };
    const SShown astCases[] = {
        {{}, 4, 2},
        {{"--select", "0x7e"}, 0, 2},
        {{"--select", "126"}, 0, 2},
        {{"--select", "7e"}, 0, 2},
        {{"--select", "0x7E-00"}, 0, 2},
        {{"--select", "126-0x00"}, 0, 2},
        {{"--select", "125,0x7e-00"}, 4, 2},
        {{"--count", "4"}, 3, 1},
        {{"--select", "0x7e", "--count", "1"}, 0, 1},
        {{"--select", "0x7e", "--count", "2"}, 0, 2},
        {{"--select", "0x7d", "--count", "4"}, 4, 0},
        {{"--select", "0x7d,0x7e", "--count", "4"}, 3, 1},
        // More than the records shown: the input's end ends the run.
        {{"--select", "0x7e", "--count", "3"}, 0, 2},
    };
    for (const SShown& stCase : astCases) {
        std::vector<std::string> astrArgs = {"--quiet", "--no-values"};
        std::string strWhat;
        for (const std::string& strArg : stCase.astrArgs) {
            astrArgs.push_back(strArg);
            strWhat += strArg + " ";
        }
        astrArgs.push_back(strIn);
        const SResult stRun = Run(kDecode, astrArgs);
        EXPECT_EQ(stRun.iStatus, 0) << strWhat << stRun.strErr;
        EXPECT_EQ(stRun.strErr, "") << strWhat;
        EXPECT_EQ(CountOf(stRun.strOut, "record ID 0x7d (Receiver"), stCase.nStates) << strWhat;
        EXPECT_EQ(CountOf(stRun.strOut, "record ID 0x7e (Ancillary"), stCase.nMets) << strWhat;
        EXPECT_EQ(CountOf(stRun.strOut, "crc/checkum ok"), stCase.nStates + stCase.nMets)
            << strWhat;
    }

    const std::string strSee = " (see --help)\n";
    const std::string strForm =
        "korvalin-decode: --select needs record kinds such as 0x7f-05,0x01 or 127-05,1 (IDs in "
        "hex with 0x or in decimal)" +
        strSee;
    Check({
        {kDecode, {"--select", "", strIn}, 2, strForm},
        {kDecode, {"--select", "0x7e-", strIn}, 2, strForm},
        {kDecode, {"--select", "0x7e,", strIn}, 2, strForm},
        {kDecode, {"--select", "0x", strIn}, 2, strForm},
        {kDecode, {"--select", "7g", strIn}, 2, strForm},
        {kDecode, {"--select", "0x7f-100", strIn}, 2, strForm},
        {kDecode, {"--select", "0x7f-05-01", strIn}, 2, strForm},
    });
    // A kind no decoder reads matched nothing, silently; now it is refused in one line.
    for (const char* pszKind : {"0x7f-09", "10", "128", "0x00-01", "0x7e,0x02"}) {
        const SResult stRun = Run(kDecode, {"--select", pszKind, strIn});
        EXPECT_EQ(stRun.iStatus, 2) << pszKind;
        EXPECT_EQ(stRun.strOut, "") << pszKind;
        const std::string strUnknown = std::string(pszKind) == "0x7e,0x02" ? "0x02" : pszKind;
        EXPECT_EQ(
            stRun.strErr.rfind("korvalin-decode: --select: no decoder reads the record kind '" +
                                   strUnknown + "'; the kinds are 0x00, 0x01, 0x01-00,",
                               0),
            0U)
            << stRun.strErr;
        EXPECT_NE(stRun.strErr.find(", 0x7f-05" + strSee), std::string::npos) << stRun.strErr;
        EXPECT_EQ(std::count(stRun.strErr.begin(), stRun.strErr.end(), '\n'), 1) << stRun.strErr;
    }
}

// A value after '=' is the same value as in the next argument.
TEST_F(Options, AValueAfterAnEqualsSignIsTheValueOfTheNextArgument) {
    const std::string strIn = Path("in.bnx");
    const SResult stSpaced = Run(kDecode, {"--text-log", Path("spaced.log"), strIn});
    const SResult stJoined = Run(kDecode, {"--text-log=" + Path("joined.log"), strIn});
    EXPECT_EQ(stSpaced.iStatus, 0) << stSpaced.strErr;
    EXPECT_EQ(stJoined.iStatus, 0) << stJoined.strErr;
    // The logs differ in their time stamps alone.
    const std::string strSpaced = ReadWholeFile(Path("spaced.log"));
    const std::string strJoined = ReadWholeFile(Path("joined.log"));
    EXPECT_NE(strSpaced.find("crc/checkum ok"), std::string::npos);
    EXPECT_EQ(strJoined.substr(strJoined.find('\n')), strSpaced.substr(strSpaced.find('\n')));

    const SResult stSimSpaced =
        Run(kSim, {"--fast", "--duration", "20", "--start", kStart, "--seed", "7", "--gnss",
                   "gps,galileo", "--out", Path("spaced.bnx")});
    const SResult stSimJoined =
        Run(kSim, {"--fast", "--duration=20", "--start=" + kStart, "--seed=7", "--gnss=gps,galileo",
                   "--out=" + Path("joined.bnx")});
    EXPECT_EQ(stSimSpaced.iStatus, 0) << stSimSpaced.strErr;
    EXPECT_EQ(stSimJoined.iStatus, 0) << stSimJoined.strErr;
    const std::string strRecording = ReadWholeFile(Path("spaced.bnx"));
    EXPECT_GT(strRecording.size(), 1000u);
    EXPECT_EQ(ReadWholeFile(Path("joined.bnx")), strRecording);
}

}  // namespace
