// SPDX-License-Identifier: BSD-2-Clause
// The record stream of the simulated receiver, one second at a time: the
// metadata and every visible satellite's ephemeris at the start, ephemerides
// again every 30 s, the receiver state every 10 s, the weather every 60 s and an
// observation epoch every second. Each block keeps, next to its bytes, the
// values its records carry.
#pragma once

#include <cstddef>
#include <cstdint>

#include <memory>

#include "MultiGnssModel.h"
#include "ReceiverModel.h"
#include "RecordWriter.h"

enum class ERecordKind : uint8_t {
    Metadata,
    Ephemeris,
    ReceiverState,
    MetData,
    Observations,
    // The multi-GNSS receiver's records.
    GlonassEphemeris,
    GalileoInavEphemeris,  // sub-record 0x14, the upgraded form
    GalileoFnavEphemeris,  // sub-record 0x04
    BeidouEphemeris,
    MultiObservations,  // 0x7f-05
    Count
};

struct SRecordEntry {
    ERecordKind eKind;
    uint32_t ulOffset;  // in the block's bytes
    uint32_t ulLength;
    int iIndex;  // the ephemeris's index in its array of the block, else 0
};

struct SMetRecord {
    SMetValues stValues;
    // The format the record went out in. Korvalin reads mQRVT values of
    // reverse-readable records so that hardly any weather value has a form there
    // (see EncodePackedValue); rather than drop values, a reverse-readable stream
    // sends this record forward-readable unless every value has a reverse form.
    SRecordFormat stFormat;
    uint8_t byFlags = 0;  // the quantities carried, flag bits 0 to 5
    int aiLengths[kMetQuantities] = {0, 0, 0, 0, 0, 0};
};

constexpr size_t kBlockCapacity = 16384;
constexpr int kMaxRecordsPerBlock = 128;

struct SSimBlock {
    int64_t i64Seconds = 0;
    uint8_t abyBytes[kBlockCapacity] = {};
    size_t nLength = 0;
    SRecordEntry astRecords[kMaxRecordsPerBlock] = {};
    int iRecords = 0;
    SGpsEphemeris astEphemerides[kMaxPrn];
    int iEphemerides = 0;
    bool bMetadata = false;
    bool bState = false;
    SReceiverStateValues stState;
    bool bMet = false;
    SMetRecord stMet;
    bool bEpoch = false;
    SObservationEpoch stEpoch;
    // Multi-GNSS mode.
    SGlonassEphemeris astGlonass[kGlonassSlots];
    int iGlonass = 0;
    SKeplerEphemeris astKepler[2 * kMaxKeplerSatellites];  // Galileo and BeiDou
    int iKepler = 0;
    bool bMultiEpoch = false;
    SMultiEpoch stMultiEpoch;
};

// The bit fields of the observation record.
uint32_t SignMagnitude24(int32_t lValue);
uint32_t SignMagnitude20(int32_t lValue);
// BeiDou's 10-bit group delay field, 0.1 ns with a ones' complement sign.
uint32_t BeidouTgdField(double dSeconds);

class CSimStream {
public:
    CSimStream(const SSimConfig& stConfig, const SRecordFormat& stFormat);

    // The records of the next second.
    void NextSecond(SSimBlock& stBlock);
    // What a client that joins now needs before the running stream: the metadata
    // and the ephemerides of the satellites in view.
    void Greeting(SSimBlock& stBlock);

    // The multi-GNSS model, or null for the GPS receiver.
    CMultiGnssModel* MultiModel() { return m_pMulti.get(); }
    const SRecordFormat& Format() const { return m_oWriter.Format(); }

private:
    void Begin(SSimBlock& stBlock, int64_t i64Seconds);
    void AddMetadata(SSimBlock& stBlock, int64_t i64Seconds);
    void AddEphemerides(SSimBlock& stBlock, int64_t i64Seconds);
    void AddReceiverState(SSimBlock& stBlock, int64_t i64Seconds);
    void AddMetData(SSimBlock& stBlock, int64_t i64Seconds);
    void AddObservations(SSimBlock& stBlock, int64_t i64Seconds);
    void WriteGpsEphemeris(const SGpsEphemeris& e);
    void AddMultiEphemerides(SSimBlock& stBlock, int64_t i64Seconds);
    void AddMultiObservations(SSimBlock& stBlock, int64_t i64Seconds);
    void Append(SSimBlock& stBlock, ERecordKind eKind, uint32_t ulRecordID, int iIndex);

    CReceiverModel m_oModel;
    std::unique_ptr<CMultiGnssModel> m_pMulti;
    CRecordWriter m_oWriter;
    int64_t m_i64Next;
    bool m_bStarted = false;
};
