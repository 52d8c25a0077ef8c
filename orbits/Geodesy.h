// SPDX-License-Identifier: BSD-2-Clause
// WGS 84 geodetic coordinates and the direction of a satellite from a station.
#pragma once

struct SGeodetic {
    double dLatitude = 0.0;   // rad
    double dLongitude = 0.0;  // rad
    double dHeight = 0.0;     // m above the ellipsoid
};

struct SLookAngles {
    double dAzimuth = 0.0;    // rad, 0 to 2 pi from north through east
    double dElevation = 0.0;  // rad, negative below the horizon
};

constexpr double kDegreesPerRadian = 57.29577951308232;

SGeodetic GeodeticFromEcef(const double* adEcef);
void EcefFromGeodetic(const SGeodetic& stPosition, double* adEcef);
// The satellite at adSatellite (ECEF, m) as seen from the station.
SLookAngles LookAngles(const SGeodetic& stStation, const double* adStation,
                       const double* adSatellite);
