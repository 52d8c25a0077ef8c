// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "BinexEncoder.h"
#include "ChildProcess.h"
#include "PtyPair.h"
#include "Serial.h"
#include "TempDir.h"

namespace {

using namespace binex_test;
using Clock = std::chrono::steady_clock;

// Runs the korvalin-decode program as a child process on a pseudo-terminal and checks its output,
// error text, text log and exit status. A test writes encoded state records to the master end, and
// CDecoderRun sends the child's output to files in a temporary directory and polls them until the
// expected text appears. A run on a working port ends by SIGINT, while a failed open ends by
// itself. The files are compared after the child has exited, so that they are complete.
size_t CountOf(const std::string& str, const std::string& strPart) {
    size_t nCount = 0;
    // The search resumes one character after the last match, so matches that overlap count too.
    // Two temperature lines in a row may share the newline between them, and both are still found.
    for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) {
        ++nCount;
    }
    return nCount;
}

// The temperature is the one field that varies, which lets a test tell one record's output from
// another's.
Bytes StateRecord(uint8_t byTemperature) {
    SReceiverState st;
    st.byFlags = 0x01;
    st.byTemperature = byTemperature;
    return EncodeRecord(0x7d, ReceiverStateMessage(st, EOrder::Little));
}

std::string TemperatureLine(int iTemperature) {
    // The degree sign is two UTF-8 bytes. The literal is split after it because C is a hex digit
    // and would otherwise be taken into the escape. The newlines at both ends keep 35 from
    // matching inside a longer number.
    return "\n  receiver internal temperature \xc2\xb0"
           "C = " +
           std::to_string(iTemperature) + "\n";
}

// korvalin-decode run in the background, its output in files.
class CDecoderRun {
public:
    CDecoderRun(const CTempDir& oDir, const std::vector<std::string>& astrArgs)
        : m_strOut(oDir.Path("out")),
          m_strErr(oDir.Path("err")),
          m_oDecode(Argv(astrArgs), SStreams{"/dev/null", m_strOut, m_strErr}) {}

    bool IsRunning() const { return m_oDecode.IsStarted(); }
    bool WaitForOutput(const std::string& strPart, size_t nCount = 1) const {
        const Clock::time_point tEnd = Clock::now() + std::chrono::seconds(60);
        // The whole file is read again on every pass, as the child is still appending to it.
        while (CountOf(ReadWholeFile(m_strOut), strPart) < nCount) {
            if (Clock::now() > tEnd) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Ctrl-C, then the exit status.
    int Interrupt() {
        m_oDecode.Signal(SIGINT);
        return Wait();
    }
    int Wait() { return m_oDecode.Wait(std::chrono::seconds(60)); }
    std::string Out() const { return ReadWholeFile(m_strOut); }
    // Standard error without the serial port's trace lines, which debug builds add.
    std::string Err() const {
        const std::string strAll = ReadWholeFile(m_strErr);
        std::string strErr;
        for (size_t i = 0; i < strAll.size();) {
            // The end of the line, newline included. For a last line without one, find gives npos
            // and min picks the last character: in "ab\ncd" with i at 3 the result is 4 + 1 = 5.
            // The loop runs only on non-empty text, so size() - 1 cannot wrap.
            const size_t nEnd = std::min(strAll.find('\n', i), strAll.size() - 1) + 1;
            // 17 is the length of the prefix; a change to one needs a change to the other.
            if (strAll.compare(i, 17, "serialcom/serial(") != 0) {
                strErr.append(strAll, i, nEnd - i);
            }
            i = nEnd;
        }
        return strErr;
    }

private:
    static std::vector<std::string> Argv(const std::vector<std::string>& astrArgs) {
        std::vector<std::string> astrArgv{KORVALIN_DECODE_PATH};
        astrArgv.insert(astrArgv.end(), astrArgs.begin(), astrArgs.end());
        return astrArgv;
    }

    std::string m_strOut;
    std::string m_strErr;
    // Must stay below the two paths: members are initialised in declaration order, and the child
    // is started with those file names.
    CChildProcess m_oDecode;
};

class KorvalinDecodeSerial : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_oPty.IsOpen()); }

    CPtyPair m_oPty;
    CTempDir m_oDir{"serial"};
};

TEST_F(KorvalinDecodeSerial, DecodesWhatArrivesUntilInterrupted) {
    const std::string strLog = m_oDir.Path("log.txt");
    CDecoderRun oRun(m_oDir, {"--serial", m_oPty.Slave(), "--text-log", strLog});
    ASSERT_TRUE(oRun.IsRunning());
    // The child may not have opened the port yet; the bytes then wait in the terminal's queue.
    ASSERT_TRUE(m_oPty.Write(StateRecord(35)));
    ASSERT_TRUE(oRun.WaitForOutput(TemperatureLine(35))) << oRun.Out() << oRun.Err();
    // Sent after the first record has been shown, which proves that decoding follows the input and
    // does not wait for its end.
    ASSERT_TRUE(m_oPty.Write(StateRecord(36)));
    ASSERT_TRUE(oRun.WaitForOutput(TemperatureLine(36))) << oRun.Out() << oRun.Err();

    EXPECT_EQ(oRun.Interrupt(), 0);
    EXPECT_EQ(oRun.Err(), "");
    const std::string strOut = oRun.Out();
    EXPECT_EQ(CountOf(strOut, "crc/checkum ok"), 2u);
    EXPECT_EQ(CountOf(strOut, "error"), 0u);
    // The log was written through and closed.
    const std::string strText = ReadWholeFile(strLog);
    // Unlike standard output, the log holds the degree sign as the single byte B0 and ends its
    // lines with CR LF.
    EXPECT_EQ(CountOf(strText,
                      "receiver internal temperature \xb0"
                      "C = 36\r\n"),
              1u);
    EXPECT_EQ(CSerial::ProbePort(m_oPty.Slave()), CSerial::ProbeAvailable);
}

TEST_F(KorvalinDecodeSerial, SettingsThePortRefusesAreReportedAndReadingGoesOn) {
    // A pseudo-terminal has no parity.
    CDecoderRun oRun(m_oDir, {"--serial", m_oPty.Slave(), "--baud", "56000", "--parity", "even"});
    ASSERT_TRUE(oRun.IsRunning());
    ASSERT_TRUE(m_oPty.Write(StateRecord(35)));
    ASSERT_TRUE(oRun.WaitForOutput(TemperatureLine(35))) << oRun.Err();
    EXPECT_EQ(oRun.Interrupt(), 0);
    const std::string strErr = oRun.Err();
    // One newline means one message, although the refused parity came together with a baud rate.
    EXPECT_EQ(CountOf(strErr, "\n"), 1u) << strErr;
    EXPECT_NE(strErr.find("refused the line settings"), std::string::npos) << strErr;
}

TEST_F(KorvalinDecodeSerial, ADeviceThatCannotBeOpenedIsOneLineAndStatusTwo) {
    CDecoderRun oRun(m_oDir, {"--serial", "/dev/korvalin-no-such-port"});
    ASSERT_TRUE(oRun.IsRunning());
    // No signal is sent: the program has to give up by itself.
    EXPECT_EQ(oRun.Wait(), 2);
    EXPECT_EQ(oRun.Out(), "");
    EXPECT_EQ(oRun.Err(),
              "korvalin-decode: cannot open /dev/korvalin-no-such-port: No such file or "
              "directory\n");
}

}  // namespace
