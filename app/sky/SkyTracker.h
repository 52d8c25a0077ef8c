// SPDX-License-Identifier: BSD-2-Clause
// Where the satellites stand, seen from the station: the newest broadcast
// ephemeris of each satellite (record 0x01), the station's position (record
// 0x00, or entered by the user) and the time of the newest observation epoch
// (0x7f-03/04/05; else the newest ephemeris reference). The decode worker feeds
// it as a record listener without allocating; the window asks for snapshots.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Ephemeris.h"
#include "Geodesy.h"
#include "RecordEvents.h"

struct SSkySatellite {
    char cSystem = 'G';  // G R S E C J I
    int iPrn = 0;
    double dAzimuthDeg = 0.0;    // 0 to 360 from north through east
    double dElevationDeg = 0.0;  // negative below the horizon
};

enum class EStationSource : uint8_t { None, Record, Entered };

struct SSkySnapshot {
    EStationSource eStation = EStationSource::None;
    double dLatitudeDeg = 0.0;
    double dLongitudeDeg = 0.0;
    double dHeightM = 0.0;
    // The time the directions hold for, GPS seconds; none until an epoch or an
    // ephemeris with a full week arrived.
    bool bHaveTime = false;
    bool bTimeFromObservations = false;
    SGpsTime stTime;
    // Every satellite with an ephemeris near that time; empty without station or time.
    std::vector<SSkySatellite> vSatellites;
};

class CSkyTracker final : public CRecordListener {
public:
    static constexpr int kMaxSatellites = 256;
    // Kepler sets farther than this from the time are left out, state vectors earlier.
    static constexpr int64_t kKeplerReach = int64_t{4} * 3600;
    static constexpr int64_t kStateVectorReach = 3600;

    void OnRecordStart(const SRecordEvent& stRecord) override;
    void OnValue(const SRecordValue& stValue) override;
    void OnRecordEnd(const SRecordEvent& stRecord) override;
    // Values even with "Value" off: the view does not depend on the text.
    bool WantsValues() const override { return true; }

    // For the window's thread.
    void Snapshot(SSkySnapshot& stSnapshot) const;
    // A position entered by the user; it wins over the stream's until cleared.
    void SetStation(double dLatitudeDeg, double dLongitudeDeg, double dHeightM);
    void ClearStation();
    // Forgets the stream's ephemerides, station and time; an entered station stays.
    void Reset();

    // The fields a 0x01 record may give, in one place so the listener stays a table.
    enum EField : uint8_t {
        kPrn,
        kWeek,
        kToe,
        kToc,
        kAf0,
        kAf1,
        kAf2,
        kDeltaN,
        kM0,
        kEccentricity,
        kSqrtA,
        kCic,
        kCrc,
        kCis,
        kCrs,
        kCuc,
        kCus,
        kOmega0,
        kOmega,
        kI0,
        kOmegaDot,
        kIDot,
        kTb,
        kMinusTauN,
        kGammaN,
        kLeapSeconds,
        kT0,
        kX,
        kVx,
        kAx,
        kY,
        kVy,
        kAy,
        kZ,
        kVz,
        kAz,
        kFieldCount
    };

private:
    struct SStoredEphemeris {
        bool bUsed = false;
        char cSystem = 'G';
        int iPrn = 0;
        uint8_t bySubrecord = 0;
        double adField[kFieldCount] = {};
        uint64_t ui64Seen = 0;
    };
    struct SStation {
        bool bValid = false;
        double adEcef[3] = {0, 0, 0};
        SGeodetic stGeodetic;
    };

    void TakeEphemeris(uint8_t bySubrecord);
    void TakeMetadataValue(const SRecordValue& stValue);
    // The GPS seconds of the set's reference epoch when it can be told without a time.
    static bool OwnReference(const SStoredEphemeris& stEph, int64_t& i64Seconds);
    static bool Direction(const SStoredEphemeris& stEph, const SGpsTime& stTime,
                          const SStation& stStation, SSkySatellite& stOut);

    // The record being read (worker thread only).
    uint32_t m_ulRecordID = 0;
    int m_iDepth = 0;
    SStoredEphemeris m_stPending;
    uint32_t m_ulFieldID = 0;
    double m_adAxes[3] = {0, 0, 0};
    int m_iAxesSeen = 0;
    SStation m_stPendingStation;
    bool m_bPendingStation = false;
    uint64_t m_ui64EpochMinutes = 0;
    uint64_t m_ui64EpochMilliseconds = 0;
    int m_iEpochSeen = 0;

    // Shared with the window's thread.
    mutable std::mutex m_oMutex;
    SStoredEphemeris m_astEphemerides[kMaxSatellites];
    SStation m_stStreamStation;
    SStation m_stEnteredStation;
    bool m_bHaveEpoch = false;
    SGpsTime m_stNewestEpoch;
    bool m_bHaveReference = false;
    int64_t m_i64NewestReference = 0;
};
