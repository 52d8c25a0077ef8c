// SPDX-License-Identifier: BSD-2-Clause
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackPeer.h"
#include "Ringbuffer.h"
#include "TcpIpClient.h"

namespace {

using namespace tcpip_test;

const std::string kLoopback = "127.0.0.1";

size_t CountEntries(const char* pszDirectory) {
    size_t n = 0;
    for (const auto& oEntry : std::filesystem::directory_iterator(pszDirectory)) {
        (void)oEntry;
        ++n;
    }
    return n;
}
size_t OpenDescriptors() {
    return CountEntries("/proc/self/fd");
}
size_t RunningThreads() {
    return CountEntries("/proc/self/task");
}

std::string Pattern(size_t nLength, unsigned uSeed) {
    std::string str(nLength, '\0');
    for (size_t i = 0; i < nLength; ++i) {
        str[i] = static_cast<char>((i * 7 + uSeed + i / 251) & 0xff);
    }
    return str;
}

// Takes every chunk out of the ring buffer; an empty chunk shows as an empty string.
std::vector<std::string> TakeChunks(CRingbuffer& oRing) {
    static uint8_t s_abyDest[kRingbufferCapacity];
    std::vector<std::string> astrChunks;
    SRingbufferPositions st{};
    while (oRing.GetPositions(st) && st.ulChunkCount != 0) {
        uint32_t ulLength = 0;
        oRing.ReadChunk(s_abyDest, ulLength);
        astrChunks.emplace_back(reinterpret_cast<const char*>(s_abyDest), ulLength);
    }
    return astrChunks;
}

// Gathers chunks until they hold nTotal bytes.
bool GatherChunks(CRingbuffer& oRing, size_t nTotal, std::vector<std::string>& astrChunks) {
    size_t nHeld = 0;
    return WaitFor([&] {
        for (std::string& str : TakeChunks(oRing)) {
            nHeld += str.size();
            astrChunks.push_back(std::move(str));
        }
        return nHeld >= nTotal;
    });
}

std::string Joined(const std::vector<std::string>& astr) {
    std::string strAll;
    for (const std::string& str : astr) {
        strAll += str;
    }
    return strAll;
}

// Keeps what each receive thread handed over, by thread.
class CRecordingClient final : public CTcpIpClient {
public:
    using CTcpIpClient::CTcpIpClient;
    ~CRecordingClient() { EndReceiveThreads(); }

    std::map<std::thread::id, std::string> Get() {
        std::lock_guard<std::mutex> oLock(m_oLock);
        return m_aoReceived;
    }

protected:
    void OnReceive(const uint8_t* pbyBlock, int iLength) override {
        std::lock_guard<std::mutex> oLock(m_oLock);
        m_aoReceived[std::this_thread::get_id()].append(reinterpret_cast<const char*>(pbyBlock),
                                                        static_cast<size_t>(iLength));
    }

private:
    std::mutex m_oLock;
    std::map<std::thread::id, std::string> m_aoReceived;
};

// Every test's ring buffer starts empty: its storage is the process's.
class TcpIpSourceTest : public testing::Test {
protected:
    void SetUp() override {
        m_oRing.ClearBuffer();
        m_oClient.SetRingbuffer(&m_oRing);
    }

    CRingbuffer m_oRing;
    CTcpIpSourceClient m_oClient;  // after the ring: its threads end first
};

TEST(TcpIpClientTest, ConnectionsThatCannotBeMadeStartNoThread) {
    // A bound port without a listener refuses.
    uint16_t usRefusing = 0;
    const CFd oBound = BoundSocket(usRefusing);
    ASSERT_TRUE(oBound.IsOpen());
    CLoopbackPeer oPeer;
    ASSERT_TRUE(oPeer.IsListening());

    CTcpIpClient oClient;
    const size_t nThreads = RunningThreads();
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(oClient.Connect(kLoopback, usRefusing)) << i;
        EXPECT_EQ(oClient.GetLastError(), ECONNREFUSED) << i;
        EXPECT_EQ(RunningThreads(), nThreads) << i;
    }
    // Text that is no address gives the all-ones address, which cannot be reached.
    EXPECT_FALSE(oClient.Connect("no.such.address", oPeer.Port()));
    EXPECT_EQ(RunningThreads(), nThreads);
    // The refusals left a socket that connects.
    ASSERT_TRUE(oClient.Connect(kLoopback, oPeer.Port()));
    const CFd oServer = oPeer.Accept();
    EXPECT_TRUE(oServer.IsOpen());
    EXPECT_GT(RunningThreads(), nThreads);
}

TEST(TcpIpClientTest, ConnectGivesUpAfterTheLimitAndCanConnectAfterwards) {
    // A listener whose queue is full lets connection requests go unanswered.
    CLoopbackPeer oSilent(0);
    ASSERT_TRUE(oSilent.IsListening());
    CTcpIpClient oFirst;
    ASSERT_TRUE(oFirst.Connect(kLoopback, oSilent.Port()));

    CLoopbackPeer oPeer;
    CTcpIpClient oClient(kSelectTimeoutMs, 200);
    EXPECT_FALSE(oClient.Connect(kLoopback, oSilent.Port()));
    EXPECT_EQ(oClient.GetLastError(), ETIMEDOUT);
    EXPECT_TRUE(oClient.Connect(kLoopback, oPeer.Port()));
}

TEST(TcpIpClientTest, AClosedSocketIsNeverHandedToTheSystemAgain) {
    CLoopbackPeer oPeer;
    CTcpIpClient oClient;
    EXPECT_TRUE(oClient.Disconnect(false, 0));
    // The closed socket's number now belongs to a pipe.
    int ahPipe[2];
    ASSERT_EQ(::pipe2(ahPipe, O_CLOEXEC), 0);
    const CFd oRead(ahPipe[0]);
    const CFd oWrite(ahPipe[1]);

    const size_t nThreads = RunningThreads();
    EXPECT_FALSE(oClient.Connect(kLoopback, oPeer.Port()));
    EXPECT_EQ(oClient.GetLastError(), EBADF);
    const uint8_t abyByte[1] = {'x'};
    EXPECT_FALSE(oClient.Send(abyByte, 1));
    EXPECT_FALSE(oClient.Disconnect(false, 0));
    EXPECT_EQ(RunningThreads(), nThreads);
    ASSERT_EQ(::write(oWrite.Get(), "p", 1), 1);
    char ch = 0;
    ASSERT_EQ(::read(oRead.Get(), &ch, 1), 1);
    EXPECT_EQ(ch, 'p');

    // Recreating gives it a socket again.
    EXPECT_FALSE(oClient.Disconnect(true, 0));
    EXPECT_TRUE(oClient.Connect(kLoopback, oPeer.Port()));
}

TEST(TcpIpClientTest, SendingToAClosedConnectionFailsWithoutASignal) {
    CLoopbackPeer oPeer;
    CTcpIpClient oClient;
    ASSERT_TRUE(oClient.Connect(kLoopback, oPeer.Port()));
    CFd oServer = oPeer.Accept();
    const uint8_t abyBlock[3] = {1, 2, 3};
    EXPECT_TRUE(oClient.Send(abyBlock, 3));
    oServer.Close();
    // The first send after the close draws a reset, the later ones find the connection gone.
    int iFailures = 0;
    EXPECT_TRUE(WaitFor([&] {
        iFailures = oClient.Send(abyBlock, 3) ? 0 : iFailures + 1;
        return iFailures >= 3;
    }));
}

TEST_F(TcpIpSourceTest, ABurstReachesTheRingBufferInOrderInBlocksOfAtMost5000Bytes) {
    CLoopbackPeer oPeer;
    ASSERT_TRUE(m_oClient.Connect(kLoopback, oPeer.Port()));
    const CFd oServer = oPeer.Accept();
    const std::string strSent = Pattern(12000, 3);
    ASSERT_TRUE(oServer.WriteAll(strSent));

    std::vector<std::string> astrChunks;
    ASSERT_TRUE(GatherChunks(m_oRing, strSent.size(), astrChunks));
    for (const std::string& str : astrChunks) {
        EXPECT_GT(str.size(), 0u);
        EXPECT_LE(str.size(), 5000u);
    }
    EXPECT_EQ(Joined(astrChunks), strSent);
}

TEST_F(TcpIpSourceTest, APeerThatClosesEndsTheThreadAndDisconnectMakesTheClientConnectable) {
    CLoopbackPeer oPeer;
    ASSERT_TRUE(m_oClient.Connect(kLoopback, oPeer.Port()));
    CFd oServer = oPeer.Accept();
    ASSERT_TRUE(oServer.WriteAll("last words"));
    oServer.Close();

    ASSERT_TRUE(WaitFor([&] { return m_oClient.IsClosedByPeer(); }));
    const std::vector<std::string> astrChunks = TakeChunks(m_oRing);
    for (const std::string& str : astrChunks) {
        EXPECT_FALSE(str.empty());
    }
    EXPECT_EQ(Joined(astrChunks), "last words");
    m_oClient.WaitForReceiveThreads();
    const SReceiveSummary stSummary = m_oClient.GetLastSummary();
    EXPECT_TRUE(stSummary.bPeerClosed);
    // It asked itself to end and did so in the next pass.
    EXPECT_GT(stSummary.ulQuitPass, 0u);
    EXPECT_EQ(stSummary.ulPasses, stSummary.ulQuitPass);
    EXPECT_EQ(stSummary.iCountdown, 0);

    // The socket still carries the closed connection: no second thread for it.
    EXPECT_FALSE(m_oClient.Connect(kLoopback, oPeer.Port()));
    EXPECT_TRUE(m_oClient.Disconnect(true, 2000));
    EXPECT_FALSE(m_oClient.IsClosedByPeer());
    ASSERT_TRUE(m_oClient.Connect(kLoopback, oPeer.Port()));
    const CFd oSecond = oPeer.Accept();
    ASSERT_TRUE(oSecond.WriteAll("again"));
    std::vector<std::string> astrAgain;
    ASSERT_TRUE(GatherChunks(m_oRing, 5, astrAgain));
    EXPECT_EQ(Joined(astrAgain), "again");
}

// The linger counts down in passes that found nothing to read; a short pass keeps the test quick.
TEST(TcpIpClientTest, DisconnectLingersForItsCountdownOfIdlePasses) {
    const struct {
        int iLingerMs;
        int iCountdown;
    } astCases[] = {{2000, 4}, {999, 1}, {499, 0}, {0, 0}, {-1000, 0}};
    CLoopbackPeer oPeer;
    CTcpIpClient oClient(10);
    for (const auto& stCase : astCases) {
        ASSERT_TRUE(oClient.Connect(kLoopback, oPeer.Port())) << stCase.iLingerMs;
        const CFd oServer = oPeer.Accept();
        EXPECT_TRUE(oClient.Disconnect(true, stCase.iLingerMs));
        // Sending was shut down; the peer stays silent and keeps the connection.
        std::string strRead;
        EXPECT_TRUE(oServer.ReadToEnd(strRead));
        oClient.WaitForReceiveThreads();
        const SReceiveSummary stSummary = oClient.GetLastSummary();
        EXPECT_EQ(stSummary.iCountdown, stCase.iCountdown) << stCase.iLingerMs;
        EXPECT_EQ(stSummary.ulPasses - stSummary.ulQuitPass,
                  static_cast<uint32_t>(stCase.iCountdown))
            << stCase.iLingerMs;
        EXPECT_FALSE(stSummary.bPeerClosed);
    }
}

TEST(TcpIpClientTest, ALingeringThreadKeepsToItsOwnConnection) {
    CLoopbackPeer oPeerA;
    CLoopbackPeer oPeerB;
    CRecordingClient oClient;
    ASSERT_TRUE(oClient.Connect(kLoopback, oPeerA.Port()));
    CFd oServerA = oPeerA.Accept();
    ASSERT_TRUE(oServerA.WriteAll("head-A "));
    ASSERT_TRUE(WaitFor([&] { return oClient.Get().size() == 1; }));
    const std::thread::id idFirst = oClient.Get().begin()->first;

    // A long linger: the first thread goes on until A closes.
    EXPECT_TRUE(oClient.Disconnect(true, 60000));
    ASSERT_TRUE(oClient.Connect(kLoopback, oPeerB.Port()));
    CFd oServerB = oPeerB.Accept();
    ASSERT_TRUE(oServerB.WriteAll("data-B"));
    std::string strRead;
    ASSERT_TRUE(oServerA.ReadToEnd(strRead));
    ASSERT_TRUE(oServerA.WriteAll("tail-A"));
    oServerA.Close();

    ASSERT_TRUE(WaitFor([&] {
        const auto aoReceived = oClient.Get();
        size_t nBytes = 0;
        for (const auto& oEntry : aoReceived) {
            nBytes += oEntry.second.size();
        }
        return nBytes >= 19;
    }));
    const auto aoReceived = oClient.Get();
    ASSERT_EQ(aoReceived.size(), 2u);
    EXPECT_EQ(aoReceived.at(idFirst), "head-A tail-A");
    for (const auto& oEntry : aoReceived) {
        if (oEntry.first != idFirst) {
            EXPECT_EQ(oEntry.second, "data-B");
        }
    }
}

TEST(TcpIpClientTest, AHundredReconnectsLeaveNoDescriptorOrThreadBehind) {
    CLoopbackPeer oPeer;
    CTcpIpClient oClient;
    const auto Cycle = [&] {
        ASSERT_TRUE(oClient.Connect(kLoopback, oPeer.Port()));
        CFd oServer = oPeer.Accept();
        ASSERT_TRUE(oClient.Disconnect(true, 2000));
        // The peer answers the end of the stream by closing, so the thread need not linger.
        std::string strRead;
        ASSERT_TRUE(oServer.ReadToEnd(strRead));
    };
    // A first cycle lets a sanitizer start its own helper threads before the count.
    Cycle();
    oClient.WaitForReceiveThreads();
    const size_t nDescriptors = OpenDescriptors();
    const size_t nThreads = RunningThreads();
    for (int i = 0; i < 100 && !HasFatalFailure(); ++i) {
        Cycle();
    }
    oClient.WaitForReceiveThreads();
    EXPECT_EQ(OpenDescriptors(), nDescriptors);
    EXPECT_EQ(RunningThreads(), nThreads);
}

}  // namespace
