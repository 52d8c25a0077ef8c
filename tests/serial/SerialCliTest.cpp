#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "BinexEncoder.h"
#include "PtyPair.h"
#include "Serial.h"

extern char** environ;

namespace {

using namespace binex_test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& oPath) {
    std::ifstream oFile(oPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(oFile), std::istreambuf_iterator<char>()};
}

size_t CountOf(const std::string& str, const std::string& strPart) {
    size_t nCount = 0;
    for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) {
        ++nCount;
    }
    return nCount;
}

Bytes StateRecord(uint8_t byTemperature) {
    SReceiverState st;
    st.byFlags = 0x01;
    st.byTemperature = byTemperature;
    return EncodeRecord(0x7d, ReceiverStateMessage(st, EOrder::Little));
}

std::string TemperatureLine(int iTemperature) {
    return "\n  receiver internal temperature \xc2\xb0"
           "C = " +
           std::to_string(iTemperature) + "\n";
}

// korvalin-decode run in the background, its output in files.
class CDecoderRun {
public:
    CDecoderRun(const fs::path& oDir, const std::vector<std::string>& astrArgs)
        : m_oOut(oDir / "out"), m_oErr(oDir / "err") {
        std::vector<std::string> astrArgv{KORVALIN_DECODE_PATH};
        astrArgv.insert(astrArgv.end(), astrArgs.begin(), astrArgs.end());
        std::vector<char*> apszArgv;
        apszArgv.reserve(astrArgv.size() + 1);
        for (std::string& str : astrArgv) {
            apszArgv.push_back(str.data());
        }
        apszArgv.push_back(nullptr);
        posix_spawn_file_actions_t stActions;
        posix_spawn_file_actions_init(&stActions);
        posix_spawn_file_actions_addopen(&stActions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&stActions, 1, m_oOut.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&stActions, 2, m_oErr.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_iPid, apszArgv[0], &stActions, nullptr, apszArgv.data(), environ) != 0) {
            m_iPid = -1;
        }
        posix_spawn_file_actions_destroy(&stActions);
    }
    ~CDecoderRun() {
        if (m_iPid > 0) {
            ::kill(m_iPid, SIGKILL);
            ::waitpid(m_iPid, nullptr, 0);
        }
    }

    bool IsRunning() const { return m_iPid > 0; }
    bool WaitForOutput(const std::string& strPart, size_t nCount = 1) const {
        const Clock::time_point tEnd = Clock::now() + std::chrono::seconds(60);
        while (CountOf(ReadFile(m_oOut), strPart) < nCount) {
            if (Clock::now() > tEnd) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Ctrl-C, then the exit status (-1 when it did not exit by itself).
    int Interrupt() {
        ::kill(m_iPid, SIGINT);
        return Wait();
    }
    int Wait() {
        int iRaw = 0;
        ::waitpid(m_iPid, &iRaw, 0);
        m_iPid = -1;
        return WIFEXITED(iRaw) ? WEXITSTATUS(iRaw) : -1;
    }
    std::string Out() const { return ReadFile(m_oOut); }
    // Standard error without the serial port's trace lines, which debug builds add.
    std::string Err() const {
        const std::string strAll = ReadFile(m_oErr);
        std::string strErr;
        for (size_t i = 0; i < strAll.size();) {
            const size_t nEnd = std::min(strAll.find('\n', i), strAll.size() - 1) + 1;
            if (strAll.compare(i, 17, "serialcom/serial(") != 0) {
                strErr.append(strAll, i, nEnd - i);
            }
            i = nEnd;
        }
        return strErr;
    }

private:
    fs::path m_oOut;
    fs::path m_oErr;
    pid_t m_iPid = -1;
};

class KorvalinDecodeSerial : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_oPty.IsOpen());
        m_oDir = fs::temp_directory_path() /
                 ("korvalin-serial-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_oDir);
        fs::create_directories(m_oDir);
    }
    void TearDown() override { fs::remove_all(m_oDir); }

    CPtyPair m_oPty;
    fs::path m_oDir;
};

TEST_F(KorvalinDecodeSerial, DecodesWhatArrivesUntilInterrupted) {
    const std::string strLog = (m_oDir / "log.txt").string();
    CDecoderRun oRun(m_oDir, {"--serial", m_oPty.Slave(), "--text-log", strLog});
    ASSERT_TRUE(oRun.IsRunning());
    ASSERT_TRUE(m_oPty.Write(StateRecord(35)));
    ASSERT_TRUE(oRun.WaitForOutput(TemperatureLine(35))) << oRun.Out() << oRun.Err();
    ASSERT_TRUE(m_oPty.Write(StateRecord(36)));
    ASSERT_TRUE(oRun.WaitForOutput(TemperatureLine(36))) << oRun.Out() << oRun.Err();

    EXPECT_EQ(oRun.Interrupt(), 0);
    EXPECT_EQ(oRun.Err(), "");
    const std::string strOut = oRun.Out();
    EXPECT_EQ(CountOf(strOut, "crc/checkum ok"), 2u);
    EXPECT_EQ(CountOf(strOut, "error"), 0u);
    // The log was written through and closed.
    const std::string strText = ReadFile(strLog);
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
    EXPECT_EQ(CountOf(strErr, "\n"), 1u) << strErr;
    EXPECT_NE(strErr.find("refused the line settings"), std::string::npos) << strErr;
}

TEST_F(KorvalinDecodeSerial, ADeviceThatCannotBeOpenedIsOneLineAndStatusTwo) {
    CDecoderRun oRun(m_oDir, {"--serial", "/dev/korvalin-no-such-port"});
    ASSERT_TRUE(oRun.IsRunning());
    EXPECT_EQ(oRun.Wait(), 2);
    EXPECT_EQ(oRun.Out(), "");
    EXPECT_EQ(oRun.Err(),
              "korvalin-decode: cannot open /dev/korvalin-no-such-port: No such file or "
              "directory\n");
}

}  // namespace
