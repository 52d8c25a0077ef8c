// SPDX-License-Identifier: BSD-2-Clause
#include "BinexFieldReader.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kCheckSpanCrc16 = 128;
constexpr uint32_t kCheckSpanCrc32 = 4096;
constexpr uint32_t kCheckSpanDigest = 1048576;

constexpr const std::array<uint16_t, 256>& g_ausCrc16Table = g_aausCrc16Tables[0];
constexpr const std::array<uint32_t, 256>& g_aulCrc32Table = g_aaulCrc32Tables[0];
static_assert(g_ausCrc16Table[1] == 0x1021 && g_ausCrc16Table[3] == 0x3063);
static_assert(g_aulCrc32Table[1] == 0x04C11DB7 && g_aulCrc32Table[3] == 0x0D4326D9);

// Offsets of the mQRVT length classes: each adds the previous class's range.
constexpr double g_adPackedOffset[8] = {
    0.0, 14.0, 4109.0, 1052684.0, 269488139.0, 68988964874.0, 17661175009289.0, 4521260802379784.0};

}  // namespace

bool CBinexFieldReader::ReadUbnxi(const uint8_t*& pbyCursor, const uint8_t* pbyLimit,
                                  uint32_t& ulValue) const {
    uint8_t aby[4] = {0, 0, 0, 0};
    int iCount = 0;
    while (true) {
        if (pbyCursor + iCount >= pbyLimit) {
            return false;
        }
        aby[iCount] = pbyCursor[iCount];
        ++iCount;
        if (iCount == 4 || aby[iCount - 1] < 0x80) {
            break;
        }
    }
    uint32_t ulResult = 0;
    if (m_bLittleEndian == 1) {
        for (int i = 0; i < iCount && i < 3; ++i) {
            ulResult |= static_cast<uint32_t>(aby[i] & 0x7f) << (7 * i);
        }
        if (iCount == 4) {
            ulResult |= static_cast<uint32_t>(aby[3]) << 21;
        }
    } else if (iCount == 4) {
        ulResult = (static_cast<uint32_t>(aby[0] & 0x7f) << 22) |
                   (static_cast<uint32_t>(aby[1] & 0x7f) << 15) |
                   (static_cast<uint32_t>(aby[2] & 0x7f) << 8) | aby[3];
    } else {
        for (int i = 0; i < iCount; ++i) {
            ulResult = (ulResult << 7) | (aby[i] & 0x7fu);
        }
    }
    ulValue = ulResult;
    pbyCursor += iCount;
    return true;
}

void CBinexFieldReader::ReadReversible(const uint8_t* pbySource, void* pDestination,
                                       int iWidth) const {
    auto* pbyDestination = static_cast<uint8_t*>(pDestination);
    if (m_bLittleEndian == 1) {
        std::memcpy(pbyDestination, pbySource, static_cast<size_t>(iWidth));
        return;
    }
    for (int i = 0; i < iWidth; ++i) {
        pbyDestination[i] = pbySource[iWidth - 1 - i];
    }
}

void CBinexFieldReader::ReadBytes1(const uint8_t* pbySource, void* pDestination) const {
    *static_cast<uint8_t*>(pDestination) = *pbySource;
}
void CBinexFieldReader::ReadBytes2(const uint8_t* pbySource, void* pDestination) const {
    ReadReversible(pbySource, pDestination, 2);
}
void CBinexFieldReader::ReadBytes3(const uint8_t* pbySource, void* pDestination) const {
    ReadReversible(pbySource, pDestination, 3);
}
void CBinexFieldReader::ReadBytes4(const uint8_t* pbySource, void* pDestination) const {
    ReadReversible(pbySource, pDestination, 4);
}
void CBinexFieldReader::ReadBytes8(const uint8_t* pbySource, void* pDestination) const {
    ReadReversible(pbySource, pDestination, 8);
}
void CBinexFieldReader::ReadBytes16(const uint8_t* pbySource, void* pDestination) const {
    ReadReversible(pbySource, pDestination, 16);
}

void CBinexFieldReader::SwapBytes(uint8_t* pbyFirst, uint8_t* pbySecond) {
    const uint8_t byTemp = *pbyFirst;
    *pbyFirst = *pbySecond;
    *pbySecond = byTemp;
}

void CBinexFieldReader::Reverse_bytes(void* pArea, int iSize) {
    auto* pby = static_cast<uint8_t*>(pArea);
    // The size is taken as a signed byte: 0x80 to 0xff are negative.
    const int iLow = iSize & 0xff;
    const int iSigned = iLow < 0x80 ? iLow : iLow - 0x100;
    switch (iSigned) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 8:
            for (int i = 0; i < iSigned / 2; ++i) {
                SwapBytes(pby + i, pby + iSigned - 1 - i);
            }
            break;
        default:
            std::printf("error: Reverse_bytes(): uncoded case of %d bytes", iSigned);
            std::fflush(stdout);
            break;
    }
}

uint8_t CBinexFieldReader::CheckSize(uint32_t ulSpanLength) {
    if (ulSpanLength < kCheckSpanCrc16) {
        return 1;
    }
    if (ulSpanLength < kCheckSpanCrc32) {
        return 2;
    }
    if (ulSpanLength < kCheckSpanDigest) {
        return 4;
    }
    return 16;
}

void CBinexFieldReader::ComputeCheck(const uint8_t* pbySpan, uint32_t ulLength, uint8_t* pbyCheck,
                                     uint8_t& ucCheckLength) const {
    ucCheckLength = CheckSize(ulLength);
    if (ucCheckLength == 1) {
        CheckBytes(Checksum8(pbySpan, ulLength), 1, pbyCheck);
    } else if (ucCheckLength == 2) {
        CheckBytes(Crc16(pbySpan, ulLength), 2, pbyCheck);
    } else if (ucCheckLength == 4) {
        CheckBytes(Crc32(pbySpan, ulLength), 4, pbyCheck);
    }
}

void CBinexFieldReader::CheckBytes(uint32_t ulValue, uint8_t ucCheckLength,
                                   uint8_t* pbyCheck) const {
    for (int i = 0; i < ucCheckLength; ++i) {
        pbyCheck[i] = static_cast<uint8_t>(ulValue >> (8 * i));
    }
    if (ucCheckLength > 1 && m_bReverseReadable != 0) {
        Reverse_bytes(pbyCheck, ucCheckLength);
    }
}

uint8_t CBinexFieldReader::Checksum8(const uint8_t* pbyData, uint32_t ulLength) {
    uint8_t bySum = 0;
    for (uint32_t i = 0; i < ulLength; ++i) {
        bySum ^= pbyData[i];
    }
    return bySum;
}

uint16_t CBinexFieldReader::Crc16(const uint8_t* pbyData, uint32_t ulLength) {
    return Crc16Update(0, pbyData, ulLength);
}

uint16_t CBinexFieldReader::Crc16Update(uint16_t usRegister, const uint8_t* pbyData,
                                        size_t nLength) {
    const auto& t = g_aausCrc16Tables;
    uint32_t ulValue = usRegister;
    size_t i = 0;
    for (; i + 8 <= nLength; i += 8) {
        const uint8_t* p = pbyData + i;
        ulValue = t[7][p[0] ^ (ulValue >> 8)] ^ t[6][p[1] ^ (ulValue & 0xff)] ^ t[5][p[2]] ^
                  t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; i < nLength; ++i) {
        ulValue = ((ulValue << 8) & 0xffff) ^ t[0][((ulValue >> 8) ^ pbyData[i]) & 0xff];
    }
    return static_cast<uint16_t>(ulValue);
}

uint32_t CBinexFieldReader::Crc32(const uint8_t* pbyData, uint32_t ulLength) {
    return Crc32Finish(Crc32Update(0, pbyData, ulLength), ulLength);
}

uint32_t CBinexFieldReader::Crc32Update(uint32_t ulRegister, const uint8_t* pbyData,
                                        size_t nLength) {
    const auto& t = g_aaulCrc32Tables;
    uint32_t ulValue = ulRegister;
    size_t i = 0;
    for (; i + 8 <= nLength; i += 8) {
        const uint8_t* p = pbyData + i;
        ulValue = t[7][p[0] ^ (ulValue >> 24)] ^ t[6][p[1] ^ ((ulValue >> 16) & 0xff)] ^
                  t[5][p[2] ^ ((ulValue >> 8) & 0xff)] ^ t[4][p[3] ^ (ulValue & 0xff)] ^
                  t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; i < nLength; ++i) {
        ulValue = (ulValue << 8) ^ g_aulCrc32Table[((ulValue >> 24) ^ pbyData[i]) & 0xff];
    }
    return ulValue;
}

uint32_t CBinexFieldReader::Crc32Finish(uint32_t ulRegister, uint32_t ulLength) {
    // The length follows the data, least significant byte first, as cksum does.
    for (uint32_t ulRest = ulLength; ulRest != 0; ulRest >>= 8) {
        ulRegister = Crc32Step(ulRegister, static_cast<uint8_t>(ulRest));
    }
    return ~ulRegister;
}

uint32_t CBinexFieldReader::PackedValueLength(uint8_t byFirst, int bLittleEndian) {
    const uint32_t ulCode = bLittleEndian == 1 ? (byFirst & 0x0fu) : (byFirst >> 4);
    return (ulCode & 7u) + 1;
}

void CBinexFieldReader::ReadIndexed1(const uint8_t* pbyBase, uint32_t& ulIndex,
                                     uint32_t& ulValue) const {
    ulValue = pbyBase[ulIndex];
    ulIndex += 1;
}

void CBinexFieldReader::ReadIndexed2(const uint8_t* pbyBase, uint32_t& ulIndex,
                                     uint32_t& ulValue) const {
    uint8_t aby[2];
    std::memcpy(aby, pbyBase + ulIndex, 2);
    if (PartsReversed()) {
        Reverse_bytes(aby, 2);
    }
    ulValue = aby[0] | (static_cast<uint32_t>(aby[1]) << 8);
    ulIndex += 2;
}

void CBinexFieldReader::ReadIndexed3(const uint8_t* pbyBase, uint32_t& ulIndex,
                                     uint32_t& ulValue) const {
    uint8_t aby[4] = {0, 0, 0, 0};
    std::memcpy(aby, pbyBase + ulIndex, 3);
    if (PartsReversed()) {
        Reverse_bytes(aby, 4);
    }
    ulValue = aby[0] | (static_cast<uint32_t>(aby[1]) << 8) |
              (static_cast<uint32_t>(aby[2]) << 16) | (static_cast<uint32_t>(aby[3]) << 24);
    ulIndex += 3;
}

void CBinexFieldReader::ReadIndexed4(const uint8_t* pbyBase, uint32_t& ulIndex,
                                     uint32_t& ulValue) const {
    uint8_t aby[4];
    std::memcpy(aby, pbyBase + ulIndex, 4);
    if (PartsReversed()) {
        Reverse_bytes(aby, 4);
    }
    ulValue = aby[0] | (static_cast<uint32_t>(aby[1]) << 8) |
              (static_cast<uint32_t>(aby[2]) << 16) | (static_cast<uint32_t>(aby[3]) << 24);
    ulIndex += 4;
}

double CBinexFieldReader::ReadPackedValue(const uint8_t* pbyBase, uint32_t& ulIndex,
                                          int& bValid) const {
    const int bLittle = m_bLittleEndian == 1 ? 1 : 0;
    const int bReverse = m_bReverseReadable == 1 ? 1 : 0;
    const bool bMaskForm = bLittle == bReverse;
    const uint8_t byFirst = pbyBase[ulIndex];
    const uint32_t ulCode = bLittle ? (byFirst & 0x0fu) : (byFirst >> 4u);
    bValid = 1;
    const double dSign = ulCode >= 8 ? -1.0 : 1.0;
    const uint32_t k = ulCode & 7u;

    uint32_t ulP = 0;
    uint32_t ulQ = 0;
    double dMagnitude = 0.0;
    constexpr uint32_t kLow28 = 0x0fffffffu;
    constexpr double k2Pow28 = 268435456.0;
    switch (k) {
        case 0:
            ReadIndexed1(pbyBase, ulIndex, ulP);
            dMagnitude = bMaskForm ? (ulP & 0xfu) : (ulP >> 4);
            break;
        case 1:
            ReadIndexed2(pbyBase, ulIndex, ulP);
            dMagnitude = bMaskForm ? (ulP & 0xfffu) : (ulP >> 4);
            break;
        case 2:
            ReadIndexed3(pbyBase, ulIndex, ulP);
            dMagnitude = bMaskForm ? ((ulP >> 8) & 0xfffffu) : (ulP >> 4);
            break;
        case 3:
            ReadIndexed4(pbyBase, ulIndex, ulP);
            dMagnitude = bMaskForm ? (ulP & kLow28) : (ulP >> 4);
            break;
        case 4:
            ReadIndexed4(pbyBase, ulIndex, ulP);
            ReadIndexed1(pbyBase, ulIndex, ulQ);
            dMagnitude = bMaskForm ? (ulP & kLow28) * 256.0 + ulQ : (ulP >> 4) + ulQ * k2Pow28;
            break;
        case 5:
            ReadIndexed4(pbyBase, ulIndex, ulP);
            ReadIndexed2(pbyBase, ulIndex, ulQ);
            dMagnitude = bMaskForm ? (ulP & kLow28) * 65536.0 + ulQ : (ulP >> 4) + ulQ * k2Pow28;
            break;
        case 6:
            ReadIndexed4(pbyBase, ulIndex, ulP);
            ReadIndexed3(pbyBase, ulIndex, ulQ);
            dMagnitude =
                bMaskForm ? (ulP & kLow28) * 16777216.0 + (ulQ >> 8) : (ulP >> 4) + ulQ * k2Pow28;
            break;
        default:
            ReadIndexed4(pbyBase, ulIndex, ulP);
            ReadIndexed4(pbyBase, ulIndex, ulQ);
            dMagnitude =
                bMaskForm ? (ulP & kLow28) * 4294967296.0 + ulQ : (ulP >> 4) + ulQ * k2Pow28;
            break;
    }
    if (k == 0) {
        if (dSign < 0.0 && dMagnitude == 0.0) {
            bValid = 0;
            return 0.0;
        }
        return dSign * dMagnitude;
    }
    return dSign * (g_adPackedOffset[k] + dMagnitude);
}

void CBinexFieldReader::ReadUnsigned36(const uint8_t* pbySource, uint64_t* pui64Value) {
    uint8_t aby[5];
    std::memcpy(aby, pbySource, 5);
    Reverse_bytes(aby, 5);
    uint64_t ui64 = 0;
    for (int i = 4; i >= 0; --i) {
        ui64 = (ui64 << 8) | aby[i];
    }
    *pui64Value = ui64 & 0xfffffffffull;
}

void CBinexFieldReader::ReadSignMagnitude24(const uint8_t* pbySource, int32_t* plValue) {
    const uint32_t ulW = (static_cast<uint32_t>(pbySource[0]) << 16) |
                         (static_cast<uint32_t>(pbySource[1]) << 8) | pbySource[2];
    const auto lMagnitude = static_cast<int32_t>(ulW & 0x7fffffu);
    *plValue = (ulW & 0x800000u) ? -lMagnitude : lMagnitude;
}

void CBinexFieldReader::ReadSignMagnitude20(const uint8_t* pbySource, int32_t* plValue) {
    const uint32_t ulW = (static_cast<uint32_t>(pbySource[0]) << 16) |
                         (static_cast<uint32_t>(pbySource[1]) << 8) | pbySource[2];
    const auto lMagnitude = static_cast<int32_t>(ulW & 0x7ffffu);
    *plValue = (ulW & 0x80000u) ? -lMagnitude : lMagnitude;
}
