// SPDX-License-Identifier: BSD-2-Clause
// Running registers of the three record checks over a window of bytes, so that
// the check of any span inside it costs a few dozen operations instead of a
// pass over the span: a stream of crafted long records, or of noise, then costs
// no more per byte than one of valid records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CSpanChecks {
public:
    // Room for nCapacity bytes; allocated once, here.
    explicit CSpanChecks(size_t nCapacity);

    // Takes in the bytes that follow the ones covered so far.
    void Append(const uint8_t* pbyData, size_t nLength);
    // The window let go of its first nCount bytes; positions move down by as many.
    void DropFront(size_t nCount);
    void Clear();
    size_t Covered() const { return m_nCovered; }

    // The value of the check of ucCheckSize bytes (1, 2 or 4) over the window
    // positions [nStart, nEnd), as the record's check computes it.
    uint32_t SpanCheck(size_t nStart, size_t nEnd, uint8_t ucCheckSize) const;

private:
    size_t m_nCapacity;
    size_t m_nCovered = 0;
    // Entry i: the register after the first i bytes of the window.
    std::unique_ptr<uint8_t[]> m_pbySum;
    std::unique_ptr<uint16_t[]> m_pusCrc16;
    std::unique_ptr<uint32_t[]> m_pulCrc32;
};
