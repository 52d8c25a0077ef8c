// SPDX-License-Identifier: BSD-2-Clause
#include "Ringbuffer.h"

#include <chrono>
#include <cstring>

uint8_t g_abyRingbufferData[kRingbufferCapacity];

std::timed_mutex& RingbufferAccessMutex() {
    static std::timed_mutex s_oMutex;
    return s_oMutex;
}

CRingbuffer::CRingbuffer(uint32_t ulLockTimeoutMs)
    : m_hMutex(RingbufferAccessMutex()), m_ulLockTimeoutMs(ulLockTimeoutMs) {}

bool CRingbuffer::Lock() {
    // Mostly free: no clock reading then.
    if (m_hMutex.try_lock()) {
        return true;
    }
    // Against the system clock: the steady-clock wait of the library is invisible to the
    // thread sanitizer of our toolchain, and the lock is only ever held for one copy.
    return m_hMutex.try_lock_until(std::chrono::system_clock::now() +
                                   std::chrono::milliseconds(m_ulLockTimeoutMs));
}

uint32_t CRingbuffer::FreeSpace() const {
    if (m_ulChunkCount == 0) {
        return kRingbufferCapacity;
    }
    if (m_ulWritePos > m_ulReadPos) {
        return kRingbufferCapacity - (m_ulWritePos - m_ulReadPos);
    }
    if (m_ulWritePos < m_ulReadPos) {
        return m_ulReadPos - m_ulWritePos;
    }
    // Equal positions with chunks held mean a full storage only if a chunk has bytes:
    // empty chunks alone take no room and must not shut out the chunks behind them.
    for (uint32_t i = 0; i < m_ulChunkCount; ++i) {
        if (m_aulChunkLength[i] != 0) {
            return 0;
        }
    }
    return kRingbufferCapacity;
}

void CRingbuffer::WriteChunk(const uint8_t* pbyData, uint32_t ulLength) {
    if (pbyData == nullptr) {
        return;
    }
    if (!Lock()) {
        NoteLostBytes(ulLength);
        return;
    }
    if (ulLength > FreeSpace() || m_ulChunkCount + 1 >= kChunkTableSize) {
        m_hMutex.unlock();
        NoteLostBytes(ulLength);
        return;
    }
    Store(pbyData, ulLength);
    m_hMutex.unlock();
}

bool CRingbuffer::WriteChunkWait(const uint8_t* pbyData, uint32_t ulLength,
                                 const CWaitCancel& oCancel) {
    if (pbyData == nullptr) {
        return false;
    }
    if (ulLength > kRingbufferCapacity) {
        NoteLostBytes(ulLength);
        return false;
    }
    // A writer that waits for room waits for the lock too, however long another thread
    // holds it: only a cancel ends the wait, never a lost chunk.
    // Mostly free: no clock reading then.
    std::unique_lock<std::timed_mutex> oLock(m_hMutex, std::try_to_lock);
    while (!oLock.owns_lock() && !oLock.try_lock_until(std::chrono::system_clock::now() +
                                                       std::chrono::milliseconds(10))) {
        if (oCancel.IsCancelled()) {
            return false;
        }
    }
    while (ulLength > FreeSpace() || m_ulChunkCount + 1 >= kChunkTableSize) {
        if (oCancel.IsCancelled()) {
            return false;
        }
        // The reader wakes us; the pause only bounds how late a cancel is seen. Against
        // the system clock, for the same reason as the lock's wait.
        m_oRoomMade.wait_until(oLock,
                               std::chrono::system_clock::now() + std::chrono::milliseconds(10));
    }
    Store(pbyData, ulLength);
    return true;
}

void CRingbuffer::Store(const uint8_t* pbyData, uint32_t ulLength) {
    m_aulChunkOffset[m_ulChunkCount] = m_ulWritePos;
    m_aulChunkLength[m_ulChunkCount] = ulLength;
    ++m_ulChunkCount;

    const uint32_t ulRoomToEnd = kRingbufferCapacity - m_ulWritePos;
    if (m_ulWritePos < m_ulReadPos || ulRoomToEnd >= ulLength) {
        std::memcpy(g_abyRingbufferData + m_ulWritePos, pbyData, ulLength);
        m_ulWritePos += ulLength;
        if (m_ulWritePos == kRingbufferCapacity) {
            m_ulWritePos = 0;
        }
    } else {
        const uint32_t ulRest = ulLength - ulRoomToEnd;
        std::memcpy(g_abyRingbufferData + m_ulWritePos, pbyData, ulRoomToEnd);
        std::memcpy(g_abyRingbufferData, pbyData + ulRoomToEnd, ulRest);
        m_ulWritePos = ulRest;
    }
}

void CRingbuffer::ReadChunk(uint8_t* pbyDest, uint32_t& ulLength) {
    uint32_t ulClears = 0;
    ReadChunk(pbyDest, ulLength, ulClears);
}

bool CRingbuffer::ReadChunk(uint8_t* pbyDest, uint32_t& ulLength, uint32_t& ulClears) {
    ulLength = 0;
    if (pbyDest == nullptr) {
        return false;
    }
    if (!Lock()) {
        return false;
    }
    ulClears = m_ulClears;
    if (m_ulChunkCount == 0) {
        m_hMutex.unlock();
        return false;
    }
    const uint32_t ulOffset = m_aulChunkOffset[0];
    const uint32_t ulChunkLength = m_aulChunkLength[0];
    if (ulOffset + ulChunkLength < kRingbufferCapacity) {
        std::memcpy(pbyDest, g_abyRingbufferData + ulOffset, ulChunkLength);
        m_ulReadPos = ulOffset + ulChunkLength;
    } else {
        const uint32_t ulToEnd = kRingbufferCapacity - ulOffset;
        const uint32_t ulRest = ulChunkLength - ulToEnd;
        std::memcpy(pbyDest, g_abyRingbufferData + ulOffset, ulToEnd);
        std::memcpy(pbyDest + ulToEnd, g_abyRingbufferData, ulRest);
        m_ulReadPos = ulRest;
    }
    ulLength = ulChunkLength;

    // Oldest first, so the rest moves down one place.
    const size_t nMoved = (m_ulChunkCount - 1) * sizeof(uint32_t);
    std::memmove(m_aulChunkOffset, m_aulChunkOffset + 1, nMoved);
    std::memmove(m_aulChunkLength, m_aulChunkLength + 1, nMoved);
    --m_ulChunkCount;
    m_hMutex.unlock();
    m_oRoomMade.notify_all();
    return true;
}

void CRingbuffer::ClearBuffer() {
    if (!Lock()) {
        return;
    }
    m_ulReadPos = 0;
    m_ulWritePos = 0;
    m_ulChunkCount = 0;
    ++m_ulClears;
    m_hMutex.unlock();
    m_oRoomMade.notify_all();
}

bool CRingbuffer::GetPositions(SRingbufferPositions& stPositions) {
    if (!Lock()) {
        return false;
    }
    stPositions = SRingbufferPositions{m_ulReadPos, m_ulWritePos, m_ulChunkCount};
    m_hMutex.unlock();
    return true;
}
