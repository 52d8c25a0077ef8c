// SPDX-License-Identifier: BSD-2-Clause
// The orbit algorithms on orbits whose answer is known without them, and the
// station geometry on points whose coordinates are published. RTKLIB checks the
// full algorithms on real-looking sets (tests/rtklib/RtklibSkyTest.cpp).
#include <gtest/gtest.h>

#include <cmath>

#include "Ephemeris.h"
#include "Geodesy.h"

namespace {

constexpr double kDeg = kGpsPi / 180.0;

// Wettzell (WTZR) as IGS publishes it.
constexpr double kWtzr[3] = {4075580.396, 931853.960, 4801568.250};

TEST(Geodesy, PublishedStationAndRoundTrips) {
    const SGeodetic stWtzr = GeodeticFromEcef(kWtzr);
    EXPECT_NEAR(stWtzr.dLatitude / kDeg, 49.0 + 8.0 / 60 + 39.12 / 3600, 1e-5);
    EXPECT_NEAR(stWtzr.dLongitude / kDeg, 12.0 + 52.0 / 60 + 44.06 / 3600, 1e-5);
    EXPECT_NEAR(stWtzr.dHeight, 666.0, 0.5);

    struct SCase {
        double dLatitudeDeg, dLongitudeDeg, dHeight;
    };
    const SCase astCases[] = {{0, 0, 0},          {0, 179.9, -30},      {-33.9, -70.7, 1200},
                              {89.9999, 45, 10},  {-89.9999, -120, 20}, {49.1, 12.9, 36000e3},
                              {21.3, -157.9, 4e3}};
    for (const SCase& st : astCases) {
        SCOPED_TRACE(st.dLatitudeDeg);
        const SGeodetic stIn{st.dLatitudeDeg * kDeg, st.dLongitudeDeg * kDeg, st.dHeight};
        double adEcef[3];
        EcefFromGeodetic(stIn, adEcef);
        const SGeodetic stOut = GeodeticFromEcef(adEcef);
        EXPECT_NEAR(stOut.dLatitude, stIn.dLatitude, 1e-10);
        EXPECT_NEAR(stOut.dHeight, stIn.dHeight, 1e-3);
        EXPECT_NEAR(std::remainder(stOut.dLongitude - stIn.dLongitude, 2 * kGpsPi), 0.0, 1e-10);
    }
}

TEST(Geodesy, LookAnglesPointTheCompass) {
    const SGeodetic stStation = GeodeticFromEcef(kWtzr);
    struct SCase {
        double dEast, dNorth, dUp;  // m from the station
        double dAzimuthDeg, dElevationDeg;
    };
    const SCase astCases[] = {
        {0, 1e6, 0, 0, 0},         {1e6, 0, 0, 90, 0},          {0, -1e6, 1e6, 180, 45},
        {-1e6, 0, -1e6, 270, -45}, {1e3, 1e3, 1e8, 45, 89.999}, {-1e6, 1e6, 0, 315, 0},
    };
    const double dSinLat = std::sin(stStation.dLatitude), dCosLat = std::cos(stStation.dLatitude);
    const double dSinLon = std::sin(stStation.dLongitude), dCosLon = std::cos(stStation.dLongitude);
    for (const SCase& st : astCases) {
        SCOPED_TRACE(st.dAzimuthDeg);
        const double adSatellite[3] = {
            kWtzr[0] - dSinLon * st.dEast - dSinLat * dCosLon * st.dNorth +
                dCosLat * dCosLon * st.dUp,
            kWtzr[1] + dCosLon * st.dEast - dSinLat * dSinLon * st.dNorth +
                dCosLat * dSinLon * st.dUp,
            kWtzr[2] + dCosLat * st.dNorth + dSinLat * st.dUp};
        const SLookAngles stLook = LookAngles(stStation, kWtzr, adSatellite);
        EXPECT_NEAR(stLook.dAzimuth / kDeg, st.dAzimuthDeg, 1e-6);
        EXPECT_NEAR(stLook.dElevation / kDeg, st.dElevationDeg, 1e-3);
    }
}

// A circular orbit without perturbations: the satellite runs along a great circle at
// the system's mean motion while the earth turns at the system's rate beneath it.
TEST(KeplerOrbit, EachSystemUsesItsOwnConstants) {
    struct SCase {
        EOrbitSystem eSystem;
        int iPrn;
        double dMu, dRotation;
    };
    const SCase astCases[] = {
        {EOrbitSystem::Gps, 5, kGpsMu, kEarthRotationRate},
        {EOrbitSystem::Qzss, 193, kGpsMu, kEarthRotationRate},
        {EOrbitSystem::Irnss, 3, kGpsMu, kEarthRotationRate},
        {EOrbitSystem::Galileo, 11, kGalileoMu, kEarthRotationRate},
        {EOrbitSystem::Beidou, 30, kBeidouMu, kBeidouEarthRotation},
    };
    for (const SCase& st : astCases) {
        SCOPED_TRACE(static_cast<int>(st.eSystem));
        SKeplerOrbit o;
        o.eSystem = st.eSystem;
        o.iPrn = st.iPrn;
        o.i64Toe = 2400 * kSecondsPerWeek + 7200;
        o.i64Toc = o.i64Toe;
        o.dToeOfWeek = 7200;
        o.dSqrtA = 5153.6;
        o.di0 = 55 * kDeg;
        o.dM0 = 0.3;
        o.dOmega0 = 1.1;
        o.dAf0 = 1e-4;
        o.dAf1 = 1e-11;
        const double dA = o.dSqrtA * o.dSqrtA;
        const double dN = std::sqrt(st.dMu / (dA * dA * dA));
        for (double dTk : {0.0, 900.0, -3600.0}) {
            SSatelliteState stState;
            ComputeKeplerOrbit(o, SGpsTime{o.i64Toe + static_cast<int64_t>(dTk), 0.0}, stState);
            const double dU = o.dM0 + dN * dTk;
            const double dNode = o.dOmega0 - st.dRotation * (dTk + o.dToeOfWeek);
            const double adExpected[3] = {dA * (std::cos(dU) * std::cos(dNode) -
                                                std::sin(dU) * std::cos(o.di0) * std::sin(dNode)),
                                          dA * (std::cos(dU) * std::sin(dNode) +
                                                std::sin(dU) * std::cos(o.di0) * std::cos(dNode)),
                                          dA * std::sin(dU) * std::sin(o.di0)};
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(stState.adPosition[i], adExpected[i], 1e-4) << dTk;
            }
            EXPECT_NEAR(stState.dClockOffset, 1e-4 + 1e-11 * dTk, 1e-15);
        }
    }
}

// A BeiDou GEO satellite's elements hold in a frame tilted by 5 degrees: an orbit of
// 5 degrees there with its node opposite x is the equator, and at the earth's rate
// it stays over one longitude. Read as a MEO set it would not.
TEST(KeplerOrbit, BeidouGeoStandsStillOverTheEquator) {
    SKeplerOrbit o;
    o.eSystem = EOrbitSystem::Beidou;
    o.iPrn = 3;
    o.dToeOfWeek = 3600;
    o.i64Toe = 2400 * kSecondsPerWeek + 3600 + 14;
    o.i64Toc = o.i64Toe;
    o.dSqrtA = std::sqrt(std::cbrt(kBeidouMu / (kBeidouEarthRotation * kBeidouEarthRotation)));
    o.di0 = 5 * kDeg;
    o.dOmega0 = kGpsPi + kBeidouEarthRotation * o.dToeOfWeek;
    o.dM0 = 0.4;
    double dLongitude0 = 0.0;
    for (int64_t i64Tk = 0; i64Tk <= 6 * 3600; i64Tk += 3600) {
        SSatelliteState stState;
        ComputeKeplerOrbit(o, SGpsTime{o.i64Toe + i64Tk, 0.0}, stState);
        const double* ad = stState.adPosition;
        EXPECT_NEAR(ad[2], 0.0, 1.0) << i64Tk;
        const double dLongitude = std::atan2(ad[1], ad[0]);
        if (i64Tk == 0) {
            dLongitude0 = dLongitude;
        }
        EXPECT_NEAR(dLongitude / kDeg, dLongitude0 / kDeg, 1e-6) << i64Tk;
    }
    EXPECT_TRUE(IsBeidouGeo(1));
    EXPECT_TRUE(IsBeidouGeo(5));
    EXPECT_FALSE(IsBeidouGeo(6));
    EXPECT_FALSE(IsBeidouGeo(58));
    EXPECT_TRUE(IsBeidouGeo(59));
}

// Integrating out and back lands where it began; the span is cut into equal steps
// of at most a minute, so a span of 59.5 s and one of 15 min both come back.
TEST(StateVectorOrbit, GlonassIntegrationIsReversible) {
    SStateVectorOrbit o;
    o.eSystem = EOrbitSystem::Glonass;
    o.i64Reference = 2400 * kSecondsPerWeek;
    const double adPosition[3] = {3992969.2, -11108868.2, 22612622.6};
    const double adVelocity[3] = {3084.98, -262.83, -673.62};
    for (int i = 0; i < 3; ++i) {
        o.adPosition[i] = adPosition[i];
        o.adVelocity[i] = adVelocity[i];
        o.adAcceleration[i] = 1e-6;
    }
    for (double dSpan : {59.5, 900.0, -1500.0}) {
        SSatelliteState stOut;
        ComputeStateVectorOrbit(
            o, SGpsTime{o.i64Reference + static_cast<int64_t>(dSpan), dSpan - std::trunc(dSpan)},
            stOut);
        const double dRadius = std::sqrt(stOut.adPosition[0] * stOut.adPosition[0] +
                                         stOut.adPosition[1] * stOut.adPosition[1] +
                                         stOut.adPosition[2] * stOut.adPosition[2]);
        EXPECT_NEAR(dRadius, 25.5e6, 0.1e6) << dSpan;
        // Back from there: the velocity at the end comes from a short central difference.
        SStateVectorOrbit oBack = o;
        SSatelliteState stBefore, stAfter;
        const SGpsTime stEnd{o.i64Reference + static_cast<int64_t>(dSpan),
                             dSpan - std::trunc(dSpan)};
        ComputeStateVectorOrbit(o, SGpsTime{stEnd.i64Seconds, stEnd.dFraction - 0.5}, stBefore);
        ComputeStateVectorOrbit(o, SGpsTime{stEnd.i64Seconds, stEnd.dFraction + 0.5}, stAfter);
        oBack.i64Reference = stEnd.i64Seconds;
        for (int i = 0; i < 3; ++i) {
            oBack.adPosition[i] = stOut.adPosition[i];
            oBack.adVelocity[i] = stAfter.adPosition[i] - stBefore.adPosition[i];
        }
        SSatelliteState stHome;
        ComputeStateVectorOrbit(oBack, SGpsTime{o.i64Reference, -stEnd.dFraction}, stHome);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(stHome.adPosition[i], adPosition[i], 2.0) << dSpan;
        }
    }
}

}  // namespace
