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
    void AppendLine(const char* pszLine) override {
        std::unique_lock<std::mutex> oLock(m_oMutex);
        m_astrLines.emplace_back(pszLine);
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
Bytes Records(std::initializer_list<uint32_t> aulIDs, uint32_t ulMessageLength = 20) {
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

TEST_F(DecodeWorkerTest, ChunksQueuedBetweenPassesAreDecodedOnePerPassInOrder) {
    Write(Records({0x1001}));
    Write(Records({0x1002, 0x1003}));
    const uint8_t byUnused = 0;
    m_oRing.WriteChunk(&byUnused, 0);  // taken out, never decoded
    Write(Records({0x1004}));
    ASSERT_TRUE(m_oWorker.Start(m_oRing, &m_oOutput));
    EXPECT_FALSE(m_oWorker.Start(m_oRing, &m_oOutput));
    ASSERT_TRUE(m_oOutput.WaitForLineCount(kEndOfStream, 3));
    m_oWorker.Stop();
    EXPECT_EQ(g_bDecodeRunning, 0);

    const std::vector<SPass> astPasses = SplitIntoPasses(m_oOutput.Get());
    ASSERT_EQ(astPasses.size(), 3u);
    EXPECT_EQ(astPasses[0].strTimestamp, "9:5:7.000");
    EXPECT_EQ(astPasses[0].aulRecordIDs, (std::vector<uint32_t>{0x1001}));
    EXPECT_EQ(astPasses[1].strTimestamp, "9:5:7.001");
    EXPECT_EQ(astPasses[1].aulRecordIDs, (std::vector<uint32_t>{0x1002, 0x1003}));
    EXPECT_EQ(astPasses[2].strTimestamp, "9:5:7.002");
    EXPECT_EQ(astPasses[2].aulRecordIDs, (std::vector<uint32_t>{0x1004}));
    for (const SPass& stPass : astPasses) {
        EXPECT_EQ(stPass.iChecksOk, static_cast<int>(stPass.aulRecordIDs.size()));
    }
}

TEST_F(DecodeWorkerTest, ChunkEndingInsideARecordDropsTheChunksWaitingBehindIt) {
    Bytes abyCut = Records({0x1001, 0x1002});
    abyCut.resize(abyCut.size() - 3);
    Write(abyCut);
    Write(Records({0x1003}));
    Write(Records({0x1004}));
    ASSERT_TRUE(m_oWorker.Start(m_oRing, &m_oOutput));
    ASSERT_TRUE(m_oOutput.WaitForLineCount(kShortChunk, 1));
    // Taken out by the clear: nothing was decoded in between.
    ASSERT_TRUE(WaitForEmptyRing());

    Write(Records({0x1005}));
    ASSERT_TRUE(m_oOutput.WaitForLineCount(kEndOfStream, 1));
    m_oWorker.Stop();

    const std::vector<SPass> astPasses = SplitIntoPasses(m_oOutput.Get());
    ASSERT_EQ(astPasses.size(), 2u);
    EXPECT_TRUE(astPasses[0].bShortChunk);
    EXPECT_EQ(astPasses[0].aulRecordIDs, (std::vector<uint32_t>{0x1001, 0x1002}));
    EXPECT_EQ(astPasses[1].aulRecordIDs, (std::vector<uint32_t>{0x1005}));
    EXPECT_TRUE(astPasses[1].bEndOfStream);
}

TEST_F(DecodeWorkerTest, OnceTheRunFlagIsClearedNoFurtherChunkIsTakenOut) {
    const Bytes abySecond = Records({0x1002});
    Write(Records({0x1001}));
    Write(abySecond);
    m_oOutput.SetOpen(false);
    ASSERT_TRUE(m_oWorker.Start(m_oRing, &m_oOutput));
    // The worker is now inside its first pass's Decode.
    ASSERT_TRUE(m_oOutput.WaitUntil([](const Lines& astr) { return !astr.empty(); }));
    g_bDecodeRunning = 0;
    m_oOutput.SetOpen(true);
    m_oWorker.Stop();

    // The pass in progress ran to its end; the chunk behind it stayed.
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
    ASSERT_TRUE(m_oOutput.WaitForLineCount(kEndOfStream, size_t{kWriters} * kChunksEach));
    m_oWorker.Stop();

    const std::vector<SPass> astPasses = SplitIntoPasses(m_oOutput.Get());
    ASSERT_EQ(astPasses.size(), kWriters * kChunksEach);
    uint32_t aulNextChunk[kWriters] = {};
    for (const SPass& stPass : astPasses) {
        ASSERT_EQ(stPass.aulRecordIDs.size(), kRecordsEach);
        EXPECT_TRUE(stPass.bEndOfStream);
        EXPECT_FALSE(stPass.bShortChunk);
        EXPECT_EQ(stPass.iChecksOk, static_cast<int>(kRecordsEach));
        const uint32_t w = (stPass.aulRecordIDs[0] - 0x10000) / 0x1000;
        ASSERT_LT(w, kWriters);
        const uint32_t s = aulNextChunk[w]++;
        const uint32_t ulFirst = 0x10000 + w * 0x1000 + s * 4;
        EXPECT_EQ(stPass.aulRecordIDs, (std::vector<uint32_t>{ulFirst, ulFirst + 1, ulFirst + 2}));
    }
    for (uint32_t w = 0; w < kWriters; ++w) {
        EXPECT_EQ(aulNextChunk[w], kChunksEach) << "writer " << w;
    }
}

}  // namespace
