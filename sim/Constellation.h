// SPDX-License-Identifier: BSD-2-Clause
// The simulated GPS constellation: a table of 32 satellites in six orbital
// planes with plausible broadcast parameters, and the ephemeris data set each
// satellite would broadcast at a given time.
#pragma once

#include <cstdint>

#include "Orbit.h"

constexpr int kMaxPrn = 32;

enum class EBlock : uint8_t { IIR, IIRM, IIF, III };

struct SSatelliteSlot {
    uint8_t byPrn;
    char cPlane;
    EBlock eBlock;
    double dNodeOffsetDeg;  // from the plane's node, at the reference epoch
    double dArgLatDeg;      // argument of latitude at the reference epoch
    double de;
    double dPerigeeDeg;
    double dInclinationDeg;
    double dSqrtA;
    double dDeltaNSemi;  // 1e-9 semicircles/s
    double dAf0;         // 1e-4 s at the reference epoch
    double dAf1;         // 1e-12 s/s
    double dTgd;         // 1e-9 s
    bool bUnhealthy;
};

// Civil L2 (L2C) is broadcast from block IIR-M on; older satellites only carry
// the encrypted P(Y) code on L2, which receivers track semi-codelessly.
inline bool HasL2C(EBlock eBlock) {
    return eBlock != EBlock::IIR;
}

// The slot of a PRN, or null for a PRN without a satellite.
const SSatelliteSlot* FindSlot(int iPrn);

// Data sets are cut over every two hours; the set broadcast at time t has its
// reference epoch at the end of the current two-hour interval.
int64_t ToeAt(int64_t i64Seconds);

// The data set of a PRN with reference epoch i64Toe (a multiple of 7200 s), as the
// satellite broadcasts it: every parameter an integer times its scale factor.
bool MakeEphemeris(int iPrn, int64_t i64Toe, SGpsEphemeris& stEph);

// The set of a PRN for the interval of time i64Seconds: the one in stCache, or made
// anew there by pfnMake (MakeEphemeris or MakeTrueOrbit) after a cut-over.
const SGpsEphemeris& CurrentSet(SGpsEphemeris& stCache, int iPrn, int64_t i64Seconds,
                                bool (*pfnMake)(int, int64_t, SGpsEphemeris&));

// The satellite's true orbit and clock, in the same form: the same parameters
// unrounded and a clock referenced to its last adjustment. Unlike consecutive
// broadcast sets, true sets of consecutive intervals join without a step, so
// carrier phases stay continuous; broadcast and true positions differ by
// centimetres, like a good broadcast orbit from the truth.
bool MakeTrueOrbit(int iPrn, int64_t i64Toe, SGpsEphemeris& stEph);
