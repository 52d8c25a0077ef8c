// SPDX-License-Identifier: BSD-2-Clause
#include "Orbit.h"

SKeplerOrbit KeplerOrbitOf(const SGpsEphemeris& stEph, EOrbitSystem eSystem, double dAf0) {
    SKeplerOrbit o;
    o.eSystem = eSystem;
    o.iPrn = stEph.byPrn;
    o.i64Toe = stEph.i64Toe;
    o.i64Toc = stEph.i64Toc;
    o.dToeOfWeek = static_cast<double>(stEph.iToC);
    o.dSqrtA = stEph.dSqrtA;
    o.de = stEph.de;
    o.dM0 = stEph.dM0;
    o.dDeltaN = static_cast<double>(stEph.fDeltaN) * kGpsPi;
    o.dOmega0 = stEph.dOmega0;
    o.dOmega = stEph.dOmega;
    o.di0 = stEph.di0;
    o.dOmegaDot = static_cast<double>(stEph.fOmegaDot) * kGpsPi;
    o.dIdot = static_cast<double>(stEph.fIdot) * kGpsPi;
    o.dCuc = static_cast<double>(stEph.fCuc);
    o.dCus = static_cast<double>(stEph.fCus);
    o.dCrc = static_cast<double>(stEph.fCrc);
    o.dCrs = static_cast<double>(stEph.fCrs);
    o.dCic = static_cast<double>(stEph.fCic);
    o.dCis = static_cast<double>(stEph.fCis);
    o.dAf0 = dAf0;
    o.dAf1 = static_cast<double>(stEph.fAf1);
    o.dAf2 = static_cast<double>(stEph.fAf2);
    return o;
}

void ComputeSatellite(const SGpsEphemeris& stEph, const SGpsTime& stTime,
                      SSatelliteState& stState) {
    ComputeKeplerOrbit(KeplerOrbitOf(stEph, EOrbitSystem::Gps, static_cast<double>(stEph.fAf0)),
                       stTime, stState);
}
