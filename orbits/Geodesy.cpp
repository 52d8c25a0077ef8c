// SPDX-License-Identifier: BSD-2-Clause
#include "Geodesy.h"

#include <cmath>

namespace {

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84F = 1.0 / 298.257223563;
constexpr double kWgs84E2 = kWgs84F * (2.0 - kWgs84F);
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

SGeodetic GeodeticFromEcef(const double* adEcef) {
    const double dP2 = adEcef[0] * adEcef[0] + adEcef[1] * adEcef[1];
    const double dP = std::sqrt(dP2);
    SGeodetic st;
    if (dP2 + adEcef[2] * adEcef[2] <= 0.0) {
        return st;
    }
    // Fixed-point iteration on the normal's z intercept; millimetres after a few steps.
    double dZ = adEcef[2];
    double dZPrevious = 0.0;
    double dN = kWgs84A;
    for (int i = 0; i < 20 && std::fabs(dZ - dZPrevious) >= 1e-5; ++i) {
        dZPrevious = dZ;
        const double dSinLat = dZ / std::sqrt(dP2 + dZ * dZ);
        dN = kWgs84A / std::sqrt(1.0 - kWgs84E2 * dSinLat * dSinLat);
        dZ = adEcef[2] + dN * kWgs84E2 * dSinLat;
    }
    st.dLatitude = dP > 1e-12 ? std::atan(dZ / dP) : (adEcef[2] > 0.0 ? kTwoPi / 4 : -kTwoPi / 4);
    st.dLongitude = dP > 1e-12 ? std::atan2(adEcef[1], adEcef[0]) : 0.0;
    st.dHeight = std::sqrt(dP2 + dZ * dZ) - dN;
    return st;
}

void EcefFromGeodetic(const SGeodetic& stPosition, double* adEcef) {
    const double dSinLat = std::sin(stPosition.dLatitude);
    const double dCosLat = std::cos(stPosition.dLatitude);
    const double dN = kWgs84A / std::sqrt(1.0 - kWgs84E2 * dSinLat * dSinLat);
    adEcef[0] = (dN + stPosition.dHeight) * dCosLat * std::cos(stPosition.dLongitude);
    adEcef[1] = (dN + stPosition.dHeight) * dCosLat * std::sin(stPosition.dLongitude);
    adEcef[2] = (dN * (1.0 - kWgs84E2) + stPosition.dHeight) * dSinLat;
}

SLookAngles LookAngles(const SGeodetic& stStation, const double* adStation,
                       const double* adSatellite) {
    const double dX = adSatellite[0] - adStation[0];
    const double dY = adSatellite[1] - adStation[1];
    const double dZ = adSatellite[2] - adStation[2];
    const double dSinLat = std::sin(stStation.dLatitude), dCosLat = std::cos(stStation.dLatitude);
    const double dSinLon = std::sin(stStation.dLongitude), dCosLon = std::cos(stStation.dLongitude);
    const double dEast = -dSinLon * dX + dCosLon * dY;
    const double dNorth = -dSinLat * dCosLon * dX - dSinLat * dSinLon * dY + dCosLat * dZ;
    const double dUp = dCosLat * dCosLon * dX + dCosLat * dSinLon * dY + dSinLat * dZ;
    SLookAngles st;
    st.dAzimuth = std::atan2(dEast, dNorth);
    if (st.dAzimuth < 0.0) {
        st.dAzimuth += kTwoPi;
    }
    st.dElevation = std::atan2(dUp, std::hypot(dEast, dNorth));
    return st;
}
