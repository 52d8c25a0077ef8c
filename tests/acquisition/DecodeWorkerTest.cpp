// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BinexDecoder.h"
#include "BinexEncoder.h"
#include "DecodeWorker.h"
#include "TempDir.h"

namespace {

using binex_test::Bytes;
using binex_test::EncodeRecord;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr auto kPatience = 60s;
const std::string kTimestamp = "Timestamp (added by Korvalin): ";
const std::string kRecordID = "record ID: ";
const std::string kEndOfStream =
    "--------------------------------- end of stream --------------------------------";
const std::string kShortChunk = "error - unexcepted end of data buffer, buffer will be cleared!";

// Collects the worker's lines; while closed, the worker blocks in its first line.
class CWorkerOutput final : public CLineOutput {
public:
    void AppendLine(const char* pszLine, size_t nLength) override {
        std::unique_lock<std::mutex> oLock(m_oMutex);
        m_astrLines.emplace_back(pszLine, nLength);
        m_oChanged.notify_all();
        m_oChanged.wait(oLock, [this] { return m_bOpen; });
    }
    bool WaitUntil(const std::function<bool(const Lines&)>& fnDone) {
        std::unique_lock<std::mutex> oLock(m_oMutex);
        return m_oChanged.wait_for(oLock, kPatience, [&] { return fnDone(m_astrLines); });
    }
    bool WaitForLineCount(const std::string& strLine, size_t nCount) {
        return WaitUntil([&](const Lines& astr) {
            return static_cast<size_t>(std::count(astr.begin(), astr.end(), strLine)) >= nCount;
        });
    }
    void SetOpen(bool bOpen) {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        m_bOpen = bOpen;
        m_oChanged.notify_all();
    }
    Lines Get() {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_astrLines;
    }

private:
    std::mutex m_oMutex;
    std::condition_variable m_oChanged;
    Lines m_astrLines;
    bool m_bOpen = true;
};

// What one Decode call wrote: it begins with its timestamp line.
struct SPass {
    std::string strTimestamp;
    std::vector<uint32_t> aulRecordIDs;
    int iChecksOk = 0;
    bool bEndOfStream = false;
    bool bShortChunk = false;
};

std::vector<SPass> SplitIntoPasses(const Lines& astrLines) {
    std::vector<SPass> astPasses;
    for (const std::string& str : astrLines) {
        if (str.rfind(kTimestamp, 0) == 0) {
            astPasses.emplace_back();
            astPasses.back().strTimestamp = str.substr(kTimestamp.size());
            continue;
        }
        if (astPasses.empty()) {
            ADD_FAILURE() << "line before the first timestamp: " << str;
            continue;
        }
        SPass& stPass = astPasses.back();
        if (str.rfind(kRecordID, 0) == 0) {
            stPass.aulRecordIDs.push_back(
                static_cast<uint32_t>(std::stoul(str.substr(kRecordID.size()), nullptr, 16)));
        } else if (str == "crc/checkum ok") {
            ++stPass.iChecksOk;
        } else if (str == kEndOfStream) {
            stPass.bEndOfStream = true;
        } else if (str == kShortChunk) {
            stPass.bShortChunk = true;
        }
    }
    return astPasses;
}

// Records of unknown IDs: the ID line names the record, the check proves its bytes.
Bytes Records(const std::vector<uint32_t>& aulIDs, uint32_t ulMessageLength = 20) {
    Bytes aby;
    for (const uint32_t ulID : aulIDs) {
        Bytes abyMessage(ulMessageLength);
        for (uint32_t i = 0; i < ulMessageLength; ++i) {
            abyMessage[i] = static_cast<uint8_t>(ulID * 31 + i);
        }
        const Bytes abyRecord = EncodeRecord(ulID, abyMessage);
        aby.insert(aby.end(), abyRecord.begin(), abyRecord.end());
    }
    return aby;
}

// Every Decode gets the next millisecond, so each pass's timestamp line is its own.
std::atomic<int> g_iDecodeCalls{0};
void CountingLocalTime(SLocalTime& stTime) {
    stTime = SLocalTime{9, 5, 7, g_iDecodeCalls++};
}

class DecodeWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_iDecodeCalls = 0;
        g_oDecoder.SetLocalTimeSource(&CountingLocalTime);
    }
    void TearDown() override {
        m_oWorker.Stop();
        g_oDecoder.SetLocalTimeSource(&CBinexDecoder::ReadLocalTime);
    }
    void Write(const Bytes& aby) {
        m_oRing.WriteChunk(aby.data(), static_cast<uint32_t>(aby.size()));
    }
    uint32_t ChunkCount() {
        SRingbufferPositions st{};
        EXPECT_TRUE(m_oRing.GetPositions(st));
        return st.ulChunkCount;
    }
    bool WaitForEmptyRing() {
        const auto tDeadline = std::chrono::steady_clock::now() + kPatience;
        while (ChunkCount() != 0) {
            if (std::chrono::steady_clock::now() > tDeadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    CRingbuffer m_oRing;
    CWorkerOutput m_oOutput;
    CDecodeWorker m_oWorker;  // last: stopped before the output and the ring go
};

// The records the worker decoded, in order, and whether each check verified.
struct SDecoded {
    std::vector<uint32_t> aulRecordIDs;
    int iChecksOk = 0;
    int iOtherNotes = 0;  // short-chunk errors, skip and loss notes
};

SDecoded Decoded(const Lines& astrLines) {
    SDecoded st;
    for (const SPass& stPass : SplitIntoPasses(astrLines)) {
        st.aulRecordIDs.insert(st.aulRecordIDs.end(), stPass.aulRecordIDs.begin(),
                               stPass.aulRecordIDs.end());
        st.iChecksOk += stPass.iChecksOk;
        st.iOtherNotes += stPass.bShortChunk ? 1 : 0;
    }
    for (const std::string& str : astrLines) {
        if (str.rfind("skipped", 0) == 0 || str.rfind("lost", 0) == 0) {
            ++st.iOtherNotes;
        }
    }
    return st;
}

std::vector<uint32_t> Ids(uint32_t ulFirst, uint32_t ulCount) {
    std::vector<uint32_t> aul;
    for (uint32_t i = 0; i < ulCount; ++i) {
        aul.push_back(ulFirst + i);
    }
    return aul;
}

TEST_F(DecodeWorkerTest, EveryRecordIsDecodedOnceInOrderHoweverTheChunksCutIt) {
    // Records of all three check sizes, cut into pieces of 1 byte to several records.
    Bytes aby;
    for (uint32_t i = 0; i < 60; ++i) {
        const uint32_t aulLengths[] = {20, 900, 5000};
        const Bytes abyRecord = Records({0x2000 + i}, aulLengths[i % 3]);
        aby.insert(aby.end(), abyRecord.begin(), abyRecord.end());
    }
    ASSERT_TRUE(m_oWorker.Start(m_oRing, &m_oOutput));
    uint32_t ulSeed = 7;
    for (size_t nAt = 0; nAt < aby.size();) {
        ulSeed = ulSeed * 1664525u + 1013904223u;
        const size_t nPiece = std::min<size_t>(aby.size() - nAt, 1 + (ulSeed >> 8) % 7000);
        m_oRing.WriteChunk(aby.data() + nAt, static_cast<uint32_t>(nPiece));
        nAt += nPiece;
    }
    m_oWorker.Drain();
    m_oWorker.Stop();
    const SDecoded st = Decoded(m_oOutput.Get());
    EXPECT_EQ(st.aulRecordIDs, Ids(0x2000, 60));
    EXPECT_EQ(st.iChecksOk, 60);
    EXPECT_EQ(st.iOtherNotes, 0);
    // The end of a stream leaves the counters; only a clear starts them anew.
    EXPECT_EQ(m_oWorker.GetCounters().ui64BytesIn, aby.size());
}

TEST_F(DecodeWorkerTest, ALastRecordIsShownOnceTheSourceFallsQuiet) {
    ASSERT_TRUE(m_oWorker.Start(m_oRing, &m_oOutput));
    Write(Records({0x1001, 0x1002}));
    // Nothing follows 0x1002: it is decided after a quiet moment, without an end.
    ASSERT_TRUE(m_oOutput.WaitForLineCount("crc/checkum ok", 2));
    EXPECT_EQ(Decoded(m_oOutput.Get()).aulRecordIDs, (std::vector<uint32_t>{0x1001, 0x1002}));
    EXPECT_EQ(m_oWorker.GetCounters().ui64BytesIn, Records({0x1001, 0x1002}).size());
}

TEST_F(DecodeWorkerTest, AFullRingBufferSlowsTheWriterInsteadOfDroppingChunks) {
    const Bytes abyChunk = Records(Ids(0x3000, 8), 8000);
    constexpr int kChunks = 40;  // about 2.6 MB, more than the ring buffer holds
    class CNever final : public CWaitCancel {
    public:
        bool IsCancelled() const override { return false; }
    } oNever;
    m_oOutput.SetOpen(false);
    ASSERT_TRUE(m_oWorker.Start(m_oRing, &m_oOutput));
    std::atomic<int> iWritten{0};
    std::thread oWriter([&] {
        for (int i = 0; i < kChunks; ++i) {
            if (m_oRing.WriteChunkWait(abyChunk.data(), static_cast<uint32_t>(abyChunk.size()),
                                       oNever)) {
                ++iWritten;
            }
        }
    });
    // The worker is stuck in its first line: the writer fills the ring and waits.
    ASSERT_TRUE(m_oOutput.WaitUntil([](const Lines& astr) { return !astr.empty(); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_LT(iWritten, kChunks);
    EXPECT_EQ(m_oRing.TakeLostBytes(), 0u);
    m_oOutput.SetOpen(true);
    oWriter.join();
    EXPECT_EQ(iWritten, kChunks);
    m_oWorker.Drain();
    m_oWorker.Stop();
    const SDecoded st = Decoded(m_oOutput.Get());
    EXPECT_EQ(st.aulRecordIDs.size(), 8u * kChunks);
    EXPECT_EQ(st.iChecksOk, 8 * kChunks);
    EXPECT_EQ(st.iOtherNotes, 0);
}

TEST_F(DecodeWorkerTest, AClearDropsThePartOfARecordTheWorkerHolds) {
    const Bytes abyFirst = Records({0x1001}, 300);
    ASSERT_TRUE(m_oWorker.Start(m_oRing, &m_oOutput));
    Write(Bytes(abyFirst.begin(), abyFirst.begin() + 100));
    ASSERT_TRUE(WaitForEmptyRing());
    m_oRing.ClearBuffer();
    Write(Records({0x1002}, 300));
    m_oWorker.Drain();
    m_oWorker.Stop();
    const SDecoded st = Decoded(m_oOutput.Get());
    EXPECT_EQ(st.aulRecordIDs, (std::vector<uint32_t>{0x1002}));
    EXPECT_EQ(st.iOtherNotes, 0);
}

TEST_F(DecodeWorkerTest, BytesASourceLostAreReportedInALineOfTheirOwn) {
    ASSERT_TRUE(m_oWorker.Start(m_oRing, &m_oOutput));
    m_oRing.NoteLostBytes(17);
    ASSERT_TRUE(m_oOutput.WaitForLineCount(
        "lost 17 bytes before input offset 0: the source could not hand them on", 1));
    EXPECT_EQ(m_oWorker.GetCounters().ui64LostBytes, 17u);
    // A chunk that can never fit counts too.
    Bytes abyHuge(kRingbufferCapacity + 1);
    m_oRing.WriteChunk(abyHuge.data(), static_cast<uint32_t>(abyHuge.size()));
    ASSERT_TRUE(m_oOutput.WaitUntil([](const Lines& astr) {
        return std::any_of(astr.begin(), astr.end(), [](const std::string& str) {
            return str.rfind("lost 1048577 bytes", 0) == 0;
        });
    }));
}

TEST_F(DecodeWorkerTest, OnceTheRunFlagIsClearedNoFurtherChunkIsTakenOut) {
    const Bytes abySecond = Records({0x1002});
    Write(Records({0x1001}));
    m_oOutput.SetOpen(false);
    ASSERT_TRUE(m_oWorker.Start(m_oRing, &m_oOutput));
    // The worker is now inside the Decode of the first record.
    ASSERT_TRUE(m_oOutput.WaitUntil([](const Lines& astr) { return !astr.empty(); }));
    Write(abySecond);
    g_bDecodeRunning = 0;
    m_oOutput.SetOpen(true);
    m_oWorker.Stop();

    // The pass in progress ran to its end; the chunk written meanwhile stayed.
    const std::vector<SPass> astPasses = SplitIntoPasses(m_oOutput.Get());
    ASSERT_EQ(astPasses.size(), 1u);
    EXPECT_EQ(astPasses[0].aulRecordIDs, (std::vector<uint32_t>{0x1001}));
    EXPECT_TRUE(astPasses[0].bEndOfStream);
    Bytes abyDest(kRingbufferCapacity);
    uint32_t ulLength = 0;
    m_oRing.ReadChunk(abyDest.data(), ulLength);
    abyDest.resize(ulLength);
    EXPECT_EQ(abyDest, abySecond);
}

TEST_F(DecodeWorkerTest, ChunksFromSeveralWritersAreEachDecodedOnceWholeAndInOrder) {
    constexpr uint32_t kWriters = 4;
    constexpr uint32_t kChunksEach = 20;
    constexpr uint32_t kRecordsEach = 3;
    // Close to the end of the storage, so that chunks wrap while the worker reads.
    {
        const Bytes abyFill(kRingbufferCapacity - 3000);
        Write(abyFill);
        Bytes abyDest(kRingbufferCapacity);
        uint32_t ulLength = 0;
        m_oRing.ReadChunk(abyDest.data(), ulLength);
    }
    // Writer w's chunk s holds the records 0x10000 + w * 0x1000 + s * 4 + k.
    const auto ChunkOf = [](uint32_t w, uint32_t s) {
        const uint32_t ulFirst = 0x10000 + w * 0x1000 + s * 4;
        return Records({ulFirst, ulFirst + 1, ulFirst + 2}, 1 + (w * 97 + s * 53) % 300);
    };

    ASSERT_TRUE(m_oWorker.Start(m_oRing, &m_oOutput));
    std::atomic<int> bGo{0};
    std::vector<std::thread> aoWriters;
    for (uint32_t w = 0; w < kWriters; ++w) {
        aoWriters.emplace_back([&, w] {
            while (bGo == 0) {
                std::this_thread::yield();
            }
            for (uint32_t s = 0; s < kChunksEach; ++s) {
                const Bytes aby = ChunkOf(w, s);
                m_oRing.WriteChunk(aby.data(), static_cast<uint32_t>(aby.size()));
            }
        });
    }
    bGo = 1;
    for (std::thread& oWriter : aoWriters) {
        oWriter.join();
    }
    // Far below 999 chunks and the storage's size: every chunk is accepted.
    m_oWorker.Drain();
    m_oWorker.Stop();

    const SDecoded st = Decoded(m_oOutput.Get());
    EXPECT_EQ(st.iChecksOk, static_cast<int>(kWriters * kChunksEach * kRecordsEach));
    EXPECT_EQ(st.iOtherNotes, 0);
    // Each writer's records come whole, once, in its own order.
    uint32_t aulNextChunk[kWriters] = {};
    ASSERT_EQ(st.aulRecordIDs.size(), size_t{kWriters} * kChunksEach * kRecordsEach);
    for (size_t i = 0; i < st.aulRecordIDs.size(); i += kRecordsEach) {
        const uint32_t w = (st.aulRecordIDs[i] - 0x10000) / 0x1000;
        ASSERT_LT(w, kWriters);
        const uint32_t s = aulNextChunk[w]++;
        const uint32_t ulFirst = 0x10000 + w * 0x1000 + s * 4;
        EXPECT_EQ(std::vector<uint32_t>(st.aulRecordIDs.begin() + static_cast<long>(i),
                                        st.aulRecordIDs.begin() + static_cast<long>(i) + 3),
                  (std::vector<uint32_t>{ulFirst, ulFirst + 1, ulFirst + 2}));
    }
    for (uint32_t w = 0; w < kWriters; ++w) {
        EXPECT_EQ(aulNextChunk[w], kChunksEach) << "writer " << w;
    }
}

// A stopped run decodes its backlog for a moment only: what is left goes raw to
// the binary log, behind what was decoded, and is reported in one note line.
TEST_F(DecodeWorkerTest, AStopLimitLogsTheBacklogRawWithOneNote) {
    binex_test::CTempDir oDir{"worker"};
    const std::string strBinLog = oDir.Path("b.bin");
    g_oDecoder.OpenBinaryLog(strBinLog.c_str());
    constexpr uint32_t kChunks = 10;
    constexpr uint32_t kPerChunk = 8;
    const size_t nRecord = Records({0x3000}, 8000).size();
    Bytes abyAll;
    // The worker is stuck in the first chunk's first line while the backlog queues up.
    m_oOutput.SetOpen(false);
    ASSERT_TRUE(m_oWorker.Start(m_oRing, &m_oOutput));
    for (uint32_t i = 0; i < kChunks; ++i) {
        const Bytes abyChunk = Records(Ids(0x3000 + i * kPerChunk, kPerChunk), 8000);
        Write(abyChunk);
        abyAll.insert(abyAll.end(), abyChunk.begin(), abyChunk.end());
        if (i == 0) {
            ASSERT_TRUE(m_oOutput.WaitUntil([](const Lines& astr) { return !astr.empty(); }));
        }
    }
    std::thread oDrain([this] { m_oWorker.Drain(100); });
    std::this_thread::sleep_for(300ms);
    m_oOutput.SetOpen(true);
    oDrain.join();
    m_oWorker.Stop();
    g_oDecoder.CloseBinaryLog();

    const Lines astrLines = m_oOutput.Get();
    const SDecoded st = Decoded(astrLines);
    ASSERT_EQ(st.aulRecordIDs.size(), kPerChunk);
    EXPECT_EQ(st.aulRecordIDs, Ids(0x3000, static_cast<uint32_t>(st.aulRecordIDs.size())));
    const size_t nDecoded = st.aulRecordIDs.size() * nRecord;
    const std::string strNote = "not decoded: " + std::to_string(abyAll.size() - nDecoded) +
                                " bytes from input offset " + std::to_string(nDecoded) +
                                ", the run was stopped";
    EXPECT_EQ(std::count(astrLines.begin(), astrLines.end(), strNote), 1) << astrLines.back();
    const std::string strLog = binex_test::ReadWholeFile(strBinLog);
    EXPECT_TRUE(Bytes(strLog.begin(), strLog.end()) == abyAll) << strLog.size();

    // The limit held for that stream only: the next one is decoded whole.
    ASSERT_TRUE(m_oWorker.Start(m_oRing, &m_oOutput));
    Write(Records(Ids(0x4000, 3)));
    m_oWorker.Drain();
    EXPECT_EQ(Decoded(m_oOutput.Get()).aulRecordIDs.size(), st.aulRecordIDs.size() + 3);
}

}  // namespace
