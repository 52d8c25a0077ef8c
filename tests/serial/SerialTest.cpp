// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PtyPair.h"
#include "Serial.h"
#include "TraceCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Texts = CTraceCapture::Texts;
// Calls CSerial directly on a pseudo-terminal and checks three things side by side: the returned
// code, the code kept for GetErrorCode, and the trace lines. OpenPort opens the slave and discards
// the traces of opening; Arrive feeds bytes from the master and waits until they can be read.
// Codes are 0, a system errno or a Windows-style number, depending on where the failure arose.
// Captured traces add up over a test, so a test clears them before a step whose traces it compares
// alone.
constexpr const char* kMissingPort = "/dev/korvalin-no-such-port";

class SerialPort : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_oPty.IsOpen()); }

    void OpenPort() {
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(m_oSerial.Open(m_oPty.Slave()), ERROR_SUCCESS);
        m_oTrace.Clear();
    }
    // Bytes from the receiver, once they wait in the driver.
    void Arrive(const Bytes& aby) {
        ASSERT_TRUE(m_oPty.Write(aby));
        // The wait is for exactly this many bytes, so the queue must be empty before the call.
        // With 2 unread bytes left over, an arrival of 2 would make 4 and the wait would run into
        // its time limit.
        ASSERT_TRUE(m_oPty.WaitUntilWaiting(static_cast<int>(aby.size())));
    }

    CPtyPair m_oPty;
    CTraceCapture m_oTrace;
    // Declared last and so destroyed first: a port that a test leaves open is released while the
    // capture and the terminal still exist.
    CSerial m_oSerial;
};

TEST_F(SerialPort, OpenMakesTheLineRawAndASecondOpenIsRefused) {
    // Whatever the terminal was set to, the port starts raw 8-N-1 without flow control.
    termios stCooked = m_oPty.SlaveSettings();
    // Each of these flags is one that the raw mode must clear, so the checks after Open cannot
    // pass by chance.
    stCooked.c_lflag |= ECHO | ICANON | ISIG;
    stCooked.c_iflag |= ICRNL | IXON;
    stCooked.c_cflag |= CRTSCTS;
    m_oPty.SetSlaveSettings(stCooked);

    ASSERT_EQ(m_oSerial.Open(m_oPty.Slave()), ERROR_SUCCESS);
    EXPECT_TRUE(m_oSerial.IsPortOpen());
    // Together these are C1 hex, the mask that shows up in the event type warnings of a later
    // test.
    EXPECT_EQ(m_oSerial.GetEventMask(), EV_RXCHAR | EV_BREAK | EV_ERR);
    EXPECT_EQ(m_oSerial.GetBaudrate(), 9600);
    EXPECT_EQ(m_oSerial.GetDataBits(), 8);
    EXPECT_EQ(m_oSerial.GetParity(), 0);
    // Stop bits use the Windows numbering, where 0 means one stop bit, 1 means one and a half, and
    // 2 means two.
    EXPECT_EQ(m_oSerial.GetStopBits(), 0);
    EXPECT_EQ(m_oSerial.GetHandshaking(), CSerial::HandshakeNone);
    // Read through the terminal's own slave descriptor, so the check sees the real line and not a
    // copy held by the object.
    const termios stRaw = m_oPty.SlaveSettings();
    EXPECT_EQ(stRaw.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(stRaw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(stRaw.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(m_oTrace.Warnings(), Texts{});

    EXPECT_EQ(m_oSerial.Open(m_oPty.Slave()), ERROR_ALREADY_INITIALIZED);
    EXPECT_EQ(m_oSerial.GetErrorCode(), ERROR_ALREADY_INITIALIZED);
    EXPECT_EQ(m_oTrace.Warnings(), Texts{"CSerial::Open - Port already opened\n"});
    // The port is as it was.
    Arrive({0x42});
    uint8_t aby[1];
    uint32_t dwRead = 0;
    // Reading a byte shows that the refused Open has not damaged the connection that was already
    // there.
    EXPECT_EQ(m_oSerial.Read(aby, 1, &dwRead), ERROR_SUCCESS);
    EXPECT_EQ(dwRead, 1u);
    EXPECT_EQ(m_oTrace.Untagged(), 0u);
}

TEST_F(SerialPort, AFailedOpenLeavesTheObjectClosedAndReusable) {
    EXPECT_EQ(m_oSerial.Open(kMissingPort), ENOENT);
    EXPECT_FALSE(m_oSerial.IsPortOpen());
    EXPECT_EQ(m_oSerial.GetErrorCode(), ENOENT);
    EXPECT_EQ(m_oTrace.Warnings(), Texts{"CSerial::Open - Unable to open port\n"});

    // A second opener of a port in use.
    CSerial oOther;
    ASSERT_EQ(oOther.Open(m_oPty.Slave()), ERROR_SUCCESS);
    // The terminal's helper also keeps the slave open, and that does not stop an Open. The refusal
    // comes from the claim that an opened CSerial puts on the port.
    EXPECT_EQ(m_oSerial.Open(m_oPty.Slave()), EBUSY);
    EXPECT_FALSE(m_oSerial.IsPortOpen());
    // Gives up the claim; the Open that follows would otherwise be refused again.
    EXPECT_EQ(oOther.Close(), ERROR_SUCCESS);

    // Nothing was left behind: no assertion about a leftover event.
    m_oTrace.Clear();
    EXPECT_EQ(m_oSerial.Open(m_oPty.Slave()), ERROR_SUCCESS);
    EXPECT_EQ(m_oTrace.Assertions(), Texts{});
}

TEST_F(SerialPort, OpenOfSomethingThatIsNoSerialDevice) {
    const std::string strFile = testing::TempDir() + "korvalin-not-a-port";
    // An empty regular file can be opened but answers no terminal requests, hence ENOTTY below.
    std::fclose(std::fopen(strFile.c_str(), "w"));

    // With queue sizes the failure comes at the queues, and the object is closed.
    EXPECT_EQ(m_oSerial.Open(strFile.c_str(), 64, 64), ENOTTY);
    EXPECT_FALSE(m_oSerial.IsPortOpen());
    EXPECT_EQ(m_oTrace.Warnings(), Texts{"CSerial::Open - Unable to setup the COM-port\n"});

    // Without, the later steps fail; the port stays open and Open gives the read mode's error.
    m_oTrace.Clear();
    EXPECT_EQ(m_oSerial.Open(strFile.c_str()), ENOTTY);
    // A failing result from Open does not always mean a closed object. After this kind of failure
    // the caller still has to call Close.
    EXPECT_TRUE(m_oSerial.IsPortOpen());
    // The order follows the steps inside Open: the event mask, the read timeouts, then the default
    // configuration.
    EXPECT_EQ(m_oTrace.Warnings(),
              (Texts{"CSerial::SetMask - Unable to set event mask\n",
                     "CSerial::SetupReadTimeouts - Unable to obtain timeout information\n",
                     "CSerial::Open - Unable to obtain default communication configuration.\n"}));
    // Without this close, the next Open would be refused as already initialised.
    EXPECT_EQ(m_oSerial.Close(), ERROR_SUCCESS);
    std::filesystem::remove(strFile);

    // Queue sizes below 16 are reported, and passed on all the same.
    m_oTrace.Clear();
    EXPECT_EQ(m_oSerial.Open(m_oPty.Slave(), 8, 8), ERROR_SUCCESS);
    // The assertions are recorded and do not stop the call, so Open still succeeds with sizes of
    // 8.
    EXPECT_EQ(m_oTrace.Assertions(), (Texts{"dwInQueue >= 16", "dwOutQueue >= 16"}));
}

TEST_F(SerialPort, CloseOfAClosedPortIsHarmless) {
    OpenPort();
    EXPECT_EQ(m_oSerial.Close(), ERROR_SUCCESS);
    EXPECT_EQ(m_oTrace.Warnings(), Texts{});
    // Two rounds show that the extra close leaves its warning every time, still returns success
    // and changes nothing that a further close would trip over.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m_oSerial.Close(), ERROR_SUCCESS);
    }
    EXPECT_EQ(m_oTrace.Warnings(),
              (Texts{"CSerial::Close - Method called when device is not open\n",
                     "CSerial::Close - Method called when device is not open\n"}));
}

TEST_F(SerialPort, EveryOperationOnAClosedPortFailsWithItsTrace) {
    // One row per operation: the trace it leaves, the call, its result and the error code kept
    // afterwards. Code 6 is the Windows number for an invalid handle.
    struct SCase {
        const char* pszTrace;
        std::function<int64_t(CSerial&)> fnCall;
        // 64 bits hold the signed codes, the unsigned masks and the booleans alike. The settings
        // getters report failure as -1 because 0 is a real answer for them, such as no parity; the
        // masks and the modem lines give 0.
        int64_t i64Result;
        int32_t lCode;
    };
    uint8_t aby[4];
    const SCase astCases[] = {
        {"CSerial::Setup - Device is not opened\n",
         [](CSerial& o) { return o.Setup(9600, 8, 0, 0); }, 6, 6},
        {"CSerial::SetEventChar - Device is not opened\n",
         [](CSerial& o) { return o.SetEventChar('x', true); }, 6, 6},
        {"CSerial::SetMask - Device is not opened\n", [](CSerial& o) { return o.SetMask(1); }, 6,
         6},
        {"CSerial::WaitEvent - Device is not opened\n",
         [](CSerial& o) { return o.WaitEvent(nullptr, 0); }, 6, 6},
        {"CSerial::SetupHandshaking - Device is not opened\n",
         [](CSerial& o) { return o.SetupHandshaking(CSerial::HandshakeNone); }, 6, 6},
        {"CSerial::SetupReadTimeouts - Device is not opened\n",
         [](CSerial& o) { return o.SetupReadTimeouts(CSerial::ReadImmediate); }, 6, 6},
        {"CSerial::GetBaudrate - Device is not opened\n",
         [](CSerial& o) { return o.GetBaudrate(); }, -1, 6},
        {"CSerial::GetDataBits - Device is not opened\n",
         [](CSerial& o) { return o.GetDataBits(); }, -1, 6},
        {"CSerial::GetParity - Device is not opened\n", [](CSerial& o) { return o.GetParity(); },
         -1, 6},
        {"CSerial::GetStopBits - Device is not opened\n",
         [](CSerial& o) { return o.GetStopBits(); }, -1, 6},
        {"CSerial::GetHandshaking - Device is not opened\n",
         [](CSerial& o) { return o.GetHandshaking(); }, -1, 6},
        {"CSerial::GetEventMask - Device is not opened\n",
         [](CSerial& o) { return o.GetEventMask(); }, 0, 6},
        {"CSerial::GetEventChar - Device is not opened\n",
         [](CSerial& o) { return o.GetEventChar(); }, 0, 6},
        {"CSerial::Write - Device is not opened\n", [](CSerial& o) { return o.Write("abc"); }, 6,
         6},
        {"CSerial::Write - Device is not opened\n", [&aby](CSerial& o) { return o.Write(aby, 4u); },
         6, 6},
        {"CSerial::Read - Device is not opened\n", [&aby](CSerial& o) { return o.Read(aby, 4u); },
         6, 6},
        {"CSerial::Purge - Device is not opened\n", [](CSerial& o) { return o.Purge(); }, 6, 6},
        {"CSerial::Break - Device is not opened\n", [](CSerial& o) { return o.Break(); }, 6, 6},
        {"CSerial::GetError - Device is not opened\n", [](CSerial& o) { return o.GetError(); }, 0,
         6},
        // The modem getters ask the platform even so.
        {"CSerial::GetCTS - Unable to obtain the modem status\n",
         [](CSerial& o) { return o.GetCTS(); }, 0, EBADF},
        {"CSerial::GetDSR - Unable to obtain the modem status\n",
         [](CSerial& o) { return o.GetDSR(); }, 0, EBADF},
        {"CSerial::GetRing - Unable to obtain the modem status",
         [](CSerial& o) { return o.GetRing(); }, 0, EBADF},
        {"CSerial::GetRLSD - Unable to obtain the modem status",
         [](CSerial& o) { return o.GetRLSD(); }, 0, EBADF},
    };
    for (const SCase& stCase : astCases) {
        // Cleared for every row, so that the comparison below proves exactly one warning for each
        // call.
        m_oTrace.Clear();
        EXPECT_EQ(stCase.fnCall(m_oSerial), stCase.i64Result) << stCase.pszTrace;
        EXPECT_EQ(m_oSerial.GetErrorCode(), stCase.lCode) << stCase.pszTrace;
        EXPECT_EQ(m_oTrace.Warnings(), Texts{stCase.pszTrace});
    }
}

TEST_F(SerialPort, AnImmediateReadReturnsWhatArrivedAndFillsTheRestWith0xDC) {
    OpenPort();
    // Zeros beforehand make the 0xDC filling visible. Likewise dwRead starts at 99, so that a 0
    // must have been written by the call.
    uint8_t aby[4] = {0, 0, 0, 0};
    uint32_t dwRead = 99;
    // Finding nothing is a success with a count of 0 in this mode, not a time-out, even though a
    // time limit is passed.
    EXPECT_EQ(m_oSerial.Read(aby, 4, &dwRead, nullptr, 5000), ERROR_SUCCESS);
    EXPECT_EQ(dwRead, 0u);
    EXPECT_EQ(Bytes(aby, aby + 4), (Bytes{0xDC, 0xDC, 0xDC, 0xDC}));

    Arrive({0x41});
    EXPECT_EQ(m_oSerial.Read(aby, 4, &dwRead, nullptr, 5000), ERROR_SUCCESS);
    EXPECT_EQ(dwRead, 1u);
    EXPECT_EQ(Bytes(aby, aby + 4), (Bytes{0x41, 0xDC, 0xDC, 0xDC}));

    Arrive({1, 2, 3, 4, 5, 6});
    // Six bytes wait and four fit. The other two stay queued for the next read and are not
    // dropped.
    EXPECT_EQ(m_oSerial.Read(aby, 4, &dwRead), ERROR_SUCCESS);
    EXPECT_EQ(Bytes(aby, aby + dwRead), (Bytes{1, 2, 3, 4}));
    // Neither a count nor a record of the caller's is needed.
    EXPECT_EQ(m_oSerial.Read(aby, 4), ERROR_SUCCESS);
    // The call above passed no count, so the filling is the one visible sign that just two bytes
    // came.
    EXPECT_EQ(Bytes(aby, aby + 4), (Bytes{5, 6, 0xDC, 0xDC}));
    EXPECT_EQ(m_oTrace.Warnings(), Texts{});
    EXPECT_EQ(m_oTrace.Assertions(), Texts{});

    // A record of the caller's needs a count: reported, and the read goes on.
    Arrive({7});
    CSerialEvent oEvent;
    ASSERT_TRUE(oEvent.Create());
    SSerialOverlapped ov;
    ov.hEvent = &oEvent;
    // Without a count pointer the number of bytes is still available from the record: InternalHigh
    // holds 1 and the event is set.
    EXPECT_EQ(m_oSerial.Read(aby, 4, nullptr, &ov), ERROR_SUCCESS);
    EXPECT_EQ(m_oTrace.Assertions(), Texts{"!lpOverlapped || pdwRead"});
    EXPECT_TRUE(oEvent.IsSet());
    EXPECT_EQ(ov.InternalHigh, 1u);
    EXPECT_EQ(aby[0], 7);
}

TEST_F(SerialPort, AReadThatWaitsForAllEndsWithTheWholeCountOrTheTimeOut) {
    OpenPort();
    ASSERT_EQ(m_oSerial.SetupReadTimeouts(CSerial::ReadWaitForAll), ERROR_SUCCESS);
    uint8_t aby[4];
    uint32_t dwRead = 99;
    Arrive({1, 2});
    // The two bytes are used up even though the count comes back as 0: a later read in this test
    // begins with 3, not with 1. A caller that times out in this mode must not expect them again.
    EXPECT_EQ(m_oSerial.Read(aby, 4, &dwRead, nullptr, 30), ERROR_TIMEOUT);
    EXPECT_EQ(m_oSerial.GetErrorCode(), ERROR_TIMEOUT);
    EXPECT_EQ(dwRead, 0u);
    EXPECT_EQ(m_oTrace.Warnings(), Texts{});

    // The rest arrives while the read waits (or just before it starts).
    Arrive({3, 4});
    // Sends the second half 20 ms later, so that the read below normally starts with 3 and 4
    // queued and has to wait for 5 and 6.
    std::thread oSender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_oPty.Write({5, 6});
    });
    EXPECT_EQ(m_oSerial.Read(aby, 4, &dwRead, nullptr, 60000), ERROR_SUCCESS);
    // The thread uses the fixture's terminal and must end before the test does.
    oSender.join();
    EXPECT_EQ(dwRead, 4u);
    EXPECT_EQ(Bytes(aby, aby + 4), (Bytes{3, 4, 5, 6}));

    ASSERT_EQ(m_oSerial.SetupReadTimeouts(CSerial::ReadImmediate), ERROR_SUCCESS);
    // Back in immediate mode an empty queue gives success at once; a mode still set to wait would
    // give ERROR_TIMEOUT after the full minute.
    EXPECT_EQ(m_oSerial.Read(aby, 4, &dwRead, nullptr, 60000), ERROR_SUCCESS);
    EXPECT_EQ(dwRead, 0u);
}

TEST_F(SerialPort, UnknownModesAreRefusedAndChangeNothing) {
    OpenPort();
    // Software is chosen because it is not the default, so a refused call that reset the mode to
    // none would be noticed.
    ASSERT_EQ(m_oSerial.SetupHandshaking(CSerial::HandshakeSoftware), ERROR_SUCCESS);
    // 3 lies outside the modes that the enumeration names, and the cast is the way to get it past
    // the compiler.
    EXPECT_EQ(m_oSerial.SetupHandshaking(static_cast<CSerial::EHandshake>(3)), E_INVALIDARG);
    // E_INVALIDARG is 80070057 hex, which is this number when read as a signed 32-bit value.
    EXPECT_EQ(m_oSerial.GetErrorCode(), -2147024809);
    EXPECT_EQ(m_oSerial.GetHandshaking(), CSerial::HandshakeSoftware);

    EXPECT_EQ(m_oSerial.SetupReadTimeouts(static_cast<CSerial::EReadTimeout>(2)), E_INVALIDARG);
    // Still the immediate read: no wait for the 4 bytes.
    uint8_t aby[4];
    EXPECT_EQ(m_oSerial.Read(aby, 4, nullptr, nullptr, 60000), ERROR_SUCCESS);
    // One entry for each of the two refused modes.
    EXPECT_EQ(m_oTrace.Assertions(), (Texts{"false", "false"}));
    EXPECT_EQ(m_oTrace.Warnings(), Texts{});
}

TEST_F(SerialPort, HandshakingIsReadBackFromThePort) {
    OpenPort();
    struct SCase {
        CSerial::EHandshake eMode;
        tcflag_t ulCflag;
        tcflag_t ulIflag;
    };
    // The order matters: software follows hardware and none comes last, so each step also has to
    // clear the flags that the step before it set.
    const SCase astCases[] = {{CSerial::HandshakeHardware, CRTSCTS, 0},
                              {CSerial::HandshakeSoftware, 0, IXON | IXOFF},
                              {CSerial::HandshakeNone, 0, 0}};
    for (const SCase& stCase : astCases) {
        EXPECT_EQ(m_oSerial.SetupHandshaking(stCase.eMode), ERROR_SUCCESS);
        EXPECT_EQ(m_oSerial.GetHandshaking(), stCase.eMode);
        // The getter alone could repeat a remembered value; the terminal's own flags show that the
        // setting reached the line.
        const termios st = m_oPty.SlaveSettings();
        EXPECT_EQ(st.c_cflag & CRTSCTS, stCase.ulCflag) << stCase.eMode;
        EXPECT_EQ(st.c_iflag & (IXON | IXOFF), stCase.ulIflag) << stCase.eMode;
    }
    EXPECT_EQ(m_oTrace.Warnings(), Texts{});
}

TEST_F(SerialPort, EveryOfferedBaudRateIsSetAndReadBack) {
    OpenPort();
    // Several of these, such as 14400, 56000 and 128000, have no standard termios speed constant.
    // They must come back exactly and not rounded to a neighbouring rate.
    for (uint32_t dwBaudrate : {110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u,
                                38400u, 56000u, 57600u, 115200u, 128000u, 256000u}) {
        // The final 2 asks for two stop bits, which differs from the 0 set by Open, so the value
        // read back proves that the setup took effect.
        EXPECT_EQ(m_oSerial.Setup(dwBaudrate, 8, 0, 2), ERROR_SUCCESS) << dwBaudrate;
        EXPECT_EQ(m_oSerial.GetBaudrate(), static_cast<int32_t>(dwBaudrate));
        EXPECT_EQ(m_oSerial.GetStopBits(), 2);
    }
    EXPECT_EQ(m_oTrace.Warnings(), Texts{});
}

TEST_F(SerialPort, SettingsTheDeviceCannotUseAreRefusedAndLeaveTheLineAsItWas) {
    OpenPort();
    // A starting point that is neither the 9600 set by Open nor the 38400 used in most rows below.
    // A reset to the default and a half-applied change would both show as a wrong rate.
    ASSERT_EQ(m_oSerial.Setup(19200, 8, 0, 0), ERROR_SUCCESS);
    struct SCase {
        uint32_t dwBaudrate;
        uint8_t byDataBits, byParity, byStopBits;
    };
    const SCase astCases[] = {
        {38400, 8, 2, 0},          // a pseudo-terminal has no parity
        {38400, 7, 0, 0},          // nor fewer data bits
        {38400, 8, 0, 1},          // one and a half stop bits only with 5 data bits
        {38400, 5, 0, 2},          // two stop bits never with 5
        {38400, 4, 0, 0},          // no such data bits
        {38400, 8, 5, 0},          // no such parity
        {38400, 8, 0, 3},          // no such stop bits
        {0, 8, 0, 0},              // would hang the line up
        {0xFFFFFFFF, 8, 0xFF, 0},  // the settings dialog's "nothing selected"
    };
    for (const SCase& st : astCases) {
        m_oTrace.Clear();
        // The failing row is printed with int casts, because a stream would print uint8_t values
        // as characters.
        EXPECT_EQ(m_oSerial.Setup(st.dwBaudrate, st.byDataBits, st.byParity, st.byStopBits), EINVAL)
            << st.dwBaudrate << " " << int{st.byDataBits} << int{st.byParity} << int{st.byStopBits};
        EXPECT_EQ(m_oTrace.Warnings(), Texts{"CSerial::Setup - Unable to set DCB information\n"});
        // A row can hold a valid rate next to a bad field, such as 38400 with parity 2. The rate
        // must not be applied on its own.
        EXPECT_EQ(m_oSerial.GetBaudrate(), 19200);
        EXPECT_EQ(m_oSerial.GetDataBits(), 8);
        EXPECT_EQ(m_oSerial.GetParity(), 0);
        EXPECT_EQ(m_oSerial.GetStopBits(), 0);
    }
}

TEST_F(SerialPort, WriteSendsTheBytes) {
    OpenPort();
    uint32_t dwWritten = 0;
    // The string form sends the characters without the terminating zero, so "BINEX" counts as 5.
    EXPECT_EQ(m_oSerial.Write("BINEX", &dwWritten), ERROR_SUCCESS);
    EXPECT_EQ(dwWritten, 5u);
    // The zero in the middle shows that this form goes by the given length and does not stop at a
    // zero byte.
    const Bytes aby{0xC2, 0x00, 0x7F};
    CSerialEvent oEvent;
    ASSERT_TRUE(oEvent.Create());
    SSerialOverlapped ov;
    ov.hEvent = &oEvent;
    EXPECT_EQ(m_oSerial.Write(aby.data(), 3u, &dwWritten, &ov, 5000), ERROR_SUCCESS);
    EXPECT_TRUE(oEvent.IsSet());
    uint32_t dwCount = 0;
    // The last argument asks not to wait. The write has already finished, so the result is
    // available at once.
    EXPECT_TRUE(SerialGetOverlappedResult(ov, dwCount, false));
    EXPECT_EQ(dwCount, 3u);
    // Five bytes from the first write and three from the second make the 8 expected here, in the
    // order they were sent.
    EXPECT_EQ(m_oPty.ReadMaster(8), (Bytes{'B', 'I', 'N', 'E', 'X', 0xC2, 0x00, 0x7F}));
}

TEST_F(SerialPort, WaitEventReportsArrivedBytesAndEventsOutsideTheMask) {
    OpenPort();
    // With no record of the caller's, the call itself waits and gives up after the 20 ms.
    EXPECT_EQ(m_oSerial.WaitEvent(nullptr, 20), ERROR_TIMEOUT);
    EXPECT_EQ(m_oTrace.Warnings(), Texts{});

    Arrive({0x55});
    EXPECT_EQ(m_oSerial.WaitEvent(nullptr, 60000), ERROR_SUCCESS);
    EXPECT_EQ(m_oSerial.GetEventType(), EV_RXCHAR);
    // Asking for the event type also takes the event, so the second call finds 0 and warns that
    // this is not within the mask.
    EXPECT_EQ(m_oSerial.GetEventType(), 0u);
    EXPECT_EQ(m_oTrace.Warnings(),
              Texts{"CSerial::GetEventType - Event 00000000h not within mask 000000C1h.\n"});

    m_oTrace.Clear();
    // The byte 0x55 has not been read yet, so the wait reports it again without a new arrival.
    EXPECT_EQ(m_oSerial.WaitEvent(nullptr, 60000), ERROR_SUCCESS);
    EXPECT_EQ(m_oSerial.SetMask(EV_ERR), ERROR_SUCCESS);
    // The mask is applied when the type is fetched: the event was EV_RXCHAR, but the mask now
    // allows just EV_ERR, so the result is 0 and the warning names both values.
    EXPECT_EQ(m_oSerial.GetEventType(), 0u);
    EXPECT_EQ(m_oTrace.Warnings(),
              Texts{"CSerial::GetEventType - Event 00000001h not within mask 00000080h.\n"});

    // With the caller's record the wait goes on after the call.
    ASSERT_EQ(m_oSerial.SetMask(EV_RXCHAR), ERROR_SUCCESS);
    uint8_t aby[1];
    // Takes the waiting 0x55 out of the queue; with it still there, the next wait would complete
    // immediately.
    ASSERT_EQ(m_oSerial.Read(aby, 1), ERROR_SUCCESS);
    CSerialEvent oEvent;
    ASSERT_TRUE(oEvent.Create());
    SSerialOverlapped ov;
    ov.hEvent = &oEvent;
    // Success here means that the wait was started, not that an event came. The record and its
    // event object must stay alive until it completes.
    EXPECT_EQ(m_oSerial.WaitEvent(&ov, kInfinite), ERROR_SUCCESS);
    EXPECT_FALSE(HasOverlappedIoCompleted(&ov));
    ASSERT_TRUE(m_oPty.Write({0x66}));
    CSerialEvent* phEvent = &oEvent;
    // The arriving byte sets the caller's event, and the result stands for the first entry of the
    // one-element array.
    EXPECT_EQ(SerialWaitForEvents(1, &phEvent, 60000), kWaitObject0);
    EXPECT_TRUE(HasOverlappedIoCompleted(&ov));
    EXPECT_EQ(m_oSerial.GetEventType(), EV_RXCHAR);
}

TEST_F(SerialPort, TheEventCharacterAndTheMask) {
    OpenPort();
    // With false the character is set but the mask stays as it was; with true, EV_RXFLAG is added
    // to the mask.
    EXPECT_EQ(m_oSerial.SetEventChar('\n', false), ERROR_SUCCESS);
    EXPECT_EQ(m_oSerial.GetEventMask(), EV_RXCHAR | EV_BREAK | EV_ERR);
    EXPECT_EQ(m_oSerial.SetEventChar(0x7E, true), ERROR_SUCCESS);
    EXPECT_EQ(m_oSerial.GetEventChar(), 0x7E);
    EXPECT_EQ(m_oSerial.GetEventMask(), EV_RXCHAR | EV_RXFLAG | EV_BREAK | EV_ERR);
}

TEST_F(SerialPort, PurgeDropsWhatWaitsAndBreakSucceeds) {
    OpenPort();
    Arrive({1, 2, 3, 4, 5});
    EXPECT_EQ(m_oSerial.Purge(), ERROR_SUCCESS);
    // The count comes from the terminal itself, so the bytes have left the driver's queue and not
    // merely a buffer in the object.
    EXPECT_EQ(m_oPty.Waiting(), 0);
    EXPECT_EQ(m_oSerial.Break(), ERROR_SUCCESS);
    EXPECT_EQ(m_oTrace.Warnings(), Texts{});
}

TEST_F(SerialPort, APseudoTerminalHasNoModemLinesAndNoLineErrorCounters) {
    OpenPort();
    // False can mean that the line is off or that it could not be read, and the error code tells
    // which. The same goes for the 0 from GetError.
    EXPECT_FALSE(m_oSerial.GetCTS());
    EXPECT_EQ(m_oSerial.GetErrorCode(), ENOTTY);
    EXPECT_FALSE(m_oSerial.GetRLSD());
    EXPECT_EQ(m_oSerial.GetError(), 0u);
    EXPECT_EQ(m_oSerial.GetErrorCode(), ENOTTY);
    EXPECT_EQ(m_oTrace.Warnings(), (Texts{"CSerial::GetCTS - Unable to obtain the modem status\n",
                                          "CSerial::GetRLSD - Unable to obtain the modem status",
                                          "CSerial::GetError - Unable to obtain COM status\n"}));
}

TEST_F(SerialPort, TheOtherEndClosingMakesReadsAndWaitsFail) {
    OpenPort();
    // A read that waits for more must not wait for ever once the device has gone.
    ASSERT_EQ(m_oSerial.SetupReadTimeouts(CSerial::ReadWaitForAll), ERROR_SUCCESS);
    // Closes the master while the read below is waiting, which is how an unplugged device looks
    // from the slave side.
    std::thread oUnplug([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_oPty.CloseMaster();
    });
    uint8_t aby[4];
    uint32_t dwRead = 99;
    // The hang-up has to end the read with EIO; a result of ERROR_TIMEOUT would mean that it
    // waited out the whole minute.
    EXPECT_EQ(m_oSerial.Read(aby, 4, &dwRead, nullptr, 60000), EIO);
    oUnplug.join();
    EXPECT_EQ(dwRead, 0u);

    m_oTrace.Clear();
    // Further calls on the dead line fail again, each with its own warning, and do not wait for
    // their limits.
    EXPECT_EQ(m_oSerial.Read(aby, 4, &dwRead, nullptr, 5000), EIO);
    EXPECT_EQ(m_oSerial.WaitEvent(nullptr, 60000), EIO);
    EXPECT_EQ(m_oTrace.Warnings(), (Texts{"CSerial::Read - Unable to read the data\n",
                                          "CSerial::WaitEvent - Unable to wait for COM event\n"}));
    // The object still counts as open after the errors, so it has to be closed, and that succeeds
    // without the device.
    EXPECT_EQ(m_oSerial.Close(), ERROR_SUCCESS);
    EXPECT_FALSE(m_oSerial.IsPortOpen());
}

TEST_F(SerialPort, ProbePortTellsFreeFromMissingAndInUse) {
    EXPECT_EQ(CSerial::ProbePort(kMissingPort), CSerial::ProbeNotFound);
    // The probe must let go of the port again, or the OpenPort that follows would fail.
    EXPECT_EQ(CSerial::ProbePort(m_oPty.Slave()), CSerial::ProbeAvailable);
    OpenPort();
    EXPECT_EQ(CSerial::ProbePort(m_oPty.Slave()), CSerial::ProbeInUse);
    // A probe reports through its result and leaves no warning, even for a missing port or one in
    // use.
    EXPECT_EQ(m_oTrace.Warnings(), Texts{});
}

TEST_F(SerialPort, DestroyingAnOpenPortTracesAndReleasesIt) {
    {
        // The inner block ends the object's life without a Close, so that its destructor runs
        // before the checks below.
        CSerial oSerial;
        ASSERT_EQ(oSerial.Open(m_oPty.Slave()), ERROR_SUCCESS);
    }
    EXPECT_EQ(m_oTrace.Warnings(), Texts{"CSerial::~CSerial - Serial port not closed\n"});
    // The destructor has also given up its claim on the port, otherwise the probe would report it
    // as in use.
    EXPECT_EQ(CSerial::ProbePort(m_oPty.Slave()), CSerial::ProbeAvailable);
}

}  // namespace
