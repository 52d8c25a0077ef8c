// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "PtyPair.h"
#include "Serial.h"
#include "TraceCapture.h"

namespace {

using Texts = std::vector<std::string>;

// What the listener did, in order: message boxes and reads.
class CListenerLog {
public:
    // Called from the listener thread as well as from the test, hence the lock around the list.
    void Add(const std::string& str) {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        m_astr.push_back(str);
        m_oChanged.notify_all();
    }
    // Returns a copy made under the lock, so the caller can compare it while the listener keeps
    // adding entries.
    Texts Get() {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_astr;
    }
    void Clear() {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        m_astr.clear();
    }
    bool WaitFor(const std::string& str) {
        std::unique_lock<std::mutex> oLock(m_oMutex);
        // The predicate is tested before the first wait, so an entry added before the call is
        // found too. It compares whole entries, not parts of them, and the result is false after
        // 60 seconds without a match.
        return m_oChanged.wait_for(oLock, std::chrono::seconds(60), [&] {
            for (const std::string& strHave : m_astr) {
                if (strHave == str) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::mutex m_oMutex;
    std::condition_variable m_oChanged;
    Texts m_astr;
};

// Global because the message box hook is a plain function pointer and carries no context of its
// own.
CListenerLog g_oLog;

int RecordMessageBox(const char* pszText, const char* pszCaption, uint32_t ulType) {
    // A null caption is recorded as "(application)", which keeps it apart from a named one.
    // Caption "Serial Interface" with type 16 gives "box Serial Interface 16: " and the text.
    g_oLog.Add(std::string("box ") + (pszCaption ? pszCaption : "(application)") + " " +
               std::to_string(ulType) + ": " + pszText);
    // ShowSerialError hands this value back, and its test expects the 1.
    return 1;
}

// Notes each read with the count asked for and the count delivered.
class CLoggingSerial final : public CSerial {
public:
    int32_t Read(void* pData, uint32_t dwLen, uint32_t* pdwRead, SSerialOverlapped* lpOverlapped,
                 uint32_t dwTimeout) override {
        const int32_t lResult = CSerial::Read(pData, dwLen, pdwRead, lpOverlapped, dwTimeout);
        // Logged after the base call, when the count is final: 52 bytes for a request of 199 give
        // "read 199: 52 (0)". A null count pointer is logged as 0 as well.
        g_oLog.Add("read " + std::to_string(dwLen) + ": " + std::to_string(pdwRead ? *pdwRead : 0) +
                   " (" + std::to_string(lResult) + ")");
        return lResult;
    }
};

// Runs CSerial's listener and event handler with message boxes and reads diverted into g_oLog, so
// that a test can compare the exact order of what happened. The log outlives a single test and is
// cleared in SetUp.
class SerialListener : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_oPty.IsOpen());
        g_oLog.Clear();
        SetSerialMessageBox(&RecordMessageBox);
    }
    void TearDown() override {
        // The port is closed while the hook is still set, so a box shown during the close lands in
        // the log.
        m_oSerial.Close();
        SetSerialMessageBox(nullptr);
    }

    CPtyPair m_oPty;
    CTraceCapture m_oTrace;
    CLoggingSerial m_oSerial;
};

TEST_F(SerialListener, ReadsArrivingBytesIn199ByteBlocksUntilAnEmptyRead) {
    ASSERT_TRUE(m_oPty.Write(std::vector<uint8_t>(450, 0x5A)));
    // All 450 bytes must be queued before the port opens, or a read could return a short block
    // early. Then 450 splits into 199, 199 and 52.
    ASSERT_TRUE(m_oPty.WaitUntilWaiting(450));
    ASSERT_EQ(m_oSerial.Open(m_oPty.Slave()), ERROR_SUCCESS);
    EXPECT_EQ(m_oSerial.StartListener(), 0);
    // The empty read is the sign that the queue is drained; closing sooner could cut the list
    // short.
    ASSERT_TRUE(g_oLog.WaitFor("read 199: 0 (0)"));
    // Close stops the listener before the port goes.
    EXPECT_EQ(m_oSerial.Close(), ERROR_SUCCESS);
    EXPECT_EQ(g_oLog.Get(), (Texts{"read 199: 199 (0)", "read 199: 199 (0)", "read 199: 52 (0)",
                                   "read 199: 0 (0)"}));
    // A pseudo-terminal has no line error counters to read after the event.
    EXPECT_GE(m_oTrace.Count("CSerial::ListenerThread - Unable to obtain COM status\n"), 1u);
    EXPECT_FALSE(m_oSerial.IsPortOpen());
}

TEST_F(SerialListener, LineErrorsAreShownByTheirExactValue) {
    struct SCase {
        uint32_t dwErrors;
        const char* pszText;
    };
    const SCase astCases[] = {
        {CE_RXOVER, "Input buffer overflow"},
        {CE_OVERRUN, "Buffer overrun"},
        {CE_RXPARITY, "Input parity error"},
        {CE_FRAME, "Framing error"},
        {CE_BREAK, "Break condition"},
        {CE_TXFULL, "Output buffer full"},
        {CE_IOE, "IO device error"},
        {CE_MODE, "Unsupported mode"},
        {0x0003, "Unknown"},
        {0, "Unknown"},
        {0x0200, "Unknown"},
    };
    for (const SCase& stCase : astCases) {
        g_oLog.Clear();
        // Called directly, without a listener thread, so the log is complete when the call
        // returns. The value is matched as a whole and not bit by bit: 0x0003 combines CE_RXOVER
        // and CE_OVERRUN and yields "Unknown".
        m_oSerial.OnCommEvent(EV_ERR, stCase.dwErrors);
        EXPECT_EQ(g_oLog.Get(), Texts{std::string("box (application) 0: ") + stCase.pszText});
    }
    // Both blocks, the error first; on a closed port the read block ends at once.
    g_oLog.Clear();
    m_oSerial.OnCommEvent(EV_ERR | EV_RXCHAR, CE_FRAME);
    EXPECT_EQ(g_oLog.Get(), (Texts{"box (application) 0: Framing error", "read 199: 0 (6)"}));
}

TEST_F(SerialListener, ShowSerialErrorNamesTheCode) {
    EXPECT_EQ(CSerial::ShowSerialError(1460, "Some text."), 1);
    // The code goes on a line of its own below the caller's text, in decimal.
    EXPECT_EQ(g_oLog.Get(), Texts{"box Serial Interface 16: Some text.\n(error code 1460)"});
}

TEST_F(SerialListener, AListenerThatCannotWaitIsStillStopped) {
    EXPECT_EQ(m_oSerial.StopListener(), 0);  // none started
    // On a closed port every setup step and the event wait fail, each with its box.
    EXPECT_EQ(m_oSerial.StartListener(), 0);
    const std::string strWaitFailed =
        "box Serial Interface 16: CSerial::ListenerThread - Unable to wait for a COM-port "
        "event.\n(error code 6)";
    // Stopping before this box could end the thread ahead of it, and the comparison below needs
    // all three entries.
    ASSERT_TRUE(g_oLog.WaitFor(strWaitFailed));
    EXPECT_EQ(m_oSerial.StopListener(), 0);
    EXPECT_EQ(g_oLog.Get(),
              (Texts{"box Serial Interface 16: CSerial::ListenerThread - Unable to set COM-port "
                     "event mask\n(error code 6)",
                     "box Serial Interface 16: CSerial::ListenerThread - Unable to set COM-port "
                     "read timeout.\n(error code 6)",
                     strWaitFailed}));
    // A stop right after the start is not lost either.
    for (int i = 0; i < 20; ++i) {
        // Whether the stop overtakes the new thread depends on timing, so the pair is repeated 20
        // times to make a lost stop likely to show.
        EXPECT_EQ(m_oSerial.StartListener(), 0);
        EXPECT_EQ(m_oSerial.StopListener(), 0);
    }
}

}  // namespace
