// SPDX-License-Identifier: BSD-2-Clause
// The queue of chunks between the sources and the decode worker. A chunk is
// stored and taken out whole, because the decoder expects every chunk to begin
// and end at record boundaries; one that does not fit is dropped whole.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Storage capacity, and the largest chunk.
constexpr uint32_t kRingbufferCapacity = 0x100000;
// Entries of each chunk table; one stays unused, so at most 999 chunks are held.
constexpr uint32_t kChunkTableSize = 1000;
// How long every operation waits for the lock before it gives up.
constexpr uint32_t kRingbufferLockTimeoutMs = 5000;

// The storage of the process's one ring buffer, outside the object.
extern uint8_t g_abyRingbufferData[kRingbufferCapacity];

// "RingbufferAccessMutex": the one lock of the process, since the storage is the
// process's one block. Sources never take it themselves.
std::timed_mutex& RingbufferAccessMutex();

// A consistent view of the bookkeeping, taken under the lock.
struct SRingbufferPositions {
    uint32_t ulReadPos;
    uint32_t ulWritePos;
    uint32_t ulChunkCount;
};

// Asked again and again while a writer waits for room; true ends the wait.
class CWaitCancel {
public:
    virtual bool IsCancelled() const = 0;

protected:
    ~CWaitCancel() = default;
};

class CRingbuffer {
public:
    explicit CRingbuffer(uint32_t ulLockTimeoutMs = kRingbufferLockTimeoutMs);
    CRingbuffer(const CRingbuffer&) = delete;
    CRingbuffer& operator=(const CRingbuffer&) = delete;

    // Stores a copy of the bytes as one chunk, or drops all of them; the caller
    // may reuse its bytes at once.
    void WriteChunk(const uint8_t* pbyData, uint32_t ulLength);
    // Stores a copy of the bytes as one chunk, waiting for room as long as it
    // takes: a source is slowed, not dropped from. False when the wait was
    // cancelled or the chunk can never be stored (then its bytes count as lost).
    bool WriteChunkWait(const uint8_t* pbyData, uint32_t ulLength, const CWaitCancel& oCancel);
    // Takes out the oldest chunk; ulLength is 0 when nothing was taken. The
    // destination must hold kRingbufferCapacity bytes.
    void ReadChunk(uint8_t* pbyDest, uint32_t& ulLength);
    // The same, with the number of clears before the chunk was taken out: a reader
    // that keeps bytes of its own drops them when the number changes. True when a
    // chunk, perhaps an empty one, was taken out.
    bool ReadChunk(uint8_t* pbyDest, uint32_t& ulLength, uint32_t& ulClears);
    // Drops every held chunk; the stored bytes stay as they are.
    void ClearBuffer();

    // Bytes a source could not store, and a source's own count of bytes lost
    // before they reached it; taken, and so reported, once.
    void NoteLostBytes(uint64_t ui64Bytes) { m_ui64LostBytes += ui64Bytes; }
    uint64_t TakeLostBytes() { return m_ui64LostBytes.exchange(0); }

    // False when the lock was not obtained; stPositions is then unchanged.
    bool GetPositions(SRingbufferPositions& stPositions);

private:
    // Only with the lock held.
    uint32_t FreeSpace() const;
    bool Lock();
    // Only with the lock held, and only for a chunk that fits.
    void Store(const uint8_t* pbyData, uint32_t ulLength);

    uint32_t m_ulReadPos = 0;
    uint32_t m_ulWritePos = 0;
    uint32_t m_ulChunkCount = 0;
    uint32_t m_aulChunkOffset[kChunkTableSize];
    uint32_t m_aulChunkLength[kChunkTableSize];
    std::timed_mutex& m_hMutex;
    uint32_t m_ulLockTimeoutMs;
    uint32_t m_ulClears = 0;
    std::atomic<uint64_t> m_ui64LostBytes{0};
    // Wakes writers waiting for room when a chunk is taken out or all are dropped.
    std::condition_variable_any m_oRoomMade;
};
