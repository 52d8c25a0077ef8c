// SPDX-License-Identifier: BSD-2-Clause
// korvalin-sim's live outputs from the other end: TCP/IP clients and a reader
// of its pseudo-terminal, as a receiver's users meet them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>

#include <csignal>
#include <thread>

#include "SimTestSupport.h"
#include "TempDir.h"

namespace {

using namespace sim_test;
using std::chrono::milliseconds;

const std::string kSim = KORVALIN_SIM_PATH;
const std::string kDecode = KORVALIN_DECODE_PATH;
const std::string kStart = "2024-06-01T09:59:58";

struct SStreamSummary {
    int iResult = -2;
    size_t nRecords = 0, nVerified = 0, nEpochs = 0;
    std::string strFirstBanner;
    std::vector<std::string> astrEpochMilliseconds;
};

// Decodes everything a reader received; a live reader sees whole records only when
// nothing was lost, so the bytes are decoded as one chunk.
SStreamSummary Summarise(const std::string& strBytes) {
    SStreamSummary st;
    const Lines astrLines = DecodeChunk(reinterpret_cast<const uint8_t*>(strBytes.data()),
                                        strBytes.size(), &st.iResult);
    for (const SDecodedRecord& stRecord : SplitRecords(astrLines)) {
        ++st.nRecords;
        st.nVerified += stRecord.strVerdict == kCheckOk;
        if (st.strFirstBanner.empty()) {
            st.strFirstBanner = stRecord.strBanner;
        }
        if (stRecord.strBanner.find("0x7f") != std::string::npos) {
            ++st.nEpochs;
            st.astrEpochMilliseconds.push_back(
                Value(stRecord.astrContent, "  timestamp additional number of milliseconds"));
        }
    }
    return st;
}

const char* const kMetadataBanner =
    "------------------------- record ID 0x00 (Metadata) ----------------------------";

// A stream a reader got whole: it decodes as one chunk, every check verifies, and it
// starts with the metadata record.
void ExpectWholeStream(const SStreamSummary& st, const char* pszReader) {
    SCOPED_TRACE(pszReader);
    EXPECT_EQ(st.iResult, 0);
    EXPECT_EQ(st.nVerified, st.nRecords);
    EXPECT_EQ(st.strFirstBanner, kMetadataBanner);
}

// Epoch time stamps one second apart (milliseconds within the minute).
bool Consecutive(const std::vector<std::string>& astrMilliseconds) {
    for (size_t i = 1; i < astrMilliseconds.size(); ++i) {
        if ((std::stol(astrMilliseconds[i - 1]) + 1000) % 60000 != std::stol(astrMilliseconds[i])) {
            return false;
        }
    }
    return !astrMilliseconds.empty();
}

TEST(SimLive, TcpServerFeedsSeveralClientsAtOnce) {
    CChildProcess oSim({kSim, "--tcp-listen", "0", "--duration", "3", "--start", kStart});
    const std::string strAddress = Announced(oSim, "TCP/IP server: 127.0.0.1:");
    ASSERT_FALSE(strAddress.empty());
    const unsigned uPort = static_cast<unsigned>(std::stoul(strAddress));

    // One client from the start, one that hangs up at once, one that joins later.
    const int hFirst = ConnectLoopback(uPort);
    ASSERT_GE(hFirst, 0);
    const int hQuitter = ConnectLoopback(uPort);
    ASSERT_GE(hQuitter, 0);
    close(hQuitter);
    const std::string strFirstEpoch = ReadUntil(
        hFirst, [](const std::string& str) { return Summarise(str).nEpochs > 0; },
        milliseconds(10000));
    const int hLate = ConnectLoopback(uPort);
    ASSERT_GE(hLate, 0);

    // Both read until the simulator ends the stream after its three seconds.
    std::string strLate;
    std::thread oLateReader([&] { strLate = ReadAll(hLate, milliseconds(20000)); });
    const std::string strFirst = strFirstEpoch + ReadAll(hFirst, milliseconds(20000));
    oLateReader.join();
    close(hFirst);
    close(hLate);
    EXPECT_EQ(oSim.Wait(milliseconds(10000)), 0);

    const SStreamSummary stFirst = Summarise(strFirst);
    ExpectWholeStream(stFirst, "the first client");
    EXPECT_TRUE(Consecutive(stFirst.astrEpochMilliseconds));
    EXPECT_EQ(stFirst.astrEpochMilliseconds.back(), "0");  // 10:00:00, the third second

    // A client joining a running stream first gets the metadata and the ephemerides.
    const SStreamSummary stLate = Summarise(strLate);
    ExpectWholeStream(stLate, "the late client");
    EXPECT_TRUE(Consecutive(stLate.astrEpochMilliseconds));
    EXPECT_EQ(stLate.astrEpochMilliseconds.back(), "0");
    EXPECT_GT(stLate.nRecords, stLate.nEpochs + 5);
}

TEST(SimLive, RecordingBesideTcpIpHoldsWhatTheFirstClientGot) {
    // The client comes a while after the server is up, in real time: the recording
    // starts with it, not with epochs nobody received.
    binex_test::CTempDir oDir("sim-first-client");
    const std::string strRecording = oDir.Path("sent.bnx");
    CChildProcess oSim(
        {kSim, "--tcp-listen", "0", "--duration", "3", "--start", kStart, "--out", strRecording});
    const std::string strAddress = Announced(oSim, "TCP/IP server: 127.0.0.1:");
    ASSERT_FALSE(strAddress.empty());
    std::this_thread::sleep_for(milliseconds(1500));
    const int hClient = ConnectLoopback(static_cast<unsigned>(std::stoul(strAddress)));
    ASSERT_GE(hClient, 0);
    const std::string strReceived = ReadAll(hClient, milliseconds(20000));
    close(hClient);
    EXPECT_EQ(oSim.Wait(milliseconds(10000)), 0);

    const std::string strRecorded = binex_test::ReadWholeFile(strRecording);
    EXPECT_FALSE(strReceived.empty());
    EXPECT_TRUE(strReceived == strRecorded)
        << strReceived.size() << " bytes received, " << strRecorded.size() << " recorded";
    EXPECT_EQ(Summarise(strRecorded).nEpochs, 3u);
}

TEST(SimLive, PseudoTerminalStandsForTheReceiversSerialPort) {
    CChildProcess oSim({kSim, "--pty", "--duration", "3", "--start", kStart});
    const std::string strDevice = Announced(oSim, "serial device: ");
    ASSERT_EQ(strDevice.rfind("/dev/", 0), 0u) << strDevice;

    const int hPort = open(strDevice.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(hPort, 0);
    termios stTermios{};
    ASSERT_EQ(tcgetattr(hPort, &stTermios), 0);
    cfmakeraw(&stTermios);
    tcsetattr(hPort, TCSANOW, &stTermios);
    // The line closes when the simulator has sent its three seconds.
    const std::string strBytes = ReadAll(hPort, milliseconds(20000));
    close(hPort);
    EXPECT_EQ(oSim.Wait(milliseconds(10000)), 0);

    const SStreamSummary st = Summarise(strBytes);
    ExpectWholeStream(st, "the pseudo-terminal's reader");
    EXPECT_EQ(st.astrEpochMilliseconds, (std::vector<std::string>{"58000", "59000", "0"}));
}

TEST(SimLive, SlowSerialLineLeavesOutWholeRecords) {
    // At 4800 bit/s the line carries 480 bytes a second, and its transmit buffer two
    // seconds of that, less than the start with all the ephemerides: what does not
    // fit is left out in whole records, and said so.
    CChildProcess oSim({kSim, "--pty", "--baud", "4800", "--duration", "2", "--start", kStart});
    const std::string strDevice = Announced(oSim, "serial device: ");
    const int hPort = open(strDevice.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(hPort, 0);
    const auto oBegin = std::chrono::steady_clock::now();
    const std::string strBytes = ReadAll(hPort, milliseconds(20000));
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - oBegin).count();
    close(hPort);
    const std::string strErr = oSim.ReadStderr(milliseconds(5000));
    EXPECT_EQ(oSim.Wait(milliseconds(10000)), 0);
    EXPECT_LE(static_cast<double>(strBytes.size()), 480.0 * dSeconds + 100.0);
    EXPECT_NE(strErr.find("did not fit the line rate"), std::string::npos) << strErr;
    const SStreamSummary st = Summarise(strBytes);
    EXPECT_EQ(st.iResult, 0);
    EXPECT_GT(st.nRecords, 0u);
    EXPECT_EQ(st.nVerified, st.nRecords);
}

// Records of korvalin-decode's output whose banner contains strId ("0x7f") and
// whose check verified.
size_t Verified(const std::string& strOutput, const std::string& strId) {
    size_t n = 0;
    for (const SDecodedRecord& stRecord : SplitRecords(SplitLines(strOutput))) {
        n += stRecord.strBanner.find(strId) != std::string::npos && stRecord.strVerdict == kCheckOk;
    }
    return n;
}

TEST(SimLive, KorvalinDecodeWatchesTheSimulatorOverTcpIp) {
    CChildProcess oSim({kSim, "--tcp-listen", "0", "--duration", "3", "--start", kStart});
    const std::string strAddress = Announced(oSim, "TCP/IP server: ");
    ASSERT_FALSE(strAddress.empty());
    CChildProcess oDecode({kDecode, "--tcp", strAddress});
    // korvalin-decode ends when the simulator closes the connection.
    const std::string strOut = oDecode.ReadStdout(milliseconds(20000));
    EXPECT_EQ(oDecode.Wait(milliseconds(10000)), 0);
    EXPECT_EQ(oSim.Wait(milliseconds(10000)), 0);

    const std::vector<SDecodedRecord> astRecords = SplitRecords(SplitLines(strOut));
    ASSERT_GT(astRecords.size(), 5u);
    EXPECT_EQ(astRecords[0].strBanner, kMetadataBanner);
    for (const SDecodedRecord& stRecord : astRecords) {
        EXPECT_EQ(stRecord.strVerdict, kCheckOk) << stRecord.strBanner;
    }
    EXPECT_GE(Verified(strOut, "0x01"), 5u);
    EXPECT_GE(Verified(strOut, "0x7f"), 2u);
    EXPECT_EQ(strOut.find("error"), std::string::npos);
}

TEST(SimLive, KorvalinDecodeReadsTheSimulatorsSerialPort) {
    // In real time: the metadata and ephemerides at the start, then an epoch a second.
    // At this start six satellites are in view, and the next ephemerides are 29 s away.
    CChildProcess oSim({kSim, "--pty", "--duration", "60", "--start", "2026-12-15T11:59:31"});
    const std::string strDevice = Announced(oSim, "serial device: ");
    ASSERT_EQ(strDevice.rfind("/dev/", 0), 0u) << strDevice;
    CChildProcess oDecode({kDecode, "--serial", strDevice});
    std::string strOut = oDecode.ReadStdoutUntil(
        [](const std::string& str) { return Verified(str, "0x7f") >= 2; }, milliseconds(40000));
    // korvalin-decode reads a port until it is interrupted.
    oDecode.Signal(SIGINT);
    strOut += oDecode.ReadStdout(milliseconds(10000));
    EXPECT_EQ(oDecode.Wait(milliseconds(10000)), 0);
    oSim.Signal(SIGINT);
    EXPECT_EQ(oSim.Wait(milliseconds(10000)), 0);

    // The first chunk starts with the metadata record; epochs follow with verified checks.
    const std::vector<SDecodedRecord> astRecords = SplitRecords(SplitLines(strOut));
    ASSERT_FALSE(astRecords.empty());
    EXPECT_EQ(astRecords[0].strBanner, kMetadataBanner);
    EXPECT_EQ(astRecords[0].strVerdict, kCheckOk);
    EXPECT_GE(Verified(strOut, "0x7f"), 2u);
}

}  // namespace
