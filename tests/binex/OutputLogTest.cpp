// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "DecoderHarness.h"
#include "TempDir.h"

namespace {

using namespace binex_test;
namespace fs = std::filesystem;

// Checks a decoder's text and binary logs by comparing the files on disk with what was fed in and
// what was shown. Encoded records go through the harness's decoder: the lines it produces reach
// both the capture and the text log, while the raw chunk bytes go to the binary log. The captured
// lines, each ended by CR LF, then serve as the expected text, and the encoded bytes as the
// expected binary content. A log must be opened before the decode it is to hold. GoogleTest builds
// a new fixture for each test, so no decoder or capture state carries over.
std::string ReadFile(const std::string& strPath) {
    return ReadWholeFile(strPath);
}

class LogTest : public testing::Test {
protected:
    // Runs even when a failed ASSERT leaves a test early, so no log stays open. Tests that have
    // already closed their logs rely on a second close having no effect.
    void TearDown() override {
        m_oHarness.oDecoder.CloseTextLog();
        m_oHarness.oDecoder.CloseBinaryLog();
    }
    std::string Path(const char* pszName) const { return m_oDir.Path(pszName); }

    // Members are destroyed in reverse order, so the harness with its decoder goes before the
    // directory object its log files were named by.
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
    // The literal is split because a hex escape takes in as many hex digits as follow: unsplit,
    // the C of the unit would be read as part of \xb0.
    EXPECT_NE(strExpected.find("temperature \xb0"
                               "C = 21\r\n"),
              std::string::npos);
}

TEST_F(LogTest, LongestLineReachesTheLogWhole) {
    m_oHarness.oDecoder.OpenTextLog(Path("t.txt").c_str());
    // At 300 characters the text alone is longer than the 255 a listed line holds, so the line has
    // to be cut.
    const std::string strSite(300, 'S');
    m_oHarness.Decode(
        EncodeRecord(0x00, MetadataMessage(0, 0, 0, {{0x04, strSite, {}}}, EOrder::Little)));
    m_oHarness.oDecoder.CloseTextLog();
    // The prefix takes 26 characters, which leaves 229 of the 300 S for a line of 255. The CR LF
    // on both sides in the search proves that the line is neither shorter nor longer and that its
    // line end is not lost to the cut.
    const std::string strLine = "  site name/description = " + std::string(255 - 26, 'S');
    EXPECT_NE(ReadFile(Path("t.txt")).find("\r\n" + strLine + "\r\n"), std::string::npos);
}

TEST_F(LogTest, BinaryLogGetsEveryChunkWholeEvenAShortOne) {
    m_oHarness.oDecoder.OpenBinaryLog(Path("b.bin").c_str());
    const Bytes abyGood = EncodeRecord(0x02, {1, 2, 3});
    // The record has 7 bytes: sync, ID, length, three message bytes and one check byte. Without
    // its last two it ends inside the message, so decoding returns -1, yet the log must hold 7 + 5
    // = 12 bytes.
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
    // Five bytes are the one record: sync, ID, length, the message byte 9 and its check byte. The
    // ignored second open thus neither diverts the chunk nor ends the first log.
    EXPECT_EQ(ReadFile(Path("first.bin")).size(), 5u);
}

TEST_F(LogTest, ReopeningReplacesTheFileByAnEmptyOne) {
    auto& oDecoder = m_oHarness.oDecoder;
    oDecoder.OpenTextLog(Path("t.txt").c_str());
    m_oHarness.Decode(EncodeRecord(0x02, {9}));
    oDecoder.CloseTextLog();
    EXPECT_EQ(oDecoder.IsTextLogging(), 0);
    EXPECT_FALSE(ReadFile(Path("t.txt")).empty());
    // Opened without the append argument, the log drops its earlier content at once, even though
    // nothing is written before the close.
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
    // The logging state tells that a log was asked for and not yet closed, not that its file
    // exists; it stays 1 although the folder is missing.
    EXPECT_EQ(oDecoder.IsTextLogging(), 1);
    EXPECT_EQ(oDecoder.IsBinaryLogging(), 1);
    EXPECT_EQ(m_oHarness.Decode(EncodeRecord(0x02, {9})), 0);
    EXPECT_FALSE(m_oHarness.oCapture.m_astrLines.empty());
    oDecoder.CloseTextLog();
    // The repeated close is deliberate: closing a log that is no longer open must do nothing.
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
        // The flag ends the switching early once decoding is over. Each round closes both logs
        // before the flag is looked at again, so the thread never ends with a log open.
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
    // The join must come before the files are read, and before the locals the thread holds by
    // reference go away. Leaving the scope with the thread still joinable would end the program.
    oSwitcher.join();
    const std::string strLog = ReadFile(Path("t.txt"));
    // Each open empties the file, so the content depends on timing and only its shape can be
    // checked: nothing, or text ending in a full line end.
    EXPECT_TRUE(strLog.empty() || strLog.substr(strLog.size() - 2) == "\r\n");
    // The same 7-byte chunk is sent each time, so any remainder would mean that a chunk was
    // written in part.
    EXPECT_EQ(ReadFile(Path("b.bin")).size() % aby.size(), 0u);
}

// A log is written in blocks, yet each chunk is in the file once it is decoded,
// and a line written between chunks (a source's state) at once.
TEST_F(LogTest, LogsAreCurrentAfterEveryChunkAndEveryLineBetween) {
    auto& oDecoder = m_oHarness.oDecoder;
    oDecoder.OpenTextLog(Path("t.txt").c_str());
    oDecoder.OpenBinaryLog(Path("b.bin").c_str());
    std::string strLines;
    Bytes abyChunks;
    for (uint8_t by = 0; by < 3; ++by) {
        const Bytes aby = EncodeRecord(0x02, {by, 7});
        m_oHarness.Decode(aby);
        // The whole capture is added in each round, which counts on it holding only the lines of
        // the latest chunk.
        for (const std::string& str : m_oHarness.oCapture.m_astrLines) {
            strLines += str + "\r\n";
        }
        abyChunks.insert(abyChunks.end(), aby.begin(), aby.end());
        // Read while the log is still open, so a match shows that the lines have left the buffer
        // without a close.
        EXPECT_EQ(ReadFile(Path("t.txt")), strLines);
        const std::string strBin = ReadFile(Path("b.bin"));
        EXPECT_EQ(Bytes(strBin.begin(), strBin.end()), abyChunks);
    }
    oDecoder.WriteLine("*** TCP/IP 127.0.0.1 : 5017: connected");
    EXPECT_EQ(ReadFile(Path("t.txt")), strLines + "*** TCP/IP 127.0.0.1 : 5017: connected\r\n");
    // Bytes logged without decoding, as a stopped run's backlog, are there once flushed.
    const Bytes abyRaw = {0xc2, 0x01, 0x02};
    oDecoder.WriteBinaryLog(abyRaw.data(), static_cast<uint32_t>(abyRaw.size()));
    // Needed before the file is read, since these bytes pass no chunk end that would write them
    // out.
    oDecoder.FlushLogs();
    abyChunks.insert(abyChunks.end(), abyRaw.begin(), abyRaw.end());
    const std::string strBin = ReadFile(Path("b.bin"));
    EXPECT_EQ(Bytes(strBin.begin(), strBin.end()), abyChunks);
}

// A chunk far larger than the log's buffer, and more lines than it holds, arrive whole and in
// order.
TEST_F(LogTest, ChunksAndLinesBeyondTheBufferArriveWholeInOrder) {
    auto& oDecoder = m_oHarness.oDecoder;
    oDecoder.OpenTextLog(Path("t.txt").c_str());
    oDecoder.OpenBinaryLog(Path("b.bin").c_str());
    Bytes abyChunk;
    for (uint32_t i = 0; i < 30000; ++i) {
        // The counter's low and high byte form the message, so all 30000 records differ and a
        // swapped or repeated block would show. At 6 bytes each they make one chunk of 180000
        // bytes.
        const Bytes aby =
            EncodeRecord(0x02, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
        abyChunk.insert(abyChunk.end(), aby.begin(), aby.end());
    }
    m_oHarness.Decode(abyChunk);
    std::string strLines;
    for (const std::string& str : m_oHarness.oCapture.m_astrLines) {
        strLines += str + "\r\n";
    }
    oDecoder.CloseTextLog();
    oDecoder.CloseBinaryLog();
    // Guards the test's premise: with less text than this, the comparison below could pass without
    // the buffer having filled many times.
    ASSERT_GT(strLines.size(), 1000000u);
    EXPECT_EQ(ReadFile(Path("t.txt")), strLines);
    const std::string strBin = ReadFile(Path("b.bin"));
    EXPECT_EQ(Bytes(strBin.begin(), strBin.end()), abyChunk);
}

// A write that fails is kept as the log's error, also when it fails at the chunk's end.
TEST_F(LogTest, AFullDiskIsRecordedAndDecodingGoesOn) {
    auto& oDecoder = m_oHarness.oDecoder;
    // This Linux device opens normally but fails each write with ENOSPC, so the error is still 0
    // after opening and appears only once data is written out.
    oDecoder.OpenTextLog("/dev/full");
    oDecoder.OpenBinaryLog("/dev/full");
    EXPECT_EQ(oDecoder.TextLogError(), 0);
    EXPECT_EQ(m_oHarness.Decode(EncodeRecord(0x02, {9})), 0);
    EXPECT_FALSE(m_oHarness.oCapture.m_astrLines.empty());
    EXPECT_EQ(oDecoder.TextLogError(), ENOSPC);
    EXPECT_EQ(oDecoder.BinaryLogError(), ENOSPC);
}

// One run per log: a second opener is refused before it truncates anything,
// whether it would replace the file or append to it.
TEST_F(LogTest, ALogInUseIsRefusedAndLeftIntact) {
    auto& oFirst = m_oHarness.oDecoder;
    oFirst.OpenTextLog(Path("t.txt").c_str());
    m_oHarness.Decode(EncodeRecord(0x02, {9}));
    const std::string strBefore = ReadFile(Path("t.txt"));
    ASSERT_FALSE(strBefore.empty());
    for (const bool bAppend : {false, true}) {
        // A new decoder in each pass, destroyed at its end. The second pass being refused as well
        // shows that closing a refused log does not release the first decoder's hold on the file.
        CBinexDecoder oSecond;
        oSecond.OpenTextLog(Path("t.txt").c_str(), bAppend);
        EXPECT_EQ(oSecond.TextLogError(), CBinexDecoder::kLogInUse) << bAppend;
        EXPECT_STREQ(CBinexDecoder::LogErrorText(oSecond.TextLogError()),
                     "another run is writing it");
        oSecond.WriteLine("not for this file");
        oSecond.CloseTextLog();
        EXPECT_EQ(ReadFile(Path("t.txt")), strBefore) << bAppend;
    }
    // Free again once the first has closed it; a device is never locked.
    oFirst.CloseTextLog();
    CBinexDecoder oThird;
    oThird.OpenTextLog(Path("t.txt").c_str());
    EXPECT_EQ(oThird.TextLogError(), 0);
    oThird.OpenBinaryLog("/dev/null");
    // The third decoder still has the device open here, so an error of 0 shows that two logs may
    // share it.
    CBinexDecoder oFourth;
    oFourth.OpenBinaryLog("/dev/null");
    EXPECT_EQ(oFourth.BinaryLogError(), 0);
}

}  // namespace
