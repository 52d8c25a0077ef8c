// SPDX-License-Identifier: BSD-2-Clause
// Where a BINEX record's parts lie: the one place that reads a record's frame
// from its synchronization byte on. The decoder, the record scanner and the
// record assembler all frame records here.
//
// A record is: head sync byte, record ID and message length (UBNXI), for
// enhanced-CRC records the length again with every bit flipped, the message,
// the check; reverse-readable records end with the record's length up to its
// check as a UBNXI written backwards and a closing sync byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The largest record: one chunk of the decoder.
constexpr size_t kMaxRecordLength = 1048576;

// Both byte orders, both directions, regular or enhanced check. In the header: the record
// assembler asks it of every byte inside the records it holds.
constexpr bool IsBinexSyncByte(uint8_t bySync) {
    const uint8_t byLow = bySync & 0x0f;
    return (bySync & 0xc0) == 0xc0 && (byLow == 0x02 || byLow == 0x08);
}
// The first sync byte in [pbyFrom, pbyEnd), or pbyEnd. Eight bytes are looked at
// at once: in the bytes of a record, one in 32 is a sync byte by chance, and a
// byte-by-byte search mispredicts at nearly every one of them.
inline const uint8_t* FindBinexSyncByte(const uint8_t* pbyFrom, const uint8_t* pbyEnd) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kLow7 = 0x7f * kOnes;
    const uint8_t* p = pbyFrom;
    for (; pbyEnd - p >= 8; p += 8) {
        uint64_t ui64Word = 0;
        std::memcpy(&ui64Word, p, sizeof ui64Word);
        // A sync byte is 0xc2 or 0xc8 with bits 4 and 5 cleared.
        const uint64_t ui64Masked = ui64Word & (0xcf * kOnes);
        const uint64_t ui64Is2 = ui64Masked ^ (0xc2 * kOnes);
        const uint64_t ui64Is8 = ui64Masked ^ (0xc8 * kOnes);
        // The top bit of every byte that is zero, exactly (no borrow between bytes).
        const uint64_t ui64Zero = ~((((ui64Is2 & kLow7) + kLow7) | ui64Is2 | kLow7) &
                                    (((ui64Is8 & kLow7) + kLow7) | ui64Is8 | kLow7));
        if (ui64Zero != 0) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            return p + __builtin_clzll(ui64Zero) / 8;
#else
            return p + __builtin_ctzll(ui64Zero) / 8;
#endif
        }
    }
    while (p < pbyEnd && !IsBinexSyncByte(*p)) {
        ++p;
    }
    return p;
}

// The closing sync byte of a reverse-readable record: the head's bits in
// reverse order, negated (0xd2 -> 0xb4).
uint8_t TailSyncByte(uint8_t byHeadSync);

struct SRecordFrame {
    uint8_t byHeadSync = 0;
    bool bBigEndian = false;
    // Check bytes stored reversed (the 0x10 bit, for any first byte).
    bool bChecksReversed = false;
    // Sync bytes as BINEX defines them only: a trailer, and the flipped length.
    bool bReverseReadable = false;
    bool bEnhanced = false;
    uint32_t ulRecordID = 0;
    uint32_t ulMessageLength = 0;
    // Offsets from the head sync byte.
    size_t nLengthStart = 0;
    size_t nFlippedStart = 0;  // == nMessageStart without a flipped length
    size_t nMessageStart = 0;
    size_t nCheckStart = 0;    // the check covers [1, nCheckStart)
    uint8_t ucCheckSize = 0;   // 1, 2, 4 or 16
    size_t nTrailerStart = 0;  // == nRecordLength without a trailer
    size_t nRecordLength = 0;

    size_t SpanLength() const { return nCheckStart - 1; }
    size_t CheckEnd() const { return nCheckStart + ucCheckSize; }
};

// How much of a record's head could be read.
enum class EHead {
    Whole,       // every part's place is known
    NoRecordId,  // the bytes end inside the record ID
    NoLength,    // ... inside the message length
    NoFlipped,   // ... inside the flipped length
};

// Reads the head of a record at pbyData, whatever its first byte: bytes that are
// no sync byte are read by their byte-order and direction bits, as regular
// forward-layout records. Fills in what it could read.
EHead ReadRecordHead(const uint8_t* pbyData, size_t nAvailable, SRecordFrame& stFrame);

enum class EFrame {
    Framed,      // a sync byte, a whole head, and all nRecordLength bytes are there
    NotARecord,  // no sync byte, or longer than kMaxRecordLength
    NeedMore,    // nRecordLength is the claimed length once the head is whole, else 0
};
EFrame FrameRecord(const uint8_t* pbyData, size_t nAvailable, SRecordFrame& stFrame);

// The check's size for a covered span: regular checks grow 1, 2, 4, 16 bytes at
// 128, 4096 and 1048576 bytes; enhanced ones start a step higher.
uint8_t CheckSizeFor(size_t nSpanLength, bool bEnhanced);
// The value of a check of 1, 2 or 4 bytes over a span.
uint32_t CheckValue(const uint8_t* pbySpan, size_t nLength, uint8_t ucCheckSize);
// The 16-byte check (MD5) over a span.
void DigestValue(const uint8_t* pbySpan, size_t nLength, uint8_t (&abyDigest)[16]);

enum class ECheckOrder : uint8_t {
    Stated,   // as this decoder stores checks: reversed in reverse-readable records
    Forward,  // the record's byte order, not reversed (how some writers store them)
    Neither,
};
// Compares a framed record's stored check with ulComputed (checks of 1, 2 or 4 bytes).
ECheckOrder MatchStoredCheck(const uint8_t* pbyRecord, const SRecordFrame& stFrame,
                             uint32_t ulComputed);
// Computes the check over the record's span and compares it; any check size.
ECheckOrder VerifyCheck(const uint8_t* pbyRecord, const SRecordFrame& stFrame);

// The flipped length of an enhanced record, un-flipped and read; false when it
// differs from the length. Records without one match.
bool FlippedLengthMatches(const uint8_t* pbyRecord, const SRecordFrame& stFrame,
                          uint32_t& ulFlippedValue);
// The trailer of a reverse-readable record: its backward length as read and its
// closing sync byte; false when either differs from what the head says. Records
// without one match.
bool TrailerMatches(const uint8_t* pbyRecord, const SRecordFrame& stFrame,
                    uint32_t& ulBackwardLength, uint8_t& byTailSync);
// The number of bytes of the UBNXI for ulValue.
size_t UbnxiSize(uint32_t ulValue);
