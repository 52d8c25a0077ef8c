// SPDX-License-Identifier: BSD-2-Clause
#include "ObservationTracker.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// Turns the decoded values of observation records into a table of signals per epoch, with lock
// times, slips and signals just lost. Each record runs through OnRecordStart, OnValue for its
// values in order, and OnRecordEnd, which hands a complete record to TakeRecord. There its rows
// are merged with those of the same time, and BuildEpoch compares the result with the epoch
// before. The working tables are used without a lock, so the record calls must not overlap each
// other. Only the shared copy, its serial number and the reset flag meet Snapshot and Reset, which
// may come from another thread.
constexpr uint32_t kObservablesRecord = 0x7f;
constexpr int kGpsEpochSubrecord = 0x03;
constexpr int kMultiGnssSubrecord = 0x05;
constexpr int64_t kMillisecondsPerMinute = 60000;
constexpr double kMillisecondsPerSecond = 1000.0;

std::string_view TextOf(const SRecordValue& stValue) {
    return {stValue.pText, stValue.nText};
}

// An empty result keeps a value that is no number apart from a measured zero.
std::optional<double> NumberOf(const SRecordValue& stValue) {
    double dValue = 0;
    return stValue.AsNumber(dValue) ? std::optional<double>(dValue) : std::nullopt;
}

// A value may come without a name; the null test must stay first, since a string view cannot be
// compared with a null pointer.
bool Named(const SRecordValue& stValue, std::string_view svName) {
    return stValue.pszName != nullptr && svName == stValue.pszName;
}

char SystemLetter(std::string_view svSystem) {
    constexpr struct {
        std::string_view svName;
        char cLetter;
    } kSystems[] = {{"GPS", 'G'},    {"GLONASS", 'R'}, {"SBAS", 'S'}, {"Galileo", 'E'},
                    {"BeiDou", 'C'}, {"QZSS", 'J'},    {"IRNSS", 'I'}};
    for (const auto& stSystem : kSystems) {
        if (stSystem.svName == svSystem) {
            return stSystem.cLetter;
        }
    }
    return '?';
}

template <size_t N>
void CopyText(char (&szTo)[N], std::string_view svFrom) {
    // Longer text is cut to leave room for the terminator: a char[8] keeps at most 7 characters.
    const size_t n = std::min(svFrom.size(), N - 1);
    std::copy_n(svFrom.data(), n, szTo);
    szTo[n] = '\0';
}

// The RINEX code of a 0x7f-03 signal from its band and code.
void GpsSignalCode(const char* pszBand, const char* pszCode, char (&szSignal)[8]) {
    // Band "L1" with code "C/A" gives "1C", and "L2" with "L2C" gives "2X". Any band other than
    // "L2" counts as band 1 here.
    const std::string_view svBand = pszBand;
    const std::string_view svCode = pszCode;
    const char cBand = svBand == "L2" ? '2' : '1';
    char cAttribute = '\0';
    if (svCode == "C/A") {
        cAttribute = 'C';
    } else if (svCode == "P") {
        cAttribute = 'P';
    } else if (svCode == "L2C") {
        cAttribute = 'X';
    }
    if (cAttribute == '\0') {
        // A Doppler alone names no code.
        CopyText(szSignal, svBand);
        return;
    }
    szSignal[0] = cBand;
    szSignal[1] = cAttribute;
    szSignal[2] = '\0';
}

}  // namespace

// Starts each record from a clean state, even when the one before broke off with groups still
// open. The minutes and milliseconds keep their old values, so the two flags tell whether this
// record has brought its own.
void CObservationTracker::OnRecordStart(const SRecordEvent& stRecord) {
    m_bObservations = stRecord.ulRecordID == kObservablesRecord;
    m_bTimeMinutes = false;
    m_bTimeMilliseconds = false;
    m_iDepth = 0;
    m_aeGroups[0] = EGroup::Root;
    m_nRecordRows = 0;
}

void CObservationTracker::OnValue(const SRecordValue& stValue) {
    if (!m_bObservations) {
        return;
    }
    switch (stValue.eType) {
        case SRecordValue::EType::OpenObject:
        case SRecordValue::EType::OpenList:
            OpenGroup(stValue);
            return;
        case SRecordValue::EType::Close:
            CloseGroup();
            return;
        default:
            break;
    }
    // Groups nested deeper than kMaxDepth have no entry in m_aeGroups and count as Other, whose
    // values are passed over.
    const EGroup eGroup = m_iDepth <= kMaxDepth ? m_aeGroups[m_iDepth] : EGroup::Other;
    if (eGroup == EGroup::Root && stValue.eType == SRecordValue::EType::Unsigned) {
        if (Named(stValue, "gps_minutes")) {
            m_ulMinutes = static_cast<uint32_t>(stValue.u.ui64);
            m_bTimeMinutes = true;
        } else if (Named(stValue, "milliseconds")) {
            m_ulMilliseconds = static_cast<uint32_t>(stValue.u.ui64);
            m_bTimeMilliseconds = true;
        }
    } else if (eGroup == EGroup::Satellite) {
        SatelliteValue(stValue);
    } else if (eGroup == EGroup::Signal) {
        SignalValue(stValue);
    }
}

// Recognises a group by its parent, its kind and, for lists, its name. Since Other matches no
// branch as a parent, everything inside an unknown group stays unknown too, and a "signals" list
// counts only directly within a satellite.
void CObservationTracker::OpenGroup(const SRecordValue& stValue) {
    const EGroup eParent = m_iDepth <= kMaxDepth ? m_aeGroups[m_iDepth] : EGroup::Other;
    const bool bList = stValue.eType == SRecordValue::EType::OpenList;
    EGroup eGroup = EGroup::Other;
    if (eParent == EGroup::Root && bList && Named(stValue, "satellites")) {
        eGroup = EGroup::Satellites;
    } else if (eParent == EGroup::Satellites && !bList) {
        eGroup = EGroup::Satellite;
        // A satellite that omits one of these must not inherit it from the satellite before.
        m_cSystem = '?';
        m_byPrn = 0;
        m_chChannel = SObservationRow::kNoChannel;
        // Remembers where this satellite's rows begin, so that EndSatellite can fill in exactly
        // those.
        m_nSatelliteFirst = m_nRecordRows;
    } else if (eParent == EGroup::Satellite && bList && Named(stValue, "signals")) {
        eGroup = EGroup::Signals;
    } else if (eParent == EGroup::Signals && !bList) {
        eGroup = EGroup::Signal;
        m_stSignal = SObservationRow();
        m_szBand[0] = '\0';
        m_szCode[0] = '\0';
    }
    // The depth is counted even beyond kMaxDepth, so that each close still pairs with its own
    // open.
    ++m_iDepth;
    if (m_iDepth <= kMaxDepth) {
        m_aeGroups[m_iDepth] = eGroup;
    }
}

void CObservationTracker::CloseGroup() {
    // A close without an open is ignored; the depth would otherwise drop below zero and index
    // outside m_aeGroups.
    if (m_iDepth == 0) {
        return;
    }
    if (m_iDepth <= kMaxDepth) {
        if (m_aeGroups[m_iDepth] == EGroup::Signal) {
            EndSignal();
        } else if (m_aeGroups[m_iDepth] == EGroup::Satellite) {
            EndSatellite();
        }
    }
    --m_iDepth;
}

void CObservationTracker::SatelliteValue(const SRecordValue& stValue) {
    if (Named(stValue, "system") && stValue.eType == SRecordValue::EType::Text) {
        m_cSystem = SystemLetter(TextOf(stValue));
    } else if (Named(stValue, "prn") && stValue.eType == SRecordValue::EType::Unsigned) {
        // Limits the number instead of letting it wrap: 300 becomes 255, not 44.
        m_byPrn = static_cast<uint8_t>(std::min<uint64_t>(stValue.u.ui64, UINT8_MAX));
    } else if (Named(stValue, "glonass_channel") && stValue.eType == SRecordValue::EType::Signed) {
        m_chChannel = static_cast<int8_t>(std::clamp<int64_t>(stValue.u.i64, -64, 63));
    }
}

void CObservationTracker::SignalValue(const SRecordValue& stValue) {
    SObservationRow& stRow = m_stSignal;
    if (stValue.eType == SRecordValue::EType::Text) {
        if (Named(stValue, "code")) {
            CopyText(m_szCode, TextOf(stValue));
        } else if (Named(stValue, "band")) {
            CopyText(m_szBand, TextOf(stValue));
        }
    } else if (Named(stValue, "code_index") && stValue.eType == SRecordValue::EType::Unsigned) {
        // A code given only as a number is shown as such, from its low byte: 7 becomes "?7". It
        // shares m_szCode with the "code" text, so whichever arrives last stays.
        std::snprintf(m_szCode, sizeof m_szCode, "?%u",
                      static_cast<unsigned>(stValue.u.ui64 & 0xff));
    } else if (Named(stValue, "slip") && stValue.eType == SRecordValue::EType::Flag) {
        stRow.bSlip = stValue.u.b;
    } else if (Named(stValue, "cn0_dbhz")) {
        stRow.dCNoDbHz = NumberOf(stValue);
    } else if (Named(stValue, "range_m")) {
        stRow.dRangeM = NumberOf(stValue);
    } else if (Named(stValue, "phase_cycles")) {
        stRow.dPhaseCycles = NumberOf(stValue);
    } else if (Named(stValue, "doppler_hz")) {
        stRow.dDopplerHz = NumberOf(stValue);
    } else if (Named(stValue, "slip_count") && stValue.eType == SRecordValue::EType::Unsigned) {
        stRow.ulSlipCount = static_cast<uint32_t>(stValue.u.ui64);
    }
}

void CObservationTracker::EndSignal() {
    // Once the record's table is full, further signals are left out, while the rest of the record
    // is still read.
    if (m_nRecordRows == SObservationSnapshot::kMaxRows) {
        return;
    }
    SObservationRow& stRow = m_astRecord[m_nRecordRows++];
    stRow = m_stSignal;
    // A signal with a band has its code built from band and code together; without one, the code
    // text is taken as it stands.
    if (m_szBand[0] != '\0') {
        GpsSignalCode(m_szBand, m_szCode, stRow.szSignal);
    } else {
        CopyText(stRow.szSignal, m_szCode);
    }
}

void CObservationTracker::EndSatellite() {
    // The channel follows the signals, so the satellite's rows are named at its end.
    for (size_t i = m_nSatelliteFirst; i < m_nRecordRows; ++i) {
        m_astRecord[i].cSystem = m_cSystem;
        m_astRecord[i].byPrn = m_byPrn;
        m_astRecord[i].chChannel = m_chChannel;
    }
}

void CObservationTracker::OnRecordEnd(const SRecordEvent& stRecord) {
    if (!m_bObservations) {
        return;
    }
    // Cleared before the checks, so that values arriving before the next record start are ignored
    // whatever the verdict.
    m_bObservations = false;
    // A failed check, or values that stopped short of the record's end, show no epoch.
    const bool bSubrecord =
        stRecord.iSubrecord == kGpsEpochSubrecord || stRecord.iSubrecord == kMultiGnssSubrecord;
    // Both time parts are required because m_ulMinutes and m_ulMilliseconds may still hold those
    // of an earlier record.
    if (stRecord.eVerdict != ECheckVerdict::Ok || !bSubrecord || m_iDepth != 0 || !m_bTimeMinutes ||
        !m_bTimeMilliseconds) {
        return;
    }
    TakeRecord();
}

void CObservationTracker::TakeRecord() {
    // Reset only raises the flag; the working state is cleared here, by the side that uses it
    // without a lock. With m_bHasEpoch false, the record then begins an epoch with no predecessor.
    if (m_bResetAsked.exchange(false)) {
        m_bHasEpoch = false;
        m_stCurrent.nRows = 0;
    }
    // Widened before multiplying, as the product can exceed 32 bits. Minute 2 with 30000 ms gives
    // 150000.
    const int64_t i64EpochMs =
        static_cast<int64_t>(m_ulMinutes) * kMillisecondsPerMinute + m_ulMilliseconds;
    if (!m_bHasEpoch || i64EpochMs != m_i64EpochMs) {
        // An epoch older than the last one starts a new stream: nothing carries over.
        const bool bLater = m_bHasEpoch && i64EpochMs > m_i64EpochMs;
        // The finished epoch must be saved before BuildEpoch overwrites m_stCurrent. Further
        // records of the same time skip this block, so they are still compared with the epoch
        // before and not with their own partial result.
        m_stPrevious.nRows = bLater ? m_stCurrent.nRows : 0;
        std::copy_n(m_stCurrent.astRows, m_stPrevious.nRows, m_stPrevious.astRows);
        m_nSeen = 0;
        m_i64EpochMs = i64EpochMs;
        m_bHasEpoch = true;
    }
    // Several records of one time form one epoch; a signal read again replaces the first.
    for (size_t i = 0; i < m_nRecordRows; ++i) {
        const SObservationRow& stRow = m_astRecord[i];
        SObservationRow* pstEnd = m_astSeen + m_nSeen;
        SObservationRow* pstSame = std::find_if(m_astSeen, pstEnd, [&](const SObservationRow& o) {
            return SameObservationKey(o, stRow);
        });
        // A full table still accepts new readings of signals it already holds; only new signals
        // are left out.
        if (pstSame != pstEnd) {
            *pstSame = stRow;
        } else if (m_nSeen < SObservationSnapshot::kMaxRows) {
            m_astSeen[m_nSeen++] = stRow;
        }
    }
    BuildEpoch();

    // The lock covers just the copying, so a reader never waits for the epoch to be built. The
    // flag is tested under the same lock that Reset holds: a reset either stops this publication
    // or clears it afterwards.
    std::lock_guard<std::mutex> oLock(m_oLock);
    // A reset asked for meanwhile leaves the views empty until the next record.
    if (m_bResetAsked.load()) {
        return;
    }
    m_stShared.bHasEpoch = true;
    m_stShared.ulGpsMinutes = m_stCurrent.ulGpsMinutes;
    m_stShared.ulMilliseconds = m_stCurrent.ulMilliseconds;
    // Rises with each publication, also when a second record only adds to the same epoch, so a
    // changed serial means changed contents.
    m_stShared.ui64Serial = ++m_ui64Serial;
    m_stShared.nRows = m_stCurrent.nRows;
    std::copy_n(m_stCurrent.astRows, m_stCurrent.nRows, m_stShared.astRows);
}

// Rebuilds the whole epoch from m_astSeen and m_stPrevious, so it can run again for each record of
// one time. Both searches need tables sorted by ObservationKeyLess: m_astSeen is sorted here, and
// m_stPrevious is a copy of an earlier result that was left in order.
void CObservationTracker::BuildEpoch() {
    const int64_t i64Now = m_i64EpochMs;
    std::sort(m_astSeen, m_astSeen + m_nSeen, ObservationKeyLess);
    const SObservationRow* const pstPrevious = m_stPrevious.astRows;
    const SObservationRow* const pstPreviousEnd = pstPrevious + m_stPrevious.nRows;
    size_t nRows = 0;
    for (size_t i = 0; i < m_nSeen; ++i) {
        SObservationRow& stRow = m_stCurrent.astRows[nRows++];
        stRow = m_astSeen[i];
        const SObservationRow* pstBefore =
            std::lower_bound(pstPrevious, pstPreviousEnd, stRow, ObservationKeyLess);
        // A row that was only kept as dropped does not count as held, so a signal that returns
        // starts a new lock.
        const bool bHeld = pstBefore != pstPreviousEnd && SameObservationKey(*pstBefore, stRow) &&
                           !pstBefore->bDropped;
        // Any change of the count, from 4 to 5 for instance, marks a slip even if the receiver's
        // flag is not set. When either count is absent, nothing is concluded.
        if (bHeld && stRow.ulSlipCount && pstBefore->ulSlipCount &&
            *stRow.ulSlipCount != *pstBefore->ulSlipCount) {
            stRow.bSlip = true;
        }
        stRow.i64LastSeenMs = i64Now;
        // An unbroken signal inherits its lock start: started at 60000 and seen now at 90000, it
        // has been locked for 30.0 s. A new or slipped one starts now, at 0.
        stRow.i64LockStartMs = bHeld && !stRow.bSlip ? pstBefore->i64LockStartMs : i64Now;
        stRow.dLockS = static_cast<double>(i64Now - stRow.i64LockStartMs) / kMillisecondsPerSecond;
        stRow.dAgeS = 0.0;
    }
    // What the epoch before held and this one lacks stays for one epoch, marked.
    bool bDropped = false;
    // Signals of the present epoch were placed first, so when space runs out it is the dropped
    // ones that are left out. Rows already marked dropped are skipped, which ends their stay after
    // one epoch.
    for (const SObservationRow* pst = pstPrevious; pst != pstPreviousEnd; ++pst) {
        if (pst->bDropped || nRows == SObservationSnapshot::kMaxRows ||
            std::binary_search(m_astSeen, m_astSeen + m_nSeen, *pst, ObservationKeyLess)) {
            continue;
        }
        SObservationRow& stRow = m_stCurrent.astRows[nRows++];
        stRow = *pst;
        stRow.bDropped = true;
        stRow.bSlip = false;
        stRow.dLockS = 0.0;
        // The copied row keeps its last sighting, so a signal seen at 60000 and missing at 61000
        // shows an age of 1.0 s.
        stRow.dAgeS = static_cast<double>(i64Now - pst->i64LastSeenMs) / kMillisecondsPerSecond;
        bDropped = true;
    }
    // Dropped rows were appended behind the sorted ones, and the next epoch's searches rely on one
    // order throughout. Without them the rows are already sorted.
    if (bDropped) {
        std::sort(m_stCurrent.astRows, m_stCurrent.astRows + nRows, ObservationKeyLess);
    }
    m_stCurrent.nRows = nRows;
    m_stCurrent.bHasEpoch = true;
    m_stCurrent.ulGpsMinutes = m_ulMinutes;
    m_stCurrent.ulMilliseconds = m_ulMilliseconds;
}

// Copies only the rows in use; entries of the caller's table from nRows on keep their former
// contents and must not be read.
void CObservationTracker::Snapshot(SObservationSnapshot& stSnapshot) const {
    std::lock_guard<std::mutex> oLock(m_oLock);
    stSnapshot.bHasEpoch = m_stShared.bHasEpoch;
    stSnapshot.ulGpsMinutes = m_stShared.ulGpsMinutes;
    stSnapshot.ulMilliseconds = m_stShared.ulMilliseconds;
    stSnapshot.ui64Serial = m_stShared.ui64Serial;
    stSnapshot.nRows = m_stShared.nRows;
    std::copy_n(m_stShared.astRows, m_stShared.nRows, stSnapshot.astRows);
}

// Empties the shared view at once, while the working tables wait for the next complete record. The
// serial rises here too, so a reader that compares serials notices the emptied view.
void CObservationTracker::Reset() {
    std::lock_guard<std::mutex> oLock(m_oLock);
    m_bResetAsked.store(true);
    m_stShared.bHasEpoch = false;
    m_stShared.nRows = 0;
    m_stShared.ui64Serial = ++m_ui64Serial;
}
