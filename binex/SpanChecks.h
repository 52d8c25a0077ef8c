// SPDX-License-Identifier: BSD-2-Clause
// Running registers of the three record checks over a window of bytes, so that
// the check of any span inside it costs a bounded amount of work (two rolls of
// under 64 bytes and a few dozen look-ups) instead of a pass over the span: a
// stream of crafted long records, or of noise, then costs no more per byte than
// one of valid records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CSpanChecks {
public:
    // Covers the window of nCapacity bytes at pbyWindow; the registers' room is allocated once,
    // here.
    CSpanChecks(const uint8_t* pbyWindow, size_t nCapacity);

    // Takes in the window's next nLength bytes.
    void Append(size_t nLength);
    // The window lets go of its first nCount bytes; called before the rest moves down
    // by as many, while the bytes are still where they were.
    void DropFront(size_t nCount);
    void Clear();
    size_t Covered() const { return m_nCovered; }

    // The value of the check of ucCheckSize bytes (1, 2 or 4) over the window
    // positions [nStart, nEnd), as the record's check computes it.
    uint32_t SpanCheck(size_t nStart, size_t nEnd, uint8_t ucCheckSize) const;

private:
    // The registers are kept after every kStep bytes only, and rolled on from there
    // when asked: the bytes are folded in eight at a time, and the registers fit a cache.
    static constexpr size_t kStep = 64;
    struct SRegisters {
        uint8_t bySum;
        uint16_t usCrc16;
        uint32_t ulCrc32;
    };
    // The registers after the first nPosition bytes of the window; all but the 32-bit CRC.
    SRegisters At(size_t nPosition) const;
    uint8_t SumAt(size_t nPosition) const;
    uint16_t Crc16At(size_t nPosition) const;
    uint32_t Crc32At(size_t nPosition) const;
    static SRegisters Fold(SRegisters stRegisters, const uint8_t* pbyData, size_t nLength);
    static uint8_t SumOf(const uint8_t* pbyData, size_t nLength);

    const uint8_t* m_pbyWindow;
    size_t m_nCapacity;
    size_t m_nCovered = 0;
    // Entry j: the registers after the first j * kStep bytes of the window.
    std::unique_ptr<SRegisters[]> m_pstSteps;
    // The entries whose 32-bit CRC is folded so far.
    mutable size_t m_nCrc32Steps = 1;
};
