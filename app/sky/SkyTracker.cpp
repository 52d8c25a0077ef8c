// SPDX-License-Identifier: BSD-2-Clause
#include "SkyTracker.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Works out where the satellites of a decoded stream stand in the sky of one station. The record
// events collect values as pending state, and OnRecordEnd commits them if the record's check
// passed: an ephemeris per satellite, the station position, the newest observation epoch. Snapshot
// then chooses a station and a time and asks Direction for each stored satellite's azimuth and
// elevation. The committed state is guarded by m_oMutex; the pending state is not, so one thread
// must deliver each record's start, values and end in that order.
constexpr uint32_t kMetadataRecord = 0x00;
constexpr uint32_t kNavigationRecord = 0x01;
constexpr uint32_t kObservationRecord = 0x7f;
constexpr uint32_t kXyzPositionField = 0x1d;
constexpr uint32_t kGeographicPositionField = 0x1e;
// Moscow time is three hours ahead of UTC.
constexpr int64_t kMoscowMinusUtc = 10800;
// Seconds by which GPS time leads UTC, used when a GLONASS ephemeris carries no positive count.
constexpr int64_t kDefaultLeapSeconds = 18;
constexpr double kRadiansPerDegree = 1.0 / kDegreesPerRadian;

// Ties a parameter's name in the decoder's events to its slot in adField and its bit in ui64Seen.
struct SFieldName {
    const char* pszName;
    CSkyTracker::EField eField;
};

// The names binex/records/Navigation*.cpp give these parameters.
constexpr SFieldName g_astFieldNames[] = {
    {"prn", CSkyTracker::kPrn},
    {"week", CSkyTracker::kWeek},
    {"toe_s", CSkyTracker::kToe},
    {"toc_s", CSkyTracker::kToc},
    {"af0_s", CSkyTracker::kAf0},
    {"af1_s_s", CSkyTracker::kAf1},
    {"af2_s_s2", CSkyTracker::kAf2},
    {"delta_n_semicircles_s", CSkyTracker::kDeltaN},
    {"m0_rad", CSkyTracker::kM0},
    {"eccentricity", CSkyTracker::kEccentricity},
    {"sqrt_a_m05", CSkyTracker::kSqrtA},
    {"cic_rad", CSkyTracker::kCic},
    {"crc_m", CSkyTracker::kCrc},
    {"cis_rad", CSkyTracker::kCis},
    {"crs_m", CSkyTracker::kCrs},
    {"cuc_rad", CSkyTracker::kCuc},
    {"cus_rad", CSkyTracker::kCus},
    {"omega0_rad", CSkyTracker::kOmega0},
    {"omega_rad", CSkyTracker::kOmega},
    {"i0_rad", CSkyTracker::kI0},
    {"omega_dot_semicircles_s", CSkyTracker::kOmegaDot},
    {"i_dot_semicircles_s", CSkyTracker::kIDot},
    {"tb_s", CSkyTracker::kTb},
    {"minus_tau_n_s", CSkyTracker::kMinusTauN},
    {"gamma_n", CSkyTracker::kGammaN},
    {"leap_seconds", CSkyTracker::kLeapSeconds},
    {"t0_s", CSkyTracker::kT0},
    {"x_km", CSkyTracker::kX},
    {"vx_km_s", CSkyTracker::kVx},
    {"ax_km_s2", CSkyTracker::kAx},
    {"y_km", CSkyTracker::kY},
    {"vy_km_s", CSkyTracker::kVy},
    {"ay_km_s2", CSkyTracker::kAy},
    {"z_km", CSkyTracker::kZ},
    {"vz_km_s", CSkyTracker::kVz},
    {"az_km_s2", CSkyTracker::kAz},
};

// The one is 64 bits wide because there are more than 32 fields.
constexpr uint64_t Bit(CSkyTracker::EField e) {
    return uint64_t{1} << e;
}
// Both ends are included: fields 2 to 4 give 31 & ~3 = 28, which is bits 2, 3 and 4. The masks
// built from it depend on the order of EField, so a field moved in that enum changes what a mask
// requires.
constexpr uint64_t BitRange(CSkyTracker::EField eFirst, CSkyTracker::EField eLast) {
    return ((uint64_t{1} << (eLast + 1)) - 1) & ~((uint64_t{1} << eFirst) - 1);
}
// The fields without which a Kepler orbit is not stored. kToc is left out because Direction falls
// back on kToe.
constexpr uint64_t kKeplerFields = Bit(CSkyTracker::kPrn) | Bit(CSkyTracker::kWeek) |
                                   BitRange(CSkyTracker::kToe, CSkyTracker::kToe) |
                                   BitRange(CSkyTracker::kAf0, CSkyTracker::kIDot);
constexpr uint64_t kStateFields = BitRange(CSkyTracker::kX, CSkyTracker::kAz);
// kLeapSeconds is not required, since Direction has a default for it.
constexpr uint64_t kGlonassFields = Bit(CSkyTracker::kPrn) | Bit(CSkyTracker::kTb) |
                                    Bit(CSkyTracker::kMinusTauN) | Bit(CSkyTracker::kGammaN) |
                                    kStateFields;
constexpr uint64_t kSbasFields = Bit(CSkyTracker::kPrn) | Bit(CSkyTracker::kWeek) |
                                 Bit(CSkyTracker::kT0) | Bit(CSkyTracker::kAf0) |
                                 Bit(CSkyTracker::kAf1) | kStateFields;

// The system letter of a 0x01 sub-record, or 0 for one without an ephemeris.
char SystemOf(uint8_t bySubrecord) {
    switch (bySubrecord) {
        case 0x01:
            return 'G';
        case 0x02:
            return 'R';
        case 0x03:
            return 'S';
        case 0x04:
        // Both sub-records lead to the same letter, and a satellite has one slot, so whichever is
        // read later replaces the other.
        case 0x14:
            return 'E';
        case 0x05:
            return 'C';
        case 0x06:
            return 'J';
        case 0x07:
            return 'I';
        default:
            return 0;
    }
}

// The default stands for 'G': the stored letters come from SystemOf, and the other six have their
// own case.
EOrbitSystem OrbitSystemOf(char cSystem) {
    switch (cSystem) {
        case 'R':
            return EOrbitSystem::Glonass;
        case 'S':
            return EOrbitSystem::Sbas;
        case 'E':
            return EOrbitSystem::Galileo;
        case 'C':
            return EOrbitSystem::Beidou;
        case 'J':
            return EOrbitSystem::Qzss;
        case 'I':
            return EOrbitSystem::Irnss;
        default:
            return EOrbitSystem::Gps;
    }
}

// A value that is no number becomes NAN, which the caller's isfinite test then leaves out.
double NumberOf(const SRecordValue& stValue) {
    double dValue = NAN;
    return stValue.AsNumber(dValue) ? dValue : NAN;
}

// The GPS seconds of week and second of week, the week taken modulo 1024 as some
// systems count it (or from another start): the one nearest stNear.
int64_t NearestWeekEpoch(int64_t i64Week, double dSecondOfWeek, const SGpsTime& stNear) {
    const auto i64Second = static_cast<int64_t>(std::llround(dSecondOfWeek));
    // Starts with the week as given and tries 1 to 4 added cycles of 1024. Week 300 with stNear in
    // week 2348 is tried as 300, 1324, 2348, 3372 and 4396, and 2348 wins. A full week number near
    // stNear wins unshifted.
    int64_t i64Best = i64Week * kSecondsPerWeek + i64Second;
    for (int64_t i64Shift = 1024; i64Shift <= 4096; i64Shift += 1024) {
        const int64_t i64Candidate = (i64Week + i64Shift) * kSecondsPerWeek + i64Second;
        if (std::llabs(i64Candidate - stNear.i64Seconds) <
            std::llabs(i64Best - stNear.i64Seconds)) {
            i64Best = i64Candidate;
        }
    }
    return i64Best;
}

// Accepts a distance of 6200 to 6600 km from the Earth's centre, which covers its surface and
// rejects a position of all zeros.
bool PlausibleStation(const double* adEcef) {
    const double dRadius =
        std::sqrt(adEcef[0] * adEcef[0] + adEcef[1] * adEcef[1] + adEcef[2] * adEcef[2]);
    return dRadius > 6.2e6 && dRadius < 6.6e6;
}

}  // namespace

void CSkyTracker::OnRecordStart(const SRecordEvent& stRecord) {
    m_ulRecordID = stRecord.ulRecordID;
    m_iDepth = 0;
    // Clearing the bits is enough: values of an earlier record stay in adField but no longer count
    // as seen.
    m_stPending.ui64Seen = 0;
    m_bPendingStation = false;
    m_iAxesSeen = 0;
    m_iEpochSeen = 0;
}

// Follows the nesting by counting openings and closings, and sends each named value to the
// handling of its record kind. Values at a depth that a kind does not expect are passed over.
void CSkyTracker::OnValue(const SRecordValue& stValue) {
    if (stValue.eType == SRecordValue::EType::OpenObject ||
        stValue.eType == SRecordValue::EType::OpenList) {
        ++m_iDepth;
        // Depth 2 is a single metadata field. Starting it afresh keeps axes of one field from
        // completing the position of another.
        if (m_ulRecordID == kMetadataRecord && m_iDepth == 2) {
            m_ulFieldID = 0;
            m_iAxesSeen = 0;
        }
        return;
    }
    if (stValue.eType == SRecordValue::EType::Close) {
        // 7 means that all three axis bits are set. The test has to come before the depth is
        // lowered, while it still names the field being closed.
        if (m_ulRecordID == kMetadataRecord && m_iDepth == 2 && m_iAxesSeen == 7) {
            SStation st;
            if (m_ulFieldID == kXyzPositionField) {
                std::memcpy(st.adEcef, m_adAxes, sizeof st.adEcef);
                st.stGeodetic = GeodeticFromEcef(st.adEcef);
                st.bValid = PlausibleStation(st.adEcef);
            } else {
                // Axes are collected for two field numbers only, so this is the geographic one,
                // with degrees to turn into radians.
                st.stGeodetic.dLatitude = m_adAxes[0] * kRadiansPerDegree;
                st.stGeodetic.dLongitude = m_adAxes[1] * kRadiansPerDegree;
                st.stGeodetic.dHeight = m_adAxes[2];
                EcefFromGeodetic(st.stGeodetic, st.adEcef);
                // Longitudes may be written as -180 to 180 or as 0 to 360; the limit lets both
                // through.
                st.bValid = std::fabs(m_adAxes[0]) <= 90.0 && std::fabs(m_adAxes[1]) <= 360.0 &&
                            PlausibleStation(st.adEcef);
            }
            if (st.bValid) {
                // Held back until the record's check is known. A later valid position in the same
                // record replaces this one.
                m_stPendingStation = st;
                m_bPendingStation = true;
            }
        }
        --m_iDepth;
        return;
    }
    // The comparisons below need a name; list elements can come without one.
    if (stValue.pszName == nullptr) {
        return;
    }
    if (m_ulRecordID == kNavigationRecord && m_iDepth == 0) {
        for (const SFieldName& stName : g_astFieldNames) {
            if (std::strcmp(stName.pszName, stValue.pszName) == 0) {
                const double d = NumberOf(stValue);
                // A value that is not finite leaves its bit unset, so a required field with such a
                // value keeps the whole ephemeris out.
                if (std::isfinite(d)) {
                    m_stPending.adField[stName.eField] = d;
                    m_stPending.ui64Seen |= Bit(stName.eField);
                }
                return;
            }
        }
    } else if (m_ulRecordID == kMetadataRecord && m_iDepth == 2) {
        TakeMetadataValue(stValue);
    } else if (m_ulRecordID == kObservationRecord && m_iDepth == 0 &&
               stValue.eType == SRecordValue::EType::Unsigned) {
        if (std::strcmp(stValue.pszName, "gps_minutes") == 0) {
            m_ui64EpochMinutes = stValue.u.ui64;
            // Bit 1 stands for the minutes and bit 2 for the milliseconds; OnRecordEnd wants both,
            // that is 3.
            m_iEpochSeen |= 1;
        } else if (std::strcmp(stValue.pszName, "milliseconds") == 0) {
            m_ui64EpochMilliseconds = stValue.u.ui64;
            m_iEpochSeen |= 2;
        }
    }
}

// The field number has to arrive before its axes, because it decides which three names are looked
// for. Axes may come in any order.
void CSkyTracker::TakeMetadataValue(const SRecordValue& stValue) {
    if (std::strcmp(stValue.pszName, "field_id") == 0 &&
        stValue.eType == SRecordValue::EType::Unsigned) {
        m_ulFieldID = static_cast<uint32_t>(stValue.u.ui64);
        return;
    }
    if (stValue.eType != SRecordValue::EType::Real ||
        (m_ulFieldID != kXyzPositionField && m_ulFieldID != kGeographicPositionField)) {
        return;
    }
    static constexpr const char* kapszXyz[3] = {"x_m", "y_m", "z_m"};
    static constexpr const char* kapszGeographic[3] = {"latitude_deg", "longitude_deg",
                                                       "ellipsoidal_height_m"};
    const char* const* apszAxes = m_ulFieldID == kXyzPositionField ? kapszXyz : kapszGeographic;
    for (int i = 0; i < 3; ++i) {
        if (std::strcmp(apszAxes[i], stValue.pszName) == 0 && std::isfinite(stValue.u.d)) {
            m_adAxes[i] = stValue.u.d;
            m_iAxesSeen |= 1 << i;
        }
    }
}

void CSkyTracker::OnRecordEnd(const SRecordEvent& stRecord) {
    // A record that failed its check changes nothing stored; its pending values are dropped at the
    // next start.
    if (stRecord.eVerdict != ECheckVerdict::Ok) {
        return;
    }
    if (m_ulRecordID == kNavigationRecord && stRecord.iSubrecord >= 0) {
        // A negative sub-record number was ruled out first, as the cast would turn it into some
        // other valid-looking one.
        TakeEphemeris(static_cast<uint8_t>(stRecord.iSubrecord));
    } else if (m_ulRecordID == kMetadataRecord && m_bPendingStation) {
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        m_stStreamStation = m_stPendingStation;
    } else if (m_ulRecordID == kObservationRecord && m_iEpochSeen == 3 &&
               (stRecord.iSubrecord == 0x03 || stRecord.iSubrecord == 0x04 ||
                stRecord.iSubrecord == 0x05)) {
        SGpsTime stEpoch;
        // Whole seconds and the rest are kept apart for precision: 65250 ms add 65 s here and
        // leave a fraction of 0.25.
        stEpoch.i64Seconds =
            static_cast<int64_t>(m_ui64EpochMinutes * 60 + m_ui64EpochMilliseconds / 1000);
        stEpoch.dFraction = static_cast<double>(m_ui64EpochMilliseconds % 1000) / 1000.0;
        const std::lock_guard<std::mutex> oLock(m_oMutex);
        // The epoch only moves forward, so an older record read later does not turn the sky back.
        // Reset is what allows an earlier time again.
        if (!m_bHaveEpoch || stEpoch.i64Seconds > m_stNewestEpoch.i64Seconds ||
            (stEpoch.i64Seconds == m_stNewestEpoch.i64Seconds &&
             stEpoch.dFraction > m_stNewestEpoch.dFraction)) {
            m_stNewestEpoch = stEpoch;
            m_bHaveEpoch = true;
        }
    }
}

// Stores the pending ephemeris in its satellite's slot, provided that every field its kind of
// orbit needs was seen. An incomplete one leaves the satellite's former ephemeris in place.
void CSkyTracker::TakeEphemeris(uint8_t bySubrecord) {
    const char cSystem = SystemOf(bySubrecord);
    const uint64_t ui64Needed = cSystem == 'R'   ? kGlonassFields
                                : cSystem == 'S' ? kSbasFields
                                                 : kKeplerFields;
    if (cSystem == 0 || (m_stPending.ui64Seen & ui64Needed) != ui64Needed) {
        return;
    }
    m_stPending.bUsed = true;
    m_stPending.cSystem = cSystem;
    // Slot, number and reference are prepared before the lock is taken, which keeps a waiting
    // Snapshot short.
    m_stPending.iPrn = static_cast<int>(m_stPending.adField[kPrn]);
    m_stPending.bySubrecord = bySubrecord;
    int64_t i64Reference = 0;
    const bool bReference = OwnReference(m_stPending, i64Reference);

    const std::lock_guard<std::mutex> oLock(m_oMutex);
    SStoredEphemeris* pFree = nullptr;
    // One pass looks for the satellite's own slot and notes the first free one on the way. The own
    // slot overrides the free one, so a satellite never occupies two.
    for (SStoredEphemeris& st : m_astEphemerides) {
        if (st.bUsed && st.cSystem == cSystem && st.iPrn == m_stPending.iPrn) {
            pFree = &st;
            break;
        }
        if (!st.bUsed && pFree == nullptr) {
            pFree = &st;
        }
    }
    if (pFree == nullptr) {
        return;  // a full table keeps the satellites it has
    }
    *pFree = m_stPending;
    // The newest reference serves Snapshot as the time when the stream has no observation epochs.
    if (bReference && (!m_bHaveReference || i64Reference > m_i64NewestReference)) {
        m_i64NewestReference = i64Reference;
        m_bHaveReference = true;
    }
}

// Dates an ephemeris from its own fields, without a time to compare with. The result is false
// where the week could be a shortened count; i64Seconds may be written even then and must not be
// used.
bool CSkyTracker::OwnReference(const SStoredEphemeris& stEph, int64_t& i64Seconds) {
    const auto i64Week = static_cast<int64_t>(stEph.adField[kWeek]);
    switch (stEph.cSystem) {
        case 'G':
        case 'J':
            i64Seconds = i64Week * kSecondsPerWeek + std::llround(stEph.adField[kToe]);
            // A week below 1024 may have been counted modulo 1024, which leaves its cycle open.
            return i64Week >= 1024;
        case 'S':
            i64Seconds = i64Week * kSecondsPerWeek + std::llround(stEph.adField[kT0]);
            return i64Week >= 1024;
        case 'C':
            // BeiDou counts weeks from a later start and its clock differs from GPS time by a
            // fixed number of seconds; both are taken out here.
            i64Seconds = (i64Week + kBdtWeekOffset) * kSecondsPerWeek +
                         std::llround(stEph.adField[kToe]) - kBdtMinusGpsSeconds;
            return true;
        case 'E':
            // A full GPS week; a Galileo week count needs a time to place it.
            i64Seconds = i64Week * kSecondsPerWeek + std::llround(stEph.adField[kToe]);
            return i64Week >= 2048;
        default:
            // A GLONASS tb gives only a time of day, so it cannot date itself.
            return false;
    }
}

// Computes the satellite's position at stTime and from it the angles at the station. GLONASS and
// SBAS send position, velocity and acceleration, the others Kepler elements. Returns false when
// stTime is too far from the ephemeris or the elements make no ellipse.
bool CSkyTracker::Direction(const SStoredEphemeris& stEph, const SGpsTime& stTime,
                            const SStation& stStation, SSkySatellite& stOut) {
    const double* ad = stEph.adField;
    SSatelliteState stState;
    if (stEph.cSystem == 'R' || stEph.cSystem == 'S') {
        SStateVectorOrbit o;
        o.eSystem = OrbitSystemOf(stEph.cSystem);
        o.iPrn = stEph.iPrn;
        if (stEph.cSystem == 'R') {
            // tb counts seconds of the day in Moscow time: the day nearest stTime.
            const int64_t i64Leap =
                (stEph.ui64Seen & Bit(kLeapSeconds)) != 0 && ad[kLeapSeconds] > 0
                    ? static_cast<int64_t>(ad[kLeapSeconds])
                    : kDefaultLeapSeconds;
            // GPS time less the leap seconds is UTC, and three hours more is Moscow time.
            const int64_t i64Moscow = stTime.i64Seconds - i64Leap + kMoscowMinusUtc;
            int64_t i64Tb =
                FloorDiv(i64Moscow, kSecondsPerDay) * kSecondsPerDay + std::llround(ad[kTb]);
            // Brings tb to the nearest day. At 23:50 (85800 s) a tb of 900 s first falls on the
            // same day, 84900 s back; that exceeds half a day, so a day is added and it lies 1500
            // s ahead.
            if (i64Tb - i64Moscow > kSecondsPerDay / 2) {
                i64Tb -= kSecondsPerDay;
            } else if (i64Moscow - i64Tb > kSecondsPerDay / 2) {
                i64Tb += kSecondsPerDay;
            }
            // The way back from Moscow time to GPS time, with the same leap seconds as above.
            o.i64Reference = i64Tb - kMoscowMinusUtc + i64Leap;
            o.dClockBias = ad[kMinusTauN];
            o.dClockDrift = ad[kGammaN];
        } else {
            o.i64Reference = NearestWeekEpoch(static_cast<int64_t>(ad[kWeek]), ad[kT0], stTime);
            o.dClockBias = ad[kAf0];
            o.dClockDrift = ad[kAf1];
        }
        for (int i = 0; i < 3; ++i) {
            // The fields run x, vx, ax, y, vy, ay and so on in EField, so a step of 3 reaches the
            // next axis: i = 1 reads y, vy and ay. Kilometres become metres.
            o.adPosition[i] = ad[kX + 3 * i] * 1e3;
            o.adVelocity[i] = ad[kVx + 3 * i] * 1e3;
            o.adAcceleration[i] = ad[kAx + 3 * i] * 1e3;
        }
        // Checked before computing, as a state vector describes the motion only for a short time
        // around its reference.
        if (std::fabs(SecondsSince(stTime, o.i64Reference)) > kStateVectorReach) {
            return false;
        }
        ComputeStateVectorOrbit(o, stTime, stState);
    } else {
        SKeplerOrbit o;
        o.eSystem = OrbitSystemOf(stEph.cSystem);
        o.iPrn = stEph.iPrn;
        const auto i64Week = static_cast<int64_t>(ad[kWeek]);
        if (stEph.cSystem == 'C') {
            const int64_t i64WeekStart =
                (i64Week + kBdtWeekOffset) * kSecondsPerWeek - kBdtMinusGpsSeconds;
            o.i64Toe = i64WeekStart + std::llround(ad[kToe]);
        } else {
            // The week may be shortened, so the full one is the candidate nearest the time asked
            // for.
            o.i64Toe = NearestWeekEpoch(i64Week, ad[kToe], stTime);
        }
        o.dToeOfWeek = ad[kToe];
        // The clock epoch lies within half a week of the orbit's.
        const double dToc = (stEph.ui64Seen & Bit(kToc)) != 0 ? ad[kToc] : ad[kToe];
        // The two seconds of week may lie on either side of a week's end. With toe 0 and toc
        // 604784 the difference of 604784 exceeds half a week and becomes -16: the clock epoch is
        // 16 s earlier.
        int64_t i64TocShift = std::llround(dToc - ad[kToe]);
        if (i64TocShift > kSecondsPerWeek / 2) {
            i64TocShift -= kSecondsPerWeek;
        } else if (i64TocShift < -kSecondsPerWeek / 2) {
            i64TocShift += kSecondsPerWeek;
        }
        o.i64Toc = o.i64Toe + i64TocShift;
        o.dSqrtA = ad[kSqrtA];
        o.de = ad[kEccentricity];
        o.dM0 = ad[kM0];
        // This value and the two rates below arrive in semicircles, so they are multiplied by pi;
        // the other angles are already in radians.
        o.dDeltaN = ad[kDeltaN] * kGpsPi;
        o.dOmega0 = ad[kOmega0];
        o.dOmega = ad[kOmega];
        o.di0 = ad[kI0];
        o.dOmegaDot = ad[kOmegaDot] * kGpsPi;
        o.dIdot = ad[kIDot] * kGpsPi;
        o.dCuc = ad[kCuc];
        o.dCus = ad[kCus];
        o.dCrc = ad[kCrc];
        o.dCrs = ad[kCrs];
        o.dCic = ad[kCic];
        o.dCis = ad[kCis];
        o.dAf0 = ad[kAf0];
        o.dAf1 = ad[kAf1];
        o.dAf2 = ad[kAf2];
        // A root of the axis that is not positive, or an eccentricity outside 0 to below 1,
        // describes no closed orbit and is refused before the computation.
        if (std::fabs(SecondsSince(stTime, o.i64Toe)) > kKeplerReach || o.dSqrtA <= 0.0 ||
            o.de < 0.0 || o.de >= 1.0) {
            return false;
        }
        ComputeKeplerOrbit(o, stTime, stState);
    }
    const SLookAngles stLook =
        LookAngles(stStation.stGeodetic, stStation.adEcef, stState.adPosition);
    stOut.cSystem = stEph.cSystem;
    stOut.iPrn = stEph.iPrn;
    stOut.dAzimuthDeg = stLook.dAzimuth * kDegreesPerRadian;
    stOut.dElevationDeg = stLook.dElevation * kDegreesPerRadian;
    // Keeps a result that is not finite out of the snapshot.
    return std::isfinite(stOut.dAzimuthDeg) && std::isfinite(stOut.dElevationDeg);
}

// Everything is read under one lock, so station, time and satellites belong together. The angles
// are computed under it as well, and record events that commit something wait meanwhile.
void CSkyTracker::Snapshot(SSkySnapshot& stSnapshot) const {
    stSnapshot.vSatellites.clear();
    const std::lock_guard<std::mutex> oLock(m_oMutex);
    // A station entered by hand goes before the one from the stream.
    const SStation& stStation = m_stEnteredStation.bValid ? m_stEnteredStation : m_stStreamStation;
    stSnapshot.eStation = m_stEnteredStation.bValid  ? EStationSource::Entered
                          : m_stStreamStation.bValid ? EStationSource::Record
                                                     : EStationSource::None;
    // Filled in even without a station; eStation tells whether the coordinates mean anything.
    stSnapshot.dLatitudeDeg = stStation.stGeodetic.dLatitude * kDegreesPerRadian;
    stSnapshot.dLongitudeDeg = stStation.stGeodetic.dLongitude * kDegreesPerRadian;
    stSnapshot.dHeightM = stStation.stGeodetic.dHeight;
    stSnapshot.bTimeFromObservations = m_bHaveEpoch;
    stSnapshot.bHaveTime = m_bHaveEpoch || m_bHaveReference;
    // Observation epochs go first; without them the newest ephemeris reference stands in.
    stSnapshot.stTime = m_bHaveEpoch ? m_stNewestEpoch : SGpsTime{m_i64NewestReference, 0.0};
    // Station and time are already reported at this point, so a view can tell which of them is
    // lacking. The satellite list stays empty.
    if (!stStation.bValid || !stSnapshot.bHaveTime) {
        return;
    }
    // Satellites below the horizon are listed too, with a negative elevation.
    for (const SStoredEphemeris& st : m_astEphemerides) {
        SSkySatellite stSatellite;
        if (st.bUsed && Direction(st, stSnapshot.stTime, stStation, stSatellite)) {
            stSnapshot.vSatellites.push_back(stSatellite);
        }
    }
}

// Takes degrees and metres. The Earth-centred position is worked out once here, since Direction
// needs both forms for each satellite.
void CSkyTracker::SetStation(double dLatitudeDeg, double dLongitudeDeg, double dHeightM) {
    SStation st;
    st.stGeodetic.dLatitude = dLatitudeDeg * kRadiansPerDegree;
    st.stGeodetic.dLongitude = dLongitudeDeg * kRadiansPerDegree;
    st.stGeodetic.dHeight = dHeightM;
    EcefFromGeodetic(st.stGeodetic, st.adEcef);
    st.bValid = true;
    const std::lock_guard<std::mutex> oLock(m_oMutex);
    m_stEnteredStation = st;
}

void CSkyTracker::ClearStation() {
    const std::lock_guard<std::mutex> oLock(m_oMutex);
    // The default station is not valid, so Snapshot returns to the stream's station if there is
    // one.
    m_stEnteredStation = SStation{};
}

// Forgets what came from the stream. The entered station stays, because it does not depend on the
// data read.
void CSkyTracker::Reset() {
    const std::lock_guard<std::mutex> oLock(m_oMutex);
    for (SStoredEphemeris& st : m_astEphemerides) {
        st.bUsed = false;
    }
    m_stStreamStation = SStation{};
    // Lowering the flags is enough: the old times are not read while they are false, and the next
    // record may set an earlier time.
    m_bHaveEpoch = false;
    m_bHaveReference = false;
}
