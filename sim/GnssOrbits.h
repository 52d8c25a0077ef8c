// SPDX-License-Identifier: BSD-2-Clause
// The other constellations of the multi-GNSS receiver: Galileo and BeiDou
// (MEO and IGSO) with Keplerian broadcast elements like GPS, and GLONASS with
// its broadcast state vector in PZ-90 that users propagate by numerical
// integration. Each system has a table of satellites in its published orbit
// pattern, the data set a satellite broadcasts at a time and the true orbit
// the observations follow.
#pragma once

#include <cstdint>

#include "GpsTime.h"
#include "Orbit.h"

enum class EGnss : uint8_t { Gps, Glonass, Galileo, Beidou };
constexpr int kGnssCount = 4;

// The satellite system numbers of the observation and navigation records.
constexpr uint8_t kBinexSystemOf[kGnssCount] = {0, 1, 3, 4};

// ------------------------------------------------------------ Galileo, BeiDou

constexpr int kMaxKeplerSatellites = 32;

// Fields of the Galileo and BeiDou data sets beyond the Keplerian ones, which
// live in the SGpsEphemeris part (its iToC is the reference epoch of the week in
// the system's time, i64Toe the same epoch in GPS seconds).
struct SKeplerEphemeris {
    EGnss eSystem = EGnss::Galileo;
    SGpsEphemeris stKepler;
    double dAf0 = 0;  // s, full precision (the upgraded Galileo record sends a double)
    // Galileo
    int32_t iIodNav = 0;
    float fBgdE5a = 0, fBgdE5b = 0;  // s
    float fSisa = 0;                 // m
    uint16_t usGalHealth = 0;
    // BeiDou
    int32_t iAodc = 0, iAode = 0;
    int iUraIndex = 0;
    double dTgd1 = 0, dTgd2 = 0;  // s, multiples of 0.1 ns
    bool bIgso = false;
    bool bBds3 = false;  // BDS-3 satellites send B2a instead of B2I
};

bool IsKeplerSatellite(EGnss eSystem, int iPrn);
// BDS-3 satellites send B2a where BDS-2 satellites send B2I.
bool IsBeidou3(int iPrn);

// Galileo sets are cut over every 10 minutes, BeiDou sets every hour.
int64_t KeplerToeAt(EGnss eSystem, int64_t i64Seconds);
bool MakeKeplerEphemeris(EGnss eSystem, int iPrn, int64_t i64Toe, SKeplerEphemeris& stEph);
// The same set unrounded, with the clock of the satellite itself (see MakeTrueOrbit).
bool MakeKeplerTrueOrbit(EGnss eSystem, int iPrn, int64_t i64Toe, SKeplerEphemeris& stEph);
void ComputeKeplerSatellite(const SKeplerEphemeris& stEph, const SGpsTime& stTime,
                            SSatelliteState& stState);

// --------------------------------------------------------------------- GLONASS

constexpr int kGlonassSlots = 24;
constexpr double kGlonassL1Base = 1602.0e6, kGlonassL1Step = 0.5625e6;  // Hz
constexpr double kGlonassL2Base = 1246.0e6, kGlonassL2Step = 0.4375e6;  // Hz

// The frequency channel of a slot (antipodal satellites share one).
int GlonassChannel(int iSlot);

// Broadcast data set: the state at tb in PZ-90 (km, km/s, km/s^2 as the record
// stores them) and the clock terms.
struct SGlonassEphemeris {
    uint8_t bySlot = 0;
    int8_t cChannel = 0;
    int64_t i64Tb = 0;         // reference epoch, GPS seconds
    uint32_t ulTbOfDay = 0;    // s of the day in Moscow time (UTC + 3 h)
    uint32_t ulTkOfDay = 0;    // frame time of the first frame of the set, same scale
    uint16_t usDayNumber = 0;  // day within the four-year interval (1 = 1 January of a leap year)
    double dMinusTauN = 0;     // s: the clock correction -tau_n
    double dGammaN = 0;        // relative frequency offset
    double adPosition[3] = {0, 0, 0};      // km
    double adVelocity[3] = {0, 0, 0};      // km/s
    double adAcceleration[3] = {0, 0, 0};  // km/s^2, the lunisolar term
    uint8_t byHealth = 0;
    uint8_t byAge = 0;  // days
    uint8_t byLeapSeconds = 18;
    double dTauGps = 0;     // s
    double dDeltaTauN = 0;  // s
};

// Sets are cut over every 30 minutes, tb in the middle of the interval.
int64_t GlonassTbAt(int64_t i64Seconds);

// Propagates a broadcast set to GPS time stTime with the fourth-order Runge-Kutta
// scheme of the interface document: position (m, PZ-90 at that time) and clock offset (s).
void ComputeGlonassSatellite(const SGlonassEphemeris& stEph, const SGpsTime& stTime,
                             SSatelliteState& stState);

// The true orbits: the same force model with a slowly turning lunisolar term,
// integrated in steps of one minute from a reference state; the broadcast set at tb
// is the true state there, rounded to the message's resolutions.
class CGlonassConstellation {
public:
    explicit CGlonassConstellation(int64_t i64Start);

    // Position (m, PZ-90) and clock offset of a slot at GPS time stTime.
    void TrueState(int iSlot, const SGpsTime& stTime, SSatelliteState& stState);
    void MakeEphemeris(int iSlot, int64_t i64Tb, SGlonassEphemeris& stEph);

private:
    static constexpr int kNodes = 64;
    static constexpr int64_t kStep = 60;
    struct STrack {
        int64_t i64Newest = -1;           // node index of the newest node held
        double aadNodes[kNodes][6] = {};  // ring of states (m, m/s)
    };
    const double* Node(int iSlot, int64_t i64Node);

    int64_t m_i64Reference;
    STrack m_astTracks[kGlonassSlots];
};
