// SPDX-License-Identifier: BSD-2-Clause
#include "Geodesy.h"

#include <cmath>

#include "Ephemeris.h"

namespace {

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84F = 1.0 / 298.257223563;
constexpr double kWgs84E2 = kWgs84F * (2.0 - kWgs84F);
constexpr double kTwoPi = 2.0 * kGpsPi;

}  // namespace

SGeodetic GeodeticFromEcef(const double* adEcef) {
    // Iterates latitude and height together; ten rounds reach the precision of a double.
    const double dP = std::hypot(adEcef[0], adEcef[1]);
    double dLat = std::atan2(adEcef[2], dP * (1.0 - kWgs84E2));
    double dHeight = 0.0;
    for (int i = 0; i < 10; ++i) {
        const double dSin = std::sin(dLat);
        const double dN = kWgs84A / std::sqrt(1.0 - kWgs84E2 * dSin * dSin);
        dHeight = dP / std::cos(dLat) - dN;
        dLat = std::atan2(adEcef[2], dP * (1.0 - kWgs84E2 * dN / (dN + dHeight)));
    }
    SGeodetic st;
    st.dLatitude = dLat;
    st.dLongitude = std::atan2(adEcef[1], adEcef[0]);
    st.dHeight = dHeight;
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
