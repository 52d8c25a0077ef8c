// SPDX-License-Identifier: BSD-2-Clause
#include "RecordFraming.h"

#include <cmath>
#include <cstring>

#include "BinexFieldReader.h"

namespace {

constexpr uint8_t kBigEndianBit = 0x20;
constexpr uint8_t kReverseBit = 0x10;
constexpr uint8_t kEnhancedBits = 0x08;
static_assert(IsBinexSyncByte(0xc0 | kEnhancedBits));

CBinexFieldReader ReaderFor(const SRecordFrame& stFrame) {
    CBinexFieldReader oReader;
    oReader.SetLittleEndian(stFrame.bBigEndian ? 0 : 1);
    oReader.SetReverseReadable(stFrame.bChecksReversed ? 1 : 0);
    return oReader;
}

// MD5 (RFC 1321) for the 16-byte check.
class CMd5 {
public:
    void Add(const uint8_t* pbyData, size_t nLength) {
        m_ui64Length += nLength;
        while (nLength > 0) {
            const size_t nTake = std::min(nLength, sizeof m_abyBlock - m_nFill);
            std::memcpy(m_abyBlock + m_nFill, pbyData, nTake);
            m_nFill += nTake;
            pbyData += nTake;
            nLength -= nTake;
            if (m_nFill == sizeof m_abyBlock) {
                Block();
                m_nFill = 0;
            }
        }
    }
    void Finish(uint8_t (&abyDigest)[16]) {
        const uint64_t ui64Bits = m_ui64Length * 8;
        const uint8_t byPad = 0x80;
        Add(&byPad, 1);
        const uint8_t byZero = 0;
        while (m_nFill != 56) {
            Add(&byZero, 1);
        }
        uint8_t abyLength[8];
        for (int i = 0; i < 8; ++i) {
            abyLength[i] = static_cast<uint8_t>(ui64Bits >> (8 * i));
        }
        Add(abyLength, 8);
        for (int i = 0; i < 16; ++i) {
            abyDigest[i] = static_cast<uint8_t>(m_aulState[i / 4] >> (8 * (i % 4)));
        }
    }

private:
    static const uint32_t* Sines() {
        static const struct STable {
            uint32_t aul[64];
            STable() : aul() {
                for (int i = 0; i < 64; ++i) {
                    aul[i] = static_cast<uint32_t>(
                        std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
                }
            }
        } s_stTable;
        return s_stTable.aul;
    }
    static uint32_t Rotate(uint32_t ul, int iBits) { return (ul << iBits) | (ul >> (32 - iBits)); }
    void Block() {
        static constexpr int kShifts[4][4] = {
            {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
        const uint32_t* const pulSines = Sines();
        uint32_t aulWords[16];
        for (size_t i = 0; i < 16; ++i) {
            const uint8_t* const pby = m_abyBlock + 4 * i;
            aulWords[i] = static_cast<uint32_t>(pby[0]) | (static_cast<uint32_t>(pby[1]) << 8) |
                          (static_cast<uint32_t>(pby[2]) << 16) |
                          (static_cast<uint32_t>(pby[3]) << 24);
        }
        uint32_t a = m_aulState[0];
        uint32_t b = m_aulState[1];
        uint32_t c = m_aulState[2];
        uint32_t d = m_aulState[3];
        for (int i = 0; i < 64; ++i) {
            const int iRound = i / 16;
            uint32_t f = 0;
            int g = 0;
            if (iRound == 0) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (iRound == 1) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (iRound == 2) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            const uint32_t ulNext = d;
            d = c;
            c = b;
            b += Rotate(a + f + pulSines[i] + aulWords[g], kShifts[iRound][i % 4]);
            a = ulNext;
        }
        m_aulState[0] += a;
        m_aulState[1] += b;
        m_aulState[2] += c;
        m_aulState[3] += d;
    }

    uint32_t m_aulState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    uint8_t m_abyBlock[64] = {};
    size_t m_nFill = 0;
    uint64_t m_ui64Length = 0;
};

}  // namespace

uint8_t TailSyncByte(uint8_t byHeadSync) {
    uint8_t byReversed = 0;
    for (int i = 0; i < 8; ++i) {
        byReversed = static_cast<uint8_t>(byReversed | (((byHeadSync >> i) & 1u) << (7 - i)));
    }
    return static_cast<uint8_t>(~byReversed);
}

size_t UbnxiSize(uint32_t ulValue) {
    return ulValue < (1u << 7) ? 1 : ulValue < (1u << 14) ? 2 : ulValue < (1u << 21) ? 3 : 4;
}

uint8_t CheckSizeFor(size_t nSpanLength, bool bEnhanced) {
    static constexpr uint8_t kSizes[] = {1, 2, 4, 16, 16};
    const size_t nStep = nSpanLength < 128       ? 0
                         : nSpanLength < 4096    ? 1
                         : nSpanLength < 1048576 ? 2
                                                 : 3;
    return kSizes[nStep + (bEnhanced ? 1 : 0)];
}

EHead ReadRecordHead(const uint8_t* pbyData, size_t nAvailable, SRecordFrame& stFrame) {
    stFrame = SRecordFrame{};
    const uint8_t bySync = pbyData[0];
    const bool bSync = IsBinexSyncByte(bySync);
    stFrame.byHeadSync = bySync;
    stFrame.bBigEndian = (bySync & kBigEndianBit) != 0;
    stFrame.bChecksReversed = (bySync & kReverseBit) != 0;
    stFrame.bReverseReadable = bSync && stFrame.bChecksReversed;
    stFrame.bEnhanced = bSync && (bySync & 0x0f) == kEnhancedBits;
    const CBinexFieldReader oReader = ReaderFor(stFrame);
    const uint8_t* const pbyEnd = pbyData + nAvailable;
    const uint8_t* p = pbyData + 1;
    if (!oReader.ReadUbnxi(p, pbyEnd, stFrame.ulRecordID)) {
        return EHead::NoRecordId;
    }
    stFrame.nLengthStart = static_cast<size_t>(p - pbyData);
    if (!oReader.ReadUbnxi(p, pbyEnd, stFrame.ulMessageLength)) {
        return EHead::NoLength;
    }
    stFrame.nFlippedStart = static_cast<size_t>(p - pbyData);
    size_t nMessageStart = stFrame.nFlippedStart;
    if (stFrame.bEnhanced) {
        nMessageStart += stFrame.nFlippedStart - stFrame.nLengthStart;
        if (nMessageStart > nAvailable) {
            return EHead::NoFlipped;
        }
    }
    stFrame.nMessageStart = nMessageStart;
    stFrame.nCheckStart = nMessageStart + stFrame.ulMessageLength;
    stFrame.ucCheckSize = CheckSizeFor(stFrame.SpanLength(), stFrame.bEnhanced);
    stFrame.nTrailerStart = stFrame.CheckEnd();
    stFrame.nRecordLength = stFrame.nTrailerStart;
    if (stFrame.bReverseReadable) {
        stFrame.nRecordLength += UbnxiSize(static_cast<uint32_t>(stFrame.nTrailerStart)) + 1;
    }
    return EHead::Whole;
}

EFrame FrameRecord(const uint8_t* pbyData, size_t nAvailable, SRecordFrame& stFrame) {
    stFrame = SRecordFrame{};
    if (nAvailable == 0) {
        return EFrame::NeedMore;
    }
    if (!IsBinexSyncByte(pbyData[0])) {
        return EFrame::NotARecord;
    }
    if (ReadRecordHead(pbyData, nAvailable, stFrame) != EHead::Whole) {
        stFrame.nRecordLength = 0;
        return EFrame::NeedMore;
    }
    if (stFrame.nRecordLength > kMaxRecordLength) {
        return EFrame::NotARecord;
    }
    return stFrame.nRecordLength > nAvailable ? EFrame::NeedMore : EFrame::Framed;
}

uint32_t CheckValue(const uint8_t* pbySpan, size_t nLength, uint8_t ucCheckSize) {
    const auto ulLength = static_cast<uint32_t>(nLength);
    if (ucCheckSize == 1) {
        return CBinexFieldReader::Checksum8(pbySpan, ulLength);
    }
    if (ucCheckSize == 2) {
        return CBinexFieldReader::Crc16(pbySpan, ulLength);
    }
    return CBinexFieldReader::Crc32(pbySpan, ulLength);
}

void DigestValue(const uint8_t* pbySpan, size_t nLength, uint8_t (&abyDigest)[16]) {
    CMd5 oMd5;
    oMd5.Add(pbySpan, nLength);
    oMd5.Finish(abyDigest);
}

namespace {

// The stored check bytes in the stated order: the value least significant byte
// first (a digest as computed), and in the other order.
ECheckOrder MatchCheckBytes(const uint8_t* pbyStored, const uint8_t* pbyValue,
                            const SRecordFrame& stFrame) {
    const uint8_t n = stFrame.ucCheckSize;
    // A number stored in the record's byte order; a digest as a string of bytes.
    const bool bDigest = n == 16;
    bool bForward = true;
    bool bReversed = true;
    for (uint8_t i = 0; i < n; ++i) {
        const uint8_t byForward =
            bDigest || !stFrame.bBigEndian ? pbyValue[i] : pbyValue[n - 1 - i];
        const uint8_t byReversed =
            bDigest || !stFrame.bBigEndian ? pbyValue[n - 1 - i] : pbyValue[i];
        bForward = bForward && pbyStored[i] == byForward;
        bReversed = bReversed && pbyStored[i] == byReversed;
    }
    const bool bStated = stFrame.bChecksReversed && n > 1 ? bReversed : bForward;
    const bool bOther = stFrame.bChecksReversed && n > 1 ? bForward : false;
    return bStated ? ECheckOrder::Stated : bOther ? ECheckOrder::Forward : ECheckOrder::Neither;
}

}  // namespace

ECheckOrder MatchStoredCheck(const uint8_t* pbyRecord, const SRecordFrame& stFrame,
                             uint32_t ulComputed) {
    uint8_t abyValue[4];
    for (int i = 0; i < 4; ++i) {
        abyValue[i] = static_cast<uint8_t>(ulComputed >> (8 * i));
    }
    return MatchCheckBytes(pbyRecord + stFrame.nCheckStart, abyValue, stFrame);
}

ECheckOrder VerifyCheck(const uint8_t* pbyRecord, const SRecordFrame& stFrame) {
    const uint8_t* const pbySpan = pbyRecord + 1;
    if (stFrame.ucCheckSize == 16) {
        uint8_t abyDigest[16];
        DigestValue(pbySpan, stFrame.SpanLength(), abyDigest);
        return MatchCheckBytes(pbyRecord + stFrame.nCheckStart, abyDigest, stFrame);
    }
    return MatchStoredCheck(pbyRecord, stFrame,
                            CheckValue(pbySpan, stFrame.SpanLength(), stFrame.ucCheckSize));
}

bool FlippedLengthMatches(const uint8_t* pbyRecord, const SRecordFrame& stFrame,
                          uint32_t& ulFlippedValue) {
    ulFlippedValue = stFrame.ulMessageLength;
    if (!stFrame.bEnhanced) {
        return true;
    }
    const size_t nBytes = stFrame.nMessageStart - stFrame.nFlippedStart;
    uint8_t aby[4] = {};
    for (size_t i = 0; i < nBytes; ++i) {
        aby[i] = static_cast<uint8_t>(~pbyRecord[stFrame.nFlippedStart + i]);
    }
    const uint8_t* p = aby;
    uint32_t ulValue = 0;
    if (!ReaderFor(stFrame).ReadUbnxi(p, aby + nBytes, ulValue) ||
        static_cast<size_t>(p - aby) != nBytes) {
        ulFlippedValue = 0;
        return false;
    }
    ulFlippedValue = ulValue;
    return std::memcmp(aby, pbyRecord + stFrame.nLengthStart, nBytes) == 0;
}

bool TrailerMatches(const uint8_t* pbyRecord, const SRecordFrame& stFrame,
                    uint32_t& ulBackwardLength, uint8_t& byTailSync) {
    ulBackwardLength = static_cast<uint32_t>(stFrame.nTrailerStart);
    byTailSync = 0;
    if (!stFrame.bReverseReadable) {
        return true;
    }
    const size_t nBytes = stFrame.nRecordLength - 1 - stFrame.nTrailerStart;
    uint8_t aby[4] = {};
    for (size_t i = 0; i < nBytes; ++i) {
        aby[i] = pbyRecord[stFrame.nRecordLength - 2 - i];
    }
    byTailSync = pbyRecord[stFrame.nRecordLength - 1];
    const uint8_t* p = aby;
    uint32_t ulValue = 0;
    const bool bRead = ReaderFor(stFrame).ReadUbnxi(p, aby + nBytes, ulValue) &&
                       static_cast<size_t>(p - aby) == nBytes;
    ulBackwardLength = bRead ? ulValue : 0;
    return bRead && ulValue == stFrame.nTrailerStart &&
           byTailSync == TailSyncByte(stFrame.byHeadSync);
}
