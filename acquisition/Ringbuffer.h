// The queue of chunks between the sources and the decode worker. A chunk is
// stored and taken out whole, because the decoder expects every chunk to begin
// and end at record boundaries; one that does not fit is dropped whole.
#pragma once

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

class CRingbuffer {
public:
    explicit CRingbuffer(uint32_t ulLockTimeoutMs = kRingbufferLockTimeoutMs);
    CRingbuffer(const CRingbuffer&) = delete;
    CRingbuffer& operator=(const CRingbuffer&) = delete;

    // Stores a copy of the bytes as one chunk, or drops all of them; the caller
    // may reuse its bytes at once.
    void WriteChunk(const uint8_t* pbyData, uint32_t ulLength);
    // Takes out the oldest chunk; ulLength is 0 when nothing was taken. The
    // destination must hold kRingbufferCapacity bytes.
    void ReadChunk(uint8_t* pbyDest, uint32_t& ulLength);
    // Drops every held chunk; the stored bytes stay as they are.
    void ClearBuffer();

    // False when the lock was not obtained; stPositions is then unchanged.
    bool GetPositions(SRingbufferPositions& stPositions);

private:
    // Only with the lock held.
    uint32_t FreeSpace() const;
    bool Lock();

    uint32_t m_ulReadPos = 0;
    uint32_t m_ulWritePos = 0;
    uint32_t m_ulChunkCount = 0;
    uint32_t m_aulChunkOffset[kChunkTableSize];
    uint32_t m_aulChunkLength[kChunkTableSize];
    std::timed_mutex& m_hMutex;
    uint32_t m_ulLockTimeoutMs;
};
