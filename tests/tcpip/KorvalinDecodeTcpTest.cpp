// SPDX-License-Identifier: BSD-2-Clause
// korvalin-decode --tcp against loopback peers.
#include <gtest/gtest.h>
#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BinexEncoder.h"
#include "ChildProcess.h"
#include "LoopbackPeer.h"
#include "TempDir.h"

namespace {

using namespace binex_test;
using namespace tcpip_test;

// Runs korvalin-decode as a child process against loopback sockets and judges it by its exit
// status, its output and how soon it ends. A typical test opens a peer, starts the program on the
// peer's port, accepts the connection and writes state records whose temperatures serve as markers
// to look for in the output. The fixture sends standard output and error to files in its own
// folder, so a test can poll them while the program runs and must see a marker before it sends a
// signal. Finish() then collects the status: 0 for a normal end or a stop, 1 for a failure under
// way, 2 for a run that could not start.
size_t CountOf(const std::string& str, const std::string& strPart) {
    size_t n = 0;
    // The search resumes one character further on, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) {
        ++n;
    }
    return n;
}

// Only the temperature differs between records, which is how the tests tell them apart; {31, 32,
// 33} gives three whole records back to back.
std::string StateRecords(std::initializer_list<uint8_t> abyTemperatures) {
    std::string str;
    for (const uint8_t byTemperature : abyTemperatures) {
        SReceiverState st;
        st.byFlags = 0x01;
        st.byTemperature = byTemperature;
        const Bytes aby = EncodeRecord(0x7d, ReceiverStateMessage(st, EOrder::Little));
        str.append(aby.begin(), aby.end());
    }
    return str;
}

std::string TemperatureLine(int iDegrees) {
    // The literal is split after \xb0 because a hex escape takes in every hex digit that follows,
    // and the C would become part of it. The line feeds at both ends match a whole line, so 4 is
    // not found in the line for 40.
    return "\n  receiver internal temperature \xc2\xb0"
           "C = " +
           std::to_string(iDegrees) + "\n";
}

class KorvalinDecodeTcp : public testing::Test {
protected:
    // An empty strOut selects the file that Out() reads; with another target, such as /dev/full,
    // Out() says nothing about this run. A second call starts the new child before the old object
    // is released, so a test that starts several runs calls Finish() between them.
    bool Start(const std::string& strPeer, std::vector<std::string> astrMore = {},
               const std::string& strOut = "") {
        SStreams stStreams;
        stStreams.strStdout = strOut.empty() ? m_oDir.Path("out") : strOut;
        stStreams.strStderr = m_oDir.Path("err");
        std::vector<std::string> astrArgs = {KORVALIN_DECODE_PATH, "--tcp", strPeer};
        astrArgs.insert(astrArgs.end(), astrMore.begin(), astrMore.end());
        m_pDecode = std::make_unique<CChildProcess>(astrArgs, stStreams);
        return m_pDecode->IsStarted();
    }

    // A run on oPeer that writes both logs, log.txt and log.bin.
    bool StartLogging(CLoopbackPeer& oPeer) {
        return Start("127.0.0.1:" + std::to_string(oPeer.Port()),
                     {"--text-log", m_oDir.Path("log.txt"), "--bin-log", m_oDir.Path("log.bin")});
    }

    // The exit status, or CChildProcess::kTimedOut (the program is then killed).
    int Finish() { return m_pDecode->Wait(kPatience); }
    // Like Finish(), this needs an earlier Start(): m_pDecode is null until then.
    bool Signal(int iSignal) const { return m_pDecode->Signal(iSignal); }

    // May be called while the program is still writing, which is how the tests wait for a record.
    // A file that does not exist yet reads as empty.
    std::string Out() const { return ReadWholeFile(m_oDir.Path("out")); }
    std::string Err() const { return ReadWholeFile(m_oDir.Path("err")); }

    // Declared before m_pDecode, so it is destroyed after it: the folder outlasts the child
    // process object that writes into it.
    CTempDir m_oDir{"tcp"};
    std::unique_ptr<CChildProcess> m_pDecode;
};

// A bare system (a fresh chroot) may have no /etc/hosts to name the loopback.
bool MachineResolvesLocalhost() {
    addrinfo stHints{};
    stHints.ai_family = AF_INET;
    addrinfo* pstResult = nullptr;
    if (getaddrinfo("localhost", nullptr, &stHints, &pstResult) != 0) {
        return false;
    }
    freeaddrinfo(pstResult);
    return true;
}

TEST_F(KorvalinDecodeTcp, DecodesWhatThePeerSendsUntilItCloses) {
    for (const char* pszHost : {"127.0.0.1", "localhost"}) {
        // GTEST_SKIP returns from the test, but the numeric address comes first in the list and
        // has been checked by then.
        if (std::string(pszHost) == "localhost" && !MachineResolvesLocalhost()) {
            GTEST_SKIP() << "this machine cannot resolve localhost: the host name case is skipped";
        }
        CLoopbackPeer oPeer;
        ASSERT_TRUE(Start(std::string(pszHost) + ":" + std::to_string(oPeer.Port())));
        CFd oServer = oPeer.Accept();
        ASSERT_TRUE(oServer.IsOpen()) << pszHost;
        ASSERT_TRUE(oServer.WriteAll(StateRecords({31, 32, 33})));
        oServer.Close();

        EXPECT_EQ(Finish(), 0) << pszHost;
        const std::string strOut = Out();
        EXPECT_EQ(CountOf(strOut, "crc/checkum ok\n"), 3u) << strOut;
        const size_t n31 = strOut.find(TemperatureLine(31));
        const size_t n32 = strOut.find(TemperatureLine(32));
        const size_t n33 = strOut.find(TemperatureLine(33));
        // npos is the largest size_t, so n31 < n32 < n33 with n33 found proves that all three
        // lines are there, and in order.
        EXPECT_TRUE(n31 < n32 && n32 < n33 && n33 != std::string::npos) << strOut;
        EXPECT_EQ(Err(), "") << pszHost;
    }
}

TEST_F(KorvalinDecodeTcp, AnInterruptEndsALiveConnection) {
    CLoopbackPeer oPeer;
    ASSERT_TRUE(Start("127.0.0.1:" + std::to_string(oPeer.Port())));
    CFd oServer = oPeer.Accept();
    ASSERT_TRUE(oServer.WriteAll(StateRecords({40})));
    // The signal must come after the record is shown; otherwise the count of 1 at the end would
    // depend on which was faster.
    ASSERT_TRUE(WaitFor([&] { return Out().find(TemperatureLine(40)) != std::string::npos; }));

    Signal(SIGINT);
    // The program ends its side of the connection; a peer that answers by closing
    // spares it the linger.
    std::string strRead;
    // True only when the stream ends cleanly, so this checks that the program shuts down its
    // sending while the peer's side is still open.
    EXPECT_TRUE(oServer.ReadToEnd(strRead));
    oServer.Close();
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(CountOf(Out(), "crc/checkum ok\n"), 1u);
}

// The port is bound but nobody listens on it, so the system refuses the connection. oBound has to
// stay open until the run is over, or another process could take the port.
TEST_F(KorvalinDecodeTcp, ARefusedConnectionIsOneLineAndStatusTwo) {
    uint16_t usPort = 0;
    const CFd oBound = BoundSocket(usPort);
    ASSERT_TRUE(oBound.IsOpen());
    const std::string strPeer = "127.0.0.1:" + std::to_string(usPort);
    ASSERT_TRUE(Start(strPeer));
    EXPECT_EQ(Finish(), 2);
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(Err(), "korvalin-decode: cannot connect to " + strPeer + ": Connection refused\n");
}

TEST_F(KorvalinDecodeTcp, AResetConnectionIsAFailureAfterWhatCameBefore) {
    CLoopbackPeer oPeer;
    ASSERT_TRUE(Start("127.0.0.1:" + std::to_string(oPeer.Port())));
    CFd oServer = oPeer.Accept();
    ASSERT_TRUE(oServer.WriteAll(StateRecords({41, 42})));
    // Waiting until both records show makes the count of 2 below independent of what the reset
    // does to bytes not yet read.
    ASSERT_TRUE(WaitFor([&] { return Out().find(TemperatureLine(42)) != std::string::npos; }));
    // A close with a zero linger resets the connection.
    const linger stLinger{1, 0};
    ::setsockopt(oServer.Get(), SOL_SOCKET, SO_LINGER, &stLinger, sizeof stLinger);
    oServer.Close();
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(CountOf(Out(), "crc/checkum ok\n"), 2u);
    EXPECT_NE(Err().find("failed: Connection reset by peer"), std::string::npos) << Err();
}

TEST_F(KorvalinDecodeTcp, AStopEndsTheRunAtOnceWhateverThePeerDoes) {
    // A peer that never stops sending.
    CLoopbackPeer oPeer;
    ASSERT_TRUE(
        Start("127.0.0.1:" + std::to_string(oPeer.Port()), {"--text-log", m_oDir.Path("log.txt")}));
    CFd oServer = oPeer.Accept();
    std::atomic<bool> bSend{true};
    std::thread oSender([&] {
        // Ends by the flag or by a failed write, whichever comes first once the program has gone.
        while (bSend && oServer.WriteAll(StateRecords({43}))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    ASSERT_TRUE(WaitFor([&] { return Out().find(TemperatureLine(43)) != std::string::npos; }));
    const auto tStop = std::chrono::steady_clock::now();
    Signal(SIGTERM);
    EXPECT_EQ(Finish(), 0);
    // Taken before the join, so the sender's pause of up to 20 ms is not charged to the program.
    const auto tTaken = std::chrono::steady_clock::now() - tStop;
    bSend = false;
    oSender.join();
    // Generous against a loaded machine; it used to take the peer's whole stream.
    EXPECT_LT(tTaken, std::chrono::seconds(5));
    // The logs were written to the end: every record shown is in the text log.
    EXPECT_EQ(CountOf(ReadWholeFile(m_oDir.Path("log.txt")), "crc/checkum ok\r\n"),
              CountOf(Out(), "crc/checkum ok\n"));
}

TEST_F(KorvalinDecodeTcp, AStopEndsAConnectInProgress) {
    // A listener whose backlog is full lets the next connect hang.
    CLoopbackPeer oPeer(0);
    std::vector<CFd> aoFilling;
    // Four requests are more than a queue opened with a backlog of 0 takes, and nothing accepts
    // them.
    for (int i = 0; i < 4; ++i) {
        // Without SOCK_NONBLOCK the test itself would hang in connect as soon as the queue is
        // full.
        CFd oClient(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in stAddress{};
        stAddress.sin_family = AF_INET;
        stAddress.sin_port = htons(oPeer.Port());
        stAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A non-blocking connect is still in progress when it returns.
        (void)::connect(oClient.Get(), reinterpret_cast<const sockaddr*>(&stAddress),
                        sizeof stAddress);
        // The sockets stay open in the vector until the test ends; closing them here would undo
        // the filling.
        aoFilling.push_back(std::move(oClient));
    }
    // The first pause lets the system settle the filling connections, the second lets the program
    // get as far as its own connect before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(Start("127.0.0.1:" + std::to_string(oPeer.Port())));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto tStop = std::chrono::steady_clock::now();
    Signal(SIGINT);
    EXPECT_EQ(Finish(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - tStop, std::chrono::seconds(5));
    // A stop during the connect is no failure: the status is 0 and no connection error is
    // reported.
    EXPECT_EQ(Err(), "");
}

TEST_F(KorvalinDecodeTcp, FailuresAreReportedAndKeepWhatExists) {
    // A source that cannot start leaves an existing log as it was.
    uint16_t usPort = 0;
    const CFd oBound = BoundSocket(usPort);
    const std::string strLog = m_oDir.Path("kept.txt");
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // the file closed before the program starts.
    std::ofstream(strLog) << "yesterday's log\n";
    ASSERT_TRUE(Start("127.0.0.1:" + std::to_string(usPort), {"--text-log", strLog}));
    EXPECT_EQ(Finish(), 2);
    EXPECT_EQ(ReadWholeFile(strLog), "yesterday's log\n");

    // Output that cannot be written: a full disk.
    CLoopbackPeer oPeer;
    ASSERT_TRUE(Start("127.0.0.1:" + std::to_string(oPeer.Port()), {}, "/dev/full"));
    CFd oServer = oPeer.Accept();
    ASSERT_TRUE(oServer.WriteAll(StateRecords({44})));
    // The peer still holds the connection open here, so it is the failed write of the output that
    // ends the run.
    EXPECT_EQ(Finish(), 1);
    EXPECT_NE(Err().find("cannot write the output"), std::string::npos) << Err();

    // A log that cannot be written, on a full disk.
    CLoopbackPeer oPeer2;
    ASSERT_TRUE(Start("127.0.0.1:" + std::to_string(oPeer2.Port()), {"--bin-log", "/dev/full"}));
    CFd oServer2 = oPeer2.Accept();
    ASSERT_TRUE(oServer2.WriteAll(StateRecords({45})));
    // A failed log does not stop decoding, unlike failed output, so the peer has to close for the
    // run to end and give its status.
    oServer2.Close();
    EXPECT_EQ(Finish(), 1);
    EXPECT_NE(Err().find("cannot write the binary log '/dev/full'"), std::string::npos) << Err();
}

// How long a stop may take: about a second, generous against a loaded machine, and
// more so under a sanitizer, which slows every step many times over.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto kStopBound = std::chrono::seconds(20);
#else
constexpr auto kStopBound = std::chrono::seconds(3);
#endif

// Many records at once: more than the ring buffer, the socket and a pipe hold.
std::string Flood(size_t nRecords) {
    std::string str;
    for (size_t i = 0; i < nRecords; ++i) {
        // The remainder keeps the temperature within a byte and repeats 0 to 99: record 250
        // carries 50.
        str += StateRecords({static_cast<uint8_t>(i % 100)});
    }
    return str;
}

// Checks three things about a stop in the middle of a flood: it is quick, the binary log holds an
// unbroken start of the stream, and the text log agrees with what was shown.
TEST_F(KorvalinDecodeTcp, AStopWithABacklogEndsWithinASecondAndTheBinaryLogKeepsWhatArrived) {
    CLoopbackPeer oPeer;
    const std::string strText = m_oDir.Path("log.txt");
    const std::string strBin = m_oDir.Path("log.bin");
    ASSERT_TRUE(StartLogging(oPeer));
    CFd oServer = oPeer.Accept();
    const std::string strFlood = Flood(100000);
    std::thread oSender([&] { oServer.WriteAll(strFlood); });
    // Every record shows at least its temperature line, some 40 bytes, so the whole flood would
    // give about 4 MB. At 100000 bytes decoding is well under way with most of the backlog still
    // to come.
    ASSERT_TRUE(WaitFor([&] { return Out().size() > 100000; }));
    const auto tStop = std::chrono::steady_clock::now();
    Signal(SIGINT);
    EXPECT_EQ(Finish(), 0) << Err();
    const auto tTaken = std::chrono::steady_clock::now() - tStop;
    ::shutdown(oServer.Get(), SHUT_RDWR);
    // The shutdown has to come before the join: it makes a send that is blocked on a full socket
    // fail, so the thread can end. It also leaves the descriptor open while the thread may still
    // be using it.
    oSender.join();
    // About a second (a stop that decoded the whole backlog took 9 s and more).
    EXPECT_LT(tTaken, kStopBound);
    // Every byte that arrived is in the binary log, decoded or not, in order.
    const std::string strLog = ReadWholeFile(strBin);
    // An empty log would pass the loop below without a single comparison.
    ASSERT_FALSE(strLog.empty());
    for (size_t nAt = 0; nAt < strLog.size(); nAt += strFlood.size()) {
        // The flood is sent once, so a log cut short, even inside a record, is compared in one
        // pass over its own length.
        const size_t nPart = std::min(strFlood.size(), strLog.size() - nAt);
        ASSERT_EQ(strLog.compare(nAt, nPart, strFlood, 0, nPart), 0) << nAt;
    }
    // Bytes that were logged but not decoded appear in neither count, so the two agree even when
    // the binary log holds more.
    EXPECT_EQ(CountOf(ReadWholeFile(strText), "crc/checkum ok\r\n"),
              CountOf(Out(), "crc/checkum ok\n"));
}

// Standard output a pipe nobody reads: an interrupt still ends the run, file or peer.
TEST_F(KorvalinDecodeTcp, AnInterruptEndsARunWhoseOutputIsBlocked) {
    const std::string strFlood = Flood(40000);
    const std::string strFile = m_oDir.Path("flood.bnx");
    // Written and closed within this statement, so the file rounds read a complete recording.
    std::ofstream(strFile, std::ios::binary) << strFlood;
    for (const bool bTcp : {false, true}) {
        for (const int iSignal : {SIGINT, SIGTERM}) {
            CLoopbackPeer oPeer;
            SStreams stStreams;
            stStreams.strStdout = "";  // a pipe, never read
            stStreams.strStderr = m_oDir.Path("err");
            std::vector<std::string> astrArgs = {KORVALIN_DECODE_PATH, strFile};
            if (bTcp) {
                astrArgs = {KORVALIN_DECODE_PATH, "--tcp",
                            "127.0.0.1:" + std::to_string(oPeer.Port())};
            }
            CChildProcess oDecode(astrArgs, stStreams);
            ASSERT_TRUE(oDecode.IsStarted());
            // Declared outside the branch so that both live until the join; in the file rounds the
            // descriptor stays closed and the thread object empty.
            CFd oServer;
            std::thread oSender;
            if (bTcp) {
                oServer = oPeer.Accept();
                oSender = std::thread([&] { oServer.WriteAll(strFlood); });
            }
            // Long enough to fill the pipe and block.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            // In the file rounds this shows that the output really is blocked: with a reader, the
            // program would reach the end of the file and exit.
            EXPECT_FALSE(oDecode.HasEnded());
            const auto tStop = std::chrono::steady_clock::now();
            oDecode.Signal(iSignal);
            EXPECT_EQ(oDecode.Wait(kPatience), 0) << bTcp << iSignal;
            EXPECT_LT(std::chrono::steady_clock::now() - tStop, kStopBound);
            const std::string strErr = Err();
            // One line feed means one line: the interruption is reported once and nothing else is.
            EXPECT_EQ(CountOf(strErr, "\n"), 1u) << strErr;
            // rfind from position 0 tests the beginning of the text only; what follows the colon
            // is left open.
            EXPECT_EQ(
                strErr.rfind("korvalin-decode: interrupted while the output was blocked: ", 0), 0u)
                << strErr;
            if (bTcp) {
                ::shutdown(oServer.Get(), SHUT_RDWR);
                // The sender may be blocked on a socket nobody reads, so it is joined only after
                // the shutdown has made its send fail.
                oSender.join();
            }
        }
    }
}

TEST_F(KorvalinDecodeTcp, AFullDiskUnderALiveLogIsReportedAtOnceAndDecodingGoesOn) {
    CLoopbackPeer oPeer;
    ASSERT_TRUE(Start("127.0.0.1:" + std::to_string(oPeer.Port()), {"--text-log", "/dev/full"}));
    CFd oServer = oPeer.Accept();
    ASSERT_TRUE(oServer.WriteAll(StateRecords({46})));
    const std::string strReport =
        "korvalin-decode: cannot write the text log '/dev/full': No space left on device\n";
    // The connection is still open and no signal was sent, so the report must come during the run,
    // not at its end.
    ASSERT_TRUE(WaitFor([&] { return Err() == strReport; })) << Err();
    // Sent only after the report was seen, so its line in the output proves that decoding
    // continued past the failure.
    ASSERT_TRUE(oServer.WriteAll(StateRecords({47})));
    ASSERT_TRUE(WaitFor([&] { return Out().find(TemperatureLine(47)) != std::string::npos; }));
    Signal(SIGINT);
    // The failed log decides the status, although the run ends by a signal that otherwise gives 0.
    EXPECT_EQ(Finish(), 1);
    // Still the same single line: record 47 and the stop added no second report.
    EXPECT_EQ(Err(), strReport);
}

// One run per log: a second run on a log in use is refused and writes nothing.
TEST_F(KorvalinDecodeTcp, ASecondRunOnALogInUseIsRefused) {
    CLoopbackPeer oPeer;
    const std::string strText = m_oDir.Path("log.txt");
    const std::string strBin = m_oDir.Path("log.bin");
    ASSERT_TRUE(StartLogging(oPeer));
    CFd oServer = oPeer.Accept();
    ASSERT_TRUE(oServer.WriteAll(StateRecords({48})));
    ASSERT_TRUE(
        WaitFor([&] { return ReadWholeFile(strText).find("C = 48\r\n") != std::string::npos; }));
    // The peer sends nothing after record 48, so these copies can be compared with the files once
    // both refused runs are over.
    const std::string strTextBefore = ReadWholeFile(strText);
    const std::string strBinBefore = ReadWholeFile(strBin);
    const std::string strInput = m_oDir.Path("in.bnx");
    std::ofstream(strInput, std::ios::binary) << StateRecords({49});
    for (const char* pszLog : {"--text-log", "--bin-log"}) {
        const std::string strLog = std::string(pszLog) == "--text-log" ? strText : strBin;
        // The second run reads a file, so its refusal depends on the log alone and not on a
        // connection.
        const SRunResult stRun =
            RunProgram({KORVALIN_DECODE_PATH, pszLog, strLog, strInput}, kPatience);
        EXPECT_EQ(stRun.iStatus, 2) << pszLog;
        EXPECT_EQ(stRun.strOut, "");
        EXPECT_EQ(stRun.strErr, std::string("korvalin-decode: the ") +
                                    (strLog == strText ? "text log '" : "binary log '") + strLog +
                                    "' is in use: another run is writing it\n");
    }
    EXPECT_EQ(ReadWholeFile(strText), strTextBefore);
    EXPECT_EQ(ReadWholeFile(strBin), strBinBefore);
    Signal(SIGINT);
    // The first run was alive throughout and ends normally: the refused runs did not disturb it.
    EXPECT_EQ(Finish(), 0);
}

}  // namespace
