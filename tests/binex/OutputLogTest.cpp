#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "DecoderHarness.h"
#include "TempDir.h"

namespace {

using namespace binex_test;
namespace fs = std::filesystem;

std::string ReadFile(const std::string& strPath) {
    return ReadWholeFile(strPath);
}

class LogTest : public testing::Test {
protected:
    void TearDown() override {
        m_oHarness.oDecoder.CloseTextLog();
        m_oHarness.oDecoder.CloseBinaryLog();
    }
    std::string Path(const char* pszName) const { return m_oDir.Path(pszName); }

    CTempDir m_oDir{"logs"};
    SDecoderHarness m_oHarness;
};

TEST_F(LogTest, TextLogHoldsTheListLinesWithCrLf) {
    m_oHarness.oDecoder.OpenTextLog(Path("t.txt").c_str());
    EXPECT_EQ(m_oHarness.oDecoder.IsTextLogging(), 1);
    SReceiverState stState;
    stState.byFlags = 0x01;
    stState.byTemperature = 21;
    m_oHarness.Decode(EncodeRecord(0x7d, ReceiverStateMessage(stState, EOrder::Little)));
    m_oHarness.oDecoder.CloseTextLog();
    std::string strExpected;
    for (const std::string& s : m_oHarness.oCapture.m_astrLines) {
        strExpected += s + "\r\n";
    }
    EXPECT_EQ(ReadFile(Path("t.txt")), strExpected);
    EXPECT_NE(strExpected.find("\r\n\r\n"), std::string::npos);  // empty lines are CR LF alone
    EXPECT_NE(strExpected.find("temperature \xb0"
                               "C = 21\r\n"),
              std::string::npos);
}

TEST_F(LogTest, LongestLineReachesTheLogWhole) {
    m_oHarness.oDecoder.OpenTextLog(Path("t.txt").c_str());
    const std::string strSite(300, 'S');
    m_oHarness.Decode(
        EncodeRecord(0x00, MetadataMessage(0, 0, 0, {{0x04, strSite, {}}}, EOrder::Little)));
    m_oHarness.oDecoder.CloseTextLog();
    const std::string strLine = "  site name/description = " + std::string(255 - 26, 'S');
    EXPECT_NE(ReadFile(Path("t.txt")).find("\r\n" + strLine + "\r\n"), std::string::npos);
}

TEST_F(LogTest, BinaryLogGetsEveryChunkWholeEvenAShortOne) {
    m_oHarness.oDecoder.OpenBinaryLog(Path("b.bin").c_str());
    const Bytes abyGood = EncodeRecord(0x02, {1, 2, 3});
    const Bytes abyCut(abyGood.begin(), abyGood.end() - 2);
    m_oHarness.Decode(abyGood);
    EXPECT_EQ(m_oHarness.Decode(abyCut), -1);
    m_oHarness.oDecoder.CloseBinaryLog();
    Bytes abyExpected = abyGood;
    abyExpected.insert(abyExpected.end(), abyCut.begin(), abyCut.end());
    const std::string strLog = ReadFile(Path("b.bin"));
    EXPECT_EQ(Bytes(strLog.begin(), strLog.end()), abyExpected);
}

TEST_F(LogTest, OpeningTwiceKeepsTheFirstFile) {
    m_oHarness.oDecoder.OpenBinaryLog(Path("first.bin").c_str());
    m_oHarness.oDecoder.OpenBinaryLog(Path("second.bin").c_str());
    m_oHarness.Decode(EncodeRecord(0x02, {9}));
    m_oHarness.oDecoder.CloseBinaryLog();
    EXPECT_FALSE(fs::exists(Path("second.bin")));
    EXPECT_EQ(ReadFile(Path("first.bin")).size(), 5u);
}

TEST_F(LogTest, ReopeningReplacesTheFileByAnEmptyOne) {
    auto& oDecoder = m_oHarness.oDecoder;
    oDecoder.OpenTextLog(Path("t.txt").c_str());
    m_oHarness.Decode(EncodeRecord(0x02, {9}));
    oDecoder.CloseTextLog();
    EXPECT_EQ(oDecoder.IsTextLogging(), 0);
    EXPECT_FALSE(ReadFile(Path("t.txt")).empty());
    oDecoder.OpenTextLog(Path("t.txt").c_str());
    oDecoder.CloseTextLog();
    EXPECT_TRUE(fs::exists(Path("t.txt")));
    EXPECT_TRUE(ReadFile(Path("t.txt")).empty());
}

TEST_F(LogTest, UncreatableFileLogsNothingAndStaysHarmless) {
    auto& oDecoder = m_oHarness.oDecoder;
    const std::string strMissing = Path("no-such-folder/t.txt");
    oDecoder.OpenTextLog(strMissing.c_str());
    oDecoder.OpenBinaryLog(strMissing.c_str());
    EXPECT_EQ(oDecoder.IsTextLogging(), 1);
    EXPECT_EQ(oDecoder.IsBinaryLogging(), 1);
    EXPECT_EQ(m_oHarness.Decode(EncodeRecord(0x02, {9})), 0);
    EXPECT_FALSE(m_oHarness.oCapture.m_astrLines.empty());
    oDecoder.CloseTextLog();
    oDecoder.CloseTextLog();
    oDecoder.CloseBinaryLog();
    EXPECT_EQ(oDecoder.IsTextLogging(), 0);
    EXPECT_FALSE(fs::exists(strMissing));
}

// The window switches the logs while the decoding thread writes: every write either
// reaches an open file whole or does not happen.
TEST_F(LogTest, SwitchingLogsWhileDecodingLosesNoLineHalfway) {
    auto& oDecoder = m_oHarness.oDecoder;
    std::atomic<bool> bDone{false};
    std::thread oSwitcher([&] {
        for (int i = 0; i < 200 && !bDone; ++i) {
            oDecoder.OpenTextLog(Path("t.txt").c_str());
            oDecoder.OpenBinaryLog(Path("b.bin").c_str());
            std::this_thread::yield();
            oDecoder.CloseTextLog();
            oDecoder.CloseBinaryLog();
        }
    });
    const Bytes aby = EncodeRecord(0x02, {1, 2, 3});
    for (int i = 0; i < 2000; ++i) {
        oDecoder.Decode(aby.data(), static_cast<uint32_t>(aby.size()));
    }
    bDone = true;
    oSwitcher.join();
    const std::string strLog = ReadFile(Path("t.txt"));
    EXPECT_TRUE(strLog.empty() || strLog.substr(strLog.size() - 2) == "\r\n");
    EXPECT_EQ(ReadFile(Path("b.bin")).size() % aby.size(), 0u);
}

}  // namespace
