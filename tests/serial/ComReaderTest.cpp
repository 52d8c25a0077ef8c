// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ComReader.h"
#include "DecodeWorker.h"
#include "PtyPair.h"
#include "TraceCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Texts = CTraceCapture::Texts;
using Clock = std::chrono::steady_clock;

// Runs a CComSource reader thread against a pseudo-terminal and checks which chunks reach the ring
// buffer. A test writes to the master end, the reader opens the slave, and TakeChunks drains
// m_oRingbuffer through this shared scratch array, which has room for the whole ring capacity.
// Start returns once the reader has reported its open and setup results; Stop returns once the
// reader has ended. The g_bComThreadRunning flag is shared by the whole process, so SetUp insists
// on 0 and TearDown ends a reader that a test left running.
uint8_t g_abyChunk[kRingbufferCapacity];

// The values repeat after 251 bytes, so index 251 holds 0 again. As 251 is prime, a lost or
// swapped block of 10000 bytes shifts the pattern (10000 % 251 is 211) and shows up in a
// comparison.
Bytes Pattern(size_t nCount) {
    Bytes aby(nCount);
    for (size_t i = 0; i < nCount; ++i) {
        aby[i] = static_cast<uint8_t>(i % 251);
    }
    return aby;
}

class ComReader : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_oPty.IsOpen());
        ASSERT_EQ(g_bComThreadRunning, 0);
        SetPort(m_oPty.Slave());
    }
    // This also runs after a test that has already called Stop or never started a reader, so both
    // calls must cope with having nothing to end.
    void TearDown() override {
        m_oSource.StopComSource();
        m_oSource.WaitForReader();
    }

    void SetPort(const char* pszPort) {
        // The last byte of m_szPort is not written, so the terminator there must already be in
        // place. strncpy pads a shorter name with zeros, so no tail of a longer earlier name
        // remains.
        std::strncpy(m_stSettings.m_szPort, pszPort, sizeof m_stSettings.m_szPort - 1);
    }
    // A failed ASSERT returns from this helper only; the calling test goes on after it.
    void Start() {
        ASSERT_TRUE(m_oSource.StartComSource());
        SComStartResult stStart;
        ASSERT_TRUE(m_oSource.WaitForStartResult(stStart, std::chrono::seconds(60)));
        ASSERT_EQ(stStart.lOpen, ERROR_SUCCESS);
        ASSERT_EQ(stStart.lSetup, ERROR_SUCCESS);
        ASSERT_EQ(stStart.lHandshaking, ERROR_SUCCESS);
    }
    void Stop() {
        m_oSource.StopComSource();
        m_oSource.WaitForReader();
    }
    // The chunks that reach the ring buffer until they hold nTotal bytes.
    std::vector<Bytes> TakeChunks(size_t nTotal) {
        std::vector<Bytes> aChunks;
        size_t nHave = 0;
        // The deadline turns a missing byte into a short result that fails the caller's
        // comparison, instead of a test that hangs.
        const Clock::time_point tEnd = Clock::now() + std::chrono::seconds(60);
        while (nHave < nTotal && Clock::now() < tEnd) {
            uint32_t ulLength = 0;
            m_oRingbuffer.ReadChunk(g_abyChunk, ulLength);
            if (ulLength > 0) {
                // Chunk boundaries are kept, because some tests check how the reader cut the
                // stream and not just its content.
                aChunks.emplace_back(g_abyChunk, g_abyChunk + ulLength);
                nHave += ulLength;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return aChunks;
    }
    uint32_t HeldChunks() {
        SRingbufferPositions stPositions{};
        // EXPECT is needed here, since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(m_oRingbuffer.GetPositions(stPositions));
        return stPositions.ulChunkCount;
    }

    CPtyPair m_oPty;
    CTraceCapture m_oTrace;
    CRingbuffer m_oRingbuffer;
    SComSettings m_stSettings;
    // Declared last and so destroyed first, while the ring buffer and the settings it was given
    // still exist.
    CComSource m_oSource{m_oRingbuffer, nullptr, m_stSettings};
};

std::vector<size_t> Sizes(const std::vector<Bytes>& aChunks) {
    std::vector<size_t> anSizes;
    anSizes.reserve(aChunks.size());
    for (const Bytes& aby : aChunks) {
        anSizes.push_back(aby.size());
    }
    return anSizes;
}

Bytes Joined(const std::vector<Bytes>& aChunks) {
    Bytes abyAll;
    for (const Bytes& aby : aChunks) {
        abyAll.insert(abyAll.end(), aby.begin(), aby.end());
    }
    return abyAll;
}

TEST_F(ComReader, APortThatCannotBeOpenedClearsTheFlagAndEndsTheReader) {
    SetPort("/dev/korvalin-no-such-port");
    // The start succeeds even for a missing port: the open happens in the reader, and its error
    // arrives with the start result.
    ASSERT_TRUE(m_oSource.StartComSource());
    SComStartResult stStart;
    ASSERT_TRUE(m_oSource.WaitForStartResult(stStart, std::chrono::seconds(60)));
    // The flag is checked below, so the reader must have ended first.
    m_oSource.WaitForReader();
    EXPECT_EQ(stStart.lOpen, ENOENT);
    EXPECT_EQ(stStart.lSetup, ERROR_INVALID_HANDLE);
    EXPECT_EQ(stStart.lHandshaking, ERROR_INVALID_HANDLE);
    EXPECT_EQ(g_bComThreadRunning, 0);
    // Setup and handshaking are still tried after the failed open, and each leaves its own
    // warning, in this order.
    EXPECT_EQ(m_oTrace.Warnings(), (Texts{"CSerial::Open - Unable to open port\n",
                                          "CSerial::Setup - Device is not opened\n",
                                          "CSerial::SetupHandshaking - Device is not opened\n"}));
    EXPECT_EQ(HeldChunks(), 0u);
}

TEST_F(ComReader, AStartWhileAReaderRunsStartsNothing) {
    // Setting the flag by hand imitates a running reader without a thread. It must be back at 0
    // before the real Start below.
    g_bComThreadRunning = 1;
    EXPECT_FALSE(m_oSource.StartComSource());
    g_bComThreadRunning = 0;
    EXPECT_FALSE(m_oSource.m_oSerial.IsPortOpen());
    EXPECT_EQ(CSerial::ProbePort(m_oPty.Slave()), CSerial::ProbeAvailable);

    Start();
    EXPECT_FALSE(m_oSource.StartComSource());
    Stop();
    // A second start that got as far as opening the port would have left this warning.
    EXPECT_EQ(m_oTrace.Count("CSerial::Open - Port already opened\n"), 0u);
}

TEST_F(ComReader, WhatThePortHoldsIsTakenInOnePass) {
    const Bytes abyStream = Pattern(3000);
    ASSERT_TRUE(m_oPty.Write(abyStream));
    // Without this wait the reader could start in the middle of the write and cut the 3000 bytes
    // into two chunks.
    ASSERT_TRUE(m_oPty.WaitUntilWaiting(3000));
    Start();
    EXPECT_EQ(TakeChunks(abyStream.size()), std::vector<Bytes>{abyStream});
}

TEST_F(ComReader, AStreamFasterThanThePassesArrivesWholeInChunksOfAtMost10000Bytes) {
    const Bytes abyStream = Pattern(200000);
    Start();
    // The write can block while the terminal's queue is full, so it runs beside the draining loop.
    // At 10000 bytes a chunk, 200000 bytes need at least 20 chunks.
    std::thread oWriter([&] { EXPECT_TRUE(m_oPty.Write(abyStream)); });
    const std::vector<Bytes> aChunks = TakeChunks(abyStream.size());
    oWriter.join();
    for (const size_t nSize : Sizes(aChunks)) {
        EXPECT_LE(nSize, kComBufferSize);
    }
    // Where the cuts fall depends on timing, so the content is compared after joining.
    EXPECT_EQ(Joined(aChunks), abyStream);
}

TEST_F(ComReader, ABurstBecomesOneChunkAtTheFirstEmptyRead) {
    const Bytes abyBurst = Pattern(10);
    ASSERT_TRUE(m_oPty.Write(abyBurst));
    ASSERT_TRUE(m_oPty.WaitUntilWaiting(10));
    Start();
    EXPECT_EQ(TakeChunks(10), std::vector<Bytes>{abyBurst});
}

TEST_F(ComReader, AFullRingBufferMakesTheReaderWaitAndAStopStillEndsIt) {
    // Room for one more small chunk only: the reader waits, the bytes wait in the port.
    const Bytes abyFill(kRingbufferCapacity - 100);
    // This leaves 100 bytes free, too few for the 300 that follow.
    m_oRingbuffer.WriteChunk(abyFill.data(), static_cast<uint32_t>(abyFill.size()));
    Start();
    ASSERT_TRUE(m_oPty.Write(Pattern(300)));
    // Gives the reader time to pick up the bytes, so that a wrong write or a dropped chunk would
    // show in the next two checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(HeldChunks(), 1u);
    EXPECT_EQ(m_oRingbuffer.TakeLostBytes(), 0u);
    // Room again: the waiting chunk goes in whole.
    uint32_t ulLength = 0;
    m_oRingbuffer.ReadChunk(g_abyChunk, ulLength);
    EXPECT_EQ(Joined(TakeChunks(300)), Pattern(300));

    m_oRingbuffer.WriteChunk(abyFill.data(), static_cast<uint32_t>(abyFill.size()));
    ASSERT_TRUE(m_oPty.Write(Pattern(300)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point tStop = Clock::now();
    Stop();
    // A reader that waits for room must notice the stop as well, or Stop would block for as long
    // as the buffer stays full.
    EXPECT_LT(Clock::now() - tStop, std::chrono::seconds(1));
    // Just the fill is held: the 300 bytes were not forced in on the way out.
    EXPECT_EQ(HeldChunks(), 1u);
    EXPECT_FALSE(m_oSource.m_oSerial.IsPortOpen());
    EXPECT_EQ(CSerial::ProbePort(m_oPty.Slave()), CSerial::ProbeAvailable);
    EXPECT_EQ(g_bComThreadRunning, 0);
    EXPECT_FALSE(m_oSource.HasDeviceGone());
}

TEST_F(ComReader, ARestartReopensThePortWithTheCurrentSettings) {
    // A port left open from before is closed first, then opened with the settings.
    ASSERT_EQ(m_oSource.m_oSerial.Open(m_oPty.Slave()), ERROR_SUCCESS);
    // These changes come after m_oSource was constructed, and the next start has to use them.
    m_stSettings.m_iFlowcontrol = CSerial::HandshakeSoftware;
    m_stSettings.m_iBaudrate = 14400;
    Start();
    EXPECT_EQ(m_oPty.SlaveSettings().c_iflag & (IXON | IXOFF), tcflag_t{IXON | IXOFF});
    ASSERT_TRUE(m_oPty.Write(Pattern(10)));
    EXPECT_EQ(Joined(TakeChunks(10)), Pattern(10));

    // Stopped and started at once: the new reader begins only after the old one has
    // let go of the port.
    m_stSettings.m_iFlowcontrol = CSerial::HandshakeHardware;
    m_oSource.StopComSource();
    Start();
    const termios stNow = m_oPty.SlaveSettings();
    EXPECT_EQ(stNow.c_cflag & CRTSCTS, tcflag_t{CRTSCTS});
    // The software flow control of the first run must be gone, not merely joined by the hardware
    // kind.
    EXPECT_EQ(stNow.c_iflag & (IXON | IXOFF), 0u);
    ASSERT_TRUE(m_oPty.Write(Pattern(7)));
    EXPECT_EQ(Joined(TakeChunks(7)), Pattern(7));
    EXPECT_EQ(m_oTrace.Warnings(), Texts{});
}

TEST_F(ComReader, ADeviceThatGoesAwayEndsTheReaderAfterHandingOverWhatItSent) {
    Start();
    ASSERT_TRUE(m_oPty.Write(Pattern(50)));
    EXPECT_EQ(Joined(TakeChunks(50)), Pattern(50));
    m_oPty.CloseMaster();
    // Nobody calls StopComSource here; the hang-up alone has to end the reader, and HasDeviceGone
    // tells this end from a requested stop.
    m_oSource.WaitForReader();
    EXPECT_TRUE(m_oSource.HasDeviceGone());
    EXPECT_EQ(g_bComThreadRunning, 0);
    EXPECT_FALSE(m_oSource.m_oSerial.IsPortOpen());
    EXPECT_EQ(HeldChunks(), 0u);
}

}  // namespace
