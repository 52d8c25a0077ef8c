// SPDX-License-Identifier: BSD-2-Clause
// Writes BINEX records into fixed buffers in either byte order and either
// direction, with a regular or an enhanced check: the synchronization byte, the
// UBNXI record ID and length (enhanced: again, every bit flipped), the message,
// the check the covered span calls for, and for reverse-readable records the
// length up to the check written backwards and the closing sync byte.
#pragma once

#include <cstddef>
#include <cstdint>

struct SRecordFormat {
    bool bBigEndian = false;
    bool bReverseReadable = false;
    bool bEnhanced = false;
};

uint8_t SyncByteOf(const SRecordFormat& stFormat);

// An mQRVT value in the shortest form that reads back as exactly iValue in a
// record of the format; returns its length (1 to 8), or 0 when the format has no
// such form. In forward-readable records every value below 2^53 has one; in
// reverse-readable records the code nibble falls inside the magnitude bits, so
// only values whose magnitude carries that nibble can be written.
int EncodePackedValue(int64_t i64Value, const SRecordFormat& stFormat, uint8_t* pbyOut);

class CRecordWriter {
public:
    static constexpr size_t kMaxMessage = 8192;

    explicit CRecordWriter(const SRecordFormat& stFormat) : m_stFormat(stFormat) {}

    const SRecordFormat& Format() const { return m_stFormat; }
    void SetFormat(const SRecordFormat& stFormat) { m_stFormat = stFormat; }

    // Message fields, multi-byte ones in the record's byte order.
    void BeginMessage() { m_nLength = 0, m_bOverflow = false; }
    void U8(uint32_t ulValue);
    void U16(uint32_t ulValue);
    void U32(uint32_t ulValue);
    void I32(int32_t lValue) { U32(static_cast<uint32_t>(lValue)); }
    void F32(float fValue);
    void F64(double dValue);
    void Ubnxi(uint32_t ulValue);
    void Bytes(const uint8_t* pbyBytes, size_t nLength);
    // A text field: its length as a UBNXI and its bytes.
    void Text(const char* pszText);
    // Most significant byte first whatever the record order, as the observation groups are.
    void BigEndian(uint64_t ui64Value, int iWidth);

    // Wraps the message into a record at pbyDest; false (nothing written) when it
    // does not fit into nCapacity or the message overflowed.
    bool Finish(uint32_t ulRecordID, uint8_t* pbyDest, size_t nCapacity, size_t& nWritten) const;

private:
    void Ordered(uint64_t ui64Value, int iWidth);
    size_t UbnxiBytes(uint32_t ulValue, uint8_t* pbyOut) const;

    SRecordFormat m_stFormat;
    uint8_t m_abyMessage[kMaxMessage] = {};
    size_t m_nLength = 0;
    bool m_bOverflow = false;
};
