// SPDX-License-Identifier: BSD-2-Clause
#include "ReceiverSite.h"

#include <cmath>

namespace {

constexpr double kDeg = kGpsPi / 180.0;

double Distance(const double* adA, const double* adB) {
    return std::sqrt((adA[0] - adB[0]) * (adA[0] - adB[0]) + (adA[1] - adB[1]) * (adA[1] - adB[1]) +
                     (adA[2] - adB[2]) * (adA[2] - adB[2]));
}

}  // namespace

CReceiverSite::CReceiverSite() {
    AntennaPosition(g_stSimStation, m_adAntenna);
    m_stSite = GeodeticFromEcef(m_adAntenna);
}

double CReceiverSite::RangeFromEmission(const SSatelliteState& stState, double dTravel,
                                        double* adSatellite, double& dSatelliteClock) const {
    const double dTheta = kEarthRotationRate * dTravel;
    const double dCos = std::cos(dTheta), dSin = std::sin(dTheta);
    adSatellite[0] = dCos * stState.adPosition[0] + dSin * stState.adPosition[1];
    adSatellite[1] = -dSin * stState.adPosition[0] + dCos * stState.adPosition[1];
    adSatellite[2] = stState.adPosition[2];
    dSatelliteClock = stState.dClockOffset;
    return Distance(adSatellite, m_adAntenna);
}

double CReceiverSite::ElevationOf(const double* adSatellite) const {
    return LookAngles(m_stSite, m_adAntenna, adSatellite).dElevation;
}

bool CReceiverSite::AboveMask(double dElevation) {
    return dElevation >= kElevationMaskDeg * kDeg;
}

void CReceiverSite::Look(const SGpsTime& stTrue, int64_t i64Seconds, SLineOfSight& stSight) const {
    const SLookAngles stLook = LookAngles(m_stSite, m_adAntenna, stSight.adSatellite);
    stSight.dElevation = stLook.dElevation;
    stSight.dElevationDeg = stLook.dElevation / kDeg;
    stSight.dAzimuthDeg = stLook.dAzimuth / kDeg;
    SWeather stWeather{};
    WeatherAt(m_stSite, i64Seconds, 0.0, stWeather);
    stSight.dTroposphere = TroposphereDelay(stWeather, stLook.dElevation);
    stSight.dIonosphereL1 = IonosphereDelayL1(m_stSite, stTrue, stLook.dElevation);
}

bool CReceiverClock::NextEpoch(int64_t i64Seconds, CSimRandom& oRandom, SEpochClock& stEpoch) {
    stEpoch.i64Seconds = i64Seconds;
    RecordTime(i64Seconds, stEpoch.ulMinutes, stEpoch.usMilliseconds);
    m_dWalk += 2e-11 * oRandom.Gaussian();
    double dOffset = At(SGpsTime{i64Seconds, 0.0});
    const bool bStep = dOffset > 0.5 * kClockStep;
    if (bStep) {
        ++m_iSteps;
        dOffset -= kClockStep;
    }
    stEpoch.dClockOffset = dOffset;
    stEpoch.lClockOffsetNs = static_cast<int32_t>(std::llround(dOffset * 1e9));
    return bStep;
}
