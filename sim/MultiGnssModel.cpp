// SPDX-License-Identifier: BSD-2-Clause
#include "MultiGnssModel.h"

#include <cmath>

namespace {

constexpr double kDopplerHalfSpan = 0.1;
// Carrier minus code starts within this distance when an ambiguity is picked, and a
// new one is picked (with the slip bit) should it ever pass the re-pick limit.
constexpr double kAmbiguitySpread = 25.0;
constexpr double kRepickLimit = 800.0;
// Field limits of the phase (carrier minus code) and range difference.
constexpr int32_t kMax22 = 0x1fffff;
constexpr int32_t kMax24 = 0x7fffff;
constexpr int32_t kMax16 = 0x7fff;
constexpr int32_t kMax20 = 0x7ffff;

constexpr double kL1 = 1575.42e6, kL2 = 1227.60e6, kL5 = 1176.45e6;
constexpr double kE5b = 1207.14e6, kB1I = 1561.098e6, kB3I = 1268.52e6;

int MaxPrnOf(EGnss eSystem) {
    switch (eSystem) {
        case EGnss::Gps:
            return kMaxPrn;
        case EGnss::Glonass:
            return kGlonassSlots;
        default:
            return 63;
    }
}

bool Exists(EGnss eSystem, int iPrn) {
    switch (eSystem) {
        case EGnss::Gps:
            return FindSlot(iPrn) != nullptr;
        case EGnss::Glonass:
            return iPrn >= 1 && iPrn <= kGlonassSlots;
        default:
            return IsKeplerSatellite(eSystem, iPrn);
    }
}

}  // namespace

CMultiGnssModel::CMultiGnssModel(const SSimConfig& stConfig, uint8_t byGnssMask)
    : m_byMask(byGnssMask),
      m_oRandom(stConfig.ui64Seed * 0x9e3779b97f4a7c15ull + 0x6d756c7469ull),
      m_oClock(stConfig.dClockOffset, stConfig.dClockDrift, stConfig.i64StartSeconds),
      m_oGlonass(stConfig.i64StartSeconds) {}

int CMultiGnssModel::SignalsOf(EGnss eSystem, int iPrn, SSignalInfo* astSignals) {
    switch (eSystem) {
        case EGnss::Gps: {
            const SSatelliteSlot* pSlot = FindSlot(iPrn);
            if (pSlot == nullptr) {
                return 0;
            }
            astSignals[0] = {0, "1C", kL1, 0};
            // Block IIR: semi-codeless P(Y) on L2; from IIR-M on the civil L2C; from IIF on L5.
            astSignals[1] = HasL2C(pSlot->eBlock) ? SSignalInfo{14, "2L", kL2, 0}
                                                  : SSignalInfo{10, "2W", kL2, 0};
            if (pSlot->eBlock == EBlock::IIF || pSlot->eBlock == EBlock::III) {
                astSignals[2] = {25, "5Q", kL5, 0};
                return 3;
            }
            return 2;
        }
        case EGnss::Glonass:
            astSignals[0] = {0, "1C", kGlonassL1Base, kGlonassL1Step};
            astSignals[1] = {12, "2P", kGlonassL2Base, kGlonassL2Step};
            return 2;
        case EGnss::Galileo:
            astSignals[0] = {3, "1C", kL1, 0};
            astSignals[1] = {8, "5Q", kL5, 0};
            astSignals[2] = {12, "7Q", kE5b, 0};
            return 3;
        case EGnss::Beidou: {
            if (!IsKeplerSatellite(EGnss::Beidou, iPrn)) {
                return 0;
            }
            astSignals[0] = {1, "2I", kB1I, 0};
            astSignals[1] = {9, "6I", kB3I, 0};
            astSignals[2] =
                IsBeidou3(iPrn) ? SSignalInfo{18, "5P", kL5, 0} : SSignalInfo{5, "7I", kE5b, 0};
            return 3;
        }
    }
    return 0;
}

const SGpsEphemeris& CMultiGnssModel::GpsEphemeris(int iPrn, int64_t i64Seconds) {
    return CurrentSet(m_astGps[iPrn], iPrn, i64Seconds, MakeEphemeris);
}

const SKeplerEphemeris& CMultiGnssModel::KeplerEphemeris(EGnss eSystem, int iPrn,
                                                         int64_t i64Seconds) {
    SKeplerEphemeris& stEph = m_aastKepler[eSystem == EGnss::Beidou ? 1 : 0][iPrn];
    const int64_t i64Toe = KeplerToeAt(eSystem, i64Seconds);
    if (stEph.stKepler.byPrn != iPrn || stEph.stKepler.i64Toe != i64Toe) {
        MakeKeplerEphemeris(eSystem, iPrn, i64Toe, stEph);
    }
    return stEph;
}

const SGlonassEphemeris& CMultiGnssModel::GlonassEphemeris(int iSlot, int64_t i64Seconds) {
    SGlonassEphemeris& stEph = m_astGlonass[iSlot];
    const int64_t i64Tb = GlonassTbAt(i64Seconds);
    if (stEph.bySlot != iSlot || stEph.i64Tb != i64Tb) {
        m_oGlonass.MakeEphemeris(iSlot, i64Tb, stEph);
    }
    return stEph;
}

void CMultiGnssModel::TrueState(EGnss eSystem, int iPrn, const SGpsTime& stTime,
                                SSatelliteState& stState) {
    switch (eSystem) {
        case EGnss::Gps:
            ComputeSatellite(CurrentSet(m_astGpsTrue[iPrn], iPrn, stTime.i64Seconds, MakeTrueOrbit),
                             stTime, stState);
            return;
        case EGnss::Glonass:
            m_oGlonass.TrueState(iPrn, stTime, stState);
            return;
        default: {
            SKeplerEphemeris& stOrbit = m_aastKeplerTrue[eSystem == EGnss::Beidou ? 1 : 0][iPrn];
            const int64_t i64Toe = KeplerToeAt(eSystem, stTime.i64Seconds);
            if (stOrbit.stKepler.byPrn != iPrn || stOrbit.stKepler.i64Toe != i64Toe) {
                MakeKeplerTrueOrbit(eSystem, iPrn, i64Toe, stOrbit);
            }
            ComputeKeplerSatellite(stOrbit, stTime, stState);
            return;
        }
    }
}

double CMultiGnssModel::GeometricRange(EGnss eSystem, int iPrn, const SGpsTime& stReception,
                                       double* adSatellite, double& dSatelliteClock) {
    return m_oSite.GeometricRange(StateOf(eSystem, iPrn), stReception, adSatellite,
                                  dSatelliteClock);
}

int CMultiGnssModel::SatellitesInView(EGnss eSystem, int64_t i64Seconds, uint8_t* abyPrns) {
    int iCount = 0;
    for (int iPrn = 1; iPrn <= MaxPrnOf(eSystem); ++iPrn) {
        if (Exists(eSystem, iPrn) &&
            m_oSite.InView(StateOf(eSystem, iPrn), SGpsTime{i64Seconds, 0.0})) {
            abyPrns[iCount++] = static_cast<uint8_t>(iPrn);
        }
    }
    return iCount;
}

void CMultiGnssModel::ObserveEpoch(int64_t i64Seconds, SMultiEpoch& stEpoch) {
    stEpoch.iSatellites = 0;
    m_oClock.NextEpoch(i64Seconds, m_oRandom, stEpoch);
    const double dClock = stEpoch.dClockOffset;
    stEpoch.byClockResets = static_cast<uint8_t>(m_oClock.Steps() & 3);
    const SGpsTime stTrue{i64Seconds, -dClock};

    for (int iSystem = 0; iSystem < kGnssCount; ++iSystem) {
        const EGnss eSystem = static_cast<EGnss>(iSystem);
        if (!HasGnss(m_byMask, eSystem)) {
            continue;
        }
        for (int iPrn = 1; iPrn <= MaxPrnOf(eSystem); ++iPrn) {
            if (!Exists(eSystem, iPrn)) {
                continue;
            }
            STrack& stTrack = m_aastTracks[iSystem][iPrn];
            if (!m_oSite.InView(StateOf(eSystem, iPrn), stTrue)) {
                stTrack.bTracked = false;
                continue;
            }
            if (!stTrack.bTracked) {
                stTrack = STrack{};
                stTrack.bTracked = true;
                stTrack.dSignalOffset = 0.8 * m_oRandom.Gaussian();
                stTrack.dMultipathPhase = 2.0 * kGpsPi * m_oRandom.Uniform();
            }
            if (stEpoch.iSatellites == kMaxMultiSatellites) {
                continue;
            }
            SMultiSatellite& stSat = stEpoch.astSatellites[stEpoch.iSatellites];
            if (Observe(eSystem, iPrn, stTrack, stTrue, dClock, i64Seconds, stSat)) {
                ++stEpoch.iSatellites;
            }
        }
    }
}

bool CMultiGnssModel::Observe(EGnss eSystem, int iPrn, STrack& stTrack, const SGpsTime& stTrue,
                              double dClock, int64_t i64Seconds, SMultiSatellite& stSat) {
    SSignalInfo astInfo[kMaxSignals];
    const int iSignals = SignalsOf(eSystem, iPrn, astInfo);
    // A fixed number of draws per satellite, whatever is reported.
    double aadNoise[kMaxSignals][4];
    double aadUniform[kMaxSignals][3];
    for (int i = 0; i < kMaxSignals; ++i) {
        for (double& d : aadNoise[i]) {
            d = m_oRandom.Gaussian();
        }
        for (double& d : aadUniform[i]) {
            d = m_oRandom.Uniform();
        }
    }

    stSat = SMultiSatellite{};
    stSat.eSystem = eSystem;
    stSat.byPrn = static_cast<uint8_t>(iPrn);
    stSat.iChannel = eSystem == EGnss::Glonass ? GlonassChannel(iPrn) : 0;
    SLineOfSight stSight;
    m_oSite.LineOfSight(StateOf(eSystem, iPrn), stTrue, i64Seconds, stSight);
    stSat.dSatelliteClock = stSight.dSatelliteClock;
    stSat.dGeometricRange = stSight.dRange;
    stSat.dElevationDeg = stSight.dElevationDeg;
    stSat.dAzimuthDeg = stSight.dAzimuthDeg;
    const double dElevation = stSight.dElevation;
    const double dIonosphereL1 = stSight.dIonosphereL1;
    const double dCommon =
        stSight.dRange + kSpeedOfLight * (dClock - stSat.dSatelliteClock) + stSight.dTroposphere;

    // The rate of the geometric and clock part, for the Doppler.
    double adIgnored[3];
    auto CarrierRange = [&](double dOffset) {
        const SGpsTime stReceiver{i64Seconds, dOffset};
        const double dClockThen = m_oClock.At(stReceiver);
        double dSatClock = 0;
        const double dRho = GeometricRange(
            eSystem, iPrn, SGpsTime{i64Seconds, dOffset - dClockThen}, adIgnored, dSatClock);
        return dRho + kSpeedOfLight * (dClockThen - dSatClock);
    };
    const double dRate = (CarrierRange(kDopplerHalfSpan) - CarrierRange(-kDopplerHalfSpan)) /
                         (2.0 * kDopplerHalfSpan);

    double dGroupDelayL1 = 0.0;  // s, referred to 1575.42 MHz where it applies
    double adGroupDelay[kMaxSignals] = {0, 0, 0};
    if (eSystem == EGnss::Gps) {
        const SGpsEphemeris& e = GpsEphemeris(iPrn, i64Seconds);
        dGroupDelayL1 = static_cast<double>(e.fTGD);
        adGroupDelay[0] = dGroupDelayL1;
        adGroupDelay[1] = dGroupDelayL1 * (kL1 / kL2) * (kL1 / kL2);
    } else if (eSystem == EGnss::Galileo) {
        const SKeplerEphemeris& e = KeplerEphemeris(eSystem, iPrn, i64Seconds);
        adGroupDelay[0] = static_cast<double>(e.fBgdE5a);
        adGroupDelay[1] = static_cast<double>(e.fBgdE5a) * (kL1 / kL5) * (kL1 / kL5);
        adGroupDelay[2] = static_cast<double>(e.fBgdE5b) * (kL1 / kE5b) * (kL1 / kE5b);
    } else if (eSystem == EGnss::Beidou) {
        const SKeplerEphemeris& e = KeplerEphemeris(eSystem, iPrn, i64Seconds);
        adGroupDelay[0] = e.dTgd1;
        adGroupDelay[2] = e.bBds3 ? 0.0 : e.dTgd2;
    }

    const double dSinElevation = std::sin(dElevation);
    const double dMultipath =
        (0.05 + 0.6 * std::exp(-(stSat.dElevationDeg - kElevationMaskDeg) / 12.0)) *
        std::sin(2.0 * kGpsPi * static_cast<double>(i64Seconds) / (170.0 + 7.0 * iPrn) +
                 stTrack.dMultipathPhase);
    const double dLossRate = stSat.dElevationDeg < 15.0 ? 1.0 / 300.0 : 1.0 / 3000.0;

    for (int i = 0; i < iSignals; ++i) {
        SSignalTrack& stSignalTrack = stTrack.astSignals[i];
        const double* adNoise = aadNoise[i];
        const double* adUniform = aadUniform[i];
        if (stSignalTrack.iOutage > 0) {
            --stSignalTrack.iOutage;
            continue;
        }
        if (adUniform[0] < dLossRate / 4.0) {
            stSignalTrack.iOutage = 1 + static_cast<int>(adUniform[1] * 4.0);
            stSignalTrack.bSlip = true;
            continue;
        }
        if (adUniform[0] < dLossRate) {
            stSignalTrack.bSlip = true;  // a cycle slip without an outage
        }
        SSignalObservation& o = stSat.astSignals[stSat.iSignals];
        o = SSignalObservation{};
        o.stSignal = astInfo[i];
        o.dFrequency = astInfo[i].dFrequency + astInfo[i].dChannelStep * stSat.iChannel;
        const double dLambda = kSpeedOfLight / o.dFrequency;
        const double dIonosphere = dIonosphereL1 * (kL1 / o.dFrequency) * (kL1 / o.dFrequency);
        o.dCNo = 35.0 + 14.0 * std::sqrt(dSinElevation) + stTrack.dSignalOffset -
                 (i == 0 ? 0.0 : 2.5 + 1.5 * i) + 0.35 * adNoise[0];
        const double dCodeNoise = 0.08 + 0.25 * std::pow(10.0, (40.0 - o.dCNo) / 20.0);
        o.dPseudorange = dCommon + dIonosphere + kSpeedOfLight * adGroupDelay[i] +
                         dMultipath * (1.0 + 0.2 * i) + dCodeNoise * adNoise[1];
        const double dCarrier = dCommon - dIonosphere + 0.0015 * adNoise[2];
        if (stSignalTrack.bSlip || std::fabs(dCarrier + stSignalTrack.dAmbiguity * dLambda -
                                             o.dPseudorange) > kRepickLimit) {
            stSignalTrack.dAmbiguity = std::round(
                (o.dPseudorange + (2.0 * adUniform[2] - 1.0) * kAmbiguitySpread - dCarrier) /
                dLambda);
            stSignalTrack.bSlip = true;
            ++stSignalTrack.usSlips;
        }
        o.dPhase = (dCarrier + stSignalTrack.dAmbiguity * dLambda) / dLambda;
        o.dDoppler = -dRate / dLambda + 0.015 * adNoise[3];
        o.bLossOfLock = stSignalTrack.bSlip;
        stSignalTrack.bSlip = false;
        o.usSlipCount = stSignalTrack.usSlips;
        FillSignal(o, stSat.iSignals > 0 ? &stSat.astSignals[0] : nullptr, eSystem);
        ++stSat.iSignals;
    }
    return stSat.iSignals > 0;
}

void CMultiGnssModel::FillSignal(SSignalObservation& o, const SSignalObservation* pFirst,
                                 EGnss eSystem) {
    // C/No in 0.4 dB-Hz plus a two-bit correction in 0.1 dB-Hz.
    const long lTenths = std::lround(std::fmin(100.0, std::fmax(0.0, o.dCNo)) * 10.0);
    o.byCNo = static_cast<uint8_t>((lTenths + 2) / 4);
    o.iCNoExtra = static_cast<int>(lTenths - 4L * o.byCNo);

    // This receiver sends GLONASS and Galileo in the long form, the others in the short
    // form wherever the values fit it.
    bool bExtended = eSystem == EGnss::Glonass || eSystem == EGnss::Galileo;
    const int64_t i64RangeMm = std::llround(o.dPseudorange * 1000.0);
    if (pFirst != nullptr) {
        const int64_t i64Delta = i64RangeMm - static_cast<int64_t>(pFirst->ui64RangeMm);
        const int64_t i64Clamped =
            i64Delta > kMax20 ? kMax20 : (i64Delta < -kMax20 ? -kMax20 : i64Delta);
        bExtended = bExtended || i64Clamped > kMax16 || i64Clamped < -kMax16;
        o.lRangeDeltaMm = static_cast<int32_t>(i64Clamped);
        o.ui64RangeMm = pFirst->ui64RangeMm + static_cast<uint64_t>(i64Clamped);
    } else {
        o.ui64RangeMm = static_cast<uint64_t>(i64RangeMm);
    }
    const double dDelta = o.dPhase * o.Wavelength() - o.RangeSent();
    auto Fits = [dDelta](double dStep, int32_t lMax) { return std::fabs(dDelta / dStep) < lMax; };
    if (!bExtended && !Fits(0.00002, kMax22) && !Fits(0.0001, kMax22)) {
        bExtended = true;
    }
    const int32_t lMax = bExtended ? kMax24 : kMax22;
    o.bCoarse = !Fits(0.00002, lMax);
    o.bExtended = bExtended;
    o.lPhaseDelta = static_cast<int32_t>(std::llround(dDelta / o.PhaseStep()));
    o.lDoppler = static_cast<int32_t>(std::llround(o.dDoppler * 256.0));
    o.bSlipCount = eSystem == EGnss::Glonass || eSystem == EGnss::Galileo;
    o.bSlipCount16 = eSystem == EGnss::Galileo;
    if (!o.bSlipCount16) {
        o.usSlipCount &= 0xff;
    }
}
