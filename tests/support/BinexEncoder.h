// SPDX-License-Identifier: BSD-2-Clause
// Builds BINEX records for the tests, the sample recordings and the benchmarks:
// both byte orders, both directions, right or deliberately wrong checks. The
// checks are computed bit by bit here, independently of the decoder's tables.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace binex_test {

using Bytes = std::vector<uint8_t>;

enum class EOrder { Little, Big };
enum class EDirection { Forward, Reverse };
enum class ECrc { Regular, Enhanced };
enum class ECheck {
    Right,
    Wrong,
    // Reverse-readable records: the check bytes not reversed, as some writers store them.
    RightForwardOrder,
    // A right check, but a damaged trailer or flipped length.
    WrongBackwardLength,
    WrongClosingSync,
    WrongFlippedLength,
};

struct SFormat {
    EOrder eOrder = EOrder::Little;
    EDirection eDirection = EDirection::Forward;
    ECrc eCrc = ECrc::Regular;
};

uint8_t SyncByte(SFormat stFormat);
Bytes EncodeUbnxi(uint32_t ulValue, EOrder eOrder);

uint8_t Checksum8(const Bytes& abySpan);
uint16_t Crc16Bitwise(const uint8_t* pbyData, size_t nLength);
uint32_t Crc32CksumBitwise(const uint8_t* pbyData, size_t nLength);

// A whole record as the public BINEX layout has it: sync byte, ID, length
// (enhanced: again, every bit flipped), message, check; reverse-readable records
// then the length from sync byte to check as a UBNXI written backwards and the
// head sync byte's bits reversed and negated.
Bytes EncodeRecord(uint32_t ulRecordID, const Bytes& abyMessage, SFormat stFormat = {},
                   ECheck eCheck = ECheck::Right);

// Writes message fields in a record's byte order.
class CMessageWriter {
public:
    explicit CMessageWriter(EOrder eOrder) : m_eOrder(eOrder) {}

    CMessageWriter& U8(uint32_t ulValue);
    CMessageWriter& U16(uint32_t ulValue);
    CMessageWriter& U32(uint32_t ulValue);
    CMessageWriter& I32(int32_t lValue) { return U32(static_cast<uint32_t>(lValue)); }
    CMessageWriter& F32(float fValue);
    CMessageWriter& F64(double dValue);
    CMessageWriter& Ubnxi(uint32_t ulValue);
    CMessageWriter& Raw(const Bytes& abyBytes);
    CMessageWriter& Text(const std::string& strText);
    // Most significant byte first whatever the record order, as the observation groups are.
    CMessageWriter& BigEndian(uint64_t ui64Value, int iWidth);
    // An mQRVT packed value in its shortest form (forward-readable records).
    CMessageWriter& Packed(int64_t i64Value);
    // The invalid mQRVT value: a negative zero in the 1-byte form.
    CMessageWriter& PackedInvalid();

    const Bytes& Get() const { return m_aby; }

private:
    CMessageWriter& Ordered(uint64_t ui64Value, int iWidth);
    EOrder m_eOrder;
    Bytes m_aby;
};

// 24-bit sign-magnitude and 20-bit sign-magnitude fields of the observation groups.
uint32_t SignMagnitude24(int32_t lValue);
uint32_t SignMagnitude20(int32_t lValue);

// Record 0x01, sub-record 0x01: one GPS broadcast ephemeris.
struct SEphemeris {
    uint8_t bySatelliteID = 0;  // system in bits 5-7, PRN - 1 in bits 0-4
    uint16_t usGpsWeek = 0;
    int32_t iToW = 0;
    int32_t iToC = 0;
    float fTGD = 0;
    int32_t iIODC = 0;
    float fAf2 = 0, fAf1 = 0, fAf0 = 0;
    int32_t iIODE = 0;
    float fDeltaN = 0;
    double dM0 = 0, de = 0, dSqrtA = 0;
    float fCic = 0, fCrc = 0, fCis = 0, fCrs = 0, fCuc = 0, fCus = 0;
    double dOmega0 = 0, dOmega = 0, di0 = 0;
    float fOmegaDot = 0, fIdot = 0, fURA = 0;
    uint16_t usCodedValue = 0;
    uint16_t usRemainingPieces = 0;
};
Bytes EphemerisMessage(const SEphemeris& stEph, EOrder eOrder);
// A plausible GPS ephemeris for satellite iPrn, the same on every call.
SEphemeris TypicalEphemeris(int iPrn);

// Record 0x7d, sub-record 0x00.
struct SReceiverState {
    uint32_t ulMinutes = 0;
    uint16_t usMilliseconds = 0;
    uint8_t byFlags = 0;  // bits 0-4 select the quantities
    Bytes abyExtraFlags;  // further flag bytes (bit 7 of the previous set)
    uint8_t byTemperature = 0;
    uint16_t ausVoltages[4] = {0, 0, 0, 0};
};
Bytes ReceiverStateMessage(const SReceiverState& stState, EOrder eOrder);

// Record 0x7e, sub-record 0x00 (forward-readable).
struct SMetData {
    uint32_t ulMinutes = 0;
    uint16_t usMilliseconds = 0;
    uint8_t byFlags = 0;  // bits 0-5 select the quantities
    Bytes abyExtraFlags;
    int64_t ai64Values[6] = {0, 0, 0, 0, 0, 0};
};
Bytes MetDataMessage(const SMetData& stMet, EOrder eOrder);

// Record 0x00.
struct SMetadataField {
    uint32_t ulFieldID;
    std::string strText;  // text fields, 0x0f, and the ellipsoid name of 0x1d
    double adValues[3];   // 0x1d and 0x1f
};
Bytes MetadataMessage(uint32_t ulMinutes, uint8_t byQuarterSeconds, uint8_t bySourceID,
                      const std::vector<SMetadataField>& astFields, EOrder eOrder);
// A record 0x00 whose every text field tries to fake lines of its own and to steer a
// terminal: line ends, an "end of record" and a "Timestamp" line, escape sequences, BEL,
// a zero byte, the unassigned Windows-1252 bytes.
Bytes ForgingMetadataRecord();

// Record 0x7f, sub-record 0x03: one satellite's observations.
struct SSatelliteObs {
    uint8_t byPrnMinus1 = 0;
    uint8_t byObsPresent = 0;  // bit 1 L1, bit 2 L2, bit 3 doppler, bit 4 Obs4
    uint8_t bySvInfo = 0;      // channel, A/S, phase resolution, health
    // L1 group (and the long L2 group when L1 is absent)
    uint8_t byCNo = 0;
    uint64_t ui64RangeMm = 0;
    bool bPCode = false, bLossOfLock = false;
    uint8_t byCNoRest = 0;
    int32_t lPhaseDelta = 0;
    // short L2 group (with L1)
    uint8_t byL2CNo = 0;
    int32_t lL2MinusL1 = 0;
    bool bL2PCode = false, bL2LossOfLock = false;
    uint8_t byL2CNoRest = 0;
    int32_t lL2Phase = 0;
    // doppler and Obs4
    int32_t lDoppler = 0;
    uint8_t abyObs4[2] = {0, 0};
};
struct SObservationEpoch {
    uint32_t ulMinutes = 0;
    uint16_t usMilliseconds = 0;
    uint8_t byFlagBits = 0;  // bits 5-7 of the count byte
    Bytes abyFlagChain;      // when bit 7 is set
    uint8_t abyClockOffset[3] = {0, 0, 0};
    std::vector<SSatelliteObs> astSatellites;
};
Bytes ObservationMessage(const SObservationEpoch& stEpoch, EOrder eOrder);

// Record 0x01, sub-records 0x02 to 0x07 and 0x14: the stored fields after the sub-record
// byte, one character each: b uint8, c int8, h uint16, u uint32, i int32, f float, d double.
std::string NavigationLayout(uint8_t bySubrecord);
// The sub-record byte and each value in its layout type, in the record's byte order.
Bytes NavigationFieldsMessage(uint8_t bySubrecord, const std::vector<double>& adValues,
                              EOrder eOrder);
// A plausible ephemeris of the sub-record's system for satellite iSatellite (as stored),
// the same on every call.
std::vector<double> TypicalNavigationValues(uint8_t bySubrecord, int iSatellite);

// Record 0x7f, sub-record 0x05: one observation of a satellite.
struct SSignalObs {
    uint8_t byCode = 0;  // signal code index, 0 to 31
    bool bSlip = false;
    bool bHeaderBit6 = false;
    // Flag bytes as stored without bit 7, which the encoder sets on all but the last; the
    // type-0 byte decides the doppler, the slip count and the extended layout.
    Bytes abyFlags;
    uint8_t byCNo = 0;        // 0.4 dB-Hz
    int iCNoRange = 0;        // -2 to 1, 0.1 dB-Hz, in the first or extended range group
    int iCNoPhase = 0;        // -2 to 1, 0.1 dB-Hz, in the short phase group
    int64_t i64RangeMm = 0;   // the first observation: the range; the others: the difference
    int32_t lPhaseDelta = 0;  // phase minus range in the phase resolution
    int32_t lDoppler = 0;     // 1/256 Hz
    uint32_t ulSlipCount = 0;
};
struct SSatelliteObs05 {
    uint8_t byNumber = 0;  // PRN or slot as stored
    uint8_t bySystem = 0;  // 0 GPS, 1 GLONASS, 2 SBAS, 3 Galileo, 4 BeiDou, 5 QZSS, 6 IRNSS
    bool bBit7 = false;
    std::vector<SSignalObs> astObs;  // at most 7
};
struct SMultiGnssEpoch {
    uint32_t ulMinutes = 0;
    uint16_t usMilliseconds = 0;
    bool bClockOffset = false;
    uint8_t byClockReset = 0;
    int32_t lClockOffsetNs = 0;
    bool bTimeOffsets = false;
    uint8_t byReferenceSystem = 0;
    std::vector<std::pair<uint8_t, int32_t>> astTimeOffsets;  // time system, ns
    std::vector<SSatelliteObs05> astSatellites;               // 1 to 64
};
Bytes MultiGnssMessage(const SMultiGnssEpoch& stEpoch, EOrder eOrder);

}  // namespace binex_test
