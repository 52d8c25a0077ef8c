// SPDX-License-Identifier: BSD-2-Clause
// korvalin-decode --tcp against a peer whose stream holds line noise that claims
// a record of almost a mebibyte: what follows is shown as it arrives.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "BinexEncoder.h"
#include "ChildProcess.h"
#include "LoopbackPeer.h"

namespace {

using namespace binex_test;
using namespace tcpip_test;
using Clock = std::chrono::steady_clock;

std::string StateRecord(uint8_t byTemperature) {
    SReceiverState st;
    st.byFlags = 0x01;
    st.byTemperature = byTemperature;
    const Bytes aby = EncodeRecord(0x7d, ReceiverStateMessage(st, EOrder::Little));
    return std::string(aby.begin(), aby.end());
}

std::string TemperatureLine(int iDegrees) {
    return "\n  receiver internal temperature \xc2\xb0"
           "C = " +
           std::to_string(iDegrees) + "\n";
}

TEST(KorvalinDecodeGlitch, RecordsAfterAClaimThatNeverArrivesShowAsTheyArrive) {
    CLoopbackPeer oPeer;
    ASSERT_TRUE(oPeer.IsListening());
    SStreams stStreams;  // standard output through a pipe, read as it comes
    stStreams.strStderr = "/dev/null";
    CChildProcess oDecode(
        {KORVALIN_DECODE_PATH, "--tcp", "127.0.0.1:" + std::to_string(oPeer.Port())}, stStreams);
    ASSERT_TRUE(oDecode.IsStarted());
    CFd oServer = oPeer.Accept();
    ASSERT_TRUE(oServer.IsOpen());

    std::string strOut;
    // Until the record of iDegrees shows, or the bound passes; how long it took.
    const auto AwaitRecord = [&](int iDegrees) {
        const Clock::time_point tStart = Clock::now();
        const std::string strLine = TemperatureLine(iDegrees);
        strOut += oDecode.ReadStdoutUntil(
            [&](const std::string& strNew) {
                return (strOut + strNew).find(strLine) != std::string::npos;
            },
            std::chrono::seconds(10));
        return Clock::now() - tStart;
    };
    // Generous for a loaded machine: the rule allows a quiet moment (100 ms). A
    // sanitizer slows every step; the records still come long before the peer closes.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr auto kBound = std::chrono::seconds(6);
#else
    constexpr auto kBound = std::chrono::seconds(3);
#endif

    const std::string strGlitch("\xc2\x00\xff\xff\x3e", 5);
    ASSERT_TRUE(oServer.WriteAll(StateRecord(1) + StateRecord(2) + strGlitch));
    EXPECT_LE(AwaitRecord(2), kBound);
    for (int i = 3; i <= 22; ++i) {
        const Clock::time_point tNext = Clock::now() + std::chrono::milliseconds(500);
        ASSERT_TRUE(oServer.WriteAll(StateRecord(static_cast<uint8_t>(i))));
        // The first record after the noise shows once the next one confirms it.
        if (i != 3) {
            const auto oTook = AwaitRecord(i);
            EXPECT_LE(oTook, kBound)
                << "record " << i << " took "
                << std::chrono::duration_cast<std::chrono::milliseconds>(oTook).count() << " ms";
            EXPECT_LT(strOut.find(TemperatureLine(i - 1)), strOut.find(TemperatureLine(i)))
                << "record " << i << "\n"
                << strOut;
        }
        std::this_thread::sleep_until(tNext);
    }
    // All shown while the connection is still open.
    EXPECT_FALSE(oDecode.HasEnded());
    oServer.Close();
    EXPECT_EQ(oDecode.Wait(kPatience), 0);
}

}  // namespace
