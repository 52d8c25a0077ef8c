// SPDX-License-Identifier: BSD-2-Clause
#include "Constellation.h"

#include <cmath>

#include "EphemerisTools.h"

namespace {

constexpr double kDeg = kGpsPi / 180.0;
// The epoch of the table's angles and clocks: the start of GPS week 2300.
constexpr int64_t kReferenceEpoch = 2300 * kSecondsPerWeek;
constexpr int64_t kCutoverInterval = 7200;
// The control segment steps a satellite clock back every 60 days or so.
constexpr int64_t kClockAdjustPeriod = 60 * kSecondsPerDay;

// Earth-fixed longitude of each plane's ascending node at the reference epoch.
double PlaneNodeDeg(char cPlane) {
    return 35.0 + 60.0 * (cPlane - 'A');
}

// clang-format off
const SSatelliteSlot g_astSlots[] = {
    // PRN plane block      node  arg.lat  e       perigee  incl.  sqrt a    dn    af0    af1    TGD  unhealthy
    {24, 'A', EBlock::IIF,   0.4,  12.3, 0.0121,   51.2, 54.12, 5153.612, 1.42, -4.87, -0.72,   2.79, false},
    {31, 'A', EBlock::IIRM, -0.3,  88.6, 0.0104,  -11.7, 55.03, 5153.711, 1.38, -1.81, -3.18, -13.04, false},
    {30, 'A', EBlock::IIF,   0.7, 130.9, 0.0057, -172.5, 54.88, 5153.604, 1.51, -3.10, -0.09,   3.26, false},
    { 7, 'A', EBlock::IIRM, -0.6, 201.4, 0.0158, -128.6, 55.21, 5153.587, 1.44,  4.52, -0.34, -11.18, false},
    { 2, 'A', EBlock::IIR,   0.2, 285.7, 0.0197,  -86.3, 55.58, 5153.656, 1.39, -5.93, -1.57, -17.69, false},
    { 3, 'A', EBlock::IIF,  -0.1, 340.5, 0.0043,   20.5, 55.37, 5153.634, 1.46, -2.02, -0.13,   1.86, false},
    {16, 'B', EBlock::IIR,   0.5,  37.5, 0.0131,   34.8, 55.83, 5153.677, 1.46, -2.44, -0.54, -10.71, false},
    {25, 'B', EBlock::IIF,  -0.8, 101.2, 0.0105,   63.1, 55.39, 5153.592, 1.57,  4.91,  0.22,   4.66, false},
    {28, 'B', EBlock::III,   0.1, 163.8, 0.0007,  -27.5, 55.12, 5153.598, 1.33, -0.23,  0.01,  -1.86, false},
    {12, 'B', EBlock::IIRM,  0.6, 232.6, 0.0089,   59.7, 55.47, 5153.649, 1.47,  3.16, -0.07, -12.57, false},
    {26, 'B', EBlock::IIF,  -0.4, 308.0, 0.0084,   19.6, 55.61, 5153.632, 1.29,  1.45,  0.31,   6.05, false},
    {29, 'C', EBlock::IIRM,  0.3,   0.9, 0.0019,  -95.2, 55.91, 5153.680, 1.36, -6.12, -0.51, -11.64, false},
    {27, 'C', EBlock::IIF,  -0.2,  64.3, 0.0131,   39.6, 55.66, 5153.575, 1.55, -2.71, -0.02,   1.86, false},
    { 8, 'C', EBlock::IIF,   0.8, 118.4, 0.0090,   10.3, 55.30, 5153.612, 1.41, -0.63,  0.18,   5.12, false},
    {17, 'C', EBlock::IIRM, -0.5, 176.0, 0.0128, -101.9, 55.74, 5153.701, 1.49,  5.37, -0.61, -10.24, false},
    {19, 'C', EBlock::IIR,   0.0, 247.5, 0.0099,  102.6, 55.82, 5153.718, 1.38, -4.28, -0.36, -13.50, false},
    { 6, 'D', EBlock::IIF,   0.4,  25.7, 0.0031,  -35.4, 55.79, 5153.557, 1.52, -1.10, -0.10,   3.73, false},
    { 9, 'D', EBlock::IIF,  -0.7,  96.1, 0.0021,  118.0, 54.63, 5153.626, 1.34, -2.93,  0.03,   1.40, false},
    { 4, 'D', EBlock::III,   0.2, 149.5, 0.0011, -172.9, 55.05, 5153.641, 1.43, -0.58,  0.00,  -3.73, false},
    {21, 'D', EBlock::IIR,  -0.3, 214.8, 0.0236,  -56.4, 54.98, 5153.693, 1.50, -0.97, -1.29,  -9.78, false},
    {11, 'D', EBlock::III,   0.6, 279.2, 0.0009, -148.7, 55.35, 5153.615, 1.37, -0.11,  0.02,  -2.33, false},
    { 5, 'E', EBlock::IIRM, -0.2,  48.0, 0.0051,   40.8, 54.52, 5153.688, 1.56, -1.62,  0.05, -11.18, false},
    {10, 'E', EBlock::IIF,   0.5, 108.7, 0.0092,   48.4, 55.44, 5153.580, 1.31, -2.38, -0.42,   1.86, false},
    {18, 'E', EBlock::III,  -0.6, 171.1, 0.0013, -153.0, 55.26, 5153.629, 1.40, -1.09,  0.01,  -2.79, false},
    {20, 'E', EBlock::IIR,   0.3, 233.9, 0.0048,   74.2, 54.76, 5153.605, 1.47,  3.64,  0.09,  -8.38, false},
    {22, 'E', EBlock::IIR,  -0.1, 300.2, 0.0141,  -89.6, 54.81, 5153.667, 1.52,  5.99, -0.75, -17.23, true},
    {13, 'F', EBlock::IIR,   0.7,  11.5, 0.0048,   59.4, 55.94, 5153.583, 1.35, -3.30,  0.23, -11.64, false},
    {14, 'F', EBlock::III,  -0.4,  75.2, 0.0024, -176.1, 55.10, 5153.640, 1.42, -0.44,  0.00,  -3.26, false},
    {15, 'F', EBlock::IIRM,  0.1, 139.7, 0.0154,   47.9, 53.91, 5153.722, 1.59, -4.10, -0.47, -11.64, false},
    {23, 'F', EBlock::III,  -0.5, 201.6, 0.0020, -140.2, 54.99, 5153.654, 1.45, -0.30,  0.01,  -1.40, false},
    { 1, 'F', EBlock::IIF,   0.2, 262.3, 0.0112,   45.1, 55.28, 5153.606, 1.38,  4.64, -0.08,   5.59, false},
    {32, 'F', EBlock::IIF,  -0.3, 331.0, 0.0059,  -60.2, 55.57, 5153.668, 1.41, -3.80,  0.00,  -1.40, false},
};
// clang-format on

// The harmonic corrections differ from satellite to satellite by a fixed spread.
double Spread(int iPrn, int iQuantity) {
    return SatelliteSpread(iPrn, iQuantity);
}

float QuantizeFloat(double dValue, int iPowerOfTwo) {
    return static_cast<float>(Quantize(dValue, iPowerOfTwo));
}

}  // namespace

const SSatelliteSlot* FindSlot(int iPrn) {
    for (const SSatelliteSlot& stSlot : g_astSlots) {
        if (stSlot.byPrn == iPrn) {
            return &stSlot;
        }
    }
    return nullptr;
}

int64_t ToeAt(int64_t i64Seconds) {
    return (FloorDiv(i64Seconds, kCutoverInterval) + 1) * kCutoverInterval;
}

const SGpsEphemeris& CurrentSet(SGpsEphemeris& stCache, int iPrn, int64_t i64Seconds,
                                bool (*pfnMake)(int, int64_t, SGpsEphemeris&)) {
    const int64_t i64Toe = ToeAt(i64Seconds);
    if (stCache.byPrn != iPrn || stCache.i64Toe != i64Toe) {
        pfnMake(iPrn, i64Toe, stCache);
    }
    return stCache;
}

namespace {

// The navigation message carries each parameter as an integer times a power of two
// (the scale factors of the interface specification). The constant parameters of
// the table are kept on that grid in the true orbit as well, so both propagate
// alike; the parameters of the reference epoch (mean anomaly, node, inclination,
// clock bias) are rounded in the broadcast set only.
struct SScales {
    bool bRound;
    double Angle(double dRadians) const { return bRound ? QuantizeAngle(dRadians) : dRadians; }
};

bool MakeSet(int iPrn, int64_t i64Toe, const SScales& q, SGpsEphemeris& stEph) {
    const SSatelliteSlot* pSlot = FindSlot(iPrn);
    if (pSlot == nullptr) {
        return false;
    }
    const SSatelliteSlot& s = *pSlot;
    const double dSinceReference = static_cast<double>(i64Toe - kReferenceEpoch);
    const int32_t iToeOfWeek = TimeOfWeekOf(i64Toe);

    stEph = SGpsEphemeris{};
    stEph.byPrn = s.byPrn;
    stEph.i64Toe = i64Toe;
    stEph.usGpsWeek = static_cast<uint16_t>(GpsWeekOf(i64Toe));
    stEph.iToC = iToeOfWeek;
    // The set is first sent at the start of its two-hour interval, on a frame boundary.
    stEph.iToW = TimeOfWeekOf(i64Toe - kCutoverInterval + 18);
    stEph.iIODE = static_cast<int32_t>((i64Toe / kCutoverInterval + int64_t{11} * iPrn) % 256);
    stEph.iIODC = stEph.iIODE;
    stEph.fTGD = QuantizeFloat(s.dTgd * 1e-9, -31);

    stEph.dSqrtA = Quantize(s.dSqrtA, -19);
    stEph.de = Quantize(s.de, -33);
    stEph.dOmega = QuantizeAngle(s.dPerigeeDeg * kDeg);
    stEph.fDeltaN = QuantizeFloat(s.dDeltaNSemi * 1e-9, -43);
    // Mean anomaly at the reference epoch from the slot's argument of latitude.
    const double dNu = s.dArgLatDeg * kDeg - stEph.dOmega;
    const double dE =
        2.0 * std::atan(std::sqrt((1.0 - stEph.de) / (1.0 + stEph.de)) * std::tan(dNu / 2.0));
    const double dMReference = dE - stEph.de * std::sin(dE);
    const double dA = stEph.dSqrtA * stEph.dSqrtA;
    const double dN =
        std::sqrt(kGpsMu / (dA * dA * dA)) + static_cast<double>(stEph.fDeltaN) * kGpsPi;
    stEph.dM0 = q.Angle(WrapAngle(dMReference + dN * dSinceReference));

    // Nodal regression of a 55 degree orbit, about -8e-9 rad/s, scales with cos i.
    const double dInclination = s.dInclinationDeg * kDeg;
    stEph.fOmegaDot =
        QuantizeFloat(-8.15e-9 * std::cos(dInclination) / std::cos(55.0 * kDeg) / kGpsPi, -43);
    // OMEGA0 is the node's longitude at the start of the week of toe, so the node's
    // earth-fixed longitude at toe continues the reference one.
    const double dNodeAtReference = (PlaneNodeDeg(s.cPlane) + s.dNodeOffsetDeg) * kDeg;
    stEph.dOmega0 = q.Angle(WrapAngle(
        dNodeAtReference +
        (static_cast<double>(stEph.fOmegaDot) * kGpsPi - kEarthRotationRate) * dSinceReference +
        kEarthRotationRate * static_cast<double>(iToeOfWeek)));

    // A slow drift of the inclination, a few 1e-10 rad/s either way.
    stEph.fIdot = QuantizeFloat((-1.0 + 2.0 * Spread(iPrn, 6)) * 1.2e-10 / kGpsPi, -43);
    stEph.di0 = q.Angle(dInclination + static_cast<double>(stEph.fIdot) * kGpsPi * dSinceReference);

    stEph.fCrc = QuantizeFloat(160.0 + 180.0 * Spread(iPrn, 0), -5);
    stEph.fCrs = QuantizeFloat(-130.0 + 250.0 * Spread(iPrn, 1), -5);
    stEph.fCuc = QuantizeFloat((-6.0 + 12.0 * Spread(iPrn, 2)) * 1e-6, -29);
    stEph.fCus = QuantizeFloat((-2.0 + 12.0 * Spread(iPrn, 3)) * 1e-6, -29);
    stEph.fCic = QuantizeFloat((-1.5 + 3.0 * Spread(iPrn, 4)) * 1e-7, -29);
    stEph.fCis = QuantizeFloat((-1.5 + 3.0 * Spread(iPrn, 5)) * 1e-7, -29);

    // The clock bias grows with the drift and is stepped back at each adjustment.
    const int64_t i64SinceAdjust =
        i64Toe - kReferenceEpoch -
        FloorDiv(i64Toe - kReferenceEpoch, kClockAdjustPeriod) * kClockAdjustPeriod;
    stEph.fAf1 = QuantizeFloat(s.dAf1 * 1e-12, -43);
    stEph.fAf2 = 0.0f;
    if (q.bRound) {
        stEph.i64Toc = i64Toe;
        stEph.fAf0 =
            QuantizeFloat(QuantizeFloat(s.dAf0 * 1e-4, -31) +
                              static_cast<double>(stEph.fAf1) * static_cast<double>(i64SinceAdjust),
                          -31);
    } else {
        stEph.i64Toc = i64Toe - i64SinceAdjust;
        stEph.fAf0 = QuantizeFloat(s.dAf0 * 1e-4, -31);
    }

    stEph.fURA = s.eBlock == EBlock::III ? 20.0f : (s.eBlock == EBlock::IIR ? 34.0f : 24.0f);
    stEph.usCodedValue = s.bUnhealthy ? 0x3f : 0x00;
    stEph.usRemainingPieces = 0;
    return true;
}

}  // namespace

bool MakeEphemeris(int iPrn, int64_t i64Toe, SGpsEphemeris& stEph) {
    return MakeSet(iPrn, i64Toe, SScales{true}, stEph);
}

bool MakeTrueOrbit(int iPrn, int64_t i64Toe, SGpsEphemeris& stEph) {
    return MakeSet(iPrn, i64Toe, SScales{false}, stEph);
}
