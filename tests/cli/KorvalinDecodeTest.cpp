#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BinexEncoder.h"
#include "ChildProcess.h"
#include "TempDir.h"

namespace {

using namespace binex_test;
namespace fs = std::filesystem;

std::string ReadFile(const std::string& strPath) {
    return ReadWholeFile(strPath);
}

void WriteFile(const fs::path& oPath, const Bytes& aby) {
    std::ofstream oFile(oPath, std::ios::binary);
    oFile.write(reinterpret_cast<const char*>(aby.data()),
                static_cast<std::streamsize>(aby.size()));
}

class KorvalinDecode : public testing::Test {
protected:
    std::string Path(const char* pszName) const { return m_oDir.Path(pszName); }

    // Runs korvalin-decode with the arguments, standard input from the file strStdin.
    static SRunResult Run(std::vector<std::string> astrArgs,
                          const std::string& strStdin = "/dev/null") {
        astrArgs.insert(astrArgs.begin(), KORVALIN_DECODE_PATH);
        return RunProgram(astrArgs, std::chrono::seconds(60), strStdin);
    }

    CTempDir m_oDir{"cli"};
};

Bytes StateRecord() {
    SReceiverState st;
    st.byFlags = 0x01;
    st.byTemperature = 35;
    return EncodeRecord(0x7d, ReceiverStateMessage(st, EOrder::Little));
}

TEST_F(KorvalinDecode, BadUsageAndUnreadableInputsExitWithTwo) {
    WriteFile(Path("in.bnx"), StateRecord());
    const std::vector<std::string> aastrArgs[] = {
        {"--frobnicate"},
        {"--text-log"},
        {Path("missing.bnx")},
        {m_oDir.Dir().string()},
        {"a.bnx", "b.bnx"},
        // A value that is plainly an option is not taken as a name.
        {"--text-log", "--help", Path("in.bnx")},
        {"--bin-log", "-x", Path("in.bnx")},
        {"--serial", "--baud", "9600"},
        {"--tcp", "--help"},
        // A port is decimal digits from 1 to 65535, nothing else.
        {"--tcp", "127.0.0.1:+80"},
        {"--tcp", "127.0.0.1: 80"},
        {"--tcp", "127.0.0.1:80 "},
        {"--tcp", "127.0.0.1:0x50"},
        {"--tcp", "127.0.0.1:0"},
        {"--tcp", "127.0.0.1:65536"},
        {"--tcp", ":80"},
        {"--baud", "+9600", "--serial", "/dev/null"},
        // After --, every argument is an operand: these are inputs, not options.
        {"--", "--help"},
        {"--", Path("in.bnx"), "-x"},
    };
    for (const std::vector<std::string>& astrArgs : aastrArgs) {
        const std::string strWhat = astrArgs[0] + " " + astrArgs.back();
        const SRunResult stRun = Run(astrArgs);
        EXPECT_EQ(stRun.iStatus, 2) << strWhat;
        EXPECT_TRUE(stRun.strOut.empty()) << strWhat;
        EXPECT_EQ(std::count(stRun.strErr.begin(), stRun.strErr.end(), '\n'), 1) << strWhat;
        EXPECT_EQ(stRun.strErr.rfind("korvalin-decode: ", 0), 0u) << stRun.strErr;
    }
    EXPECT_FALSE(fs::exists("--help"));
    EXPECT_FALSE(fs::exists("-x"));
    EXPECT_NE(Run({"--", "--help"}).strErr.find("cannot read '--help'"), std::string::npos);
    EXPECT_EQ(Run({"--help"}).iStatus, 0);
}

TEST_F(KorvalinDecode, ReadsAFileOrStandardInputAsUtf8OrRawBytes) {
    WriteFile(Path("in.bnx"), StateRecord());
    const SRunResult stFile = Run({Path("in.bnx")});
    EXPECT_EQ(stFile.iStatus, 0);
    EXPECT_NE(stFile.strOut.find("\n  receiver internal temperature \xc2\xb0"
                                 "C = 35\n"),
              std::string::npos);
    const SRunResult stStdin = Run({"-"}, Path("in.bnx"));
    EXPECT_EQ(stStdin.iStatus, 0);
    EXPECT_EQ(stStdin.strOut.size(), stFile.strOut.size());
    const SRunResult stAfterEnd = Run({"--cp1252", "--", Path("in.bnx")});
    EXPECT_EQ(stAfterEnd.iStatus, 0);
    EXPECT_EQ(stAfterEnd.strOut.size() + 1, stFile.strOut.size());
    const SRunResult stRaw = Run({"--cp1252", Path("in.bnx")});
    EXPECT_NE(stRaw.strOut.find("\n  receiver internal temperature \xb0"
                                "C = 35\n"),
              std::string::npos);
    EXPECT_EQ(stRaw.strOut.size() + 1, stFile.strOut.size());
}

TEST_F(KorvalinDecode, NoValuesHidesTheContent) {
    WriteFile(Path("in.bnx"), StateRecord());
    const SRunResult stRun = Run({"--no-values", Path("in.bnx")});
    EXPECT_NE(stRun.strOut.find("  subrecord 0x00\nchecking crc/checksum ... \n"),
              std::string::npos);
}

TEST_F(KorvalinDecode, SingleChunkHandsTheFirstMebibyteOverAsOneChunk) {
    Bytes aby;
    const Bytes abyRecord = EncodeRecord(0x02, Bytes(100000, 7));
    for (int i = 0; i < 11; ++i) {
        aby.insert(aby.end(), abyRecord.begin(), abyRecord.end());
    }
    WriteFile(Path("in.bnx"), aby);  // 11 records, the 11th crosses the 1048576th byte
    const SRunResult stRun = Run({"--single-chunk", Path("in.bnx")});
    EXPECT_EQ(stRun.iStatus, 0);
    const std::string& s = stRun.strOut;
    size_t nTimestamps = 0;
    for (size_t i = s.find("Timestamp"); i != std::string::npos; i = s.find("Timestamp", i + 1)) {
        ++nTimestamps;
    }
    EXPECT_EQ(nTimestamps, 1u);
    EXPECT_NE(s.find("error - unexcepted end of data buffer, buffer will be cleared!\n\n"),
              std::string::npos);
    // An empty file decodes to nothing.
    WriteFile(Path("empty.bnx"), {});
    const SRunResult stEmpty = Run({"--single-chunk", Path("empty.bnx")});
    EXPECT_EQ(stEmpty.iStatus, 0);
    EXPECT_TRUE(stEmpty.strOut.empty());
}

TEST_F(KorvalinDecode, LogsAreByteExact) {
    const Bytes abyRecord = StateRecord();
    Bytes aby = {0x99, 0x98};  // noise: reported, not logged as a chunk
    aby.insert(aby.end(), abyRecord.begin(), abyRecord.end());
    WriteFile(Path("in.bnx"), aby);
    const SRunResult stRun =
        Run({"--cp1252", "--text-log", Path("t.txt"), "--bin-log", Path("b.bin"), Path("in.bnx")});
    EXPECT_EQ(stRun.iStatus, 0);
    // The text log: every decoder line with CR LF; the skip note is the tool's own.
    std::string strExpected;
    std::string strOut = stRun.strOut;
    const size_t nFirst = strOut.find('\n');
    EXPECT_EQ(strOut.substr(0, 8), "skipped ");
    for (size_t i = nFirst + 1; i < strOut.size();) {
        const size_t nEnd = strOut.find('\n', i);
        strExpected += strOut.substr(i, nEnd - i) + "\r\n";
        i = nEnd + 1;
    }
    EXPECT_EQ(ReadFile(Path("t.txt")), strExpected);
    EXPECT_EQ(ReadFile(Path("b.bin")), std::string(abyRecord.begin(), abyRecord.end()));
}

TEST_F(KorvalinDecode, LogFailuresAreReportedAndNeverCostTheInput) {
    const Bytes abyInput = StateRecord();
    WriteFile(Path("in.bnx"), abyInput);
    fs::create_directories(Path("folder"));
    const struct {
        std::string strOption;
        std::string strLog;
        int iStatus;
        std::string strMessage;
    } astCases[] = {
        {"--text-log", Path("no-such-folder") + "/t.txt", 1,
         "cannot write the text log '" + Path("no-such-folder") + "/t.txt': No such file"},
        {"--bin-log", Path("folder"), 1,
         "cannot write the binary log '" + Path("folder") + "': Is a directory"},
        {"--text-log", "/dev/full", 1, "cannot write the text log '/dev/full': No space left"},
        {"--bin-log", Path("in.bnx"), 2, "the log '" + Path("in.bnx") + "' is the input itself"},
        {"--text-log", Path("in.bnx"), 2, "the log '" + Path("in.bnx") + "' is the input itself"},
    };
    for (const auto& stCase : astCases) {
        const SRunResult stRun = Run({stCase.strOption, stCase.strLog, Path("in.bnx")});
        EXPECT_EQ(stRun.iStatus, stCase.iStatus) << stCase.strOption << " " << stCase.strLog;
        EXPECT_EQ(stRun.strErr.rfind("korvalin-decode: " + stCase.strMessage, 0), 0u)
            << stRun.strErr;
        // The input is untouched whatever the logs did.
        EXPECT_EQ(ReadFile(Path("in.bnx")), std::string(abyInput.begin(), abyInput.end()));
    }
}

// A log that would write into its source or into the other log is refused before
// anything is opened: one line, exit 2, no log made, nothing written anywhere.
TEST_F(KorvalinDecode, LogsIntoTheSourceOrEachOtherAreRefused) {
    const Bytes abyInput = StateRecord();
    const std::string strInput(abyInput.begin(), abyInput.end());
    WriteFile(Path("in.bnx"), abyInput);
    fs::create_hard_link(Path("in.bnx"), Path("hard.bnx"));
    fs::create_symlink(Path("in.bnx"), Path("soft.bnx"));
    fs::create_directories(Path("sub"));
    fs::create_directory_symlink(Path("sub"), Path("sub-link"));

    // A pseudo-terminal stands for the receiver on a serial port.
    int hMaster = -1;
    int hSlave = -1;
    char szDevice[128];
    ASSERT_EQ(openpty(&hMaster, &hSlave, szDevice, nullptr, nullptr), 0);
    termios stRaw{};
    ASSERT_EQ(tcgetattr(hSlave, &stRaw), 0);
    cfmakeraw(&stRaw);
    ASSERT_EQ(tcsetattr(hSlave, TCSANOW, &stRaw), 0);
    fs::create_symlink(szDevice, Path("port"));
    const std::string strDevice = szDevice;

    const std::string strText = Path("sub") + "/same.log";
    const std::string strTextElsewhere = Path("sub") + "/./same.log";
    const std::string strViaLink = Path("sub-link") + "/same.log";
    const struct {
        std::vector<std::string> astrArgs;
        std::string strMessage;
    } astCases[] = {
        {{"--bin-log", Path("hard.bnx"), Path("in.bnx")}, "the log '" + Path("hard.bnx")},
        {{"--bin-log", Path("soft.bnx"), Path("in.bnx")}, "the log '" + Path("soft.bnx")},
        {{"--text-log", Path("in.bnx"), Path("soft.bnx")}, "the log '" + Path("in.bnx")},
        {{"--text-log", strText, "--bin-log", strTextElsewhere, Path("in.bnx")},
         "the text log '" + strText + "' and the binary log"},
        {{"--bin-log", strViaLink, "--text-log", strText, Path("in.bnx")}, "the text log"},
        {{"--text-log", strText, "--bin-log", strText, "--serial", strDevice}, "the text log"},
        {{"--bin-log", strDevice, "--serial", strDevice}, "the log '" + strDevice},
        {{"--text-log", Path("port"), "--serial", strDevice}, "the log '" + Path("port")},
        {{"--serial", Path("port"), "--bin-log", strDevice}, "the log '" + strDevice},
    };
    for (const auto& stCase : astCases) {
        const SRunResult stRun = Run(stCase.astrArgs);
        EXPECT_EQ(stRun.iStatus, 2) << stCase.strMessage;
        EXPECT_TRUE(stRun.strOut.empty()) << stRun.strOut;
        EXPECT_EQ(std::count(stRun.strErr.begin(), stRun.strErr.end(), '\n'), 1) << stRun.strErr;
        EXPECT_EQ(stRun.strErr.rfind("korvalin-decode: " + stCase.strMessage, 0), 0u)
            << stRun.strErr;
        EXPECT_EQ(ReadFile(Path("in.bnx")), strInput);
        EXPECT_FALSE(fs::exists(strText));
        // Nothing went out to the receiver.
        pollfd stPoll{hMaster, POLLIN, 0};
        EXPECT_EQ(poll(&stPoll, 1, 100), 0) << stCase.strMessage;
    }
    close(hSlave);
    close(hMaster);
}

// Forged record text reaches neither standard output nor the text log as lines of its
// own or as terminal controls, in UTF-8 and in Windows-1252 alike.
TEST_F(KorvalinDecode, RecordTextCannotForgeLinesOrSteerTheTerminal) {
    const Bytes abyRecord = ForgingMetadataRecord();
    Bytes aby = abyRecord;
    aby.insert(aby.end(), abyRecord.begin(), abyRecord.end());
    WriteFile(Path("in.bnx"), aby);
    for (const bool bCp1252 : {false, true}) {
        SCOPED_TRACE(bCp1252 ? "Windows-1252" : "UTF-8");
        std::vector<std::string> astrArgs = {"--text-log", Path("t.txt"), Path("in.bnx")};
        if (bCp1252) {
            astrArgs.insert(astrArgs.begin(), "--cp1252");
        }
        const SRunResult stRun = Run(astrArgs);
        EXPECT_EQ(stRun.iStatus, 0);
        for (const std::string& strText : {stRun.strOut, ReadFile(Path("t.txt"))}) {
            const std::string strLineEnd = strText == stRun.strOut ? "\n" : "\r\n";
            const std::string strEnd =
                "--------------------------------- end of record --------------------------------";
            size_t nEnds = 0;
            size_t nTimestamps = 0;
            for (size_t i = 0; i < strText.size();) {
                size_t nEnd = strText.find(strLineEnd, i);
                ASSERT_NE(nEnd, std::string::npos);
                const std::string strLine = strText.substr(i, nEnd - i);
                nEnds += strLine == strEnd ? 1 : 0;
                nTimestamps += strLine.rfind("Timestamp ", 0) == 0 ? 1 : 0;
                for (size_t j = 0; j < strLine.size(); ++j) {
                    const auto by = static_cast<unsigned char>(strLine[j]);
                    // C1 controls: raw, or as UTF-8 (C2 80 to C2 9F).
                    const bool bC1 =
                        (by == 0x81 || by == 0x8d || by == 0x8f || by == 0x90 || by == 0x9d) ||
                        (by == 0xc2 && j + 1 < strLine.size() &&
                         static_cast<unsigned char>(strLine[j + 1]) < 0xa0);
                    ASSERT_FALSE(by < 0x20 || by == 0x7f || bC1) << strLine;
                }
                i = nEnd + strLineEnd.size();
            }
            EXPECT_EQ(nEnds, 2u);
            EXPECT_EQ(nTimestamps, 1u);
        }
    }
}

}  // namespace
