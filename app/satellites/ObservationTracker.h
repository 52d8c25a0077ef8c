// SPDX-License-Identifier: BSD-2-Clause
// The latest observation epoch as the window's satellite views show it, taken
// from the decoder's record events on the decode thread: every satellite and
// signal of records 0x7f-05 (every GNSS) and 0x7f-03 (GPS L1/L2), with how long
// each signal has been held and which slipped or dropped out since the epoch
// before. The window's thread reads it as a snapshot.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "RecordEvents.h"

// One signal of one satellite in an epoch.
struct SObservationRow {
    static constexpr int8_t kNoChannel = INT8_MIN;

    // RINEX system letter: G R S E C J I, '?' for a system the format does not name.
    char cSystem = '?';
    // PRN, or the GLONASS slot.
    uint8_t byPrn = 0;
    // GLONASS frequency channel k, kNoChannel when the record gives none.
    int8_t chChannel = kNoChannel;
    // RINEX band and attribute ("1C", "2W"); "L1" for a GPS Doppler without its
    // range group; "?" and the code index for a code the format does not name.
    char szSignal[8] = {};
    std::optional<double> dCNoDbHz;
    std::optional<double> dRangeM;
    std::optional<double> dPhaseCycles;
    std::optional<double> dDopplerHz;
    std::optional<uint32_t> ulSlipCount;
    // Lost lock since the epoch before: the slip flag, or a changed slip count.
    bool bSlip = false;
    // Seen in the epoch before but not in this one; kept for this epoch only,
    // with the values it had when it was last seen.
    bool bDropped = false;
    // Seconds held without a slip, up to this epoch (0 when new or slipped).
    double dLockS = 0.0;
    // Seconds since the signal was last seen (0 unless dropped).
    double dAgeS = 0.0;

    // Milliseconds of GPS time; the tracker's bookkeeping.
    int64_t i64LastSeenMs = 0;
    int64_t i64LockStartMs = 0;
};

// G, R, S, E, C, J, I, then anything else.
inline int SystemRank(char cSystem) {
    constexpr char kOrder[] = "GRSECJI";
    const char* pszAt = std::strchr(kOrder, cSystem);
    return cSystem != '\0' && pszAt != nullptr ? static_cast<int>(pszAt - kOrder) : 7;
}

// Rows are kept in this order: by system, satellite, then signal.
inline bool ObservationKeyLess(const SObservationRow& a, const SObservationRow& b) {
    const int iRankA = SystemRank(a.cSystem);
    const int iRankB = SystemRank(b.cSystem);
    if (iRankA != iRankB) {
        return iRankA < iRankB;
    }
    if (a.byPrn != b.byPrn) {
        return a.byPrn < b.byPrn;
    }
    return std::strcmp(a.szSignal, b.szSignal) < 0;
}

inline bool SameObservationKey(const SObservationRow& a, const SObservationRow& b) {
    return a.cSystem == b.cSystem && a.byPrn == b.byPrn && std::strcmp(a.szSignal, b.szSignal) == 0;
}

struct SObservationSnapshot {
    static constexpr size_t kMaxSatellites = 128;
    static constexpr size_t kMaxSignals = 8;
    static constexpr size_t kMaxRows = kMaxSatellites * kMaxSignals;

    // False until an epoch has been read, and after a reset.
    bool bHasEpoch = false;
    // GPS time of the epoch: minutes since 1980-01-06 and milliseconds into the minute.
    uint32_t ulGpsMinutes = 0;
    uint32_t ulMilliseconds = 0;
    // Grows with every change, so that a view can pass over a snapshot it has shown.
    uint64_t ui64Serial = 0;
    // Sorted by ObservationKeyLess; dropped rows among the others.
    size_t nRows = 0;
    SObservationRow astRows[kMaxRows];
};

class CObservationTracker final : public CRecordListener {
public:
    CObservationTracker() = default;
    CObservationTracker(const CObservationTracker&) = delete;
    CObservationTracker& operator=(const CObservationTracker&) = delete;

    // The decode thread.
    void OnRecordStart(const SRecordEvent& stRecord) override;
    void OnValue(const SRecordValue& stValue) override;
    void OnRecordEnd(const SRecordEvent& stRecord) override;
    // Values even with "Value" off: the view does not depend on the text.
    bool WantsValues() const override { return true; }

    // Any thread.
    void Snapshot(SObservationSnapshot& stSnapshot) const;
    // Forgets every epoch; the decode thread drops its history at the next record.
    void Reset();

private:
    enum class EGroup : uint8_t { Root, Satellites, Satellite, Signals, Signal, Other };
    static constexpr int kMaxDepth = 8;

    void OpenGroup(const SRecordValue& stValue);
    void CloseGroup();
    void SatelliteValue(const SRecordValue& stValue);
    void SignalValue(const SRecordValue& stValue);
    void EndSignal();
    void EndSatellite();
    // Adds the record's rows to the epoch of its time and publishes the epoch.
    void TakeRecord();
    void BuildEpoch();

    // The record being read (decode thread).
    bool m_bObservations = false;
    bool m_bTimeMinutes = false;
    bool m_bTimeMilliseconds = false;
    uint32_t m_ulMinutes = 0;
    uint32_t m_ulMilliseconds = 0;
    int m_iDepth = 0;
    EGroup m_aeGroups[kMaxDepth + 1] = {};
    SObservationRow m_stSignal;
    // A signal's band and code as 0x7f-03 names them, or its RINEX code.
    char m_szBand[4] = {};
    char m_szCode[8] = {};
    char m_cSystem = '?';
    uint8_t m_byPrn = 0;
    int8_t m_chChannel = SObservationRow::kNoChannel;
    size_t m_nSatelliteFirst = 0;
    size_t m_nSatellites = 0;
    size_t m_nRecordRows = 0;
    SObservationRow m_astRecord[SObservationSnapshot::kMaxRows];

    // The epochs (decode thread): the rows seen at the current epoch's time so
    // far, the current epoch as shown, and the one before it.
    bool m_bHasEpoch = false;
    int64_t m_i64EpochMs = 0;
    size_t m_nSeen = 0;
    SObservationRow m_astSeen[SObservationSnapshot::kMaxRows];
    SObservationSnapshot m_stCurrent;
    SObservationSnapshot m_stPrevious;
    std::atomic<bool> m_bResetAsked{false};

    mutable std::mutex m_oLock;
    SObservationSnapshot m_stShared;
    uint64_t m_ui64Serial = 0;
};
