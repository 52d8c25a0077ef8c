// SPDX-License-Identifier: BSD-2-Clause
#include "SpanChecks.h"

#include <cstring>

#include "BinexFieldReader.h"

namespace {

// Polynomial products modulo the CRC's generator, bit i standing for x^i.
template <int kWidth>
uint32_t MultiplyModulo(uint32_t ulA, uint32_t ulB, uint32_t ulPolynomial) {
    constexpr uint32_t kTop = 1u << (kWidth - 1);
    constexpr uint32_t kMask = kWidth == 32 ? 0xffffffffu : (1u << kWidth) - 1;
    uint32_t ulResult = 0;
    for (int i = kWidth - 1; i >= 0; --i) {
        ulResult = ((ulResult & kTop) ? (ulResult << 1) ^ ulPolynomial : ulResult << 1) & kMask;
        if ((ulB >> i) & 1u) {
            ulResult ^= ulA;
        }
    }
    return ulResult;
}

// x^(8 * 2^k) modulo the generator: the effect of 2^k zero bytes on a register,
// as tables of the products with each byte of a register, so that carrying a
// register over n zero bytes takes a few look-ups per set bit of n.
template <int kWidth>
struct SZeroPowers {
    static constexpr int kCount = 24;  // spans below 16 MiB
    static constexpr int kBytes = kWidth / 8;
    uint32_t aaaulProduct[kCount][kBytes][256];
    explicit SZeroPowers(uint32_t ulPolynomial) {
        uint32_t ulPower = 1u << 8;
        for (int k = 0; k < kCount; ++k) {
            for (int j = 0; j < kBytes; ++j) {
                // The product is linear in the byte: one multiplication per bit, and each
                // other entry is an entry with one bit fewer plus the product of that bit.
                uint32_t* const pulRow = aaaulProduct[k][j];
                pulRow[0] = 0;
                for (uint32_t by = 1; by < 256; ++by) {
                    const uint32_t ulLowBit = by & (0u - by);
                    pulRow[by] = by == ulLowBit
                                     ? MultiplyModulo<kWidth>(by << (8 * j), ulPower, ulPolynomial)
                                     : pulRow[by ^ ulLowBit] ^ pulRow[ulLowBit];
                }
            }
            ulPower = MultiplyModulo<kWidth>(ulPower, ulPower, ulPolynomial);
        }
    }
    // The register ulRegister after nBytes zero bytes.
    uint32_t Advance(uint32_t ulRegister, size_t nBytes) const {
        for (int k = 0; nBytes != 0 && k < kCount; ++k, nBytes >>= 1) {
            if (nBytes & 1u) {
                uint32_t ulProduct = 0;
                for (int j = 0; j < kBytes; ++j) {
                    ulProduct ^= aaaulProduct[k][j][(ulRegister >> (8 * j)) & 0xffu];
                }
                ulRegister = ulProduct;
            }
        }
        return ulRegister;
    }
};

// A register of 0 followed by the byte 1 leaves the generator's low bits.
const uint32_t g_ulCrc16Polynomial = CBinexFieldReader::Crc16Step(0, 1);
const uint32_t g_ulCrc32Polynomial = CBinexFieldReader::Crc32Step(0, 1);
const SZeroPowers<16> g_oCrc16Zeros(g_ulCrc16Polynomial);
const SZeroPowers<32> g_oCrc32Zeros(g_ulCrc32Polynomial);

}  // namespace

CSpanChecks::CSpanChecks(const uint8_t* pbyWindow, size_t nCapacity)
    : m_pbyWindow(pbyWindow),
      m_nCapacity(nCapacity),
      m_pstSteps(new SRegisters[nCapacity / kStep + 1]) {
    Clear();
}

void CSpanChecks::Clear() {
    m_nCovered = 0;
    m_pstSteps[0] = SRegisters{0, 0, 0};
    m_nCrc32Steps = 1;
}

uint8_t CSpanChecks::SumOf(const uint8_t* pbyData, size_t nLength) {
    uint64_t ui64Sum = 0;
    size_t i = 0;
    for (; i + 8 <= nLength; i += 8) {
        uint64_t ui64Word = 0;
        std::memcpy(&ui64Word, pbyData + i, sizeof ui64Word);
        ui64Sum ^= ui64Word;
    }
    for (; i < nLength; ++i) {
        ui64Sum ^= pbyData[i];
    }
    ui64Sum ^= ui64Sum >> 32;
    ui64Sum ^= ui64Sum >> 16;
    ui64Sum ^= ui64Sum >> 8;
    return static_cast<uint8_t>(ui64Sum);
}

CSpanChecks::SRegisters CSpanChecks::Fold(SRegisters stRegisters, const uint8_t* pbyData,
                                          size_t nLength) {
    stRegisters.bySum = static_cast<uint8_t>(stRegisters.bySum ^ SumOf(pbyData, nLength));
    stRegisters.usCrc16 = CBinexFieldReader::Crc16Update(stRegisters.usCrc16, pbyData, nLength);
    return stRegisters;
}

CSpanChecks::SRegisters CSpanChecks::At(size_t nPosition) const {
    const size_t nStep = nPosition / kStep;
    return Fold(m_pstSteps[nStep], m_pbyWindow + nStep * kStep, nPosition - nStep * kStep);
}

uint8_t CSpanChecks::SumAt(size_t nPosition) const {
    const size_t nStep = nPosition / kStep;
    return static_cast<uint8_t>(m_pstSteps[nStep].bySum ^
                                SumOf(m_pbyWindow + nStep * kStep, nPosition - nStep * kStep));
}

uint16_t CSpanChecks::Crc16At(size_t nPosition) const {
    const size_t nStep = nPosition / kStep;
    return CBinexFieldReader::Crc16Update(m_pstSteps[nStep].usCrc16, m_pbyWindow + nStep * kStep,
                                          nPosition - nStep * kStep);
}

uint32_t CSpanChecks::Crc32At(size_t nPosition) const {
    // Only spans of 4096 bytes and more take the 32-bit CRC: its steps are folded
    // when first asked for.
    const size_t nStep = nPosition / kStep;
    for (; m_nCrc32Steps <= nStep; ++m_nCrc32Steps) {
        const size_t nPrevious = m_nCrc32Steps - 1;
        m_pstSteps[m_nCrc32Steps].ulCrc32 = CBinexFieldReader::Crc32Update(
            m_pstSteps[nPrevious].ulCrc32, m_pbyWindow + nPrevious * kStep, kStep);
    }
    return CBinexFieldReader::Crc32Update(m_pstSteps[nStep].ulCrc32, m_pbyWindow + nStep * kStep,
                                          nPosition - nStep * kStep);
}

void CSpanChecks::Append(size_t nLength) {
    if (nLength > m_nCapacity - m_nCovered) {
        nLength = m_nCapacity - m_nCovered;
    }
    const size_t nCovered = m_nCovered + nLength;
    for (size_t nStep = m_nCovered / kStep + 1; nStep <= nCovered / kStep; ++nStep) {
        m_pstSteps[nStep] = Fold(m_pstSteps[nStep - 1], m_pbyWindow + (nStep - 1) * kStep, kStep);
    }
    m_nCovered = nCovered;
}

void CSpanChecks::DropFront(size_t nCount) {
    if (nCount > m_nCovered) {
        nCount = m_nCovered;
    }
    // The registers at the new start still continue the stream; the steps after it
    // are folded anew from the bytes that stay. The 32-bit CRC starts anew: a span's
    // check depends on the registers' differences alone.
    m_pstSteps[0] = At(nCount);
    m_pstSteps[0].ulCrc32 = 0;
    m_nCrc32Steps = 1;
    m_nCovered -= nCount;
    for (size_t nStep = 1; nStep <= m_nCovered / kStep; ++nStep) {
        m_pstSteps[nStep] =
            Fold(m_pstSteps[nStep - 1], m_pbyWindow + nCount + (nStep - 1) * kStep, kStep);
    }
}

uint32_t CSpanChecks::SpanCheck(size_t nStart, size_t nEnd, uint8_t ucCheckSize) const {
    // The register after a span is the register before it carried over the span's
    // length in zero bytes, plus the span's own check from a zero register.
    const size_t nLength = nEnd - nStart;
    // Only the register asked for is rolled on: most spans that noise frames inside
    // records are short and take the checksum.
    if (ucCheckSize == 1) {
        return static_cast<uint8_t>(SumAt(nEnd) ^ SumAt(nStart));
    }
    if (ucCheckSize == 2) {
        return Crc16At(nEnd) ^ g_oCrc16Zeros.Advance(Crc16At(nStart), nLength);
    }
    const uint32_t ulRegister = Crc32At(nEnd) ^ g_oCrc32Zeros.Advance(Crc32At(nStart), nLength);
    return CBinexFieldReader::Crc32Finish(ulRegister, static_cast<uint32_t>(nLength));
}
