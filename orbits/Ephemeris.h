// SPDX-License-Identifier: BSD-2-Clause
// The user algorithms that turn a broadcast ephemeris into a satellite position
// and clock offset: the Keplerian elements of GPS, Galileo, BeiDou, QZSS and
// IRNSS, the state vectors of GLONASS (integrated) and SBAS (extrapolated).
#pragma once

#include <cstdint>

#include "GnssTime.h"

// Constants of the interface documents; the algorithms must use these exact
// values, not the textbook ones.
constexpr double kGpsPi = 3.1415926535898;
constexpr double kGpsMu = 3.986005e14;                  // m^3/s^2
constexpr double kEarthRotationRate = 7.2921151467e-5;  // rad/s
constexpr double kSpeedOfLight = 299792458.0;           // m/s
constexpr double kRelativityF = -4.442807633e-10;       // s/m^0.5
constexpr double kGalileoMu = 3.986004418e14;           // m^3/s^2
constexpr double kBeidouMu = 3.986004418e14;            // CGCS2000
constexpr double kBeidouEarthRotation = 7.2921150e-5;   // rad/s
constexpr double kPz90Mu = 398600.4418e9;               // m^3/s^2
constexpr double kPz90Rotation = 7.292115e-5;           // rad/s

// BeiDou time runs 14 s behind GPS time; its week 0 began with GPS week 1356.
constexpr int64_t kBdtMinusGpsSeconds = -14;
constexpr int32_t kBdtWeekOffset = 1356;

enum class EOrbitSystem : uint8_t { Gps, Glonass, Sbas, Galileo, Beidou, Qzss, Irnss };

// The Keplerian set of one satellite, angles and rates in radians.
struct SKeplerOrbit {
    EOrbitSystem eSystem = EOrbitSystem::Gps;
    int iPrn = 0;
    int64_t i64Toe = 0;       // reference epoch, GPS seconds
    int64_t i64Toc = 0;       // clock reference, GPS seconds
    double dToeOfWeek = 0.0;  // the reference epoch in seconds of the system's own week
    double dSqrtA = 0.0;      // m^0.5
    double de = 0.0;
    double dM0 = 0.0;
    double dDeltaN = 0.0;  // rad/s
    double dOmega0 = 0.0;
    double dOmega = 0.0;
    double di0 = 0.0;
    double dOmegaDot = 0.0;                                                         // rad/s
    double dIdot = 0.0;                                                             // rad/s
    double dCuc = 0.0, dCus = 0.0, dCrc = 0.0, dCrs = 0.0, dCic = 0.0, dCis = 0.0;  // rad, m
    double dAf0 = 0.0, dAf1 = 0.0, dAf2 = 0.0;                                      // s, s/s, s/s^2
};

// A GLONASS (PZ-90) or SBAS (WGS 84) state at its reference epoch, in metres.
struct SStateVectorOrbit {
    EOrbitSystem eSystem = EOrbitSystem::Glonass;
    int iPrn = 0;
    int64_t i64Reference = 0;              // GPS seconds
    double adPosition[3] = {0, 0, 0};      // m
    double adVelocity[3] = {0, 0, 0};      // m/s
    double adAcceleration[3] = {0, 0, 0};  // m/s^2: the lunisolar term of GLONASS
    double dClockBias = 0.0;               // s: -tauN, or SBAS af0
    double dClockDrift = 0.0;              // gammaN, or SBAS af1
};

struct SSatelliteState {
    double adPosition[3] = {0, 0, 0};  // ECEF of the time asked for, m
    double dClockOffset = 0;           // s, polynomial and relativistic term, no group delay
    double dEccentricAnomaly = 0;
};

// The solution of Kepler's equation for a mean anomaly (rad) and an eccentricity.
double EccentricAnomaly(double dMeanAnomaly, double de);

// BeiDou's geostationary satellites, whose elements refer to an inclined frame.
bool IsBeidouGeo(int iPrn);

// Position (earth-fixed at the time itself) and clock offset at GPS time stTime.
void ComputeKeplerOrbit(const SKeplerOrbit& stOrbit, const SGpsTime& stTime,
                        SSatelliteState& stState);
// GLONASS: fourth-order Runge-Kutta in steps of at most 60 s; SBAS: second-order
// extrapolation.
void ComputeStateVectorOrbit(const SStateVectorOrbit& stOrbit, const SGpsTime& stTime,
                             SSatelliteState& stState);

// One Runge-Kutta step of the GLONASS force model (central body, J2, the frame's
// rotation and a constant extra acceleration) on a state of m and m/s.
void GlonassRungeKuttaStep(double* adState, const double* adAcceleration, double dStep);
