// korvalin-decode --tcp against loopback peers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

    bool Start(const std::string& strPeer) {
        const std::string strOut = (m_oDir / "out").string();
        const std::string strErr = (m_oDir / "err").string();
        posix_spawn_file_actions_t stActions;
        posix_spawn_file_actions_init(&stActions);
        posix_spawn_file_actions_addopen(&stActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&stActions, STDOUT_FILENO, strOut.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&stActions, STDERR_FILENO, strErr.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string strProgram = KORVALIN_DECODE_PATH;
        std::string strOption = "--tcp";
        std::string strArg = strPeer;
        char* apszArgs[] = {strProgram.data(), strOption.data(), strArg.data(), nullptr};
        const int iResult =
            posix_spawn(&m_iPid, strProgram.c_str(), &stActions, nullptr, apszArgs, environ);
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
            std::printf("this machine cannot resolve localhost: the host name case is skipped\n");
            continue;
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

}  // namespace
