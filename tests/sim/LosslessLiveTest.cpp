// SPDX-License-Identifier: BSD-2-Clause
// Nothing a receiver sends is lost: korvalin-decode on korvalin-sim's live outputs
// shows every record the simulator recorded in its --out file of the same run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "SimTestSupport.h"
#include "TempDir.h"

namespace {

using namespace sim_test;
using binex_test::CTempDir;
using binex_test::RecordingRecords;
using binex_test::ShownRecords;
using binex_test::SShownRecords;
using std::chrono::milliseconds;

// Runs the simulator and the decoder as separate processes joined by TCP, by a relay that cuts the
// stream, or by a pseudo-terminal. Each test starts the simulator with a recording file, learns
// its address or device from what it announces, and points the decoder there. Once both processes
// have ended, the recording is decoded too and the two lists of records are compared. The
// recording must be complete before that comparison, so the waits come first.
const std::string kSim = KORVALIN_SIM_PATH;
const std::string kDecode = KORVALIN_DECODE_PATH;
const std::string kStart = "2026-12-15T09:58:30";

void ExpectNoNotes(const std::string& strOutput) {
    // rfind with position 0 can match only at the start of the line, so a line fails when it
    // begins with "skipped" or "lost", not when it merely contains the word.
    for (const std::string& str : SplitLines(strOutput)) {
        EXPECT_NE(str.rfind("skipped", 0), 0u) << str;
        EXPECT_NE(str.rfind("lost", 0), 0u) << str;
    }
}

// korvalin-decode's output of the live run shows every record of the simulator's own
// recording of it (more than nAtLeast), in order, each with a verified check.
void ExpectEveryRecordOf(const std::string& strRecording, const std::string& strOutput,
                         size_t nAtLeast) {
    const SShownRecords stSent = RecordingRecords(kDecode, strRecording);
    // The lower bound keeps the comparison from passing on two empty lists. Callers pass the same
    // number as the --duration argument, so 300 demands at least 301 records.
    ASSERT_GT(stSent.astrBanners.size(), nAtLeast);
    EXPECT_EQ(stSent.nVerified, stSent.astrBanners.size());
    const SShownRecords stShown = ShownRecords(strOutput);
    EXPECT_EQ(stShown.astrBanners, stSent.astrBanners);
    EXPECT_EQ(stShown.nVerified, stShown.astrBanners.size());
    ExpectNoNotes(strOutput);
}

// korvalin-sim at full speed on the live output astrOutput names, recording what it
// sends.
CChildProcess StartSimulator(std::vector<std::string> astrOutput, const char* pszDuration,
                             const std::string& strRecording) {
    // The program path has to come first in the argument list, then the output options, then the
    // common ones: {"--pty"} becomes the path, --pty, --fast, --duration and so on.
    astrOutput.insert(astrOutput.begin(), kSim);
    astrOutput.insert(astrOutput.end(), {"--fast", "--duration", pszDuration, "--start", kStart,
                                         "--out", strRecording});
    return CChildProcess(astrOutput);
}

// Returns a listening descriptor that the caller must close, or -1 with uPort left untouched.
int ListenOnLoopback(unsigned& uPort) {
    const int hListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero initialisation leaves the port at 0, which asks the kernel for a free one; getsockname
    // then reads back the port chosen, so parallel runs don't collide on a fixed number.
    sockaddr_in stAddress{};
    stAddress.sin_family = AF_INET;
    stAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof stAddress;
    if (bind(hListen, reinterpret_cast<const sockaddr*>(&stAddress), sizeof stAddress) != 0 ||
        listen(hListen, 1) != 0 ||
        getsockname(hListen, reinterpret_cast<sockaddr*>(&stAddress), &nLength) != 0) {
        close(hListen);
        return -1;
    }
    uPort = ntohs(stAddress.sin_port);
    return hListen;
}

// A link that delivers the stream in pieces of 1 to 1448 bytes, each sent on its
// own with a pause, so that the reader's receives end anywhere in a record.
void Relay(int hListen, unsigned uSimPort) {
    // Blocks until the decoder connects, which is why Relay needs a thread of its own; the
    // simulator is contacted only after that.
    const int hClient = accept4(hListen, nullptr, nullptr, SOCK_CLOEXEC);
    const int hSim = ConnectLoopback(uSimPort);
    if (hClient < 0 || hSim < 0) {
        ADD_FAILURE() << "relay could not connect";
        return;
    }
    const int iOne = 1;
    // Without TCP_NODELAY the kernel could hold back small pieces and merge them, undoing the
    // cuts.
    setsockopt(hClient, IPPROTO_TCP, TCP_NODELAY, &iOne, sizeof iOne);
    // The fixed seed makes the sequence of piece sizes the same in each run.
    uint32_t ulSeed = 12345;
    std::string strPending;
    char ach[65536];
    bool bOpen = true;
    while (bOpen || !strPending.empty()) {
        // The inner loop empties strPending before the next read, so reading and sending
        // alternate. End of stream or a read error clears bOpen, and the outer loop then ends.
        if (bOpen && strPending.size() < 65536) {
            const ssize_t n = read(hSim, ach, sizeof ach);
            if (n <= 0) {
                bOpen = false;
            } else {
                strPending.append(ach, static_cast<size_t>(n));
            }
        }
        while (!strPending.empty()) {
            ulSeed = ulSeed * 1664525u + 1013904223u;
            // The unsigned product wraps at 32 bits. The first step gives 87628868; shifted right
            // by 8 that is 342300, whose remainder by 1448 is 572, so the first piece is 573
            // bytes, or fewer if less is pending.
            const size_t nPiece = std::min<size_t>(strPending.size(), 1 + (ulSeed >> 8) % 1448);
            // MSG_NOSIGNAL turns a decoder that has hung up into an error return here instead of a
            // SIGPIPE that would end the test process.
            if (send(hClient, strPending.data(), nPiece, MSG_NOSIGNAL) !=
                static_cast<ssize_t>(nPiece)) {
                ADD_FAILURE() << "relay could not send";
                bOpen = false;
                strPending.clear();
                break;
            }
            strPending.erase(0, nPiece);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
    close(hSim);
    // Closing this socket is what gives the decoder its end of stream.
    close(hClient);
}

TEST(LosslessLive, KorvalinDecodeShowsEveryRecordOverTcpIpAtFullSpeed) {
    CTempDir oDir("tcp-fast");
    const std::string strRecording = oDir.Path("sent.bnx");
    CChildProcess oSim = StartSimulator({"--tcp-listen", "0"}, "1800", strRecording);
    const std::string strAddress = Announced(oSim, "TCP/IP server: ");
    ASSERT_FALSE(strAddress.empty());
    CChildProcess oDecode({kDecode, "--tcp", strAddress});
    const std::string strOut = oDecode.ReadStdout(milliseconds(120000));
    EXPECT_EQ(oDecode.Wait(milliseconds(10000)), 0);
    EXPECT_EQ(oSim.Wait(milliseconds(10000)), 0);
    ExpectEveryRecordOf(strRecording, strOut, 1800);
}

TEST(LosslessLive, KorvalinDecodeShowsEveryRecordThroughALinkThatCutsTheStream) {
    CTempDir oDir("tcp-relay");
    const std::string strRecording = oDir.Path("sent.bnx");
    CChildProcess oSim = StartSimulator({"--tcp-listen", "0"}, "300", strRecording);
    const std::string strAddress = Announced(oSim, "TCP/IP server: ");
    ASSERT_FALSE(strAddress.empty());
    const unsigned uSimPort = static_cast<unsigned>(std::stoul(strAddress.substr(10)));
    unsigned uRelayPort = 0;
    const int hListen = ListenOnLoopback(uRelayPort);
    ASSERT_GE(hListen, 0);
    // No ASSERT may stand between here and the join: it would return with the thread still
    // joinable, and destroying such a std::thread terminates the process.
    std::thread oRelay([&] { Relay(hListen, uSimPort); });
    CChildProcess oDecode({kDecode, "--tcp", "127.0.0.1:" + std::to_string(uRelayPort)});
    const std::string strOut = oDecode.ReadStdout(milliseconds(120000));
    // Join before closing hListen, because the thread uses that descriptor in accept4.
    oRelay.join();
    close(hListen);
    EXPECT_EQ(oDecode.Wait(milliseconds(10000)), 0);
    EXPECT_EQ(oSim.Wait(milliseconds(10000)), 0);
    ExpectEveryRecordOf(strRecording, strOut, 300);
}

TEST(LosslessLive, KorvalinDecodeShowsEveryRecordFromASerialPortAtFullSpeed) {
    CTempDir oDir("serial");
    const std::string strRecording = oDir.Path("sent.bnx");
    CChildProcess oSim = StartSimulator({"--pty", "--baud", "921600"}, "300", strRecording);
    const std::string strDevice = Announced(oSim, "serial device: ");
    ASSERT_EQ(strDevice.rfind("/dev/", 0), 0u) << strDevice;
    // Both processes are given the same baud rate.
    CChildProcess oDecode({kDecode, "--serial", strDevice, "--baud", "921600"});
    const std::string strOut = oDecode.ReadStdout(milliseconds(120000));
    const std::string strErr = oDecode.ReadStderr(milliseconds(5000));
    // The simulator's end closes the pseudo-terminal: the device has gone.
    EXPECT_EQ(oDecode.Wait(milliseconds(10000)), 1);
    EXPECT_NE(strErr.find(strDevice + " went away"), std::string::npos) << strErr;
    EXPECT_EQ(oSim.Wait(milliseconds(10000)), 0);
    ExpectEveryRecordOf(strRecording, strOut, 300);
}

}  // namespace
