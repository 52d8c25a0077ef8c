// SPDX-License-Identifier: BSD-2-Clause
// The source interface as the window will use it: the owner never lets two
// sources run at once, and a network source's state and counters follow what
// its peer does.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LocalSources.h"
#include "NetSources.h"
#include "Ringbuffer.h"
#include "Source.h"

namespace {

using namespace std::chrono_literals;

// Writes down when it was started and stopped, in one log for all of them.
class CLoggingSource final : public CSource {
public:
    CLoggingSource(std::string strName, std::vector<std::string>& astrLog, bool bStarts)
        : m_strName(std::move(strName)), m_astrLog(astrLog), m_bStarts(bStarts) {}
    bool Start(CRingbuffer&, const std::atomic<int>*, std::string& strError) override {
        m_astrLog.push_back("start " + m_strName);
        strError = m_bStarts ? "" : m_strName + " cannot start";
        return m_bStarts;
    }
    bool HasEnded() override { return false; }
    bool EndedInFailure(std::string&) override { return false; }
    void Stop() override { m_astrLog.push_back("stop " + m_strName); }

private:
    std::string m_strName;
    std::vector<std::string>& m_astrLog;
    bool m_bStarts;
};

TEST(SourceOwner, StopsTheRunningSourceBeforeTheNextStarts) {
    static CRingbuffer s_oRingbuffer;
    std::vector<std::string> astrLog;
    std::string strError;
    {
        CSourceOwner oOwner;
        EXPECT_TRUE(oOwner.Start(std::make_unique<CLoggingSource>("com", astrLog, true),
                                 s_oRingbuffer, nullptr, strError));
        EXPECT_TRUE(oOwner.IsRunning());
        EXPECT_TRUE(oOwner.Start(std::make_unique<CLoggingSource>("tcp", astrLog, true),
                                 s_oRingbuffer, nullptr, strError));
        // One that fails is not stopped again, and leaves nothing running.
        EXPECT_FALSE(oOwner.Start(std::make_unique<CLoggingSource>("udp", astrLog, false),
                                  s_oRingbuffer, nullptr, strError));
        EXPECT_EQ(strError, "udp cannot start");
        EXPECT_FALSE(oOwner.IsRunning());
        EXPECT_TRUE(oOwner.Start(std::make_unique<CLoggingSource>("file", astrLog, true),
                                 s_oRingbuffer, nullptr, strError));
        oOwner.Stop();
        oOwner.Stop();
        EXPECT_TRUE(oOwner.Start(std::make_unique<CLoggingSource>("ntrip", astrLog, true),
                                 s_oRingbuffer, nullptr, strError));
    }
    const std::vector<std::string> astrExpected = {"start com", "stop com",    "start tcp",
                                                   "stop tcp",  "start udp",   "start file",
                                                   "stop file", "start ntrip", "stop ntrip"};
    EXPECT_EQ(astrLog, astrExpected);
}

// The window's file source behind the interface: the whole file reaches the ring
// buffer, and the source says it has ended and how many bytes it handed on.
TEST(FileLiveSource, HandsOnTheWholeFileAndEnds) {
    const std::string strPath = (std::filesystem::temp_directory_path() /
                                 ("korvalin-source-" + std::to_string(::getpid()) + ".bnx"))
                                    .string();
    std::string strData;
    for (size_t i = 0; i < 200000; ++i) {
        strData += static_cast<char>(i * 7 % 251);
    }
    std::ofstream(strPath, std::ios::binary) << strData;
    static CRingbuffer s_oRingbuffer;
    s_oRingbuffer.ClearBuffer();
    CSourceOwner oOwner;
    std::string strError;
    ASSERT_TRUE(
        oOwner.Start(std::make_unique<CFileLiveSource>(strPath), s_oRingbuffer, nullptr, strError))
        << strError;
    const auto tEnd = std::chrono::steady_clock::now() + 30s;
    while (!oOwner.Current()->HasEnded() && std::chrono::steady_clock::now() < tEnd) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(oOwner.Current()->HasEnded());
    EXPECT_FALSE(oOwner.Current()->EndedInFailure(strError));
    const SSourceStatus stStatus = oOwner.Current()->Status();
    EXPECT_EQ(stStatus.ui64Bytes, strData.size());
    EXPECT_EQ(stStatus.ui64Connects, 1U);
    std::string strRead;
    static uint8_t s_abyChunk[kRingbufferCapacity];
    for (uint32_t ulLength = 1; ulLength != 0;) {
        s_oRingbuffer.ReadChunk(s_abyChunk, ulLength);
        strRead.append(reinterpret_cast<const char*>(s_abyChunk), ulLength);
    }
    EXPECT_EQ(strRead, strData);
    oOwner.Stop();
    std::remove(strPath.c_str());
}

TEST(LocalSources, SayInWordsWhyTheyCannotStart) {
    static CRingbuffer s_oRingbuffer;
    SComSettings stSettings;
    std::snprintf(stSettings.m_szPort, sizeof(stSettings.m_szPort), "/nonexistent/ttyUSB9");
    struct SCase {
        std::unique_ptr<CSource> pSource;
        const char* pszError;
    };
    SCase astCases[] = {
        {std::make_unique<CFileLiveSource>("/nonexistent/recording.bnx"),
         "cannot read '/nonexistent/recording.bnx': No such file or directory"},
        {std::make_unique<CComLiveSource>(stSettings),
         "cannot open /nonexistent/ttyUSB9: No such file or directory"},
    };
    for (SCase& stCase : astCases) {
        CSource& oSource = *stCase.pSource;
        CSourceOwner oOwner;
        std::string strError;
        EXPECT_FALSE(oOwner.Start(std::move(stCase.pSource), s_oRingbuffer, nullptr, strError));
        EXPECT_EQ(strError, stCase.pszError);
        EXPECT_EQ(DescribeState(oSource.Status()), std::string("error: ") + stCase.pszError);
    }
}

// A peer that closes after each block: the client says so, waits, reconnects, and
// counts every byte and connection.
TEST(TcpClientSource, StateAndCountersFollowAPeerThatCloses) {
    const int hListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in stAddress{};
    stAddress.sin_family = AF_INET;
    stAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(stAddress);
    ASSERT_EQ(::bind(hListen, reinterpret_cast<sockaddr*>(&stAddress), nLength), 0);
    ASSERT_EQ(::listen(hListen, 4), 0);
    ::getsockname(hListen, reinterpret_cast<sockaddr*>(&stAddress), &nLength);

    static CRingbuffer s_oRingbuffer;
    s_oRingbuffer.ClearBuffer();
    STcpClientOptions stOptions;
    stOptions.strHost = "127.0.0.1";
    stOptions.usPort = ntohs(stAddress.sin_port);
    stOptions.bReconnect = true;
    stOptions.iReconnectSeconds = 1;
    CTcpClientSource oSource(stOptions);
    std::vector<std::string> astrNotices;
    std::mutex oLock;
    oSource.SetNoticeHandler([&](const std::string& str) {
        std::lock_guard<std::mutex> oGuard(oLock);
        astrNotices.push_back(str);
    });
    EXPECT_EQ(DescribeState(oSource.Status()), "stopped");
    std::string strError;
    ASSERT_TRUE(oSource.Start(s_oRingbuffer, nullptr, strError)) << strError;
    EXPECT_EQ(oSource.Status().eState, ESourceState::Connected);

    bool bSawReconnecting = false;
    for (int iConnection = 0; iConnection < 2; ++iConnection) {
        const int hPeer = ::accept(hListen, nullptr, nullptr);
        ASSERT_GE(hPeer, 0);
        const std::string strBlock(1000 + iConnection, 'x');
        ASSERT_EQ(::send(hPeer, strBlock.data(), strBlock.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(strBlock.size()));
        ::close(hPeer);
        const auto tEnd = std::chrono::steady_clock::now() + 30s;
        while (iConnection == 0 && !bSawReconnecting && std::chrono::steady_clock::now() < tEnd) {
            const SSourceStatus stStatus = oSource.Status();
            bSawReconnecting = stStatus.eState == ESourceState::Reconnecting;
            if (bSawReconnecting) {
                EXPECT_EQ(DescribeState(stStatus), "reconnecting in 1 s");
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    const auto tEnd = std::chrono::steady_clock::now() + 30s;
    while (oSource.Status().ui64Bytes < 2001 && std::chrono::steady_clock::now() < tEnd) {
        std::this_thread::sleep_for(5ms);
    }
    const SSourceStatus stStatus = oSource.Status();
    EXPECT_TRUE(bSawReconnecting);
    EXPECT_EQ(stStatus.ui64Bytes, 2001U);
    EXPECT_EQ(stStatus.ui64Connects, 2U);
    EXPECT_FALSE(oSource.HasEnded());
    oSource.Stop();
    EXPECT_EQ(oSource.Status().eState, ESourceState::Stopped);
    ::close(hListen);
    std::lock_guard<std::mutex> oGuard(oLock);
    ASSERT_GE(astrNotices.size(), 2U);
    EXPECT_EQ(astrNotices[0], "127.0.0.1:" + std::to_string(stOptions.usPort) +
                                  " closed the connection; reconnecting in 1 s");
    EXPECT_EQ(astrNotices[1], "reconnected to 127.0.0.1:" + std::to_string(stOptions.usPort));
}

}  // namespace
