// SPDX-License-Identifier: BSD-2-Clause
#include "Orbit.h"

#include <cmath>

double EccentricAnomaly(double dMeanAnomaly, double de) {
    // Fixed-point iteration: eccentricities of navigation orbits converge in a few steps.
    double dEk = dMeanAnomaly;
    for (int i = 0; i < 30; ++i) {
        const double dNext = dMeanAnomaly + de * std::sin(dEk);
        const bool bDone = std::fabs(dNext - dEk) < 1e-15;
        dEk = dNext;
        if (bDone) {
            break;
        }
    }
    return dEk;
}

void ComputeSatellite(const SGpsEphemeris& stEph, const SGpsTime& stTime,
                      SSatelliteState& stState) {
    const double dA = stEph.dSqrtA * stEph.dSqrtA;
    const double dN0 = std::sqrt(kGpsMu / (dA * dA * dA));
    const double dTk = SecondsSince(stTime, stEph.i64Toe);
    const double dN = dN0 + static_cast<double>(stEph.fDeltaN) * kGpsPi;
    const double dMk = stEph.dM0 + dN * dTk;

    const double dEk = EccentricAnomaly(dMk, stEph.de);
    const double dSinE = std::sin(dEk);
    const double dCosE = std::cos(dEk);
    const double dNuK = std::atan2(std::sqrt(1.0 - stEph.de * stEph.de) * dSinE, dCosE - stEph.de);
    const double dPhiK = dNuK + stEph.dOmega;
    const double dSin2Phi = std::sin(2.0 * dPhiK);
    const double dCos2Phi = std::cos(2.0 * dPhiK);
    const double dUk = dPhiK + static_cast<double>(stEph.fCus) * dSin2Phi +
                       static_cast<double>(stEph.fCuc) * dCos2Phi;
    const double dRk = dA * (1.0 - stEph.de * dCosE) + static_cast<double>(stEph.fCrs) * dSin2Phi +
                       static_cast<double>(stEph.fCrc) * dCos2Phi;
    const double dIk = stEph.di0 + static_cast<double>(stEph.fCis) * dSin2Phi +
                       static_cast<double>(stEph.fCic) * dCos2Phi +
                       static_cast<double>(stEph.fIdot) * kGpsPi * dTk;
    const double dXp = dRk * std::cos(dUk);
    const double dYp = dRk * std::sin(dUk);
    const double dOmegaK =
        stEph.dOmega0 + (static_cast<double>(stEph.fOmegaDot) * kGpsPi - kEarthRotationRate) * dTk -
        kEarthRotationRate * static_cast<double>(stEph.iToC);
    const double dCosO = std::cos(dOmegaK);
    const double dSinO = std::sin(dOmegaK);
    const double dCosI = std::cos(dIk);
    stState.adPosition[0] = dXp * dCosO - dYp * dCosI * dSinO;
    stState.adPosition[1] = dXp * dSinO + dYp * dCosI * dCosO;
    stState.adPosition[2] = dYp * std::sin(dIk);
    stState.dEccentricAnomaly = dEk;

    const double dTc = SecondsSince(stTime, stEph.i64Toc);
    stState.dClockOffset = static_cast<double>(stEph.fAf0) + static_cast<double>(stEph.fAf1) * dTc +
                           static_cast<double>(stEph.fAf2) * dTc * dTc +
                           kRelativityF * stEph.de * stEph.dSqrtA * dSinE;
}
