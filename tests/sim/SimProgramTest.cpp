// SPDX-License-Identifier: BSD-2-Clause
// korvalin-sim as a user runs it: options, files and standard output.
#include <gtest/gtest.h>
#include <pty.h>

#include "SimTestSupport.h"
#include "TempDir.h"

namespace {

using namespace sim_test;
using binex_test::CTempDir;
using binex_test::ReadWholeFile;
using std::chrono::milliseconds;

const std::string kSim = KORVALIN_SIM_PATH;
const std::string kDecode = KORVALIN_DECODE_PATH;
const std::string kStart = "2024-06-01T09:59:20";

size_t Count(const std::string& strText, const std::string& strWhat) {
    size_t n = 0;
    for (size_t i = strText.find(strWhat); i != std::string::npos;
         i = strText.find(strWhat, i + 1)) {
        ++n;
    }
    return n;
}

class SimProgram : public testing::Test {
protected:
    std::string Path(const char* pszName) const { return m_oDir.Path(pszName); }

    struct SResult {
        int iStatus;
        std::string strOut, strErr;
    };
    // Runs a program to its end; standard output goes to a file (or the one given).
    SResult Run(const std::vector<std::string>& astrArgs, const std::string& strStdoutFile = "") {
        SStreams stStreams;
        stStreams.strStdout = strStdoutFile.empty() ? Path("stdout") : strStdoutFile;
        CChildProcess oChild(astrArgs, stStreams);
        SResult stResult;
        stResult.strErr = oChild.ReadStderr(milliseconds(30000));
        stResult.iStatus = oChild.Wait(milliseconds(30000));
        if (strStdoutFile.empty()) {
            stResult.strOut = ReadWholeFile(stStreams.strStdout);
        }
        return stResult;
    }

    CTempDir m_oDir{"sim"};
};

TEST_F(SimProgram, BadUsageWritesOneLineAndExitsWithTwo) {
    const std::vector<std::vector<std::string>> aastrCases = {
        {"--frobnicate"},
        {"--duration"},
        {"--duration", "0"},
        {"--duration", "12s"},
        {"--tcp-listen", "65536"},
        {"--bind", "127.0.0.1"},
        {"--tcp-listen", "0", "--bind", "localhost"},
        {"--start", "2024-02-30T00:00:00"},
        {"--baud", "12"},
        {"--seed", "-1"},
        {"--gnss"},
        {"--gnss", "gps,galileio"},
        {"--gnss", "gps,"},
        {"--fast", "--out", Path("no-end.bnx")},
        {"--out", Path("missing-folder/x.bnx")},
        {"extra"},
        {"--tcp-listen", "+5017"},
        {"--duration", " 5"},
        {"--ntrip-caster", "2101"},
        {"--ntrip-caster", "65536/WTZR0"},
        {"--ntrip-caster", "0/WTZR 0"},
        {"--ntrip-user", "bob:pw-never-shown"},
        {"--ntrip-caster", "0/M", "--ntrip-user", ":pw-never-shown"},
        {"--tcp-connect", "::1:5017"},
        {"--tcp-connect", "127.0.0.1:0"},
        {"--tcp-connect", "127.0.0.1"},
        {"--drop-after", "100"},
        {"--tcp-listen", "0", "--drop-after", "0"},
        {"--max-clients", "20"},
        {"--tcp-listen", "0", "--max-clients", "0"},
        {"--ntrip-caster", "0/M", "--max-clients", "10001"},
        {"--bind", "127.0.0.1", "--tcp-connect", "127.0.0.1:5017"},
        // After --, even an option's name is an operand, and the simulator takes none.
        {"--", "--help"},
        {"--out", Path("dash.bnx"), "--", "--fast"},
    };
    for (std::vector<std::string> astrArgs : aastrCases) {
        astrArgs.insert(astrArgs.begin(), kSim);
        const SResult stResult = Run(astrArgs);
        const std::string strWhat = astrArgs.size() > 1 ? astrArgs[1] : "";
        EXPECT_EQ(stResult.iStatus, 2) << strWhat;
        EXPECT_EQ(Count(stResult.strErr, "\n"), 1u) << stResult.strErr;
        EXPECT_EQ(stResult.strErr.rfind("korvalin-sim: ", 0), 0u) << stResult.strErr;
        EXPECT_TRUE(stResult.strOut.empty()) << strWhat;
        EXPECT_EQ(stResult.strErr.find("pw-never-shown"), std::string::npos) << stResult.strErr;
    }
    EXPECT_EQ(Run({kSim, "--help"}).iStatus, 0);
    EXPECT_EQ(Run({kSim, "--duration", "1", "--fast", "--out", Path("dash.bnx"), "--"}).iStatus, 0);
    EXPECT_FALSE(ReadWholeFile(Path("dash.bnx")).empty());
}

TEST_F(SimProgram, RefusesToWriteBinaryIntoATerminal) {
    int hMaster = -1, hSlave = -1;
    char szName[128];
    ASSERT_EQ(openpty(&hMaster, &hSlave, szName, nullptr, nullptr), 0);
    const SResult stResult = Run({kSim, "--duration", "1"}, szName);
    EXPECT_EQ(stResult.iStatus, 2);
    EXPECT_NE(stResult.strErr.find("terminal"), std::string::npos) << stResult.strErr;
    close(hSlave);
    close(hMaster);
}

TEST_F(SimProgram, RecordingsDecodeCleanlyAndRepeatExactly) {
    const struct {
        const char* pszFlag;
        const char* pszSecondFlag;
        const char* pszSync;
    } astFormats[] = {{"--little-endian", "--little-endian", "c2"},
                      {"--big-endian", "--big-endian", "e2"},
                      {"--reverse-readable", "--little-endian", "d2"},
                      {"--enhanced-crc", "--big-endian", "e8"},
                      {"--enhanced-crc", "--reverse-readable", "d8"}};
    std::string strFirst;
    for (const auto& stFormat : astFormats) {
        const std::vector<std::string> astrArgs = {
            kSim, "--fast",         "--duration",           "120",   "--start",    kStart, "--seed",
            "3",  stFormat.pszFlag, stFormat.pszSecondFlag, "--out", Path("a.bnx")};
        ASSERT_EQ(Run(astrArgs).iStatus, 0);
        std::vector<std::string> astrAgain = astrArgs;
        astrAgain.back() = Path("b.bnx");
        ASSERT_EQ(Run(astrAgain).iStatus, 0);
        const std::string strRecording = ReadWholeFile(Path("a.bnx"));
        EXPECT_EQ(strRecording, ReadWholeFile(Path("b.bnx"))) << stFormat.pszFlag;
        EXPECT_GT(strRecording.size(), 20000u);
        EXPECT_NE(strRecording, strFirst);
        strFirst = strRecording;

        // korvalin-decode shows every record with a verified check and skips nothing.
        const SResult stDecoded = Run({kDecode, Path("a.bnx")});
        ASSERT_EQ(stDecoded.iStatus, 0);
        const std::string& strOut = stDecoded.strOut;
        const size_t nRecords = Count(strOut, std::string(kHeaderLine) + "\n");
        EXPECT_GT(nRecords, 120u + 12u + 2u + 1u + 4u * 5u);
        EXPECT_EQ(Count(strOut, "\ncrc/checkum ok\n"), nRecords) << stFormat.pszFlag;
        // Weather records go out forward-readable (see SMetRecord), the rest as asked;
        // each reverse-readable one closes with its trailer.
        const size_t nMet = Count(strOut, "record ID 0x7e");
        const bool bReverse = stFormat.pszSync[0] == 'd';
        EXPECT_EQ(Count(strOut, "synchronization byte: " + std::string(stFormat.pszSync) + "\n"),
                  nRecords - (bReverse ? nMet : 0));
        EXPECT_EQ(Count(strOut, "\nclosing synchronization byte: "), bReverse ? nRecords - nMet : 0)
            << stFormat.pszSync;
        EXPECT_EQ(Count(strOut, "\nrecord message length, bit-flipped: "),
                  stFormat.pszSync[1] == '8' ? nRecords : 0)
            << stFormat.pszSync;
        EXPECT_EQ(Count(strOut, "record ID 0x7f"), 120u);
        EXPECT_EQ(Count(strOut, "record ID 0x00"), 1u);
        EXPECT_EQ(Count(strOut, "error"), 0u);
        EXPECT_EQ(Count(strOut, "skipped"), 0u);
    }
}

TEST_F(SimProgram, GnssListChoosesTheSystemsOfTheMultiGnssReceiver) {
    ASSERT_EQ(Run({kSim, "--fast", "--duration", "40", "--start", kStart, "--gnss",
                   "glonass,beidou", "--out", Path("g.bnx")})
                  .iStatus,
              0);
    const SResult stDecoded = Run({kDecode, Path("g.bnx")});
    ASSERT_EQ(stDecoded.iStatus, 0);
    const std::string& strOut = stDecoded.strOut;
    EXPECT_EQ(Count(strOut, "  subrecord 0x05\n"), 40u + Count(strOut, "  BeiDou ephemeris\n"));
    EXPECT_GT(Count(strOut, "system = GLONASS (1)"), 40u * 4);
    EXPECT_GT(Count(strOut, "system = BeiDou (4)"), 40u * 4);
    EXPECT_EQ(Count(strOut, "system = GPS (0)"), 0u);
    EXPECT_EQ(Count(strOut, "system = Galileo (3)"), 0u);
    EXPECT_EQ(Count(strOut, "NAVSTAR GPS system"), 0u);
    EXPECT_GT(Count(strOut, "  GLONASS ephemeris\n"), 4u);
    EXPECT_EQ(Count(strOut, "\ncrc/checkum ok\n"), Count(strOut, std::string(kHeaderLine) + "\n"));
    EXPECT_EQ(Count(strOut, "unknown"), 0u);
}

TEST_F(SimProgram, StandardOutputCarriesTheStreamAndAClosedPipeEndsTheRunQuietly) {
    CChildProcess oChild({kSim, "--fast", "--duration", "30", "--start", kStart});
    const std::string strStream = oChild.ReadStdout(milliseconds(20000));
    EXPECT_EQ(oChild.Wait(milliseconds(20000)), 0);
    int iResult = -2;
    const Lines astrLines =
        DecodeChunk(reinterpret_cast<const uint8_t*>(strStream.data()), strStream.size(), &iResult);
    EXPECT_EQ(iResult, 0);
    size_t nOk = 0, nHeaders = 0;
    for (const std::string& strLine : astrLines) {
        nOk += strLine == kCheckOk;
        nHeaders += strLine == kHeaderLine;
    }
    EXPECT_GT(nHeaders, 30u);
    EXPECT_EQ(nOk, nHeaders);

    // A fast run longer than the reader reads: no SIGPIPE, exit status 0.
    CChildProcess oEndless({kSim, "--fast", "--duration", "100000000"});
    const std::string strSome = oEndless.ReadStdoutUntil(
        [](const std::string& str) { return str.size() >= 20000; }, milliseconds(20000));
    EXPECT_GE(strSome.size(), 20000u);
    oEndless.CloseStdout();
    EXPECT_EQ(oEndless.Wait(milliseconds(20000)), 0);
}

}  // namespace
