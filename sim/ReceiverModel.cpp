// SPDX-License-Identifier: BSD-2-Clause
#include "ReceiverModel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDeg = kGpsPi / 180.0;
constexpr double kGamma = (kFrequencyL1 / kFrequencyL2) * (kFrequencyL1 / kFrequencyL2);
// Half the interval over which the Doppler is taken from the carrier range.
constexpr double kDopplerHalfSpan = 0.1;
// The receiver keeps carrier minus code within this distance when it picks an ambiguity.
constexpr double kAmbiguitySpread = 250.0;

// A GPS satellite on the orbit of a data set.
auto GpsOrbit(const SGpsEphemeris& stEph) {
    return [&stEph](const SGpsTime& stTime, SSatelliteState& stState) {
        ComputeSatellite(stEph, stTime, stState);
    };
}

}  // namespace

CReceiverModel::CReceiverModel(const SSimConfig& stConfig)
    : m_stConfig(stConfig),
      m_oRandom(stConfig.ui64Seed),
      m_oClock(stConfig.dClockOffset, stConfig.dClockDrift, stConfig.i64StartSeconds) {}

const SGpsEphemeris& CReceiverModel::Ephemeris(int iPrn, int64_t i64Seconds) {
    return CurrentSet(m_astEphemerides[iPrn], iPrn, i64Seconds, MakeEphemeris);
}

const SGpsEphemeris& CReceiverModel::TrueOrbit(int iPrn, int64_t i64Seconds) {
    return CurrentSet(m_astTrueOrbits[iPrn], iPrn, i64Seconds, MakeTrueOrbit);
}

int CReceiverModel::SatellitesInView(int64_t i64Seconds, uint8_t* abyPrns) {
    int iCount = 0;
    for (int iPrn = 1; iPrn <= kMaxPrn; ++iPrn) {
        if (FindSlot(iPrn) != nullptr &&
            m_oSite.InView(GpsOrbit(TrueOrbit(iPrn, i64Seconds)), SGpsTime{i64Seconds, 0.0})) {
            abyPrns[iCount++] = static_cast<uint8_t>(iPrn);
        }
    }
    return iCount;
}

double CReceiverModel::GeometricRange(const SGpsEphemeris& stEph, const SGpsTime& stReception,
                                      double* adSatellite, double& dSatelliteClock) const {
    return m_oSite.GeometricRange(GpsOrbit(stEph), stReception, adSatellite, dSatelliteClock);
}

double CReceiverModel::CarrierRange(const SGpsEphemeris& stOrbit, int64_t i64Seconds,
                                    double dOffset) const {
    const SGpsTime stReceiverTime{i64Seconds, dOffset};
    const double dClock = m_oClock.At(stReceiverTime);
    const SGpsTime stTrue{i64Seconds, dOffset - dClock};
    SLineOfSight stSight;
    m_oSite.LineOfSight(GpsOrbit(stOrbit), stTrue, i64Seconds, stSight);
    return stSight.dRange + kSpeedOfLight * (dClock - stSight.dSatelliteClock) +
           stSight.dTroposphere - stSight.dIonosphereL1;
}

void CReceiverModel::ObserveEpoch(int64_t i64Seconds, SObservationEpoch& stEpoch) {
    stEpoch.iSatellites = 0;
    stEpoch.bClockJump = m_oClock.NextEpoch(i64Seconds, m_oRandom, stEpoch);
    const double dClock = stEpoch.dClockOffset;
    const SGpsTime stTrue{i64Seconds, -dClock};

    for (int iPrn = 1; iPrn <= kMaxPrn; ++iPrn) {
        const SSatelliteSlot* pSlot = FindSlot(iPrn);
        if (pSlot == nullptr) {
            continue;
        }
        STrack& stTrack = m_astTracks[iPrn];
        const double dElevation = m_oSite.Elevation(GpsOrbit(TrueOrbit(iPrn, i64Seconds)), stTrue);
        if (!CReceiverSite::AboveMask(dElevation)) {
            stTrack.iChannel = 0;
            continue;
        }
        if (stTrack.iChannel == 0) {
            Acquire(iPrn, stTrack);
        }
        DrawSignalEvents(stTrack, *pSlot, dElevation / kDeg);
        SSatelliteObservation& stObs = stEpoch.astSatellites[stEpoch.iSatellites];
        if (Observe(iPrn, stTrack, stTrue, dClock, stEpoch, stObs)) {
            ++stEpoch.iSatellites;
        }
    }
}

void CReceiverModel::Acquire(int iPrn, STrack& stTrack) {
    // The lowest channel no other satellite holds.
    int iChannel = 1;
    for (bool bTaken = true; bTaken && iChannel < 32;) {
        bTaken = false;
        for (int i = 1; i <= kMaxPrn; ++i) {
            if (i != iPrn && m_astTracks[i].iChannel == iChannel) {
                bTaken = true;
                ++iChannel;
                break;
            }
        }
    }
    const SSatelliteSlot* pSlot = FindSlot(iPrn);
    stTrack = STrack{};
    stTrack.iChannel = iChannel;
    stTrack.bL1Slip = stTrack.bL2Slip = true;
    stTrack.dMultipathPhase = 2.0 * kGpsPi * m_oRandom.Uniform();
    // Newer satellites transmit more power.
    const double dBlockGain = pSlot->eBlock == EBlock::III    ? 1.5
                              : pSlot->eBlock == EBlock::IIF  ? 0.5
                              : pSlot->eBlock == EBlock::IIRM ? 0.0
                                                              : -0.5;
    stTrack.dSignalOffset = dBlockGain + 0.5 * m_oRandom.Gaussian();
}

void CReceiverModel::DrawSignalEvents(STrack& stTrack, const SSatelliteSlot& stSlot,
                                      double dElevationDeg) {
    const double dUniform = m_oRandom.Uniform();
    const int iLength = m_oRandom.Between(1, 6);
    if (stTrack.iL1Outage > 0 || stTrack.iL2Outage > 0) {
        return;
    }
    // Low satellites lose lock more often (multipath, obstructions). Semi-codeless
    // L2 P(Y) tracking is the weakest link; L2C rides out short L1 interference.
    const double dLoseBoth = dElevationDeg < 15.0 ? 1.0 / 240.0 : 1.0 / 2400.0;
    if (dUniform < dLoseBoth) {
        stTrack.iL1Outage = stTrack.iL2Outage = 1 + iLength / 3;
        stTrack.bL1Slip = stTrack.bL2Slip = true;
    } else if (!HasL2C(stSlot.eBlock) && dUniform < dLoseBoth + 1.0 / 900.0) {
        stTrack.iL2Outage = iLength;
        stTrack.bL2Slip = true;
    } else if (HasL2C(stSlot.eBlock) && dUniform < dLoseBoth + 1.0 / 450.0) {
        stTrack.iL1Outage = 1 + iLength;
        stTrack.bL1Slip = true;
    }
}

void CReceiverModel::QuantizeCNo(double dCNo, uint8_t& byCNo, uint8_t& byRest) {
    // Whole dB-Hz in the first byte, quarters in the two remainder bits.
    const long lQuarters = std::lround(std::fmin(255.75, std::fmax(0.0, dCNo)) * 4.0);
    byCNo = static_cast<uint8_t>(lQuarters / 4);
    byRest = static_cast<uint8_t>(lQuarters % 4);
}

bool CReceiverModel::Observe(int iPrn, STrack& stTrack, const SGpsTime& stTrue, double dClock,
                             SObservationEpoch& stEpoch, SSatelliteObservation& stObs) {
    const SSatelliteSlot& stSlot = *FindSlot(iPrn);
    const SGpsEphemeris& stEph = Ephemeris(iPrn, stEpoch.i64Seconds);
    const SGpsEphemeris& stOrbit = TrueOrbit(iPrn, stEpoch.i64Seconds);
    bool bL1 = stTrack.iL1Outage == 0;
    bool bL2 = stTrack.iL2Outage == 0;
    stTrack.iL1Outage -= stTrack.iL1Outage > 0 ? 1 : 0;
    stTrack.iL2Outage -= stTrack.iL2Outage > 0 ? 1 : 0;

    // Every draw is made whether or not the signal is reported, so one satellite's
    // outage does not change the noise of the others.
    const double adNoise[7] = {m_oRandom.Gaussian(), m_oRandom.Gaussian(), m_oRandom.Gaussian(),
                               m_oRandom.Gaussian(), m_oRandom.Gaussian(), m_oRandom.Gaussian(),
                               m_oRandom.Gaussian()};
    const double dL1Spread = (2.0 * m_oRandom.Uniform() - 1.0) * kAmbiguitySpread;
    const double dL2Spread = (2.0 * m_oRandom.Uniform() - 1.0) * kAmbiguitySpread;
    if (!bL1 && !bL2) {
        return false;
    }

    stObs = SSatelliteObservation{};
    stObs.byPrn = static_cast<uint8_t>(iPrn);
    stObs.byChannel = static_cast<uint8_t>(stTrack.iChannel);
    stObs.bUnhealthy = (stEph.usCodedValue & 0x3f) != 0;
    stObs.bL2PCode = !HasL2C(stSlot.eBlock);

    SLineOfSight stSight;
    m_oSite.LineOfSight(GpsOrbit(stOrbit), stTrue, stEpoch.i64Seconds, stSight);
    std::copy(stSight.adSatellite, stSight.adSatellite + 3, stObs.adSatellitePosition);
    stObs.dSatelliteClock = stSight.dSatelliteClock;
    const double dRange = stSight.dRange;
    const double dElevation = stSight.dElevation;
    stObs.dGeometricRange = dRange;
    stObs.dElevationDeg = stSight.dElevationDeg;
    stObs.dAzimuthDeg = stSight.dAzimuthDeg;
    stObs.dTroposphere = stSight.dTroposphere;
    stObs.dIonosphereL1 = stSight.dIonosphereL1;

    // Signal strength follows the antenna gain over elevation.
    const double dSinElevation = std::sin(dElevation);
    stObs.dL1CNo =
        33.0 + 16.0 * std::sqrt(dSinElevation) + stTrack.dSignalOffset + 0.35 * adNoise[0];
    stObs.dL2CNo = stObs.dL1CNo - (stObs.bL2PCode ? 9.5 : 2.8) + 0.4 * adNoise[1];

    // Code multipath grows towards the horizon and changes over minutes.
    const double dMultipath =
        (0.05 + 0.6 * std::exp(-(stObs.dElevationDeg - kElevationMaskDeg) / 12.0)) *
        std::sin(2.0 * kGpsPi * static_cast<double>(stEpoch.i64Seconds) / (180.0 + 7.0 * iPrn) +
                 stTrack.dMultipathPhase);
    const double dL1CodeNoise = 0.1 + 0.25 * std::pow(10.0, (40.0 - stObs.dL1CNo) / 20.0);
    const double dL2CodeNoise = (stObs.bL2PCode ? 2.0 : 1.2) * dL1CodeNoise;
    const double dCommon =
        dRange + kSpeedOfLight * (dClock - stObs.dSatelliteClock) + stObs.dTroposphere;
    const double dGroupDelay = kSpeedOfLight * static_cast<double>(stEph.fTGD);
    stObs.dL1Pseudorange =
        dCommon + dGroupDelay + stObs.dIonosphereL1 + dMultipath + dL1CodeNoise * adNoise[2];
    stObs.dL2Pseudorange = dCommon + kGamma * dGroupDelay + kGamma * stObs.dIonosphereL1 +
                           1.2 * dMultipath + dL2CodeNoise * adNoise[3];
    // The carrier is advanced by the ionosphere by as much as the code is delayed.
    const double dL1Carrier = dCommon - stObs.dIonosphereL1 + 0.0015 * adNoise[4];
    const double dL2Carrier = dCommon - kGamma * stObs.dIonosphereL1 + 0.002 * adNoise[5];

    stObs.ui64L1RangeMm = static_cast<uint64_t>(std::llround(stObs.dL1Pseudorange * 1000.0));
    stObs.ui64L2RangeMm = static_cast<uint64_t>(std::llround(stObs.dL2Pseudorange * 1000.0));
    const int64_t i64L2MinusL1 =
        static_cast<int64_t>(stObs.ui64L2RangeMm) - static_cast<int64_t>(stObs.ui64L1RangeMm);
    if (bL1 && bL2 && (i64L2MinusL1 > kMaxMagnitude20 || i64L2MinusL1 < -kMaxMagnitude20)) {
        bL2 = false;  // the short L2 group cannot carry it; such an L2 range is not credible
    }

    // A new or re-acquired carrier gets a new whole-cycle ambiguity, chosen so that
    // carrier minus code starts within a few hundred metres; it is re-chosen, with the
    // loss-of-lock flag, should the ionosphere ever drive it past what the field holds.
    const double dLimit = kMaxMagnitude24 * kCoarsePhaseResolution - 0.01;
    if (bL1 && (stTrack.bL1Slip || std::fabs(dL1Carrier + stTrack.dL1Ambiguity * kWavelengthL1 -
                                             stObs.dL1Pseudorange) > dLimit)) {
        stTrack.dL1Ambiguity =
            std::round((stObs.dL1Pseudorange + dL1Spread - dL1Carrier) / kWavelengthL1);
        stTrack.bL1Slip = true;
    }
    if (bL2 && (stTrack.bL2Slip || std::fabs(dL2Carrier + stTrack.dL2Ambiguity * kWavelengthL2 -
                                             stObs.dL2Pseudorange) > dLimit)) {
        stTrack.dL2Ambiguity =
            std::round((stObs.dL2Pseudorange + dL2Spread - dL2Carrier) / kWavelengthL2);
        stTrack.bL2Slip = true;
    }
    const double dL1Metres = dL1Carrier + stTrack.dL1Ambiguity * kWavelengthL1;
    const double dL2Metres = dL2Carrier + stTrack.dL2Ambiguity * kWavelengthL2;
    stObs.dL1Phase = dL1Metres / kWavelengthL1;
    stObs.dL2Phase = dL2Metres / kWavelengthL2;

    // Carrier minus code against the ranges as sent; the finer step when both fit it.
    const double dL1Delta = dL1Metres - static_cast<double>(stObs.ui64L1RangeMm) / 1000.0;
    const double dL2Delta = dL2Metres - static_cast<double>(stObs.ui64L2RangeMm) / 1000.0;
    const double dFineLimit = kMaxMagnitude24 * kFinePhaseResolution - 0.001;
    stObs.bCoarseResolution =
        (bL1 && std::fabs(dL1Delta) > dFineLimit) || (bL2 && std::fabs(dL2Delta) > dFineLimit);
    const double dResolution = stObs.PhaseResolution();

    stObs.bL1 = bL1;
    stObs.bL2 = bL2;
    QuantizeCNo(stObs.dL1CNo, stObs.byL1CNo, stObs.byL1CNoRest);
    QuantizeCNo(stObs.dL2CNo, stObs.byL2CNo, stObs.byL2CNoRest);
    if (bL1) {
        stObs.lL1PhaseDelta = static_cast<int32_t>(std::llround(dL1Delta / dResolution));
        stObs.bL1LossOfLock = stTrack.bL1Slip;
        stTrack.bL1Slip = false;
        // Doppler from the rate of the carrier range, clock drift included.
        const double dRate = (CarrierRange(stOrbit, stEpoch.i64Seconds, kDopplerHalfSpan) -
                              CarrierRange(stOrbit, stEpoch.i64Seconds, -kDopplerHalfSpan)) /
                             (2.0 * kDopplerHalfSpan);
        stObs.dDoppler = -dRate / kWavelengthL1 + 0.015 * adNoise[6];
        stObs.lDoppler = static_cast<int32_t>(std::llround(stObs.dDoppler * 256.0));
        stObs.bDoppler = true;
    }
    if (bL2) {
        stObs.lL2PhaseDelta = static_cast<int32_t>(std::llround(dL2Delta / dResolution));
        stObs.lL2MinusL1Mm = bL1 ? static_cast<int32_t>(i64L2MinusL1) : 0;
        stObs.bL2LossOfLock = stTrack.bL2Slip;
        stTrack.bL2Slip = false;
    }
    return true;
}

void CReceiverModel::ReceiverState(int64_t i64Seconds, SReceiverStateValues& stState) const {
    RecordTime(i64Seconds, stState.ulMinutes, stState.usMilliseconds);
    SWeather stWeather{};
    WeatherAt(m_oSite.Site(), i64Seconds, 0.0, stWeather);
    const double dRunning = static_cast<double>(i64Seconds - m_stConfig.i64StartSeconds);
    const uint64_t ui64Key = static_cast<uint64_t>(i64Seconds) * 8;
    // The housing warms up over the first half hour after power-on.
    const double dTemperature = stWeather.dTemperatureC + 9.0 +
                                13.0 * (1.0 - std::exp(-dRunning / 1500.0)) +
                                0.4 * HashNoise(ui64Key + 1);
    stState.byFlags = 0x1f;
    stState.byTemperature = static_cast<uint8_t>(std::lround(std::fmax(0.0, dTemperature)));
    // Mains adapter, backup supply, the charging internal battery and the clock cell.
    stState.ausVoltages[0] = static_cast<uint16_t>(
        std::lround(12180.0 + 40.0 * std::sin(2.0 * kGpsPi * dRunning / 5400.0) +
                    15.0 * HashNoise(ui64Key + 2)));
    stState.ausVoltages[1] =
        static_cast<uint16_t>(std::lround(24050.0 + 20.0 * HashNoise(ui64Key + 3)));
    stState.ausVoltages[2] = static_cast<uint16_t>(std::lround(
        8090.0 + 130.0 * (1.0 - std::exp(-dRunning / 7200.0)) + 5.0 * HashNoise(ui64Key + 4)));
    stState.ausVoltages[3] =
        static_cast<uint16_t>(std::lround(3020.0 + 4.0 * HashNoise(ui64Key + 5)));
}

void CReceiverModel::Weather(int64_t i64Seconds, SMetValues& stMet) const {
    RecordTime(i64Seconds, stMet.ulMinutes, stMet.usMilliseconds);
    WeatherAt(m_oSite.Site(), i64Seconds, 0.0, stMet.stWeather);
    const SWeather& w = stMet.stWeather;
    const uint64_t ui64Key = static_cast<uint64_t>(i64Seconds) * 8;
    // The sensor reads pressure to 0.01 hPa, temperature to 0.01 C, humidity to 0.1 %.
    stMet.ai64Values[kMetPressure] =
        10 * std::llround((w.dPressureHpa + 0.02 * HashNoise(ui64Key + 6)) * 100.0);
    stMet.ai64Values[kMetTemperature] =
        std::llround((w.dTemperatureC + 0.03 * HashNoise(ui64Key + 7)) * 100.0);
    stMet.ai64Values[kMetHumidity] = std::llround(w.dHumidityPercent * 10.0);
    stMet.ai64Values[kMetZenithDry] = std::llround(w.dZenithDryM * 10000.0);
    stMet.ai64Values[kMetZenithWet] = std::llround(w.dZenithWetM * 10000.0);
    stMet.ai64Values[kMetZenithTotal] =
        stMet.ai64Values[kMetZenithDry] + stMet.ai64Values[kMetZenithWet];
}
