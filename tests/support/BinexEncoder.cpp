// SPDX-License-Identifier: BSD-2-Clause
#include "BinexEncoder.h"

#include "RecordFraming.h"

#include <algorithm>
#include <cstring>

namespace binex_test {

uint8_t SyncByte(SFormat stFormat) {
    uint8_t bySync = stFormat.eCrc == ECrc::Enhanced ? 0xc8 : 0xc2;
    if (stFormat.eOrder == EOrder::Big) {
        bySync |= 0x20;
    }
    if (stFormat.eDirection == EDirection::Reverse) {
        bySync |= 0x10;
    }
    return bySync;
}

Bytes EncodeUbnxi(uint32_t ulValue, EOrder eOrder) {
    // Groups of 7 value bits, least significant first; a fourth byte carries 8 bits.
    Bytes aby;
    if (ulValue < (1u << 7)) {
        aby = {static_cast<uint8_t>(ulValue)};
    } else if (ulValue < (1u << 14)) {
        aby = {static_cast<uint8_t>(ulValue & 0x7f), static_cast<uint8_t>(ulValue >> 7)};
    } else if (ulValue < (1u << 21)) {
        aby = {static_cast<uint8_t>(ulValue & 0x7f), static_cast<uint8_t>((ulValue >> 7) & 0x7f),
               static_cast<uint8_t>(ulValue >> 14)};
    } else {
        if (eOrder == EOrder::Big) {
            return {static_cast<uint8_t>(0x80 | ((ulValue >> 22) & 0x7f)),
                    static_cast<uint8_t>(0x80 | ((ulValue >> 15) & 0x7f)),
                    static_cast<uint8_t>(0x80 | ((ulValue >> 8) & 0x7f)),
                    static_cast<uint8_t>(ulValue & 0xff)};
        }
        return {static_cast<uint8_t>(0x80 | (ulValue & 0x7f)),
                static_cast<uint8_t>(0x80 | ((ulValue >> 7) & 0x7f)),
                static_cast<uint8_t>(0x80 | ((ulValue >> 14) & 0x7f)),
                static_cast<uint8_t>(ulValue >> 21)};
    }
    if (eOrder == EOrder::Big) {
        std::reverse(aby.begin(), aby.end());
    }
    for (size_t i = 0; i + 1 < aby.size(); ++i) {
        aby[i] |= 0x80;
    }
    return aby;
}

uint8_t Checksum8(const Bytes& abySpan) {
    uint8_t by = 0;
    for (uint8_t b : abySpan) {
        by ^= b;
    }
    return by;
}

namespace {

// One byte into a CRC register of iWidth bits that takes bits most significant first.
uint32_t CrcFeed(uint32_t ulCrc, uint8_t byValue, int iWidth, uint32_t ulPolynomial) {
    const uint32_t ulTop = uint32_t{1} << (iWidth - 1);
    ulCrc ^= static_cast<uint32_t>(byValue) << (iWidth - 8);
    for (int iBit = 0; iBit < 8; ++iBit) {
        ulCrc = (ulCrc & ulTop) ? (ulCrc << 1) ^ ulPolynomial : ulCrc << 1;
    }
    return iWidth == 32 ? ulCrc : ulCrc & ((ulTop << 1) - 1);
}

}  // namespace

uint16_t Crc16Bitwise(const uint8_t* pbyData, size_t nLength) {
    uint32_t ulCrc = 0;
    for (size_t i = 0; i < nLength; ++i) {
        ulCrc = CrcFeed(ulCrc, pbyData[i], 16, 0x1021);
    }
    return static_cast<uint16_t>(ulCrc);
}

uint32_t Crc32CksumBitwise(const uint8_t* pbyData, size_t nLength) {
    uint32_t ulCrc = 0;
    for (size_t i = 0; i < nLength; ++i) {
        ulCrc = CrcFeed(ulCrc, pbyData[i], 32, 0x04C11DB7u);
    }
    // POSIX cksum: the length follows the data, least significant byte first.
    for (size_t n = nLength; n != 0; n >>= 8) {
        ulCrc = CrcFeed(ulCrc, static_cast<uint8_t>(n & 0xff), 32, 0x04C11DB7u);
    }
    return ~ulCrc;
}

Bytes EncodeRecord(uint32_t ulRecordID, const Bytes& abyMessage, SFormat stFormat, ECheck eCheck) {
    const bool bEnhanced = stFormat.eCrc == ECrc::Enhanced;
    const bool bReverse = stFormat.eDirection == EDirection::Reverse;
    Bytes abySpan = EncodeUbnxi(ulRecordID, stFormat.eOrder);
    const Bytes abyLength = EncodeUbnxi(static_cast<uint32_t>(abyMessage.size()), stFormat.eOrder);
    abySpan.insert(abySpan.end(), abyLength.begin(), abyLength.end());
    if (bEnhanced) {
        for (uint8_t by : abyLength) {
            abySpan.push_back(static_cast<uint8_t>(~by));
        }
        if (eCheck == ECheck::WrongFlippedLength) {
            abySpan.back() ^= 0x01;
        }
    }
    abySpan.insert(abySpan.end(), abyMessage.begin(), abyMessage.end());

    // Regular: a 1-byte XOR below 128 bytes of span, CRC-16 below 4096, CRC-32
    // below 1048576; enhanced: CRC-16 below 128, CRC-32 below 4096, MD5 beyond.
    const size_t nSpan = abySpan.size();
    const int iStep = (nSpan < 128 ? 0 : nSpan < 4096 ? 1 : 2) + (bEnhanced ? 1 : 0);
    Bytes abyCheck;
    if (iStep == 0) {
        abyCheck = {Checksum8(abySpan)};
    } else if (iStep == 3) {
        uint8_t abyDigest[16];
        DigestValue(abySpan.data(), nSpan, abyDigest);
        abyCheck.assign(abyDigest, abyDigest + 16);
    } else {
        const int iWidth = iStep == 1 ? 2 : 4;
        const uint32_t ulCrc = iWidth == 2 ? Crc16Bitwise(abySpan.data(), nSpan)
                                           : Crc32CksumBitwise(abySpan.data(), nSpan);
        // In the record's byte order.
        for (int i = 0; i < iWidth; ++i) {
            const int iShift = stFormat.eOrder == EOrder::Little ? 8 * i : 8 * (iWidth - 1 - i);
            abyCheck.push_back(static_cast<uint8_t>(ulCrc >> iShift));
        }
    }
    // A reverse-readable record stores its check reversed, the way this decoder
    // has always read it; some writers leave it in forward order.
    if (bReverse && eCheck != ECheck::RightForwardOrder) {
        std::reverse(abyCheck.begin(), abyCheck.end());
    }
    if (eCheck == ECheck::Wrong) {
        abyCheck.back() ^= 0x5a;
    }

    Bytes abyRecord = {SyncByte(stFormat)};
    abyRecord.insert(abyRecord.end(), abySpan.begin(), abySpan.end());
    abyRecord.insert(abyRecord.end(), abyCheck.begin(), abyCheck.end());
    if (bReverse) {
        Bytes abyBackward = EncodeUbnxi(static_cast<uint32_t>(abyRecord.size()), stFormat.eOrder);
        if (eCheck == ECheck::WrongBackwardLength) {
            abyBackward.back() ^= 0x01;
        }
        abyRecord.insert(abyRecord.end(), abyBackward.rbegin(), abyBackward.rend());
        // The head sync byte, bit order reversed, every bit negated.
        uint8_t byTail = 0;
        for (int i = 0; i < 8; ++i) {
            if ((abyRecord[0] >> i) & 1) {
                byTail = static_cast<uint8_t>(byTail | (0x80 >> i));
            }
        }
        byTail = static_cast<uint8_t>(~byTail);
        if (eCheck == ECheck::WrongClosingSync) {
            byTail ^= 0x04;
        }
        abyRecord.push_back(byTail);
    }
    return abyRecord;
}

CMessageWriter& CMessageWriter::Ordered(uint64_t ui64Value, int iWidth) {
    for (int i = 0; i < iWidth; ++i) {
        const int iShift = m_eOrder == EOrder::Little ? 8 * i : 8 * (iWidth - 1 - i);
        m_aby.push_back(static_cast<uint8_t>(ui64Value >> iShift));
    }
    return *this;
}

CMessageWriter& CMessageWriter::U8(uint32_t ulValue) {
    m_aby.push_back(static_cast<uint8_t>(ulValue));
    return *this;
}
CMessageWriter& CMessageWriter::U16(uint32_t ulValue) {
    return Ordered(ulValue & 0xffff, 2);
}
CMessageWriter& CMessageWriter::U32(uint32_t ulValue) {
    return Ordered(ulValue, 4);
}
CMessageWriter& CMessageWriter::F32(float fValue) {
    uint32_t ul = 0;
    std::memcpy(&ul, &fValue, 4);
    return Ordered(ul, 4);
}
CMessageWriter& CMessageWriter::F64(double dValue) {
    uint64_t ui64 = 0;
    std::memcpy(&ui64, &dValue, 8);
    return Ordered(ui64, 8);
}
CMessageWriter& CMessageWriter::Ubnxi(uint32_t ulValue) {
    return Raw(EncodeUbnxi(ulValue, m_eOrder));
}
CMessageWriter& CMessageWriter::Raw(const Bytes& abyBytes) {
    m_aby.insert(m_aby.end(), abyBytes.begin(), abyBytes.end());
    return *this;
}
CMessageWriter& CMessageWriter::Text(const std::string& strText) {
    m_aby.insert(m_aby.end(), strText.begin(), strText.end());
    return *this;
}
CMessageWriter& CMessageWriter::BigEndian(uint64_t ui64Value, int iWidth) {
    for (int i = iWidth - 1; i >= 0; --i) {
        m_aby.push_back(static_cast<uint8_t>(ui64Value >> (8 * i)));
    }
    return *this;
}

CMessageWriter& CMessageWriter::Packed(int64_t i64Value) {
    static constexpr int64_t aOffset[8] = {
        0, 14, 4109, 1052684, 269488139, 68988964874, 17661175009289, 4521260802379784};
    const bool bNegative = i64Value < 0;
    const uint64_t ui64Abs =
        bNegative ? static_cast<uint64_t>(-i64Value) : static_cast<uint64_t>(i64Value);
    int k = 0;
    while (k < 7 && ui64Abs - static_cast<uint64_t>(aOffset[k]) >= (1ull << (4 + 8 * k))) {
        ++k;
    }
    // Negative values below the offset of the 1-byte form never reach k > 0 here.
    const uint64_t ui64Magnitude = ui64Abs - static_cast<uint64_t>(aOffset[k]);
    const uint64_t ui64Code = static_cast<uint64_t>(k) | (bNegative ? 8u : 0u);
    const int iWidth = k + 1;
    if (m_eOrder == EOrder::Big) {
        // Code in the top nibble of the first byte, magnitude below it.
        return BigEndian((ui64Code << (8 * iWidth - 4)) | ui64Magnitude, iWidth);
    }
    return Ordered((ui64Magnitude << 4) | ui64Code, iWidth);
}

CMessageWriter& CMessageWriter::PackedInvalid() {
    return U8(m_eOrder == EOrder::Big ? 0x80 : 0x08);
}

namespace {

// A sign bit above iMagnitudeBits bits of magnitude.
uint32_t SignMagnitude(int32_t lValue, int iMagnitudeBits) {
    return lValue < 0 ? ((uint32_t{1} << iMagnitudeBits) | static_cast<uint32_t>(-lValue))
                      : static_cast<uint32_t>(lValue);
}

}  // namespace

uint32_t SignMagnitude24(int32_t lValue) {
    return SignMagnitude(lValue, 23);
}

uint32_t SignMagnitude20(int32_t lValue) {
    return SignMagnitude(lValue, 19);
}

Bytes EphemerisMessage(const SEphemeris& e, EOrder eOrder) {
    CMessageWriter o(eOrder);
    o.U8(0x01).U8(e.bySatelliteID).U16(e.usGpsWeek).I32(e.iToW).I32(e.iToC).F32(e.fTGD);
    o.I32(e.iIODC).F32(e.fAf2).F32(e.fAf1).F32(e.fAf0).I32(e.iIODE).F32(e.fDeltaN);
    o.F64(e.dM0).F64(e.de).F64(e.dSqrtA);
    o.F32(e.fCic).F32(e.fCrc).F32(e.fCis).F32(e.fCrs).F32(e.fCuc).F32(e.fCus);
    o.F64(e.dOmega0).F64(e.dOmega).F64(e.di0).F32(e.fOmegaDot).F32(e.fIdot).F32(e.fURA);
    o.U16(e.usCodedValue).U16(e.usRemainingPieces);
    return o.Get();
}

SEphemeris TypicalEphemeris(int iPrn) {
    SEphemeris e;
    e.bySatelliteID = static_cast<uint8_t>(iPrn - 1);
    e.usGpsWeek = 2397;
    e.iToW = 216000 + 18 * iPrn;
    e.iToC = 216000;
    e.fTGD = -1.11758709e-08f;
    e.iIODC = 40 + iPrn;
    e.fAf2 = 0.0f;
    e.fAf1 = -6.13908924e-12f * static_cast<float>(iPrn);
    e.fAf0 = 2.10152566e-04f - 1.0e-5f * static_cast<float>(iPrn);
    e.iIODE = 40 + iPrn;
    e.fDeltaN = 1.4617e-09f;
    e.dM0 = -2.9 + 0.37 * iPrn;
    e.de = 0.0041 + 0.0007 * iPrn;
    e.dSqrtA = 5153.62 + 0.07 * iPrn;
    e.fCic = 1.11758709e-08f;
    e.fCrc = 254.40625f;
    e.fCis = -3.7252903e-08f;
    e.fCrs = -17.59375f;
    e.fCuc = -8.66129994e-07f;
    e.fCus = 5.6810677e-06f;
    e.dOmega0 = -1.85 + 0.52 * iPrn;
    e.dOmega = 0.71 - 0.11 * iPrn;
    e.di0 = 0.9616 + 0.001 * iPrn;
    e.fOmegaDot = -2.6052e-09f;
    e.fIdot = 1.3e-10f;
    e.fURA = 2.0f;
    e.usCodedValue = 0;
    e.usRemainingPieces = 0x1234;
    return e;
}

Bytes ReceiverStateMessage(const SReceiverState& s, EOrder eOrder) {
    CMessageWriter o(eOrder);
    o.U8(0x00).U32(s.ulMinutes).U16(s.usMilliseconds).U8(s.byFlags).Raw(s.abyExtraFlags);
    if (s.byFlags & 0x01) {
        o.U8(s.byTemperature);
    }
    for (int i = 0; i < 4; ++i) {
        if (s.byFlags & (0x02 << i)) {
            o.U16(s.ausVoltages[i]);
        }
    }
    return o.Get();
}

Bytes MetDataMessage(const SMetData& m, EOrder eOrder) {
    CMessageWriter o(eOrder);
    o.U8(0x00).U32(m.ulMinutes).U16(m.usMilliseconds).U8(m.byFlags).Raw(m.abyExtraFlags);
    for (int i = 0; i < 6; ++i) {
        if (m.byFlags & (1 << i)) {
            o.Packed(m.ai64Values[i]);
        }
    }
    return o.Get();
}

Bytes MetadataMessage(uint32_t ulMinutes, uint8_t byQuarterSeconds, uint8_t bySourceID,
                      const std::vector<SMetadataField>& astFields, EOrder eOrder) {
    CMessageWriter o(eOrder);
    o.U32(ulMinutes).U8(byQuarterSeconds).U8(bySourceID);
    for (const SMetadataField& f : astFields) {
        o.Ubnxi(f.ulFieldID);
        if (f.ulFieldID == 0x1f) {
            o.F64(f.adValues[0]).F64(f.adValues[1]).F64(f.adValues[2]);
        } else if (f.ulFieldID == 0x1d || f.ulFieldID == 0x1e) {
            o.Ubnxi(static_cast<uint32_t>(f.strText.size())).Text(f.strText);
            o.F64(f.adValues[0]).F64(f.adValues[1]).F64(f.adValues[2]);
        } else {
            o.Ubnxi(static_cast<uint32_t>(f.strText.size())).Text(f.strText);
        }
    }
    return o.Get();
}

Bytes ForgingMetadataRecord() {
    constexpr char szForged[] =
        "x\r\n--------------------------------- end of record --------------------------------"
        "\nTimestamp (added by Korvalin): 1:2:3.004\n\x1b[31mred\x1b]0;title\x07\t\x9d"
        "\x90\x8d\x8f\x81\x7f\x1b[2J\x00z";
    const std::string strForged(szForged, sizeof szForged - 1);
    std::vector<SMetadataField> astFields;
    for (uint32_t ul : {0x00u, 0x01u, 0x02u, 0x04u, 0x05u, 0x06u, 0x07u, 0x08u, 0x09u, 0x0au, 0x0bu,
                        0x0cu, 0x10u, 0x11u, 0x12u, 0x13u, 0x14u, 0x15u, 0x16u, 0x17u, 0x18u, 0x19u,
                        0x1au, 0x1bu, 0x1cu, 0x20u, 0x21u, 0x22u, 0x7fu, 0x1du, 0x1eu}) {
        astFields.push_back({ul, strForged, {1.0, 2.0, 3.0}});
    }
    astFields.push_back({0x0f, std::string("\n\x1b\0\x07", 4), {}});
    return EncodeRecord(0x00, MetadataMessage(0, 0, 0, astFields, EOrder::Little));
}

Bytes ObservationMessage(const SObservationEpoch& ep, EOrder eOrder) {
    CMessageWriter o(eOrder);
    const size_t nCount = ep.astSatellites.size();
    o.U8(0x03).U32(ep.ulMinutes).U16(ep.usMilliseconds);
    o.U8(static_cast<uint32_t>((nCount - 1) & 0x1f) | (ep.byFlagBits & 0xe0u));
    if (ep.byFlagBits & 0x80) {
        o.Raw(ep.abyFlagChain);
    }
    if (ep.byFlagBits & 0x40) {
        o.U8(ep.abyClockOffset[0]).U8(ep.abyClockOffset[1]).U8(ep.abyClockOffset[2]);
    }
    for (const SSatelliteObs& s : ep.astSatellites) {
        o.U8(s.byPrnMinus1);
    }
    for (const SSatelliteObs& s : ep.astSatellites) {
        o.U8(s.byObsPresent);
        if (s.byObsPresent != 0) {
            o.U8(s.bySvInfo);
        }
        const bool bL1 = (s.byObsPresent & 0x02) != 0;
        const bool bL2 = (s.byObsPresent & 0x04) != 0;
        auto LongGroup = [&]() {
            const uint64_t ui64Bits = (s.ui64RangeMm & 0xfffffffffull) |
                                      (static_cast<uint64_t>(s.bPCode) << 36) |
                                      (static_cast<uint64_t>(s.bLossOfLock) << 37) |
                                      (static_cast<uint64_t>(s.byCNoRest & 3) << 38);
            o.U8(s.byCNo).BigEndian(ui64Bits, 5).BigEndian(SignMagnitude24(s.lPhaseDelta), 3);
        };
        if (bL1) {
            LongGroup();
        }
        if (bL2 && bL1) {
            const uint32_t ulBits = SignMagnitude20(s.lL2MinusL1) |
                                    (static_cast<uint32_t>(s.bL2PCode) << 20) |
                                    (static_cast<uint32_t>(s.bL2LossOfLock) << 21) |
                                    (static_cast<uint32_t>(s.byL2CNoRest & 3) << 22);
            o.U8(s.byL2CNo).BigEndian(ulBits, 3).BigEndian(SignMagnitude24(s.lL2Phase), 3);
        } else if (bL2) {
            LongGroup();
        }
        if (s.byObsPresent & 0x08) {
            o.BigEndian(SignMagnitude24(s.lDoppler), 3);
        }
        if (s.byObsPresent & 0x10) {
            o.U8(s.abyObs4[0]);
            if (bL2) {
                o.U8(s.abyObs4[1]);
            }
        }
    }
    return o.Get();
}

std::string NavigationLayout(uint8_t bySubrecord) {
    // Each layout: its own fields, the Kepler orbit or the state vector, its own fields.
    static const struct {
        uint8_t bySubrecord;
        const char* pszBefore;
        bool bKepler;
        const char* pszAfter;
    } kLayouts[] = {
        {0x02, "bhuddu", false, "bcbbdd"},   {0x03, "bhudfu", false, "bbb"},
        {0x04, "bhiiffiffff", true, "fhh"},  {0x05, "bhiiiffff", true, "hu"},
        {0x06, "bhiififffif", true, "fhh"},  {0x07, "bhiiiffff", true, "bh"},
        {0x14, "bhiiiffiffdf", true, "fhh"},
    };
    for (const auto& stLayout : kLayouts) {
        if (stLayout.bySubrecord == bySubrecord) {
            return std::string(stLayout.pszBefore) +
                   (stLayout.bKepler ? "dddffffffdddff" : "ddddddddd") + stLayout.pszAfter;
        }
    }
    return "";
}

Bytes NavigationFieldsMessage(uint8_t bySubrecord, const std::vector<double>& adValues,
                              EOrder eOrder) {
    const std::string strLayout = NavigationLayout(bySubrecord);
    CMessageWriter o(eOrder);
    o.U8(bySubrecord);
    for (size_t i = 0; i < strLayout.size() && i < adValues.size(); ++i) {
        const double d = adValues[i];
        switch (strLayout[i]) {
            case 'b':
                o.U8(static_cast<uint32_t>(d));
                break;
            case 'c':
                o.U8(static_cast<uint32_t>(static_cast<int32_t>(d)) & 0xffu);
                break;
            case 'h':
                o.U16(static_cast<uint32_t>(d));
                break;
            case 'u':
                o.U32(static_cast<uint32_t>(d));
                break;
            case 'i':
                o.I32(static_cast<int32_t>(d));
                break;
            case 'f':
                o.F32(static_cast<float>(d));
                break;
            default:
                o.F64(d);
                break;
        }
    }
    return o.Get();
}

std::vector<double> TypicalNavigationValues(uint8_t bySubrecord, int iSatellite) {
    const std::string strLayout = NavigationLayout(bySubrecord);
    std::vector<double> ad;
    for (size_t i = 0; i < strLayout.size(); ++i) {
        const double dScale = 1.0 + 0.01 * iSatellite + 0.001 * static_cast<double>(i);
        switch (strLayout[i]) {
            case 'b':
                ad.push_back(static_cast<double>((iSatellite + 3 * i) % 200));
                break;
            case 'c':
                ad.push_back(static_cast<double>(static_cast<int>(i % 14) - 7));
                break;
            case 'h':
                ad.push_back(static_cast<double>((2397 + 7 * i) % 65536));
                break;
            case 'u':
            case 'i':
                ad.push_back(static_cast<double>(345600 + 900 * static_cast<int>(i)));
                break;
            case 'f':
                ad.push_back((i % 2 ? -1.0 : 1.0) * 1.25e-7 * dScale);
                break;
            default:
                ad.push_back((i % 3 ? 1.0 : -1.0) * 1.5 * dScale);
                break;
        }
    }
    if (!ad.empty()) {
        ad[0] = iSatellite;
    }
    return ad;
}

namespace {

// Sign bit and magnitude bits of a two's complement number of iWidth bits.
uint64_t TwosComplement(int64_t i64Value, int iWidth) {
    return static_cast<uint64_t>(i64Value) & ((uint64_t{1} << iWidth) - 1);
}

}  // namespace

Bytes MultiGnssMessage(const SMultiGnssEpoch& ep, EOrder eOrder) {
    CMessageWriter o(eOrder);
    o.U8(0x05).U32(ep.ulMinutes).U16(ep.usMilliseconds);
    o.U8(((ep.astSatellites.size() - 1) & 0x3f) | (ep.bTimeOffsets ? 0x40 : 0) |
         (ep.bClockOffset ? 0x80 : 0));
    if (ep.bClockOffset) {
        o.BigEndian((uint64_t{ep.byClockReset} << 22) | TwosComplement(ep.lClockOffsetNs, 22), 3);
    }
    if (ep.bTimeOffsets) {
        o.U8(static_cast<uint32_t>((ep.astTimeOffsets.size() << 4) | (ep.byReferenceSystem & 0xf)));
        for (const auto& stOffset : ep.astTimeOffsets) {
            o.BigEndian((TwosComplement(stOffset.second, 24) << 8) | (stOffset.first & 0xfu), 4);
        }
    }
    for (const SSatelliteObs05& sat : ep.astSatellites) {
        o.U8(sat.byNumber);
        o.U8(static_cast<uint32_t>((sat.bBit7 ? 0x80 : 0) | ((sat.astObs.size() & 7) << 4) |
                                   (sat.bySystem & 0xf)));
        for (size_t i = 0; i < sat.astObs.size(); ++i) {
            const SSignalObs& ob = sat.astObs[i];
            o.U8(static_cast<uint32_t>((ob.abyFlags.empty() ? 0 : 0x80) |
                                       (ob.bHeaderBit6 ? 0x40 : 0) | (ob.bSlip ? 0x20 : 0) |
                                       (ob.byCode & 0x1f)));
            uint8_t byType0 = 0;
            for (size_t j = 0; j < ob.abyFlags.size(); ++j) {
                const uint8_t byFlag = ob.abyFlags[j] & 0x7f;
                if ((byFlag & 0x03) == 0) {
                    byType0 = byFlag;
                }
                o.U8(static_cast<uint32_t>(byFlag | (j + 1 < ob.abyFlags.size() ? 0x80 : 0)));
            }
            const bool bExtended = (byType0 & 0x40) != 0;
            o.U8(ob.byCNo);
            if (i == 0) {
                o.BigEndian(
                    (TwosComplement(ob.iCNoRange, 2) << 38) | TwosComplement(ob.i64RangeMm, 38), 5);
            } else if (bExtended) {
                o.BigEndian(
                    (TwosComplement(ob.iCNoRange, 2) << 22) | TwosComplement(ob.i64RangeMm, 20), 3);
            } else {
                o.BigEndian(TwosComplement(ob.i64RangeMm, 16), 2);
            }
            if (bExtended) {
                o.BigEndian(TwosComplement(ob.lPhaseDelta, 24), 3);
            } else {
                o.BigEndian(
                    (TwosComplement(ob.iCNoPhase, 2) << 22) | TwosComplement(ob.lPhaseDelta, 22),
                    3);
            }
            if (byType0 & 0x04) {
                o.BigEndian(TwosComplement(ob.lDoppler, 24), 3);
            }
            if (byType0 & 0x08) {
                if (byType0 & 0x10) {
                    o.U16(ob.ulSlipCount);
                } else {
                    o.U8(ob.ulSlipCount);
                }
            }
        }
    }
    return o.Get();
}

}  // namespace binex_test
