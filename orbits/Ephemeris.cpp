// SPDX-License-Identifier: BSD-2-Clause
#include "Ephemeris.h"

#include <cmath>

namespace {

constexpr double kPz90Radius = 6378136.0;  // m
constexpr double kPz90J2 = 1082.62575e-6;
constexpr double kGlonassMaxStep = 60.0;  // s

// The force model of the GLONASS interface document in the rotating frame.
void Derivative(const double* adState, const double* adAcceleration, double* adOut) {
    const double dX = adState[0], dY = adState[1], dZ = adState[2];
    const double dR2 = dX * dX + dY * dY + dZ * dZ;
    const double dR = std::sqrt(dR2);
    const double dMuR3 = kPz90Mu / (dR2 * dR);
    const double dJ = 1.5 * kPz90J2 * kPz90Mu * kPz90Radius * kPz90Radius / (dR2 * dR2 * dR);
    const double dZ2 = 5.0 * dZ * dZ / dR2;
    const double dW2 = kPz90Rotation * kPz90Rotation;
    adOut[0] = adState[3];
    adOut[1] = adState[4];
    adOut[2] = adState[5];
    adOut[3] = -dMuR3 * dX - dJ * dX * (1.0 - dZ2) + dW2 * dX + 2.0 * kPz90Rotation * adState[4] +
               adAcceleration[0];
    adOut[4] = -dMuR3 * dY - dJ * dY * (1.0 - dZ2) + dW2 * dY - 2.0 * kPz90Rotation * adState[3] +
               adAcceleration[1];
    adOut[5] = -dMuR3 * dZ - dJ * dZ * (3.0 - dZ2) + adAcceleration[2];
}

struct SKeplerConstants {
    double dMu;
    double dRotation;
    double dRelativity;  // s/m^0.5
};

SKeplerConstants ConstantsOf(EOrbitSystem eSystem) {
    switch (eSystem) {
        case EOrbitSystem::Galileo:
            return {kGalileoMu, kEarthRotationRate,
                    -2.0 * std::sqrt(kGalileoMu) / (kSpeedOfLight * kSpeedOfLight)};
        case EOrbitSystem::Beidou:
            return {kBeidouMu, kBeidouEarthRotation,
                    -2.0 * std::sqrt(kBeidouMu) / (kSpeedOfLight * kSpeedOfLight)};
        default:
            return {kGpsMu, kEarthRotationRate, kRelativityF};
    }
}

}  // namespace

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

bool IsBeidouGeo(int iPrn) {
    return (iPrn >= 1 && iPrn <= 5) || iPrn >= 59;
}

void ComputeKeplerOrbit(const SKeplerOrbit& o, const SGpsTime& stTime, SSatelliteState& stState) {
    const SKeplerConstants stC = ConstantsOf(o.eSystem);
    const double dA = o.dSqrtA * o.dSqrtA;
    const double dTk = SecondsSince(stTime, o.i64Toe);
    const double dN = std::sqrt(stC.dMu / (dA * dA * dA)) + o.dDeltaN;
    const double dMk = o.dM0 + dN * dTk;
    const double dEk = EccentricAnomaly(dMk, o.de);
    const double dSinE = std::sin(dEk), dCosE = std::cos(dEk);
    const double dPhi = std::atan2(std::sqrt(1.0 - o.de * o.de) * dSinE, dCosE - o.de) + o.dOmega;
    const double dSin2 = std::sin(2.0 * dPhi), dCos2 = std::cos(2.0 * dPhi);
    const double dU = dPhi + o.dCus * dSin2 + o.dCuc * dCos2;
    const double dR = dA * (1.0 - o.de * dCosE) + o.dCrs * dSin2 + o.dCrc * dCos2;
    const double dI = o.di0 + o.dCis * dSin2 + o.dCic * dCos2 + o.dIdot * dTk;
    const double dXp = dR * std::cos(dU), dYp = dR * std::sin(dU);
    const double dCosI = std::cos(dI);
    if (o.eSystem == EOrbitSystem::Beidou && IsBeidouGeo(o.iPrn)) {
        // The elements of a GEO satellite hold in a frame tilted by 5 degrees about x and
        // fixed at the reference epoch: the node without the earth's turn since then.
        const double dNode = o.dOmega0 + o.dOmegaDot * dTk - stC.dRotation * o.dToeOfWeek;
        const double dCosO = std::cos(dNode), dSinO = std::sin(dNode);
        const double dXg = dXp * dCosO - dYp * dCosI * dSinO;
        const double dYg = dXp * dSinO + dYp * dCosI * dCosO;
        const double dZg = dYp * std::sin(dI);
        const double dTilt = -5.0 * kGpsPi / 180.0;
        const double dCosT = std::cos(dTilt), dSinT = std::sin(dTilt);
        // Rx(-5 degrees), then Rz(earth rotation since the reference epoch).
        const double dY1 = dCosT * dYg + dSinT * dZg;
        const double dZ1 = -dSinT * dYg + dCosT * dZg;
        const double dTurn = stC.dRotation * dTk;
        const double dCosW = std::cos(dTurn), dSinW = std::sin(dTurn);
        stState.adPosition[0] = dCosW * dXg + dSinW * dY1;
        stState.adPosition[1] = -dSinW * dXg + dCosW * dY1;
        stState.adPosition[2] = dZ1;
    } else {
        const double dNode =
            o.dOmega0 + (o.dOmegaDot - stC.dRotation) * dTk - stC.dRotation * o.dToeOfWeek;
        const double dCosO = std::cos(dNode), dSinO = std::sin(dNode);
        stState.adPosition[0] = dXp * dCosO - dYp * dCosI * dSinO;
        stState.adPosition[1] = dXp * dSinO + dYp * dCosI * dCosO;
        stState.adPosition[2] = dYp * std::sin(dI);
    }
    stState.dEccentricAnomaly = dEk;
    const double dTc = SecondsSince(stTime, o.i64Toc);
    stState.dClockOffset =
        o.dAf0 + o.dAf1 * dTc + o.dAf2 * dTc * dTc + stC.dRelativity * o.de * o.dSqrtA * dSinE;
}

void GlonassRungeKuttaStep(double* adState, const double* adAcceleration, double dStep) {
    double k1[6], k2[6], k3[6], k4[6], ad[6];
    Derivative(adState, adAcceleration, k1);
    for (int i = 0; i < 6; ++i) {
        ad[i] = adState[i] + 0.5 * dStep * k1[i];
    }
    Derivative(ad, adAcceleration, k2);
    for (int i = 0; i < 6; ++i) {
        ad[i] = adState[i] + 0.5 * dStep * k2[i];
    }
    Derivative(ad, adAcceleration, k3);
    for (int i = 0; i < 6; ++i) {
        ad[i] = adState[i] + dStep * k3[i];
    }
    Derivative(ad, adAcceleration, k4);
    for (int i = 0; i < 6; ++i) {
        adState[i] += dStep / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
    }
}

void ComputeStateVectorOrbit(const SStateVectorOrbit& o, const SGpsTime& stTime,
                             SSatelliteState& stState) {
    const double dSpan = SecondsSince(stTime, o.i64Reference);
    stState.dEccentricAnomaly = 0.0;
    stState.dClockOffset = o.dClockBias + o.dClockDrift * dSpan;
    if (o.eSystem != EOrbitSystem::Glonass) {
        for (int i = 0; i < 3; ++i) {
            stState.adPosition[i] = o.adPosition[i] + o.adVelocity[i] * dSpan +
                                    0.5 * o.adAcceleration[i] * dSpan * dSpan;
        }
        return;
    }
    double adState[6];
    for (int i = 0; i < 3; ++i) {
        adState[i] = o.adPosition[i];
        adState[3 + i] = o.adVelocity[i];
    }
    // Equal steps over the span, none longer than a minute.
    const int iSteps = static_cast<int>(std::ceil(std::fabs(dSpan) / kGlonassMaxStep));
    for (int i = 0; i < iSteps; ++i) {
        GlonassRungeKuttaStep(adState, o.adAcceleration, dSpan / iSteps);
    }
    for (int i = 0; i < 3; ++i) {
        stState.adPosition[i] = adState[i];
    }
}
