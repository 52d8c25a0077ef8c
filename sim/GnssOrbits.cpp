// SPDX-License-Identifier: BSD-2-Clause
#include "GnssOrbits.h"

#include <algorithm>
#include <cmath>

#include "EphemerisTools.h"

namespace {

// Places simulated Galileo, BeiDou and GLONASS satellites in orbit and produces both the rounded
// data sets they broadcast and the unrounded truth behind them. Galileo and BeiDou share one
// Keplerian path: a slot table and a nominal design yield a set for a given toe, which is then
// propagated to the wanted time. GLONASS orbits are integrated numerically instead, in fixed steps
// from a circular starting state, and the integrated nodes are kept per slot in a ring that the
// true state and the broadcast set both read. Differences between satellites come from a fixed
// hash of system, satellite and quantity, so a run can be repeated exactly.
constexpr double kDeg = kGpsPi / 180.0;
// The epoch of the tables' angles and clocks: the start of GPS week 2300.
constexpr int64_t kReferenceEpoch = 2300 * kSecondsPerWeek;

// A fixed spread in [0, 1) per satellite and quantity: the systems number their
// satellites 64 apart.
double Spread(int iSystem, int iPrn, int iQuantity) {
    // The highest number in the tables is 43, below 64, so two systems with different numbers
    // never share a key. The quantity numbers are part of the key too: renumbering one changes the
    // simulated satellites.
    return SatelliteSpread(iPrn + 64 * iSystem, iQuantity);
}
// Maps the spread from [0, 1) to [-1, 1), so a factor in front of it is the largest deviation
// either way.
double Symmetric(int iSystem, int iPrn, int iQuantity) {
    return 2.0 * Spread(iSystem, iPrn, iQuantity) - 1.0;
}

// ------------------------------------------------------------ Galileo, BeiDou

struct SKeplerSlot {
    uint8_t byPrn;
    int iPlane;  // 0 to 2; 3 for the IGSO group
    int iSlot;   // position in the plane, 0 to 7
    // Selects no orbit constants here; it is passed on in the set and through IsBeidou3. The
    // Galileo rows leave it false.
    bool bBds3;
};

// Galileo: Walker 24/3/1 at 29,600 km, 56 degrees.
// clang-format off
const SKeplerSlot g_astGalileo[] = {
    { 1, 0, 0, false}, { 2, 0, 1, false}, { 3, 0, 2, false}, { 4, 0, 3, false},
    { 5, 0, 4, false}, { 7, 0, 5, false}, { 8, 0, 6, false}, { 9, 0, 7, false},
    {10, 1, 0, false}, {11, 1, 1, false}, {12, 1, 2, false}, {13, 1, 3, false},
    {15, 1, 4, false}, {19, 1, 5, false}, {21, 1, 6, false}, {24, 1, 7, false},
    {25, 2, 0, false}, {26, 2, 1, false}, {27, 2, 2, false}, {29, 2, 3, false},
    {30, 2, 4, false}, {31, 2, 5, false}, {33, 2, 6, false}, {36, 2, 7, false},
};
// BeiDou: BDS-2 and BDS-3 MEO in a Walker 24/3/1 at 21,528 km altitude, 55
// degrees; three IGSO satellites over 118 degrees east (the GEO satellites are
// left out).
const SKeplerSlot g_astBeidou[] = {
    {11, 0, 0, false}, {12, 0, 1, false}, {19, 0, 2, true},  {20, 0, 3, true},
    {21, 0, 4, true},  {22, 0, 5, true},  {23, 0, 6, true},  {24, 0, 7, true},
    {14, 1, 0, false}, {25, 1, 1, true},  {26, 1, 2, true},  {27, 1, 3, true},
    {28, 1, 4, true},  {29, 1, 5, true},  {30, 1, 6, true},  {32, 1, 7, true},
    {33, 2, 0, true},  {34, 2, 1, true},  {35, 2, 2, true},  {36, 2, 3, true},
    {37, 2, 4, true},  {41, 2, 5, true},  {42, 2, 6, true},  {43, 2, 7, true},
    {38, 3, 0, true},  {39, 3, 1, true},  {40, 3, 2, true},
};
// clang-format on

template <size_t N>
const SKeplerSlot* FindIn(const SKeplerSlot (&astSlots)[N], int iPrn) {
    // Numbers have gaps (Galileo has no 6 or 14), so the table is searched rather than indexed.
    for (const SKeplerSlot& st : astSlots) {
        if (st.byPrn == iPrn) {
            return &st;
        }
    }
    return nullptr;
}

// Any system other than Galileo is looked up in the BeiDou table, so callers must pass only these
// two.
const SKeplerSlot* FindKeplerSlot(EGnss eSystem, int iPrn) {
    return eSystem == EGnss::Galileo ? FindIn(g_astGalileo, iPrn) : FindIn(g_astBeidou, iPrn);
}

struct SKeplerDesign {
    double dSqrtA, dInclinationDeg, dEccentricity, dMu, dEarthRotation;
};

// Plane 3 gets the geosynchronous radius, 6493.434 squared or about 42,165 km, where one
// revolution takes one sidereal day. The other BeiDou planes get 5282.625 squared, about 27,906 km
// from the earth's centre.
SKeplerDesign DesignOf(EGnss eSystem, const SKeplerSlot& stSlot) {
    if (eSystem == EGnss::Galileo) {
        return {5440.588, 56.0, 0.0002, kGalileoMu, kEarthRotationRate};
    }
    if (stSlot.iPlane == 3) {
        return {6493.434, 55.0, 0.0035, kBeidouMu, kBeidouEarthRotation};
    }
    return {5282.625, 55.0, 0.0006, kBeidouMu, kBeidouEarthRotation};
}

// Builds the set for one toe by carrying the slot's state at the reference epoch forward to
// i64Toe. For an unknown satellite it returns false and leaves e untouched. bRound affects only
// the values that depend on the epoch: mean anomaly, node, inclination and clock bias.
bool MakeKeplerSet(EGnss eSystem, int iPrn, int64_t i64Toe, bool bRound, SKeplerEphemeris& e) {
    const SKeplerSlot* pSlot = FindKeplerSlot(eSystem, iPrn);
    if (pSlot == nullptr) {
        return false;
    }
    const SKeplerSlot& s = *pSlot;
    const SKeplerDesign stDesign = DesignOf(eSystem, s);
    const int iSys = static_cast<int>(eSystem);
    const bool bBeidou = eSystem == EGnss::Beidou;
    // The parameters that do not change with toe are quantized directly, without this lambda, so
    // the broadcast and the true orbit use identical values for them and do not drift apart with
    // time.
    auto Angle = [bRound](double dRadians) { return bRound ? QuantizeAngle(dRadians) : dRadians; };
    const double dSinceReference = static_cast<double>(i64Toe - kReferenceEpoch);
    // The week and second of week in the system's own time scale.
    const int64_t i64SystemToe = bBeidou ? i64Toe + kBdtMinusGpsSeconds : i64Toe;
    // Only the fields sent in the message and the OMEGA0 term use the system's own second of week;
    // i64Toe and i64Toc stay in GPS seconds.
    const int32_t iToeOfWeek = TimeOfWeekOf(i64SystemToe);

    // Clears what a reused object still holds, since each system fills only its own fields below.
    e = SKeplerEphemeris{};
    e.eSystem = eSystem;
    e.bIgso = s.iPlane == 3;
    e.bBds3 = s.bBds3;
    SGpsEphemeris& k = e.stKepler;
    k.byPrn = s.byPrn;
    k.i64Toe = i64Toe;
    k.i64Toc = i64Toe;
    k.usGpsWeek = static_cast<uint16_t>(GpsWeekOf(i64SystemToe) - (bBeidou ? kBdtWeekOffset : 0));
    k.iToC = iToeOfWeek;
    const int64_t i64Interval = bBeidou ? 3600 : 600;
    k.iToW = TimeOfWeekOf(i64SystemToe - i64Interval + (bBeidou ? 6 : 2));

    k.dSqrtA = Quantize(stDesign.dSqrtA + 0.02 * Symmetric(iSys, iPrn, 0), -19);
    // Between 0.4 and 1.6 times the nominal value: 0.00008 to 0.00032 for Galileo.
    k.de = Quantize(stDesign.dEccentricity * (0.4 + 1.2 * Spread(iSys, iPrn, 1)), -33);
    k.dOmega = QuantizeAngle(WrapAngle((-180.0 + 360.0 * Spread(iSys, iPrn, 2)) * kDeg));
    // Drawn in rad/s and stored in semicircles/s, hence the division by pi here and the
    // multiplication where the mean motion is formed.
    k.fDeltaN =
        static_cast<float>(Quantize((3.0 + 1.5 * Spread(iSys, iPrn, 3)) * 1e-9 / kGpsPi, -43));
    const double dA = k.dSqrtA * k.dSqrtA;
    const double dN =
        std::sqrt(stDesign.dMu / (dA * dA * dA)) + static_cast<double>(k.fDeltaN) * kGpsPi;

    // The slot's argument of latitude at the reference epoch: eight slots per plane,
    // the planes shifted by 15 degrees (a Walker pattern with phasing 1); the IGSO
    // satellites keep their node over 118 degrees east, 120 degrees apart in phase.
    const double dArgLat = e.bIgso ? (60.0 + 120.0 * s.iSlot) * kDeg
                                   : (45.0 * s.iSlot + 15.0 * s.iPlane + 7.0 * iSys) * kDeg;
    // From true anomaly over eccentric to mean anomaly, which alone grows evenly with time.
    // Eccentricity and perigee are the quantized ones, so the satellite stands at its slot's
    // argument of latitude at the reference epoch.
    const double dNu = dArgLat - k.dOmega;
    const double dE = 2.0 * std::atan(std::sqrt((1.0 - k.de) / (1.0 + k.de)) * std::tan(dNu / 2.0));
    k.dM0 = Angle(WrapAngle(dE - k.de * std::sin(dE) + dN * dSinceReference));

    const double dInclination = (stDesign.dInclinationDeg + 0.6 * Symmetric(iSys, iPrn, 4)) * kDeg;
    const double dOmegaDot = e.bIgso ? -1.5e-9 : -5.3e-9;  // rad/s, nodal regression
    k.fOmegaDot = static_cast<float>(Quantize(dOmegaDot / kGpsPi, -43));
    // Earth-fixed node at the reference epoch; OMEGA0 refers to the start of the week. A
    // geosynchronous satellite crosses its node one sidereal day after the last time, over
    // the same longitude: 118 degrees east for the IGSO group.
    const double dNodeReference =
        e.bIgso ? (118.0 * kDeg - dArgLat) : (25.0 + 120.0 * s.iPlane + 40.0 * iSys) * kDeg;
    const double dRotation = stDesign.dEarthRotation;
    // The last term cancels the rotation that propagation removes between the start of the week
    // and toe. It must use the same time scale as the toe of week in the set, or the orbit would
    // be turned about the earth's axis.
    k.dOmega0 = Angle(WrapAngle(
        dNodeReference + (static_cast<double>(k.fOmegaDot) * kGpsPi - dRotation) * dSinceReference +
        dRotation * static_cast<double>(iToeOfWeek)));
    k.fIdot = static_cast<float>(Quantize(0.8e-10 * Symmetric(iSys, iPrn, 5) / kGpsPi, -43));
    k.di0 = Angle(dInclination + static_cast<double>(k.fIdot) * kGpsPi * dSinceReference);

    const int iHarmonicScale = bBeidou ? -31 : -29;
    k.fCrc = static_cast<float>(Quantize(150.0 + 120.0 * Spread(iSys, iPrn, 6), bBeidou ? -6 : -5));
    k.fCrs = static_cast<float>(Quantize(-60.0 + 120.0 * Spread(iSys, iPrn, 7), bBeidou ? -6 : -5));
    k.fCuc = static_cast<float>(Quantize(4e-6 * Symmetric(iSys, iPrn, 8), iHarmonicScale));
    k.fCus = static_cast<float>(Quantize(8e-6 * Symmetric(iSys, iPrn, 9), iHarmonicScale));
    k.fCic = static_cast<float>(Quantize(1e-7 * Symmetric(iSys, iPrn, 10), iHarmonicScale));
    k.fCis = static_cast<float>(Quantize(1e-7 * Symmetric(iSys, iPrn, 11), iHarmonicScale));

    // Clocks: passive hydrogen masers and rubidium clocks drift little.
    const double dDrift = (bBeidou ? 4e-12 : 1.5e-12) * Symmetric(iSys, iPrn, 12);
    // The drift adds up for 30 days from the reference epoch and then starts again, which keeps
    // the bias small: 1.5e-12 s/s over 30 days adds at most 3.9 microseconds.
    const double dBias = (bBeidou ? 6e-4 : 3e-4) * Symmetric(iSys, iPrn, 13);
    const int iAf0Scale = bBeidou ? -33 : -34;
    const int iAf1Scale = bBeidou ? -50 : -46;
    k.fAf1 = static_cast<float>(Quantize(dDrift, iAf1Scale));
    k.fAf2 = 0.0f;
    const double dSinceDay0 = static_cast<double>(i64Toe - kReferenceEpoch);
    const double dAf0 = dBias + static_cast<double>(k.fAf1) * std::fmod(dSinceDay0, 30.0 * 86400.0);
    if (bRound) {
        e.dAf0 = Quantize(dAf0, iAf0Scale);
    } else {
        e.dAf0 = dAf0;
    }
    // A float near 3e-4 has steps of 2^-35 s, about 9 mm of range. That holds the rounded bias but
    // not the true one, so the double in dAf0 is the value to compute with.
    k.fAf0 = static_cast<float>(e.dAf0);

    if (bBeidou) {
        // The issue number rises by one with each hourly set and repeats after 32 hours; the PRN
        // term keeps satellites from all changing through the same numbers together.
        e.iAode = static_cast<int32_t>((i64Toe / 3600 + int64_t{3} * iPrn) % 32);
        e.iAodc = e.iAode;
        e.iUraIndex = 2;
        // Whole multiples of 0.1 ns, here up to 8 ns either way.
        e.dTgd1 = std::round(80.0 * Symmetric(iSys, iPrn, 14)) * 1e-10;
        e.dTgd2 = std::round(60.0 * Symmetric(iSys, iPrn, 15)) * 1e-10;
        k.iIODE = e.iAode;
        k.iIODC = e.iAodc;
    } else {
        // Rises by one with each ten-minute set and wraps after 1024 sets, about seven days.
        e.iIodNav = static_cast<int32_t>((i64Toe / 600 + int64_t{7} * iPrn) % 1024);
        e.fBgdE5a = static_cast<float>(Quantize(3e-9 * Symmetric(iSys, iPrn, 14), -32));
        // Built on the E5a value, so the two group delays of a satellite stay within about 0.4 ns
        // of each other, apart from rounding.
        e.fBgdE5b =
            static_cast<float>(Quantize(e.fBgdE5a + 0.4e-9 * Symmetric(iSys, iPrn, 15), -32));
        e.fSisa = 3.12f;
        e.usGalHealth = 0;
        k.iIODE = k.iIODC = e.iIodNav;
    }
    return true;
}

}  // namespace

bool IsKeplerSatellite(EGnss eSystem, int iPrn) {
    return FindKeplerSlot(eSystem, iPrn) != nullptr;
}

bool IsBeidou3(int iPrn) {
    const SKeplerSlot* pSlot = FindKeplerSlot(EGnss::Beidou, iPrn);
    return pSlot != nullptr && pSlot->bBds3;
}

// Rounds down to the start of the current interval, in contrast to the GPS sets, whose toe lies at
// the end. Galileo second 1250 gives 1200. BeiDou time runs 14 s behind GPS time, so GPS second
// 7210 is 7196 there, rounds to 3600 and returns as 3614.
int64_t KeplerToeAt(EGnss eSystem, int64_t i64Seconds) {
    if (eSystem == EGnss::Beidou) {
        // Whole hours of BeiDou time.
        const int64_t i64Bdt = i64Seconds + kBdtMinusGpsSeconds;
        return FloorDiv(i64Bdt, 3600) * 3600 - kBdtMinusGpsSeconds;
    }
    return FloorDiv(i64Seconds, 600) * 600;
}

bool MakeKeplerEphemeris(EGnss eSystem, int iPrn, int64_t i64Toe, SKeplerEphemeris& stEph) {
    return MakeKeplerSet(eSystem, iPrn, i64Toe, true, stEph);
}

bool MakeKeplerTrueOrbit(EGnss eSystem, int iPrn, int64_t i64Toe, SKeplerEphemeris& stEph) {
    return MakeKeplerSet(eSystem, iPrn, i64Toe, false, stEph);
}

void ComputeKeplerSatellite(const SKeplerEphemeris& stEph, const SGpsTime& stTime,
                            SSatelliteState& stState) {
    const EOrbitSystem eSystem =
        stEph.eSystem == EGnss::Beidou ? EOrbitSystem::Beidou : EOrbitSystem::Galileo;
    // The bias is handed over separately as a double, because the float inside stKepler would
    // round the true clock.
    ComputeKeplerOrbit(KeplerOrbitOf(stEph.stKepler, eSystem, stEph.dAf0), stTime, stState);
}

// --------------------------------------------------------------------- GLONASS

namespace {

constexpr double kGlonassSqrtA = 5050.56;  // 25,508 km: 17 revolutions in 8 sidereal days
constexpr int64_t kGlonassInterval = 1800;
constexpr int64_t kMoscowMinusUtc = 10800;

// The published frequency channels of slots 1 to 24.
constexpr int8_t kChannels[kGlonassSlots] = {1,  -4, 5, 6,  1, -4, 5, 6, -2, -7, 0, -1,
                                             -2, -7, 0, -1, 4, -3, 3, 2, 4,  -3, 3, 2};

// The lunisolar acceleration (m/s^2) the true orbits feel: a few 1e-6, turning
// with the moon's passage over the meridian.
void Lunisolar(int iSlot, double dSeconds, double* adOut) {
    // The slot number shifts the phase, so satellites feel different accelerations at the same
    // moment.
    const double dPhase = 2.0 * kGpsPi * dSeconds / 44712.0 + 0.7 * iSlot;
    adOut[0] = 2.1e-6 * std::cos(dPhase);
    adOut[1] = 1.7e-6 * std::sin(dPhase + 0.3 * iSlot);
    adOut[2] = 1.2e-6 * std::cos(0.5 * dPhase + 1.1 * iSlot);
}

// The Keplerian state of a slot at GPS time t, in the rotating frame (m, m/s).
void KeplerState(int iSlot, double dSeconds, double* adState) {
    const int iPlane = (iSlot - 1) / 8;
    const int iInPlane = (iSlot - 1) % 8;
    const double dA = kGlonassSqrtA * kGlonassSqrtA;
    const double dN = std::sqrt(kPz90Mu / (dA * dA * dA));
    const double dInclination = (64.8 + 0.3 * Symmetric(1, iSlot, 0)) * kDeg;
    // Eight slots 45 degrees apart, the planes 120 degrees apart in node and 15 in phase.
    const double dU = (45.0 * iInPlane + 15.0 * iPlane + 0.2 * Symmetric(1, iSlot, 1)) * kDeg +
                      dN * (dSeconds - static_cast<double>(kReferenceEpoch));
    // In the rotating frame the node moves west with the earth's rotation, and by a further 6e-9
    // rad/s of nodal regression.
    const double dNode =
        (10.0 + 120.0 * iPlane) * kDeg -
        (kPz90Rotation + 6.0e-9) * (dSeconds - static_cast<double>(kReferenceEpoch));
    const double dCosU = std::cos(dU), dSinU = std::sin(dU);
    const double dCosO = std::cos(dNode), dSinO = std::sin(dNode);
    const double dCosI = std::cos(dInclination), dSinI = std::sin(dInclination);
    const double adP[3] = {dA * (dCosU * dCosO - dSinU * dCosI * dSinO),
                           dA * (dCosU * dSinO + dSinU * dCosI * dCosO), dA * dSinU * dSinI};
    const double dV = dA * dN;
    const double adVi[3] = {dV * (-dSinU * dCosO - dCosU * dCosI * dSinO),
                            dV * (-dSinU * dSinO + dCosU * dCosI * dCosO), dV * dCosU * dSinI};
    // Earth-fixed velocity: remove the frame's rotation.
    adState[0] = adP[0];
    adState[1] = adP[1];
    adState[2] = adP[2];
    // The rotation vector points along z, so its cross product with the position touches only x
    // and y.
    adState[3] = adVi[0] + kPz90Rotation * adP[1];
    adState[4] = adVi[1] - kPz90Rotation * adP[0];
    adState[5] = adVi[2];
}

// Bias and drift run on from the reference epoch without any reset, so the true clock has no
// steps.
double TrueClock(int iSlot, double dSeconds) {
    return 4.0e-5 * Symmetric(1, iSlot, 2) +
           1.1e-12 * Symmetric(1, iSlot, 3) * (dSeconds - static_cast<double>(kReferenceEpoch));
}

}  // namespace

// Slots four apart, on opposite sides of a plane, share a channel. An unknown slot gives 0, which
// is also the channel of slots 11 and 15, so the result does not tell whether the slot exists.
int GlonassChannel(int iSlot) {
    return iSlot >= 1 && iSlot <= kGlonassSlots ? kChannels[iSlot - 1] : 0;
}

// Any time from 12:00:00 up to 12:30:00 UTC gives 12:15:00 UTC, returned in GPS seconds.
int64_t GlonassTbAt(int64_t i64Seconds) {
    // Intervals on whole half hours of UTC; tb at their middle.
    const int64_t i64Utc = i64Seconds - kGpsMinusUtcSeconds;
    return FloorDiv(i64Utc, kGlonassInterval) * kGlonassInterval + kGlonassInterval / 2 +
           kGpsMinusUtcSeconds;
}

void ComputeGlonassSatellite(const SGlonassEphemeris& stEph, const SGpsTime& stTime,
                             SSatelliteState& stState) {
    // The message holds kilometres; the state vector is filled in metres, hence the factor 1e3.
    SStateVectorOrbit o;
    o.eSystem = EOrbitSystem::Glonass;
    o.iPrn = stEph.bySlot;
    o.i64Reference = stEph.i64Tb;
    for (int i = 0; i < 3; ++i) {
        o.adPosition[i] = stEph.adPosition[i] * 1e3;
        o.adVelocity[i] = stEph.adVelocity[i] * 1e3;
        o.adAcceleration[i] = stEph.adAcceleration[i] * 1e3;
    }
    o.dClockBias = stEph.dMinusTauN;
    o.dClockDrift = stEph.dGammaN;
    ComputeStateVectorOrbit(o, stTime, stState);
}

// The reference lies at least an hour before the start: a start at 10000 gives 9000 - 3600 = 5400.
// The first tb can lie up to 15 minutes before the start and is still covered by the integration.
CGlonassConstellation::CGlonassConstellation(int64_t i64Start)
    : m_i64Reference(FloorDiv(i64Start, kGlonassInterval) * kGlonassInterval -
                     2 * kGlonassInterval) {}

// Returns the state at i64Node steps after the reference, integrating as far as needed. iSlot must
// be 1 to kGlonassSlots and i64Node not negative. The pointer leads into the ring, where a later
// call for the same slot may overwrite it, so callers copy the state at once.
const double* CGlonassConstellation::Node(int iSlot, int64_t i64Node) {
    STrack& st = m_astTracks[iSlot - 1];
    // The ring holds the newest kNodes nodes. An older one is gone and needs a restart, which
    // repeats the same steps and so gives the same values, at the cost of integrating again from
    // the reference.
    if (st.i64Newest < 0 || i64Node <= st.i64Newest - kNodes) {
        // Start (again) from the Keplerian state at the reference epoch.
        st.i64Newest = 0;
        KeplerState(iSlot, static_cast<double>(m_i64Reference), st.aadNodes[0]);
    }
    while (st.i64Newest < i64Node) {
        const double* adFrom = st.aadNodes[st.i64Newest % kNodes];
        double adState[6];
        for (int i = 0; i < 6; ++i) {
            adState[i] = adFrom[i];
        }
        // The lunisolar term at the middle of the step.
        double adAcc[3];
        Lunisolar(iSlot, static_cast<double>(m_i64Reference + st.i64Newest * kStep) + 0.5 * kStep,
                  adAcc);
        GlonassRungeKuttaStep(adState, adAcc, static_cast<double>(kStep));
        ++st.i64Newest;
        double* adTo = st.aadNodes[st.i64Newest % kNodes];
        for (int i = 0; i < 6; ++i) {
            adTo[i] = adState[i];
        }
    }
    return st.aadNodes[i64Node % kNodes];
}

// Takes the nearest node and makes one step of at most half a node spacing, forwards or backwards.
// The step works on a copy, so the stored nodes do not depend on which times were asked for. Times
// before the reference start from node 0.
void CGlonassConstellation::TrueState(int iSlot, const SGpsTime& stTime, SSatelliteState& stState) {
    const double dSince = SecondsSince(stTime, m_i64Reference);
    const int64_t i64Node = std::max<int64_t>(
        0, static_cast<int64_t>(std::llround(dSince / static_cast<double>(kStep))));
    const double* adNode = Node(iSlot, i64Node);
    double adState[6];
    for (int i = 0; i < 6; ++i) {
        adState[i] = adNode[i];
    }
    const double dStep = dSince - static_cast<double>(i64Node * kStep);
    double adAcc[3];
    Lunisolar(iSlot, static_cast<double>(m_i64Reference + i64Node * kStep) + 0.5 * dStep, adAcc);
    GlonassRungeKuttaStep(adState, adAcc, dStep);
    for (int i = 0; i < 3; ++i) {
        stState.adPosition[i] = adState[i];
    }
    stState.dClockOffset =
        TrueClock(iSlot, static_cast<double>(stTime.i64Seconds) + stTime.dFraction);
    stState.dEccentricAnomaly = 0.0;
}

// Takes the state at tb from the same integrated nodes as TrueState, so the broadcast orbit
// departs from the truth only through rounding and its constant acceleration.
void CGlonassConstellation::MakeEphemeris(int iSlot, int64_t i64Tb, SGlonassEphemeris& stEph) {
    stEph = SGlonassEphemeris{};
    stEph.bySlot = static_cast<uint8_t>(iSlot);
    stEph.cChannel = static_cast<int8_t>(GlonassChannel(iSlot));
    stEph.i64Tb = i64Tb;
    const int64_t i64Moscow = i64Tb - kGpsMinusUtcSeconds + kMoscowMinusUtc;
    // Times of day and the day number count in Moscow time: a tb of 21:15 UTC is 00:15 of the next
    // day, so ulTbOfDay is 900 and ulTkOfDay, the start of the interval, is 0.
    stEph.ulTbOfDay =
        static_cast<uint32_t>(i64Moscow - FloorDiv(i64Moscow, kSecondsPerDay) * kSecondsPerDay);
    const int64_t i64Frame = i64Moscow - kGlonassInterval / 2;
    stEph.ulTkOfDay =
        static_cast<uint32_t>(i64Frame - FloorDiv(i64Frame, kSecondsPerDay) * kSecondsPerDay);
    // Day within the four-year interval that began with the leap year 1980 (GPS day 0 is
    // 6 January 1980, day 6 of that interval).
    const int64_t i64Day = FloorDiv(i64Moscow, kSecondsPerDay) + 5;
    // Four years including one leap day are 1461 days. Day 0 of GPS gives 0 + 5 + 1 = 6, since the
    // count starts at 1.
    stEph.usDayNumber = static_cast<uint16_t>(i64Day - FloorDiv(i64Day, 1461) * 1461 + 1);

    // The state at tb from the true orbit: the node nearest tb and one step.
    double adState[6];
    const int64_t i64Node = (i64Tb - m_i64Reference) / kStep;
    const double* adNode = Node(iSlot, i64Node);
    for (int i = 0; i < 6; ++i) {
        adState[i] = adNode[i];
    }
    double adAcc[3];
    const double dStep = static_cast<double>(i64Tb - m_i64Reference - i64Node * kStep);
    Lunisolar(iSlot, static_cast<double>(m_i64Reference + i64Node * kStep) + 0.5 * dStep, adAcc);
    GlonassRungeKuttaStep(adState, adAcc, dStep);
    double adTbAcc[3];
    // The message carries a single acceleration, so it is taken at tb itself, not at the middle of
    // the step above.
    Lunisolar(iSlot, static_cast<double>(i64Tb), adTbAcc);
    for (int i = 0; i < 3; ++i) {
        // Kilometre units on the message's grid: about 0.5 m for position, 1 mm/s for velocity and
        // 9.3e-7 m/s^2 for acceleration, so even the largest lunisolar term, 2.1e-6, becomes just
        // two units.
        stEph.adPosition[i] = Quantize(adState[i] / 1e3, -11);
        stEph.adVelocity[i] = Quantize(adState[3 + i] / 1e3, -20);
        stEph.adAcceleration[i] = Quantize(adTbAcc[i] / 1e3, -30);
    }
    const double dTb = static_cast<double>(i64Tb);
    stEph.dMinusTauN = Quantize(TrueClock(iSlot, dTb), -30);
    // The clock is linear, so its change over one second is the drift. One unit is about 9.1e-13,
    // so a drift below half of that is sent as zero.
    stEph.dGammaN = Quantize(TrueClock(iSlot, dTb + 1.0) - TrueClock(iSlot, dTb), -40);
    stEph.dDeltaTauN = Quantize(2.5e-9 * Symmetric(1, iSlot, 4), -30);
    stEph.byHealth = 0;
    stEph.byAge = 0;
    stEph.byLeapSeconds = static_cast<uint8_t>(kGpsMinusUtcSeconds);
    stEph.dTauGps = 0.0;
}
