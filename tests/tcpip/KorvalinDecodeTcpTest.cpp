// korvalin-decode --tcp against loopback peers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "BinexEncoder.h"
#include "LoopbackPeer.h"

extern char** environ;

namespace {

using namespace binex_test;
using namespace tcpip_test;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& oPath) {
    std::ifstream oFile(oPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(oFile), std::istreambuf_iterator<char>()};
}

size_t CountOf(const std::string& str, const std::string& strPart) {
    size_t n = 0;
    for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) {
        ++n;
    }
    return n;
}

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
    return "\n  receiver internal temperature \xc2\xb0"
           "C = " +
           std::to_string(iDegrees) + "\n";
}

class KorvalinDecodeTcp : public testing::Test {
protected:
    void SetUp() override {
        m_oDir = fs::temp_directory_path() /
                 ("korvalin-tcp-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_oDir);
        fs::create_directories(m_oDir);
    }
    void TearDown() override {
        if (m_iPid > 0) {
            ::kill(m_iPid, SIGKILL);
            ::waitpid(m_iPid, nullptr, 0);
        }
        fs::remove_all(m_oDir);
    }

    bool Start(const std::string& strPeer, std::vector<std::string> astrMore = {},
               std::string strOut = "") {
        if (strOut.empty()) {
            strOut = (m_oDir / "out").string();
        }
        const std::string strErr = (m_oDir / "err").string();
        posix_spawn_file_actions_t stActions;
        posix_spawn_file_actions_init(&stActions);
        posix_spawn_file_actions_addopen(&stActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&stActions, STDOUT_FILENO, strOut.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&stActions, STDERR_FILENO, strErr.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> astrArgs = {KORVALIN_DECODE_PATH, "--tcp", strPeer};
        astrArgs.insert(astrArgs.end(), astrMore.begin(), astrMore.end());
        std::vector<char*> apszArgs;
        for (std::string& str : astrArgs) {
            apszArgs.push_back(str.data());
        }
        apszArgs.push_back(nullptr);
        const int iResult =
            posix_spawn(&m_iPid, apszArgs[0], &stActions, nullptr, apszArgs.data(), environ);
        posix_spawn_file_actions_destroy(&stActions);
        return iResult == 0;
    }

    // The exit status, or -1 when the program did not end in time (it is then killed).
    int Finish() {
        int iStatus = -1;
        const bool bEnded = WaitFor([&] { return ::waitpid(m_iPid, &iStatus, WNOHANG) == m_iPid; });
        if (!bEnded) {
            return -1;
        }
        m_iPid = -1;
        return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
    }

    std::string Out() const { return ReadFile(m_oDir / "out"); }
    std::string Err() const { return ReadFile(m_oDir / "err"); }

    fs::path m_oDir;
    pid_t m_iPid = -1;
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
        EXPECT_TRUE(n31 < n32 && n32 < n33 && n33 != std::string::npos) << strOut;
        EXPECT_EQ(Err(), "") << pszHost;
    }
}

TEST_F(KorvalinDecodeTcp, AnInterruptEndsALiveConnection) {
    CLoopbackPeer oPeer;
    ASSERT_TRUE(Start("127.0.0.1:" + std::to_string(oPeer.Port())));
    CFd oServer = oPeer.Accept();
    ASSERT_TRUE(oServer.WriteAll(StateRecords({40})));
    ASSERT_TRUE(WaitFor([&] { return Out().find(TemperatureLine(40)) != std::string::npos; }));

    ::kill(m_iPid, SIGINT);
    // The program ends its side of the connection; a peer that answers by closing
    // spares it the linger.
    std::string strRead;
    EXPECT_TRUE(oServer.ReadToEnd(strRead));
    oServer.Close();
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(CountOf(Out(), "crc/checkum ok\n"), 1u);
}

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
    ASSERT_TRUE(Start("127.0.0.1:" + std::to_string(oPeer.Port()),
                      {"--text-log", (m_oDir / "log.txt").string()}));
    CFd oServer = oPeer.Accept();
    std::atomic<bool> bSend{true};
    std::thread oSender([&] {
        while (bSend && oServer.WriteAll(StateRecords({43}))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    ASSERT_TRUE(WaitFor([&] { return Out().find(TemperatureLine(43)) != std::string::npos; }));
    const auto tStop = std::chrono::steady_clock::now();
    ::kill(m_iPid, SIGTERM);
    EXPECT_EQ(Finish(), 0);
    const auto tTaken = std::chrono::steady_clock::now() - tStop;
    bSend = false;
    oSender.join();
    // Generous against a loaded machine; it used to take the peer's whole stream.
    EXPECT_LT(tTaken, std::chrono::seconds(5));
    // The logs were written to the end: every record shown is in the text log.
    EXPECT_EQ(CountOf(ReadFile(m_oDir / "log.txt"), "crc/checkum ok\r\n"),
              CountOf(Out(), "crc/checkum ok\n"));
}

TEST_F(KorvalinDecodeTcp, AStopEndsAConnectInProgress) {
    // A listener whose backlog is full lets the next connect hang.
    CLoopbackPeer oPeer(0);
    std::vector<CFd> aoFilling;
    for (int i = 0; i < 4; ++i) {
        CFd oClient(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in stAddress{};
        stAddress.sin_family = AF_INET;
        stAddress.sin_port = htons(oPeer.Port());
        stAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(oClient.Get(), reinterpret_cast<const sockaddr*>(&stAddress), sizeof stAddress);
        aoFilling.push_back(std::move(oClient));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(Start("127.0.0.1:" + std::to_string(oPeer.Port())));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto tStop = std::chrono::steady_clock::now();
    ::kill(m_iPid, SIGINT);
    EXPECT_EQ(Finish(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - tStop, std::chrono::seconds(5));
    EXPECT_EQ(Err(), "");
}

TEST_F(KorvalinDecodeTcp, FailuresAreReportedAndKeepWhatExists) {
    // A source that cannot start leaves an existing log as it was.
    uint16_t usPort = 0;
    const CFd oBound = BoundSocket(usPort);
    const fs::path oLog = m_oDir / "kept.txt";
    std::ofstream(oLog) << "yesterday's log\n";
    ASSERT_TRUE(Start("127.0.0.1:" + std::to_string(usPort), {"--text-log", oLog.string()}));
    EXPECT_EQ(Finish(), 2);
    EXPECT_EQ(ReadFile(oLog), "yesterday's log\n");

    // Output that cannot be written: a full disk.
    CLoopbackPeer oPeer;
    ASSERT_TRUE(Start("127.0.0.1:" + std::to_string(oPeer.Port()), {}, "/dev/full"));
    CFd oServer = oPeer.Accept();
    ASSERT_TRUE(oServer.WriteAll(StateRecords({44})));
    EXPECT_EQ(Finish(), 1);
    EXPECT_NE(Err().find("cannot write the output"), std::string::npos) << Err();

    // A log that cannot be written, on a full disk.
    CLoopbackPeer oPeer2;
    ASSERT_TRUE(Start("127.0.0.1:" + std::to_string(oPeer2.Port()), {"--bin-log", "/dev/full"}));
    CFd oServer2 = oPeer2.Accept();
    ASSERT_TRUE(oServer2.WriteAll(StateRecords({45})));
    oServer2.Close();
    EXPECT_EQ(Finish(), 1);
    EXPECT_NE(Err().find("cannot write the binary log '/dev/full'"), std::string::npos) << Err();
}

}  // namespace
