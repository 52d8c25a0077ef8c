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
                for (uint32_t by = 0; by < 256; ++by) {
                    aaaulProduct[k][j][by] =
                        MultiplyModulo<kWidth>(by << (8 * j), ulPower, ulPolynomial);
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

CSpanChecks::CSpanChecks(size_t nCapacity)
    : m_nCapacity(nCapacity),
      m_pbySum(new uint8_t[nCapacity + 1]),
      m_pusCrc16(new uint16_t[nCapacity + 1]),
      m_pulCrc32(new uint32_t[nCapacity + 1]) {
    Clear();
}

void CSpanChecks::Clear() {
    m_nCovered = 0;
    m_pbySum[0] = 0;
    m_pusCrc16[0] = 0;
    m_pulCrc32[0] = 0;
}

void CSpanChecks::Append(const uint8_t* pbyData, size_t nLength) {
    if (nLength > m_nCapacity - m_nCovered) {
        nLength = m_nCapacity - m_nCovered;
    }
    uint8_t bySum = m_pbySum[m_nCovered];
    uint16_t usCrc16 = m_pusCrc16[m_nCovered];
    uint32_t ulCrc32 = m_pulCrc32[m_nCovered];
    for (size_t i = 0; i < nLength; ++i) {
        const uint8_t by = pbyData[i];
        bySum ^= by;
        usCrc16 = CBinexFieldReader::Crc16Step(usCrc16, by);
        ulCrc32 = CBinexFieldReader::Crc32Step(ulCrc32, by);
        const size_t n = m_nCovered + i + 1;
        m_pbySum[n] = bySum;
        m_pusCrc16[n] = usCrc16;
        m_pulCrc32[n] = ulCrc32;
    }
    m_nCovered += nLength;
}

void CSpanChecks::DropFront(size_t nCount) {
    if (nCount >= m_nCovered) {
        // The registers of the last byte still continue the stream.
        m_pbySum[0] = m_pbySum[m_nCovered];
        m_pusCrc16[0] = m_pusCrc16[m_nCovered];
        m_pulCrc32[0] = m_pulCrc32[m_nCovered];
        m_nCovered = 0;
        return;
    }
    const size_t nKept = m_nCovered - nCount + 1;
    std::memmove(m_pbySum.get(), m_pbySum.get() + nCount, nKept * sizeof(uint8_t));
    std::memmove(m_pusCrc16.get(), m_pusCrc16.get() + nCount, nKept * sizeof(uint16_t));
    std::memmove(m_pulCrc32.get(), m_pulCrc32.get() + nCount, nKept * sizeof(uint32_t));
    m_nCovered -= nCount;
}

uint32_t CSpanChecks::SpanCheck(size_t nStart, size_t nEnd, uint8_t ucCheckSize) const {
    // The register after a span is the register before it carried over the span's
    // length in zero bytes, plus the span's own check from a zero register.
    const size_t nLength = nEnd - nStart;
    if (ucCheckSize == 1) {
        return static_cast<uint8_t>(m_pbySum[nEnd] ^ m_pbySum[nStart]);
    }
    if (ucCheckSize == 2) {
        return m_pusCrc16[nEnd] ^ g_oCrc16Zeros.Advance(m_pusCrc16[nStart], nLength);
    }
    const uint32_t ulRegister =
        m_pulCrc32[nEnd] ^ g_oCrc32Zeros.Advance(m_pulCrc32[nStart], nLength);
    return CBinexFieldReader::Crc32Finish(ulRegister, static_cast<uint32_t>(nLength));
}
