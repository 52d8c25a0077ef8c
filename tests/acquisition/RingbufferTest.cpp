// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Ringbuffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes that differ from chunk to chunk and do not repeat within 251 bytes.
Bytes Pattern(uint32_t ulLength, uint8_t bySeed) {
    Bytes aby(ulLength);
    for (uint32_t i = 0; i < ulLength; ++i) {
        aby[i] = static_cast<uint8_t>(bySeed + i % 251);
    }
    return aby;
}

class RingbufferTest : public ::testing::Test {
protected:
    void Write(const Bytes& aby) {
        m_oRing.WriteChunk(aby.data(), static_cast<uint32_t>(aby.size()));
    }
    // The oldest chunk; empty when none was taken.
    Bytes Read() {
        uint32_t ulLength = 0xdeadbeef;
        m_oRing.ReadChunk(m_abyDest.data(), ulLength);
        if (ulLength > kRingbufferCapacity) {
            ADD_FAILURE() << "length not set";
            return {};
        }
        return Bytes(m_abyDest.begin(), m_abyDest.begin() + ulLength);
    }
    SRingbufferPositions Positions() {
        SRingbufferPositions st{};
        EXPECT_TRUE(m_oRing.GetPositions(st));
        return st;
    }
    // Leaves the buffer empty with both positions at ulPos.
    void MovePositionsTo(uint32_t ulPos) {
        Write(Pattern(ulPos, 0));
        Read();
    }

    CRingbuffer m_oRing;
    Bytes m_abyDest = Bytes(kRingbufferCapacity);
};

TEST_F(RingbufferTest, ChunksComeBackWholeOneByOneInOrder) {
    std::fill(m_abyDest.begin(), m_abyDest.end(), 0xa5);
    EXPECT_TRUE(Read().empty());
    EXPECT_EQ(std::count(m_abyDest.begin(), m_abyDest.end(), 0xa5), kRingbufferCapacity);

    const Bytes ab10 = Pattern(10, 1), ab20 = Pattern(20, 2), ab30 = Pattern(30, 3);
    Write(ab10);
    Write(ab20);
    Write(ab30);
    EXPECT_EQ(Positions().ulChunkCount, 3u);
    EXPECT_EQ(Read(), ab10);
    EXPECT_EQ(Read(), ab20);
    EXPECT_EQ(Read(), ab30);
    EXPECT_TRUE(Read().empty());
    const SRingbufferPositions st = Positions();
    EXPECT_EQ(st.ulReadPos, 60u);
    EXPECT_EQ(st.ulWritePos, 60u);
    EXPECT_EQ(st.ulChunkCount, 0u);
}

TEST_F(RingbufferTest, NullPointersChangeNothing) {
    Write(Pattern(5, 1));
    m_oRing.WriteChunk(nullptr, 7);
    uint32_t ulLength = 99;
    m_oRing.ReadChunk(nullptr, ulLength);
    EXPECT_EQ(ulLength, 0u);
    EXPECT_EQ(Positions().ulChunkCount, 1u);
    EXPECT_EQ(Read(), Pattern(5, 1));
}

TEST_F(RingbufferTest, ChunkAcrossTheEndIsStoredInTwoPiecesAndReadBackWhole) {
    // 500 bytes free at the start, 100 before the end.
    Write(Pattern(500, 1));
    const Bytes abyHeld = Pattern(kRingbufferCapacity - 100 - 500, 2);
    Write(abyHeld);
    Read();
    ASSERT_EQ(Positions().ulReadPos, 500u);
    ASSERT_EQ(Positions().ulWritePos, kRingbufferCapacity - 100);

    const Bytes aby300 = Pattern(300, 3);
    Write(aby300);
    EXPECT_EQ(Positions().ulWritePos, 200u);
    EXPECT_EQ(Positions().ulChunkCount, 2u);
    EXPECT_EQ(0, std::memcmp(g_abyRingbufferData + kRingbufferCapacity - 100, aby300.data(), 100));
    EXPECT_EQ(0, std::memcmp(g_abyRingbufferData, aby300.data() + 100, 200));

    EXPECT_EQ(Read(), abyHeld);
    EXPECT_EQ(Read(), aby300);
    EXPECT_EQ(Positions().ulReadPos, 200u);
}

TEST_F(RingbufferTest, ChunkEndingAtTheEndOfTheStorageSendsWritePositionToZero) {
    MovePositionsTo(kRingbufferCapacity - 100);
    const Bytes aby100 = Pattern(100, 4);
    Write(aby100);
    EXPECT_EQ(Positions().ulWritePos, 0u);
    const Bytes aby7 = Pattern(7, 5);
    Write(aby7);
    EXPECT_EQ(0, std::memcmp(g_abyRingbufferData, aby7.data(), 7));
    EXPECT_EQ(Read(), aby100);
    EXPECT_EQ(Positions().ulReadPos, 0u);
    EXPECT_EQ(Read(), aby7);
}

TEST_F(RingbufferTest, At999ChunksFurtherChunksAreDroppedThoughThereIsRoom) {
    const auto Numbered = [](uint32_t i) {
        return Bytes{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
    };
    for (uint32_t i = 0; i < 999; ++i) {
        Write(Numbered(i));
    }
    Write(Pattern(2, 0xee));
    EXPECT_EQ(Positions().ulChunkCount, 999u);
    EXPECT_EQ(Positions().ulWritePos, 1998u);

    EXPECT_EQ(Read(), Numbered(0));
    Write(Pattern(3, 0xee));  // one place is free again
    EXPECT_EQ(Positions().ulChunkCount, 999u);
    for (uint32_t i = 1; i < 999; ++i) {
        ASSERT_EQ(Read(), Numbered(i)) << i;
    }
    EXPECT_EQ(Read(), Pattern(3, 0xee));
    EXPECT_TRUE(Read().empty());
}

TEST_F(RingbufferTest, ChunkAsLargeAsTheStorageFillsItUntilRead) {
    MovePositionsTo(12345);
    const Bytes abyWhole = Pattern(kRingbufferCapacity, 6);
    Write(abyWhole);
    EXPECT_EQ(Positions().ulChunkCount, 1u);
    EXPECT_EQ(Positions().ulWritePos, 12345u);
    Write(Pattern(1, 7));
    EXPECT_EQ(Positions().ulChunkCount, 1u);

    EXPECT_EQ(Read(), abyWhole);
    Write(Pattern(1, 7));
    EXPECT_EQ(Read(), Pattern(1, 7));
}

TEST_F(RingbufferTest, ChunkOneByteOverTheFreeSpaceIsDroppedAndTheHeldOnesStay) {
    MovePositionsTo(kRingbufferCapacity - 1000);
    const Bytes abyHeld = Pattern(3000, 8);  // wraps
    Write(abyHeld);
    const uint32_t ulFree = kRingbufferCapacity - 3000;

    Write(Pattern(ulFree + 1, 9));
    EXPECT_EQ(Positions().ulChunkCount, 1u);
    EXPECT_EQ(Positions().ulWritePos, 2000u);

    const Bytes abyFits = Pattern(ulFree, 10);
    Write(abyFits);
    EXPECT_EQ(Read(), abyHeld);
    EXPECT_EQ(Read(), abyFits);
}

TEST_F(RingbufferTest, ClearDropsEveryChunkAndStartsAgainAtIndexZero) {
    MovePositionsTo(777);
    Write(Pattern(50, 1));
    Write(Pattern(60, 2));
    m_oRing.ClearBuffer();
    EXPECT_TRUE(Read().empty());
    const SRingbufferPositions st = Positions();
    EXPECT_EQ(st.ulReadPos, 0u);
    EXPECT_EQ(st.ulWritePos, 0u);
    EXPECT_EQ(st.ulChunkCount, 0u);

    const Bytes aby = Pattern(40, 3);
    Write(aby);
    EXPECT_EQ(0, std::memcmp(g_abyRingbufferData, aby.data(), aby.size()));
    EXPECT_EQ(Read(), aby);
}

TEST_F(RingbufferTest, EmptyChunkIsHeldAndDoesNotShutOutTheChunksBehindIt) {
    MovePositionsTo(300);
    m_oRing.WriteChunk(m_abyDest.data(), 0);
    EXPECT_EQ(Positions().ulChunkCount, 1u);
    // Equal positions with a chunk held: the storage is still empty.
    const Bytes aby = Pattern(kRingbufferCapacity, 11);
    Write(aby);
    EXPECT_EQ(Positions().ulChunkCount, 2u);

    uint32_t ulLength = 99;
    m_oRing.ReadChunk(m_abyDest.data(), ulLength);
    EXPECT_EQ(ulLength, 0u);
    EXPECT_EQ(Positions().ulChunkCount, 1u);
    EXPECT_EQ(Read(), aby);
}

// Holds the process's ring buffer lock on its own thread until released.
class CLockHolder {
public:
    CLockHolder()
        : m_oThread([this] {
              RingbufferAccessMutex().lock();
              {
                  std::unique_lock<std::mutex> oLock(m_oMutex);
                  m_bHeld = true;
                  m_oChanged.notify_all();
                  m_oChanged.wait(oLock, [this] { return m_bRelease; });
              }
              RingbufferAccessMutex().unlock();
          }) {
        std::unique_lock<std::mutex> oLock(m_oMutex);
        m_oChanged.wait(oLock, [this] { return m_bHeld; });
    }
    ~CLockHolder() {
        Release();
        m_oThread.join();
    }
    void Release() {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        m_bRelease = true;
        m_oChanged.notify_all();
    }

private:
    std::mutex m_oMutex;
    std::condition_variable m_oChanged;
    bool m_bHeld = false;
    bool m_bRelease = false;
    std::thread m_oThread;
};

TEST(RingbufferLock, OperationsThatDoNotGetTheLockChangeNothing) {
    CRingbuffer oRing(20);
    const Bytes abyHeld = Pattern(30, 1);
    oRing.WriteChunk(abyHeld.data(), 30);
    Bytes abyDest(kRingbufferCapacity, 0xa5);
    {
        CLockHolder oHolder;
        const Bytes aby = Pattern(40, 2);
        oRing.WriteChunk(aby.data(), 40);
        uint32_t ulLength = 99;
        oRing.ReadChunk(abyDest.data(), ulLength);
        EXPECT_EQ(ulLength, 0u);
        oRing.ClearBuffer();
        SRingbufferPositions st{};
        EXPECT_FALSE(oRing.GetPositions(st));
    }
    EXPECT_EQ(std::count(abyDest.begin(), abyDest.end(), 0xa5), kRingbufferCapacity);
    SRingbufferPositions st{};
    ASSERT_TRUE(oRing.GetPositions(st));
    EXPECT_EQ(st.ulChunkCount, 1u);
    EXPECT_EQ(st.ulWritePos, 30u);
    uint32_t ulLength = 0;
    oRing.ReadChunk(abyDest.data(), ulLength);
    EXPECT_EQ(Bytes(abyDest.begin(), abyDest.begin() + ulLength), abyHeld);
}

TEST(RingbufferLock, AnOperationWaitsForTheLockToBeReleased) {
    CRingbuffer oRing;  // the full wait
    CLockHolder oHolder;
    std::thread oReleaser([&oHolder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        oHolder.Release();
    });
    const Bytes aby = Pattern(30, 1);
    oRing.WriteChunk(aby.data(), 30);
    oReleaser.join();
    SRingbufferPositions st{};
    ASSERT_TRUE(oRing.GetPositions(st));
    EXPECT_EQ(st.ulChunkCount, 1u);
}

// A writer that waits for room is not turned away by a lock held longer than the
// lock's timeout: the chunk is stored once the lock comes free, and nothing is lost.
TEST(RingbufferLock, AWaitingWriterOutwaitsTheLockTimeout) {
    class CNever final : public CWaitCancel {
    public:
        bool IsCancelled() const override { return false; }
    };
    CRingbuffer oRing(5);
    CLockHolder oHolder;
    std::thread oReleaser([&oHolder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        oHolder.Release();
    });
    const Bytes aby = Pattern(30, 1);
    EXPECT_TRUE(oRing.WriteChunkWait(aby.data(), 30, CNever()));
    oReleaser.join();
    EXPECT_EQ(oRing.TakeLostBytes(), 0u);
    SRingbufferPositions st{};
    ASSERT_TRUE(oRing.GetPositions(st));
    EXPECT_EQ(st.ulChunkCount, 1u);
}

}  // namespace
