// SPDX-License-Identifier: BSD-2-Clause
#include "RecordWriter.h"

#include <algorithm>
#include <cstring>

#include "BinexFieldReader.h"
#include "RecordFraming.h"

namespace {

// Offsets of the mQRVT length classes: each adds the range of the shorter class.
constexpr int64_t kPackedOffsets[8] = {0,         14,          4109,           1052684,
                                       269488139, 68988964874, 17661175009289, 4521260802379784};

void StoreBigEndian(uint64_t ui64Value, int iWidth, uint8_t* pbyOut) {
    for (int i = 0; i < iWidth; ++i) {
        pbyOut[i] = static_cast<uint8_t>(ui64Value >> (8 * (iWidth - 1 - i)));
    }
}

void StoreLittleEndian(uint64_t ui64Value, int iWidth, uint8_t* pbyOut) {
    for (int i = 0; i < iWidth; ++i) {
        pbyOut[i] = static_cast<uint8_t>(ui64Value >> (8 * i));
    }
}

// The bytes of one length class for a magnitude and a code nibble, or false when
// the record's reading of that class cannot give this pair.
bool PackedForm(uint64_t ui64Magnitude, uint32_t ulCode, int iBytes, const SRecordFormat& stFormat,
                uint8_t* pbyOut) {
    const int iBits = 8 * iBytes - 4;
    if (ui64Magnitude >> iBits != 0) {
        return false;
    }
    if (!stFormat.bReverseReadable) {
        if (stFormat.bBigEndian) {
            // The code is the high nibble of the big-endian value, the magnitude the rest.
            StoreBigEndian(static_cast<uint64_t>(ulCode) << iBits | ui64Magnitude, iBytes, pbyOut);
        } else {
            // The code is the low nibble of the little-endian value, the magnitude above it.
            StoreLittleEndian(ui64Magnitude << 4 | ulCode, iBytes, pbyOut);
        }
        return true;
    }
    if (!stFormat.bBigEndian) {
        // Little-endian reverse-readable: parts are read most significant byte first and
        // masked, so the code (low nibble of the first byte) is the magnitude's top nibble.
        if (((ui64Magnitude >> (iBits - 4)) & 0xf) != ulCode) {
            return false;
        }
        StoreBigEndian(ui64Magnitude, iBytes, pbyOut);
        return true;
    }
    // Big-endian reverse-readable: parts are read most significant byte first and
    // shifted right by 4; the code (high nibble of the first byte) lands in bits 24 to 27
    // of the first part's magnitude, or bits 8 to 11 of a 2-byte one.
    switch (iBytes) {
        case 1:
            if (ui64Magnitude != ulCode) {
                return false;
            }
            pbyOut[0] = static_cast<uint8_t>(ulCode << 4);
            return true;
        case 2:
            if ((ui64Magnitude >> 8) != ulCode) {
                return false;
            }
            StoreBigEndian(ui64Magnitude << 4, 2, pbyOut);
            return true;
        case 3:
            // The 3-byte part arrives shifted left by 8, so it yields its value times 16.
            if ((ui64Magnitude & 0xf) != 0 || (ui64Magnitude >> 24) != ulCode) {
                return false;
            }
            StoreBigEndian(ui64Magnitude >> 4, 3, pbyOut);
            return true;
        default: {
            if (((ui64Magnitude >> 24) & 0xf) != ulCode) {
                return false;
            }
            StoreBigEndian((ui64Magnitude & 0x0fffffffu) << 4, 4, pbyOut);
            const uint64_t ui64High = ui64Magnitude >> 28;
            if (iBytes == 7) {
                // Again a 3-byte part: its value arrives times 256.
                if ((ui64High & 0xff) != 0 || ui64High >> 32 != 0) {
                    return false;
                }
                StoreBigEndian(ui64High >> 8, 3, pbyOut + 4);
                return true;
            }
            const int iRest = iBytes - 4;
            if (ui64High >> (8 * iRest) != 0) {
                return false;
            }
            StoreBigEndian(ui64High, iRest, pbyOut + 4);
            return true;
        }
    }
}

}  // namespace

uint8_t SyncByteOf(const SRecordFormat& stFormat) {
    return static_cast<uint8_t>((stFormat.bEnhanced ? 0xc8 : 0xc2) |
                                (stFormat.bBigEndian ? 0x20 : 0) |
                                (stFormat.bReverseReadable ? 0x10 : 0));
}

int EncodePackedValue(int64_t i64Value, const SRecordFormat& stFormat, uint8_t* pbyOut) {
    const bool bNegative = i64Value < 0;
    const uint64_t ui64Absolute =
        bNegative ? 0 - static_cast<uint64_t>(i64Value) : static_cast<uint64_t>(i64Value);
    // The decoder works in doubles: larger magnitudes would not read back exactly.
    if (ui64Absolute >= (uint64_t{1} << 53)) {
        return 0;
    }
    for (int k = 0; k < 8; ++k) {
        if (ui64Absolute < static_cast<uint64_t>(kPackedOffsets[k]) ||
            (k == 0 && bNegative && ui64Absolute == 0)) {
            continue;
        }
        // A negative zero in one byte is the invalid value; -0 is written as 0.
        const uint32_t ulCode = static_cast<uint32_t>(k) | (bNegative ? 8u : 0u);
        const uint64_t ui64Magnitude = ui64Absolute - static_cast<uint64_t>(kPackedOffsets[k]);
        if (PackedForm(ui64Magnitude, ulCode, k + 1, stFormat, pbyOut)) {
            return k + 1;
        }
    }
    return 0;
}

void CRecordWriter::Ordered(uint64_t ui64Value, int iWidth) {
    if (m_nLength + static_cast<size_t>(iWidth) > kMaxMessage) {
        m_bOverflow = true;
        return;
    }
    if (m_stFormat.bBigEndian) {
        StoreBigEndian(ui64Value, iWidth, m_abyMessage + m_nLength);
    } else {
        StoreLittleEndian(ui64Value, iWidth, m_abyMessage + m_nLength);
    }
    m_nLength += static_cast<size_t>(iWidth);
}

void CRecordWriter::U8(uint32_t ulValue) {
    Ordered(ulValue & 0xff, 1);
}
void CRecordWriter::U16(uint32_t ulValue) {
    Ordered(ulValue & 0xffff, 2);
}
void CRecordWriter::U32(uint32_t ulValue) {
    Ordered(ulValue, 4);
}
void CRecordWriter::F32(float fValue) {
    uint32_t ul = 0;
    std::memcpy(&ul, &fValue, sizeof ul);
    Ordered(ul, 4);
}
void CRecordWriter::F64(double dValue) {
    uint64_t ui64 = 0;
    std::memcpy(&ui64, &dValue, sizeof ui64);
    Ordered(ui64, 8);
}

void CRecordWriter::BigEndian(uint64_t ui64Value, int iWidth) {
    if (m_nLength + static_cast<size_t>(iWidth) > kMaxMessage) {
        m_bOverflow = true;
        return;
    }
    StoreBigEndian(ui64Value, iWidth, m_abyMessage + m_nLength);
    m_nLength += static_cast<size_t>(iWidth);
}

void CRecordWriter::Bytes(const uint8_t* pbyBytes, size_t nLength) {
    if (m_nLength + nLength > kMaxMessage) {
        m_bOverflow = true;
        return;
    }
    std::memcpy(m_abyMessage + m_nLength, pbyBytes, nLength);
    m_nLength += nLength;
}

size_t CRecordWriter::UbnxiBytes(uint32_t ulValue, uint8_t* pbyOut) const {
    // Groups of 7 bits with a continuation bit; a fourth byte carries 8 bits. A
    // little-endian UBNXI starts with the least significant group, a big-endian one
    // with the most significant.
    uint8_t abyGroups[4];
    size_t nBytes = 0;
    if (ulValue < (1u << 21)) {
        do {
            abyGroups[nBytes++] = static_cast<uint8_t>(ulValue & 0x7f);
            ulValue >>= 7;
        } while (ulValue != 0);
        for (size_t i = 0; i < nBytes; ++i) {
            const uint8_t by = m_stFormat.bBigEndian ? abyGroups[nBytes - 1 - i] : abyGroups[i];
            pbyOut[i] = static_cast<uint8_t>(by | (i + 1 < nBytes ? 0x80 : 0));
        }
        return nBytes;
    }
    if (m_stFormat.bBigEndian) {
        pbyOut[0] = static_cast<uint8_t>(0x80 | ((ulValue >> 22) & 0x7f));
        pbyOut[1] = static_cast<uint8_t>(0x80 | ((ulValue >> 15) & 0x7f));
        pbyOut[2] = static_cast<uint8_t>(0x80 | ((ulValue >> 8) & 0x7f));
        pbyOut[3] = static_cast<uint8_t>(ulValue & 0xff);
    } else {
        pbyOut[0] = static_cast<uint8_t>(0x80 | (ulValue & 0x7f));
        pbyOut[1] = static_cast<uint8_t>(0x80 | ((ulValue >> 7) & 0x7f));
        pbyOut[2] = static_cast<uint8_t>(0x80 | ((ulValue >> 14) & 0x7f));
        pbyOut[3] = static_cast<uint8_t>(ulValue >> 21);
    }
    return 4;
}

void CRecordWriter::Ubnxi(uint32_t ulValue) {
    uint8_t aby[4];
    const size_t nBytes = UbnxiBytes(ulValue, aby);
    Bytes(aby, nBytes);
}

void CRecordWriter::Text(const char* pszText) {
    const size_t nLength = std::strlen(pszText);
    Ubnxi(static_cast<uint32_t>(nLength));
    Bytes(reinterpret_cast<const uint8_t*>(pszText), nLength);
}

// Even the longest message keeps the span below the size that calls for a
// 16-byte check in a regular record.
static_assert(CRecordWriter::kMaxMessage + 8 < kMaxRecordLength);

bool CRecordWriter::Finish(uint32_t ulRecordID, uint8_t* pbyDest, size_t nCapacity,
                           size_t& nWritten) const {
    uint8_t abyId[4], abyLength[4];
    const size_t nIdBytes = UbnxiBytes(ulRecordID, abyId);
    const size_t nLengthBytes = UbnxiBytes(static_cast<uint32_t>(m_nLength), abyLength);
    const size_t nFlippedBytes = m_stFormat.bEnhanced ? nLengthBytes : 0;
    const size_t nSpan = nIdBytes + nLengthBytes + nFlippedBytes + m_nLength;
    const size_t nCheck = CheckSizeFor(nSpan, m_stFormat.bEnhanced);
    const size_t nUpToCheck = 1 + nSpan + nCheck;
    uint8_t abyBackward[4];
    const size_t nBackwardBytes = m_stFormat.bReverseReadable
                                      ? UbnxiBytes(static_cast<uint32_t>(nUpToCheck), abyBackward)
                                      : 0;
    const size_t nTrailer = m_stFormat.bReverseReadable ? nBackwardBytes + 1 : 0;
    if (m_bOverflow || nUpToCheck + nTrailer > nCapacity) {
        return false;
    }
    uint8_t* pby = pbyDest;
    *pby++ = SyncByteOf(m_stFormat);
    uint8_t* pbySpan = pby;
    std::memcpy(pby, abyId, nIdBytes);
    pby += nIdBytes;
    std::memcpy(pby, abyLength, nLengthBytes);
    pby += nLengthBytes;
    for (size_t i = 0; i < nFlippedBytes; ++i) {
        *pby++ = static_cast<uint8_t>(~abyLength[i]);
    }
    std::memcpy(pby, m_abyMessage, m_nLength);
    pby += m_nLength;

    // The check's value least significant byte first (a digest as computed), then
    // stored in the record's byte order, reversed in a reverse-readable record.
    uint8_t abyCheck[16] = {};
    if (nCheck == 16) {
        DigestValue(pbySpan, nSpan, abyCheck);
    } else {
        const uint32_t ulValue = CheckValue(pbySpan, nSpan, static_cast<uint8_t>(nCheck));
        for (size_t i = 0; i < nCheck; ++i) {
            abyCheck[i] = static_cast<uint8_t>(ulValue >> (8 * i));
        }
        if (m_stFormat.bBigEndian) {
            std::reverse(abyCheck, abyCheck + nCheck);
        }
    }
    if (m_stFormat.bReverseReadable) {
        std::reverse(abyCheck, abyCheck + nCheck);
    }
    std::memcpy(pby, abyCheck, nCheck);
    pby += nCheck;
    for (size_t i = 0; i < nBackwardBytes; ++i) {
        *pby++ = abyBackward[nBackwardBytes - 1 - i];
    }
    if (m_stFormat.bReverseReadable) {
        *pby++ = TailSyncByte(SyncByteOf(m_stFormat));
    }
    nWritten = static_cast<size_t>(pby - pbyDest);
    return true;
}
