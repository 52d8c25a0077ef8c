// SPDX-License-Identifier: BSD-2-Clause
// The simulated receiver's physics: orbits, the signal path, and observables
// that hang together the way a real receiver's do.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Constellation.h"
#include "ReceiverModel.h"

namespace {

const int64_t kStart = GpsSecondsFromCalendar(2024, 6, 1, 9, 59, 20);

double Norm(const double* ad) {
    return std::sqrt(ad[0] * ad[0] + ad[1] * ad[1] + ad[2] * ad[2]);
}

TEST(SimTime, CalendarAndGpsSecondsAgree) {
    EXPECT_EQ(GpsSecondsFromCalendar(1980, 1, 6, 0, 0, 0), 0);
    // GPS week 2300 began on Sunday 2024-02-04 (the 1024-week rollovers were in 1999 and 2019).
    EXPECT_EQ(GpsSecondsFromCalendar(2024, 2, 4, 0, 0, 0), 2300 * kSecondsPerWeek);
    EXPECT_EQ(GpsWeekOf(GpsSecondsFromCalendar(2019, 4, 7, 0, 0, 0)), 2048);
    int64_t i64 = 0;
    ASSERT_TRUE(ParseGpsTime("2024-02-29T23:59:58", i64));
    int aiCalendar[6];
    CalendarFromGpsSeconds(i64 + 2, aiCalendar[0], aiCalendar[1], aiCalendar[2], aiCalendar[3],
                           aiCalendar[4], aiCalendar[5]);
    EXPECT_EQ(aiCalendar[0] * 10000 + aiCalendar[1] * 100 + aiCalendar[2], 20240301);
    for (const char* psz : {"2023-02-29T00:00:00", "1979-12-31T00:00:00", "2024-06-01T24:00:00",
                            "2024-06-01", "2024-06-01T10:00:00Z"}) {
        EXPECT_FALSE(ParseGpsTime(psz, i64)) << psz;
    }
}

// Inertial velocity from two earth-fixed positions a second apart.
void InertialVelocity(const SGpsEphemeris& stEph, const SGpsTime& stTime, double* adR,
                      double* adV) {
    SSatelliteState stBefore, stAfter, stNow;
    ComputeSatellite(stEph, SGpsTime{stTime.i64Seconds, stTime.dFraction - 0.5}, stBefore);
    ComputeSatellite(stEph, SGpsTime{stTime.i64Seconds, stTime.dFraction + 0.5}, stAfter);
    ComputeSatellite(stEph, stTime, stNow);
    for (int i = 0; i < 3; ++i) {
        adR[i] = stNow.adPosition[i];
        adV[i] = stAfter.adPosition[i] - stBefore.adPosition[i];
    }
    // Add the earth's rotation: v_inertial = v_fixed + w x r.
    adV[0] -= kEarthRotationRate * adR[1];
    adV[1] += kEarthRotationRate * adR[0];
}

TEST(SimOrbit, EveryBroadcastOrbitKeepsKeplersLaws) {
    // Over a day and across data sets: the inertial speed obeys the vis-viva equation
    // and the orbit plane has the broadcast inclination. A wrong sign of the earth's
    // rotation or of a correction term breaks both by far more than the tolerances.
    for (int iPrn = 1; iPrn <= kMaxPrn; ++iPrn) {
        for (int64_t i64Time = kStart; i64Time < kStart + 86400; i64Time += 5400 + 77 * iPrn) {
            SGpsEphemeris stEph;
            ASSERT_TRUE(MakeEphemeris(iPrn, ToeAt(i64Time), stEph));
            double adR[3], adV[3];
            InertialVelocity(stEph, SGpsTime{i64Time, 0.25}, adR, adV);
            const double dA = stEph.dSqrtA * stEph.dSqrtA;
            const double dVisViva = std::sqrt(kGpsMu * (2.0 / Norm(adR) - 1.0 / dA));
            EXPECT_NEAR(Norm(adV), dVisViva, 1.0) << "PRN " << iPrn;
            const double adH[3] = {adR[1] * adV[2] - adR[2] * adV[1],
                                   adR[2] * adV[0] - adR[0] * adV[2],
                                   adR[0] * adV[1] - adR[1] * adV[0]};
            EXPECT_NEAR(std::acos(adH[2] / Norm(adH)), stEph.di0, 2e-4) << "PRN " << iPrn;
            // The set was cut over within the last two hours; its week and toc name its epoch.
            EXPECT_GT(stEph.i64Toe - i64Time, 0);
            EXPECT_LE(stEph.i64Toe - i64Time, 7200);
            EXPECT_EQ(stEph.usGpsWeek * kSecondsPerWeek + stEph.iToC, stEph.i64Toe);
        }
    }
}

TEST(SimOrbit, ConsecutiveDataSetsDescribeTheSameOrbit) {
    // At a cut-over both sets must place the satellite and its clock (almost) alike,
    // as real consecutive sets do; a broken propagation jumps by kilometres.
    const int64_t i64Cutover = ToeAt(kStart);
    for (int iPrn = 1; iPrn <= kMaxPrn; ++iPrn) {
        SGpsEphemeris stOld, stNew;
        ASSERT_TRUE(MakeEphemeris(iPrn, i64Cutover, stOld));
        ASSERT_TRUE(MakeEphemeris(iPrn, i64Cutover + 7200, stNew));
        EXPECT_NE(stOld.iIODE, stNew.iIODE);
        SSatelliteState stA, stB;
        ComputeSatellite(stOld, SGpsTime{i64Cutover, 0.0}, stA);
        ComputeSatellite(stNew, SGpsTime{i64Cutover, 0.0}, stB);
        const double adD[3] = {stA.adPosition[0] - stB.adPosition[0],
                               stA.adPosition[1] - stB.adPosition[1],
                               stA.adPosition[2] - stB.adPosition[2]};
        EXPECT_LT(Norm(adD), 0.5) << "PRN " << iPrn;
        EXPECT_NEAR(stA.dClockOffset, stB.dClockOffset, 2e-9) << "PRN " << iPrn;
    }
}

TEST(SimOrbit, BroadcastSetsFollowTheTrueOrbitAndClock) {
    // What a user computes from the decoded ephemeris is the orbit the observations
    // were made on, to centimetres, over the whole two-hour validity of each set.
    for (int iPrn = 1; iPrn <= kMaxPrn; ++iPrn) {
        for (int64_t i64Time = kStart; i64Time < kStart + 86400; i64Time += 3000 + 13 * iPrn) {
            SGpsEphemeris stBroadcast, stTrue;
            ASSERT_TRUE(MakeEphemeris(iPrn, ToeAt(i64Time), stBroadcast));
            ASSERT_TRUE(MakeTrueOrbit(iPrn, ToeAt(i64Time - 7200), stTrue));
            SSatelliteState stA, stB;
            ComputeSatellite(stBroadcast, SGpsTime{i64Time, 0.0}, stA);
            ComputeSatellite(stTrue, SGpsTime{i64Time, 0.0}, stB);
            const double adD[3] = {stA.adPosition[0] - stB.adPosition[0],
                                   stA.adPosition[1] - stB.adPosition[1],
                                   stA.adPosition[2] - stB.adPosition[2]};
            EXPECT_LT(Norm(adD), 0.2) << "PRN " << iPrn;
            EXPECT_NEAR(stA.dClockOffset, stB.dClockOffset, 1e-9) << "PRN " << iPrn;
        }
    }
}

TEST(SimGeometry, RangeIncludesTravelTimeAndEarthRotation) {
    // The range against the textbook form: distance from the emission position
    // (earth-fixed at emission) plus the Sagnac term w/c (xs*yr - ys*xr).
    CReceiverModel oModel(SSimConfig{kStart, 1});
    const double* adRx = oModel.Antenna();
    uint8_t abyPrns[kMaxPrn];
    const int iCount = oModel.SatellitesInView(kStart, abyPrns);
    ASSERT_GE(iCount, 5);
    for (int i = 0; i < iCount; ++i) {
        const SGpsEphemeris& stEph = oModel.TrueOrbit(abyPrns[i], kStart);
        double adSatellite[3], dClock = 0;
        const SGpsTime stReception{kStart, 0.3};
        const double dRange = oModel.GeometricRange(stEph, stReception, adSatellite, dClock);
        SSatelliteState stEmission;
        ComputeSatellite(stEph, SGpsTime{kStart, 0.3 - dRange / kSpeedOfLight}, stEmission);
        const double* adS = stEmission.adPosition;
        const double adD[3] = {adS[0] - adRx[0], adS[1] - adRx[1], adS[2] - adRx[2]};
        const double dSagnac =
            kEarthRotationRate / kSpeedOfLight * (adS[0] * adRx[1] - adS[1] * adRx[0]);
        EXPECT_NEAR(dRange, Norm(adD) + dSagnac, 0.002) << "PRN " << int(abyPrns[i]);
        EXPECT_GT(dRange, 19.9e6);
        EXPECT_LT(dRange, 25.9e6);
        EXPECT_NEAR(dClock, stEmission.dClockOffset, 1e-12);
    }
}

struct SRun {
    std::unique_ptr<CReceiverModel> pModel;
    std::vector<SObservationEpoch> astEpochs;
};

SRun Observe(const SSimConfig& stConfig, int iEpochs) {
    SRun stRun;
    stRun.pModel = std::make_unique<CReceiverModel>(stConfig);
    stRun.astEpochs.resize(static_cast<size_t>(iEpochs));
    for (int i = 0; i < iEpochs; ++i) {
        stRun.pModel->ObserveEpoch(stConfig.i64StartSeconds + i,
                                   stRun.astEpochs[static_cast<size_t>(i)]);
    }
    return stRun;
}

const SSatelliteObservation* Find(const SObservationEpoch& stEpoch, int iPrn) {
    for (int i = 0; i < stEpoch.iSatellites; ++i) {
        if (stEpoch.astSatellites[i].byPrn == iPrn) {
            return &stEpoch.astSatellites[i];
        }
    }
    return nullptr;
}

TEST(SimObservables, CodeCarrierAndDopplerHangTogether) {
    const SRun stRun = Observe(SSimConfig{kStart, 7}, 900);
    constexpr double kGamma = (kFrequencyL1 / kFrequencyL2) * (kFrequencyL1 / kFrequencyL2);
    int iPairs = 0;
    for (size_t k = 0; k < stRun.astEpochs.size(); ++k) {
        const SObservationEpoch& stEpoch = stRun.astEpochs[k];
        ASSERT_GE(stEpoch.iSatellites, 4);
        EXPECT_LT(std::fabs(stEpoch.dClockOffset), 0.5e-3 + 1e-9);
        for (int i = 0; i < stEpoch.iSatellites; ++i) {
            const SSatelliteObservation& o = stEpoch.astSatellites[i];
            EXPECT_GE(o.dElevationDeg, kElevationMaskDeg);
            EXPECT_GT(o.dL1CNo, 30.0);
            EXPECT_LT(o.dL1CNo, 55.0);
            // Code: geometry, both clocks, group delay, troposphere, ionosphere, a few
            // metres of multipath and noise at most.
            const double dModel = o.dGeometricRange +
                                  kSpeedOfLight * (stEpoch.dClockOffset - o.dSatelliteClock) +
                                  o.dTroposphere;
            if (o.bL1) {
                EXPECT_NEAR(o.dL1Pseudorange, dModel + o.dIonosphereL1, 8.0);
                EXPECT_NEAR(static_cast<double>(o.ui64L1RangeMm) / 1000.0, o.dL1Pseudorange,
                            0.0005);
            }
            if (o.bL1 && o.bL2) {
                // The ionosphere delays L2 by (f1/f2)^2 as much as L1.
                EXPECT_NEAR(o.dL2Pseudorange - o.dL1Pseudorange, (kGamma - 1.0) * o.dIonosphereL1,
                            8.0);
            }
            if (k == 0 || !o.bL1) {
                continue;
            }
            const SSatelliteObservation* pPrevious = Find(stRun.astEpochs[k - 1], o.byPrn);
            if (pPrevious == nullptr || !pPrevious->bL1 || o.bL1LossOfLock || stEpoch.bClockJump) {
                continue;
            }
            // Continuous lock: the carrier advances by minus the Doppler (cycles per
            // second), and carrier minus code drifts only by noise and ionosphere.
            const double dAdvance = o.dL1Phase - pPrevious->dL1Phase;
            EXPECT_NEAR(dAdvance, -(o.dDoppler + pPrevious->dDoppler) / 2.0, 0.15)
                << "PRN " << int(o.byPrn) << " epoch " << k;
            const double dDivergence =
                (o.dL1Phase * kWavelengthL1 - o.dL1Pseudorange) -
                (pPrevious->dL1Phase * kWavelengthL1 - pPrevious->dL1Pseudorange);
            EXPECT_LT(std::fabs(dDivergence), 4.0);
            ++iPairs;
        }
    }
    EXPECT_GT(iPairs, 5000);
}

TEST(SimObservables, ARunShowsTheReceiverBehavioursTheRecordsCanCarry) {
    // Over 20 minutes: losses of lock on both signals, L2 without L1 (the long L2
    // group), both phase resolutions, a P(Y)-tracked L2, an unhealthy satellite or not,
    // and satellites rising or setting through the mask.
    const SRun stRun = Observe(SSimConfig{kStart, 1}, 1200);
    int iL1Slips = 0, iL2Slips = 0, iL2Alone = 0, iL1Alone = 0, iCoarse = 0, iFine = 0, iPCode = 0;
    int iMinCount = 99, iMaxCount = 0;
    for (const SObservationEpoch& stEpoch : stRun.astEpochs) {
        iMinCount = std::min(iMinCount, stEpoch.iSatellites);
        iMaxCount = std::max(iMaxCount, stEpoch.iSatellites);
        for (int i = 0; i < stEpoch.iSatellites; ++i) {
            const SSatelliteObservation& o = stEpoch.astSatellites[i];
            iL1Slips += o.bL1 && o.bL1LossOfLock;
            iL2Slips += o.bL2 && o.bL2LossOfLock;
            iL2Alone += o.bL2 && !o.bL1;
            iL1Alone += o.bL1 && !o.bL2;
            iCoarse += o.bCoarseResolution;
            iFine += !o.bCoarseResolution;
            iPCode += o.bL2 && o.bL2PCode;
            EXPECT_EQ(o.bDoppler, o.bL1);
            EXPECT_GE(o.byChannel, 1);
            // Carrier minus code fits the 24-bit field at the chosen resolution.
            EXPECT_LE(std::abs(o.lL1PhaseDelta), kMaxMagnitude24);
            EXPECT_LE(std::abs(o.lL2PhaseDelta), kMaxMagnitude24);
            EXPECT_LE(std::abs(o.lL2MinusL1Mm), kMaxMagnitude20);
        }
    }
    EXPECT_GT(iL1Slips, stRun.astEpochs[0].iSatellites);  // the first epoch's plus later ones
    EXPECT_GT(iL2Slips, stRun.astEpochs[0].iSatellites);
    EXPECT_GT(iL2Alone, 0);
    EXPECT_GT(iL1Alone, 0);
    EXPECT_GT(iCoarse, 0);
    EXPECT_GT(iFine, 0);
    EXPECT_GT(iPCode, 0);
    EXPECT_LT(iMinCount, iMaxCount);
}

TEST(SimObservables, ClockStepMovesCodeAndCarrierButNotDoppler) {
    SSimConfig stConfig{kStart, 3};
    stConfig.dClockOffset = 0.5e-3 - 5 * stConfig.dClockDrift;  // steps within a few epochs
    const SRun stRun = Observe(stConfig, 12);
    size_t nJump = 0;
    for (size_t k = 1; k < stRun.astEpochs.size(); ++k) {
        if (stRun.astEpochs[k].bClockJump) {
            nJump = k;
        }
    }
    ASSERT_GT(nJump, 0u);
    const SObservationEpoch& stBefore = stRun.astEpochs[nJump - 1];
    const SObservationEpoch& stAfter = stRun.astEpochs[nJump];
    EXPECT_NEAR(stAfter.dClockOffset - stBefore.dClockOffset, -1e-3, 1e-6);
    for (int i = 0; i < stAfter.iSatellites; ++i) {
        const SSatelliteObservation& o = stAfter.astSatellites[i];
        const SSatelliteObservation* p = Find(stBefore, o.byPrn);
        if (p == nullptr || !p->bL1 || !o.bL1) {
            continue;
        }
        const double dStep = -1e-3 * kSpeedOfLight;
        EXPECT_NEAR(o.dL1Pseudorange - p->dL1Pseudorange, dStep, 5000.0);
        EXPECT_NEAR((o.dL1Phase - p->dL1Phase) * kWavelengthL1, dStep, 5000.0);
        EXPECT_NEAR(o.dDoppler, p->dDoppler, 2.0);
    }
}

TEST(SimObservables, TheSameSeedGivesTheSameReceiver) {
    const SRun stA = Observe(SSimConfig{kStart, 11}, 60);
    const SRun stB = Observe(SSimConfig{kStart, 11}, 60);
    const SRun stC = Observe(SSimConfig{kStart, 12}, 60);
    bool bDiffers = false;
    for (size_t k = 0; k < stA.astEpochs.size(); ++k) {
        ASSERT_EQ(stA.astEpochs[k].iSatellites, stB.astEpochs[k].iSatellites);
        for (int i = 0; i < stA.astEpochs[k].iSatellites; ++i) {
            EXPECT_EQ(stA.astEpochs[k].astSatellites[i].ui64L1RangeMm,
                      stB.astEpochs[k].astSatellites[i].ui64L1RangeMm);
            EXPECT_EQ(stA.astEpochs[k].astSatellites[i].lL1PhaseDelta,
                      stB.astEpochs[k].astSatellites[i].lL1PhaseDelta);
        }
        bDiffers = bDiffers || stA.astEpochs[k].astSatellites[0].ui64L1RangeMm !=
                                   stC.astEpochs[k].astSatellites[0].ui64L1RangeMm;
    }
    EXPECT_TRUE(bDiffers);
}

TEST(SimHousekeeping, WeatherAndStateArePlausibleAndConsistent) {
    CReceiverModel oModel(SSimConfig{kStart, 1});
    for (int64_t i64Time = kStart; i64Time < kStart + int64_t{2} * 86400; i64Time += 3600) {
        SMetValues stMet;
        oModel.Weather(i64Time, stMet);
        // Wettzell lies 600 m up: about 940 hPa.
        EXPECT_GT(stMet.ai64Values[kMetPressure], 915000);
        EXPECT_LT(stMet.ai64Values[kMetPressure], 965000);
        EXPECT_GT(stMet.ai64Values[kMetZenithDry], 20000);  // 2.0 to 2.3 m
        EXPECT_LT(stMet.ai64Values[kMetZenithDry], 23000);
        EXPECT_EQ(stMet.ai64Values[kMetZenithTotal],
                  stMet.ai64Values[kMetZenithDry] + stMet.ai64Values[kMetZenithWet]);
        SReceiverStateValues stState;
        oModel.ReceiverState(i64Time, stState);
        EXPECT_GT(stState.byTemperature, stMet.ai64Values[kMetTemperature] / 100);
        EXPECT_NEAR(stState.ausVoltages[0], 12180, 100);
    }
}

}  // namespace
