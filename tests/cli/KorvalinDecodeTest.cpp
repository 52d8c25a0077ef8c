// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "BinexEncoder.h"
#include "ChildProcess.h"
#include "SimRecording.h"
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
        {"--timestamps", "gmt", Path("in.bnx")},
        {"--timestamps"},
        {"--count", "0", Path("in.bnx")},
        {"--count", "-3", Path("in.bnx")},
        {"--count"},
        {"--count", "1", "--single-chunk", Path("in.bnx")},
        {"--until", "24:00", "--tcp", "127.0.0.1:1"},
        {"--until", "12:60", "--tcp", "127.0.0.1:1"},
        {"--until", "7:30", "--tcp", "127.0.0.1:1"},
        {"--until", "2020-01-01T00:00:00Z", "--tcp", "127.0.0.1:1"},
        {"--until", "2099-02-30T12:00:00", "--tcp", "127.0.0.1:1"},
        {"--until", "2099-01-01 12:00:00", "--tcp", "127.0.0.1:1"},
        // A file has no arrival time.
        {"--until", "23:59", Path("in.bnx")},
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

const std::string kEndOfStreamBlock =
    "--------------------------------- end of stream --------------------------------\n\n";
const std::string kEndOfRecordBlock =
    "--------------------------------- end of record --------------------------------\n\n";

size_t CountOf(const std::string& str, const std::string& strPart) {
    size_t n = 0;
    for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) {
        ++n;
    }
    return n;
}

// The text up to the end of its nth record, ended as a chunk is.
std::string FirstRecords(const std::string& strText, size_t nRecords) {
    size_t nEnd = 0;
    for (size_t i = 0; i < nRecords; ++i) {
        nEnd = strText.find(kEndOfRecordBlock, nEnd) + kEndOfRecordBlock.size();
    }
    return strText.substr(0, nEnd) + kEndOfStreamBlock;
}

// The lines without the chunk ends, which depend on how the input arrived.
std::string WithoutChunkEnds(std::string strText) {
    for (size_t i = strText.find(kEndOfStreamBlock); i != std::string::npos;
         i = strText.find(kEndOfStreamBlock, i)) {
        strText.erase(i, kEndOfStreamBlock.size());
    }
    return strText;
}

std::string WithoutTimestamps(const std::string& strText) {
    std::string strKept;
    for (size_t i = 0; i < strText.size();) {
        const size_t nEnd = std::min(strText.find('\n', i), strText.size() - 1) + 1;
        if (strText.compare(i, 10, "Timestamp ") != 0) {
            strKept.append(strText, i, nEnd - i);
        }
        i = nEnd;
    }
    return strKept;
}

// Long texts the same; else where they first differ (a full diff of them takes minutes).
testing::AssertionResult Same(const std::string& strA, const std::string& strB) {
    if (strA == strB) {
        return testing::AssertionSuccess();
    }
    const auto stAt = std::mismatch(strA.begin(), strA.end(), strB.begin(), strB.end());
    const auto nAt = static_cast<size_t>(stAt.first - strA.begin());
    return testing::AssertionFailure()
           << strA.size() << " and " << strB.size() << " bytes, first different at " << nAt << ": '"
           << strA.substr(nAt, 80) << "' against '" << strB.substr(nAt, 80) << "'";
}

// A text log's lines with LF.
std::string LogLines(const std::string& strPath) {
    std::string strText = ReadFile(strPath);
    strText.erase(std::remove(strText.begin(), strText.end(), '\r'), strText.end());
    return strText;
}

TEST_F(KorvalinDecode, TimestampFormsQuietAndCountOnASampleRecording) {
    const std::string strSample = std::string(KORVALIN_SAMPLES) + "/station-le.bnx";
    const SRunResult stFull = Run({"--cp1252", strSample});
    ASSERT_EQ(stFull.iStatus, 0);
    const size_t nRecords = CountOf(stFull.strOut, kEndOfRecordBlock);
    ASSERT_GT(nRecords, 100u);
    const std::string strQuiet = WithoutTimestamps(stFull.strOut);
    ASSERT_NE(strQuiet, stFull.strOut);

    // Each form changes the timestamp line and nothing else.
    const struct {
        std::vector<std::string> astrArgs;
        std::string strLine;  // a pattern; empty: no timestamp line
    } astForms[] = {
        {{}, R"(\d{1,2}:\d{1,2}:\d{1,2}\.\d{3})"},
        {{"--timestamps", "local"}, R"(\d{1,2}:\d{1,2}:\d{1,2}\.\d{3})"},
        {{"--timestamps", "utc"}, R"(\d{1,2}:\d{1,2}:\d{1,2}\.\d{3} UTC)"},
        {{"--timestamps", "iso"}, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"},
        {{"--quiet"}, ""},
        {{"--timestamps", "iso", "--quiet"}, ""},
        {{"--quiet", "--timestamps", "utc"}, R"(\d{1,2}:\d{1,2}:\d{1,2}\.\d{3} UTC)"},
    };
    for (const auto& stForm : astForms) {
        std::vector<std::string> astrArgs = stForm.astrArgs;
        astrArgs.insert(astrArgs.begin(), "--cp1252");
        astrArgs.push_back(strSample);
        const SRunResult stRun = Run(astrArgs);
        const std::string strWhat = astrArgs[1];
        EXPECT_EQ(stRun.iStatus, 0) << strWhat;
        EXPECT_TRUE(Same(WithoutTimestamps(stRun.strOut), strQuiet)) << strWhat;
        const std::string strFirst = stRun.strOut.substr(0, stRun.strOut.find('\n'));
        if (stForm.strLine.empty()) {
            EXPECT_TRUE(Same(stRun.strOut, strQuiet)) << strWhat;
        } else {
            EXPECT_TRUE(std::regex_match(
                strFirst, std::regex(R"(Timestamp \(added by Korvalin\): )" + stForm.strLine)))
                << strWhat << ": " << strFirst;
        }
    }

    // The first N records, ended as a chunk ends; the logs hold the same and no more.
    for (const size_t nCount : {size_t{1}, size_t{10}, nRecords - 1, nRecords, nRecords + 5}) {
        SCOPED_TRACE(nCount);
        const SRunResult stRun =
            Run({"--cp1252", "--quiet", "--count", std::to_string(nCount), "--text-log",
                 Path("t.txt"), "--bin-log", Path("b.bnx"), strSample});
        EXPECT_EQ(stRun.iStatus, 0);
        EXPECT_EQ(stRun.strErr, "");
        const std::string strExpected = FirstRecords(strQuiet, std::min(nCount, nRecords));
        EXPECT_TRUE(Same(stRun.strOut, strExpected));
        EXPECT_TRUE(Same(LogLines(Path("t.txt")), strExpected));
        // The binary log is the recording's start, and decodes to the same records.
        const std::string strBin = ReadFile(Path("b.bnx"));
        EXPECT_EQ(ReadFile(strSample).compare(0, strBin.size(), strBin), 0);
        EXPECT_TRUE(Same(Run({"--cp1252", "--quiet", Path("b.bnx")}).strOut, strExpected));
    }
    // From a pipe too.
    EXPECT_TRUE(Same(Run({"--cp1252", "--quiet", "--count", "3", "-"}, strSample).strOut,
                     FirstRecords(strQuiet, 3)));
}

// korvalin-sim as the receiver, korvalin-decode on its TCP/IP server.
class KorvalinDecodeLive : public KorvalinDecode {
protected:
    // Starts the simulator in real time from a fixed start; the peer to connect to.
    std::string StartSim(std::vector<std::string> astrMore) {
        std::vector<std::string> astrArgs = {KORVALIN_SIM_PATH, "--tcp-listen", "0", "--start",
                                             "2026-12-15T11:59:31"};
        astrArgs.insert(astrArgs.end(), astrMore.begin(), astrMore.end());
        m_pSim = std::make_unique<CChildProcess>(astrArgs);
        return Announced(*m_pSim, "TCP/IP server: ");
    }
    void TearDown() override {
        if (m_pSim) {
            m_pSim->Signal(SIGINT);
            EXPECT_EQ(m_pSim->Wait(std::chrono::seconds(10)), 0);
        }
    }

    std::unique_ptr<CChildProcess> m_pSim;
};

TEST_F(KorvalinDecodeLive, CountEndsALiveRunAfterTheRecordsAskedFor) {
    // The simulator records what its client is sent: korvalin-decode shows the same
    // records from the connection as from the recording.
    const std::string strPeer = StartSim({"--duration", "8", "--out", Path("sent.bnx")});
    ASSERT_FALSE(strPeer.empty());
    const auto tStart = std::chrono::steady_clock::now();
    const SRunResult stLive = Run(
        {"--cp1252", "--quiet", "--count", "10", "--text-log", Path("t.txt"), "--tcp", strPeer});
    // Seven records at the start, then an epoch a second; the simulator goes on.
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(7));
    EXPECT_EQ(stLive.iStatus, 0);
    EXPECT_EQ(stLive.strErr, "");
    EXPECT_EQ(CountOf(stLive.strOut, kEndOfRecordBlock), 10u);
    ASSERT_GE(stLive.strOut.size(), kEndOfStreamBlock.size());
    EXPECT_EQ(stLive.strOut.substr(stLive.strOut.size() - kEndOfStreamBlock.size()),
              kEndOfStreamBlock);
    EXPECT_TRUE(Same(LogLines(Path("t.txt")), stLive.strOut));

    EXPECT_EQ(m_pSim->Wait(std::chrono::seconds(20)), 0);
    m_pSim.reset();
    const SRunResult stAll = Run({"--quiet", Path("sent.bnx")});
    ASSERT_GT(CountOf(stAll.strOut, kEndOfRecordBlock), 10u);
    const SRunResult stFile = Run({"--cp1252", "--quiet", "--count", "10", Path("sent.bnx")});
    EXPECT_TRUE(Same(WithoutChunkEnds(stLive.strOut), WithoutChunkEnds(stFile.strOut)));
}

// An NTRIP client aimed at a plain BINEX port learns at once that it is no caster.
TEST_F(KorvalinDecodeLive, NtripAimedAtAPlainBinexPortSaysItIsNoCaster) {
    const std::string strPeer = StartSim({"--duration", "600"});
    ASSERT_FALSE(strPeer.empty());
    const std::string strUrl = "ntrip://" + strPeer + "/WTZR0";
    for (const char* pszVersion : {"1", "2"}) {
        const SRunResult stRun = Run({"--ntrip-version", pszVersion, "--ntrip", strUrl});
        EXPECT_EQ(stRun.iStatus, 2) << pszVersion;
        EXPECT_EQ(stRun.strErr, "korvalin-decode: " + strUrl +
                                    ": answered with binary data: not an NTRIP caster\n");
        EXPECT_EQ(stRun.strOut, "");
    }
    const SRunResult stTable = Run({"--ntrip-table", strPeer});
    EXPECT_EQ(stTable.iStatus, 2);
    EXPECT_EQ(stTable.strErr,
              "korvalin-decode: " + strPeer + " answered with binary data: not an NTRIP caster\n");
    EXPECT_EQ(stTable.strOut, "");
}

// Input in which no record was found is said so on standard error; the status stays 0.
TEST_F(KorvalinDecode, AnInputWithoutAnyRecordIsSaidSo) {
    // Noise with no synchronization byte in it: no record can begin there.
    Bytes abyNoise;
    for (size_t i = 0; abyNoise.size() < 4096; ++i) {
        const auto by = static_cast<uint8_t>(i * 37 + 11);
        if (by < 0xc0) {
            abyNoise.push_back(by);
        }
    }
    const fs::path oNoise = Path("noise.bin");
    WriteFile(oNoise, abyNoise);
    WriteFile(Path("empty.bin"), {});
    const std::string strNone = "korvalin-decode: no BINEX record found in 4096 bytes\n";
    struct SCase {
        std::vector<std::string> astrArgs;
        std::string strStdin;
        std::string strErr;
    };
    const SCase astCases[] = {
        {{oNoise.string()}, "/dev/null", strNone},
        {{"-"}, oNoise.string(), strNone},
        {{"--json", oNoise.string()}, "/dev/null", strNone},
        {{"--select", "0x7f", oNoise.string()}, "/dev/null", strNone},
        {{Path("empty.bin")},
         "/dev/null",
         "korvalin-decode: no BINEX record found: the input is empty\n"},
    };
    for (const SCase& stCase : astCases) {
        const SRunResult stRun = Run(stCase.astrArgs, stCase.strStdin);
        EXPECT_EQ(stRun.iStatus, 0) << stCase.astrArgs[0];
        EXPECT_EQ(stRun.strErr, stCase.strErr) << stCase.astrArgs[0];
    }
    EXPECT_NE(Run({oNoise.string()}).strOut.find("skipped 4096 bytes at input offset 0"),
              std::string::npos);
    // A record after the noise is found: nothing more is said.
    Bytes abyBoth = abyNoise;
    const Bytes abyRecord = StateRecord();
    abyBoth.insert(abyBoth.end(), abyRecord.begin(), abyRecord.end());
    WriteFile(Path("both.bin"), abyBoth);
    EXPECT_EQ(Run({Path("both.bin")}).strErr, "");
}

TEST_F(KorvalinDecodeLive, UntilStopsALiveRunAtItsTime) {
    const std::string strPeer = StartSim({"--duration", "60"});
    ASSERT_FALSE(strPeer.empty());
    for (const bool bIso : {true, false}) {
        SCOPED_TRACE(bIso ? "ISO 8601, UTC" : "local time of day");
        // Three seconds ahead, at least, on a whole second.
        const time_t tUntil = std::time(nullptr) + 4;
        tm stUntil{};
        char szUntil[32];
        if (bIso) {
            gmtime_r(&tUntil, &stUntil);
            std::strftime(szUntil, sizeof szUntil, "%Y-%m-%dT%H:%M:%SZ", &stUntil);
        } else {
            localtime_r(&tUntil, &stUntil);
            std::strftime(szUntil, sizeof szUntil, "%H:%M:%S", &stUntil);
        }
        const SRunResult stRun = Run({"--until", szUntil, "--tcp", strPeer});
        const time_t tEnded = std::time(nullptr);
        EXPECT_EQ(stRun.iStatus, 0);
        EXPECT_EQ(stRun.strErr, "");
        // Not before its time, and soon after it (generous for a loaded machine).
        EXPECT_GE(tEnded, tUntil);
        EXPECT_LE(tEnded, tUntil + 10);
        // What arrived until then is shown: the start's records and the epochs.
        EXPECT_GE(CountOf(stRun.strOut, "crc/checkum ok\n"), 9u) << stRun.strOut;
    }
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
