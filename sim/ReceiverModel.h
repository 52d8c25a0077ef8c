// SPDX-License-Identifier: BSD-2-Clause
// The simulated receiver: it tracks the GPS satellites above 10 degrees at the
// station and makes L1/L2 code ranges, carrier phases, Doppler and C/No from the
// broadcast orbits, plus its own housekeeping (temperature, supply voltages) and
// the readings of a meteorological sensor. Every value it reports is kept here
// as the truth the decoded records are checked against.
#pragma once

#include <cstdint>

#include "Constellation.h"
#include "Orbit.h"
#include "ReceiverSite.h"
#include "SimRandom.h"
#include "Station.h"

// Resolutions of the carrier-minus-code field (SV info bit 6 clear / set).
constexpr double kFinePhaseResolution = 0.00002;
constexpr double kCoarsePhaseResolution = 0.0001;
// The largest magnitude of a 24-bit and of a 20-bit sign-magnitude field.
constexpr int32_t kMaxMagnitude24 = 0x7fffff;
constexpr int32_t kMaxMagnitude20 = 0x7ffff;

struct SSimConfig {
    int64_t i64StartSeconds = 0;  // GPS seconds of the first epoch
    uint64_t ui64Seed = 1;
    // The receiver's oscillator: offset at the first epoch and its drift. The
    // receiver steps its clock by 1 ms whenever the offset passes +0.5 ms.
    double dClockOffset = 1.2e-4;  // s
    double dClockDrift = 2.3e-7;   // s/s
    // The systems of a multi-GNSS receiver (bits of EGnss), which sends its epochs as
    // observation sub-record 0x05; 0 for the GPS receiver with sub-record 0x03.
    uint8_t byGnssMask = 0;
};

struct SSatelliteObservation {
    uint8_t byPrn = 0;
    uint8_t byChannel = 0;
    bool bL1 = false;
    bool bL2 = false;
    bool bDoppler = false;
    bool bCoarseResolution = false;  // 0.1 mm steps instead of 0.02 mm
    bool bUnhealthy = false;
    bool bL2PCode = false;  // L2 tracked on P(Y), else on L2C
    double dElevationDeg = 0, dAzimuthDeg = 0;
    double dGeometricRange = 0;                 // m, with travel time and earth rotation
    double adSatellitePosition[3] = {0, 0, 0};  // at emission, in the frame of reception
    double dSatelliteClock = 0;                 // s
    double dTroposphere = 0;                    // m
    double dIonosphereL1 = 0;                   // m

    // Physical values (m, cycles, Hz, dB-Hz).
    double dL1CNo = 0, dL2CNo = 0;
    double dL1Pseudorange = 0, dL2Pseudorange = 0;
    double dL1Phase = 0, dL2Phase = 0;  // cycles
    double dDoppler = 0;                // Hz

    // The values as the record carries them.
    uint8_t byL1CNo = 0, byL1CNoRest = 0, byL2CNo = 0, byL2CNoRest = 0;
    bool bL1LossOfLock = false, bL2LossOfLock = false;
    uint64_t ui64L1RangeMm = 0;
    uint64_t ui64L2RangeMm = 0;  // the long group, or L1 range + difference
    int32_t lL2MinusL1Mm = 0;
    int32_t lL1PhaseDelta = 0;  // carrier minus code, in steps of the resolution
    int32_t lL2PhaseDelta = 0;
    int32_t lDoppler = 0;  // 1/256 Hz

    double PhaseResolution() const {
        return bCoarseResolution ? kCoarsePhaseResolution : kFinePhaseResolution;
    }
};

// The offset is carried in the three RxClkOff bytes.
struct SObservationEpoch : SEpochClock {
    bool bClockJump = false;  // the receiver stepped its clock at this epoch
    int iSatellites = 0;
    SSatelliteObservation astSatellites[kMaxPrn];
};

struct SReceiverStateValues {
    uint32_t ulMinutes = 0;
    uint16_t usMilliseconds = 0;
    uint8_t byFlags = 0;
    uint8_t byTemperature = 0;               // deg C
    uint16_t ausVoltages[4] = {0, 0, 0, 0};  // mV, in flag bit order 1 to 4
};

// The six quantities of the ancillary site data record, in flag bit order.
enum EMetQuantity {
    kMetPressure,
    kMetTemperature,
    kMetHumidity,
    kMetZenithDry,
    kMetZenithWet,
    kMetZenithTotal,
    kMetQuantities
};

struct SMetValues {
    uint32_t ulMinutes = 0;
    uint16_t usMilliseconds = 0;
    SWeather stWeather{};
    // In the record's units: 1/1000 mbar, 1/100 deg C, 1/10 %, 1/10 mm (three delays).
    int64_t ai64Values[kMetQuantities] = {0, 0, 0, 0, 0, 0};
};

class CReceiverModel {
public:
    explicit CReceiverModel(const SSimConfig& stConfig);

    // The observations of the next epoch; epochs must follow one another second by second.
    void ObserveEpoch(int64_t i64Seconds, SObservationEpoch& stEpoch);

    // The data set a satellite broadcasts at a time (kept until the next cut-over).
    const SGpsEphemeris& Ephemeris(int iPrn, int64_t i64Seconds);
    // The orbit the observations follow (see MakeTrueOrbit).
    const SGpsEphemeris& TrueOrbit(int iPrn, int64_t i64Seconds);

    // PRNs above the elevation mask, ascending; returns their number.
    int SatellitesInView(int64_t i64Seconds, uint8_t* abyPrns);

    // Housekeeping and weather: functions of the time alone.
    void ReceiverState(int64_t i64Seconds, SReceiverStateValues& stState) const;
    void Weather(int64_t i64Seconds, SMetValues& stMet) const;

    const SGeodetic& Site() const { return m_oSite.Site(); }
    const double* Antenna() const { return m_oSite.Antenna(); }

    // The geometric range (travel time and earth rotation included) from the
    // antenna to a satellite of orbit stEph for a signal received at true time stReception.
    double GeometricRange(const SGpsEphemeris& stEph, const SGpsTime& stReception,
                          double* adSatellite, double& dSatelliteClock) const;

private:
    struct STrack {
        int iChannel = 0;  // 0: not tracked
        int iL1Outage = 0, iL2Outage = 0;
        bool bL1Slip = true, bL2Slip = true;
        double dL1Ambiguity = 0, dL2Ambiguity = 0;  // whole cycles
        double dMultipathPhase = 0;
        double dSignalOffset = 0;  // dB of this satellite's signal against the nominal
    };

    // Carrier range without ambiguity and noise, for the Doppler.
    double CarrierRange(const SGpsEphemeris& stOrbit, int64_t i64Seconds, double dOffset) const;
    void Acquire(int iPrn, STrack& stTrack);
    void DrawSignalEvents(STrack& stTrack, const SSatelliteSlot& stSlot, double dElevationDeg);
    bool Observe(int iPrn, STrack& stTrack, const SGpsTime& stTrue, double dClock,
                 SObservationEpoch& stEpoch, SSatelliteObservation& stObs);
    static void QuantizeCNo(double dCNo, uint8_t& byCNo, uint8_t& byRest);

    SSimConfig m_stConfig;
    CSimRandom m_oRandom;
    CReceiverSite m_oSite;
    CReceiverClock m_oClock;
    STrack m_astTracks[kMaxPrn + 1];
    SGpsEphemeris m_astEphemerides[kMaxPrn + 1];
    SGpsEphemeris m_astTrueOrbits[kMaxPrn + 1];
};
