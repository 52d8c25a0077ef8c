// SPDX-License-Identifier: BSD-2-Clause
// The multi-GNSS receiver: GPS, GLONASS, Galileo and BeiDou satellites above
// 10 degrees, two or three signals each, with code range, carrier phase,
// Doppler and C/No per signal as the 0x7f-05 observation record carries them.
// The values as sent are kept next to the physical ones: they are the truth
// the decoded records are checked against.
#pragma once

#include <cstdint>

#include "Constellation.h"
#include "GnssOrbits.h"
#include "ReceiverModel.h"
#include "SimRandom.h"
#include "Station.h"

constexpr int kMaxSignals = 3;
constexpr int kMaxMultiSatellites = 64;

// A signal of a system: its code number in the observation record, its RINEX
// observation code and its carrier frequency (GLONASS: of channel 0).
struct SSignalInfo {
    uint8_t byCode;
    const char* pszRinex;
    double dFrequency;    // Hz
    double dChannelStep;  // Hz per GLONASS frequency channel
};

struct SSignalObservation {
    SSignalInfo stSignal{};
    double dFrequency = 0;  // Hz, the channel's for GLONASS
    // Physical values.
    double dCNo = 0;          // dB-Hz
    double dPseudorange = 0;  // m
    double dPhase = 0;        // cycles
    double dDoppler = 0;      // Hz
    // As the record carries them.
    bool bLossOfLock = false;   // the slip bit: lock lost since the last epoch
    bool bExtended = false;     // flag 0x40: 20-bit range difference, 24-bit phase
    bool bCoarse = false;       // flag 0x20: phase steps of 0.1 mm, else 0.02 mm
    bool bSlipCount = false;    // flag 0x08: a slip counter follows
    bool bSlipCount16 = false;  // flag 0x10: ... in two bytes
    uint16_t usSlipCount = 0;
    uint8_t byCNo = 0;          // 0.4 dB-Hz
    int iCNoExtra = 0;          // -2 to 1, 0.1 dB-Hz
    uint64_t ui64RangeMm = 0;   // the range this signal's fields give, mm
    int32_t lRangeDeltaMm = 0;  // to the first signal's range (not for the first)
    int32_t lPhaseDelta = 0;    // carrier minus code in phase steps
    int32_t lDoppler = 0;       // 1/256 Hz

    double CNoSent() const { return byCNo * 0.4 + iCNoExtra * 0.1; }
    double PhaseStep() const { return bCoarse ? 0.0001 : 0.00002; }
    double RangeSent() const { return static_cast<double>(ui64RangeMm) / 1000.0; }
    double PhaseSentMetres() const { return RangeSent() + lPhaseDelta * PhaseStep(); }
    double Wavelength() const { return kSpeedOfLight / dFrequency; }
};

struct SMultiSatellite {
    EGnss eSystem = EGnss::Gps;
    uint8_t byPrn = 0;  // PRN, or slot number for GLONASS
    int iChannel = 0;   // GLONASS frequency channel
    double dElevationDeg = 0, dAzimuthDeg = 0;
    double dGeometricRange = 0;
    double dSatelliteClock = 0;
    int iSignals = 0;
    SSignalObservation astSignals[kMaxSignals];
};

// The offset is sent in 22-bit two's complement.
struct SMultiEpoch : SEpochClock {
    uint8_t byClockResets = 0;  // count of clock steps, modulo 4
    int iSatellites = 0;
    SMultiSatellite astSatellites[kMaxMultiSatellites];
};

// The systems of a stream: bit i for EGnss value i.
constexpr uint8_t kAllGnss = 0x0f;
inline bool HasGnss(uint8_t byMask, EGnss eSystem) {
    return (byMask >> static_cast<int>(eSystem)) & 1;
}

class CMultiGnssModel {
public:
    CMultiGnssModel(const SSimConfig& stConfig, uint8_t byGnssMask);

    void ObserveEpoch(int64_t i64Seconds, SMultiEpoch& stEpoch);
    // Satellites of a system above the elevation mask, ascending; returns their number.
    int SatellitesInView(EGnss eSystem, int64_t i64Seconds, uint8_t* abyPrns);

    const SGpsEphemeris& GpsEphemeris(int iPrn, int64_t i64Seconds);
    const SKeplerEphemeris& KeplerEphemeris(EGnss eSystem, int iPrn, int64_t i64Seconds);
    const SGlonassEphemeris& GlonassEphemeris(int iSlot, int64_t i64Seconds);

    // True position and clock of a satellite at GPS time stTime.
    void TrueState(EGnss eSystem, int iPrn, const SGpsTime& stTime, SSatelliteState& stState);
    // The signals a satellite sends (and this receiver tracks); returns their number.
    static int SignalsOf(EGnss eSystem, int iPrn, SSignalInfo* astSignals);

    uint8_t GnssMask() const { return m_byMask; }
    const double* Antenna() const { return m_oSite.Antenna(); }
    const SGeodetic& Site() const { return m_oSite.Site(); }

private:
    static constexpr int kMaxPrn64 = 64;
    struct SSignalTrack {
        int iOutage = 0;
        bool bSlip = true;
        double dAmbiguity = 0;  // whole cycles
        uint16_t usSlips = 0;
    };
    struct STrack {
        bool bTracked = false;
        double dSignalOffset = 0;
        double dMultipathPhase = 0;
        SSignalTrack astSignals[kMaxSignals];
    };

    // A satellite as the site takes it: its true state at a GPS time.
    auto StateOf(EGnss eSystem, int iPrn) {
        return [this, eSystem, iPrn](const SGpsTime& stTime, SSatelliteState& stState) {
            TrueState(eSystem, iPrn, stTime, stState);
        };
    }
    double GeometricRange(EGnss eSystem, int iPrn, const SGpsTime& stReception, double* adSatellite,
                          double& dSatelliteClock);
    bool Observe(EGnss eSystem, int iPrn, STrack& stTrack, const SGpsTime& stTrue, double dClock,
                 int64_t i64Seconds, SMultiSatellite& stSat);
    static void FillSignal(SSignalObservation& stSignal, const SSignalObservation* pFirst,
                           EGnss eSystem);

    uint8_t m_byMask;
    CSimRandom m_oRandom;
    CReceiverSite m_oSite;
    CReceiverClock m_oClock;
    CGlonassConstellation m_oGlonass;
    STrack m_aastTracks[kGnssCount][kMaxPrn64];
    SGpsEphemeris m_astGps[kMaxPrn + 1];
    SGpsEphemeris m_astGpsTrue[kMaxPrn + 1];
    SKeplerEphemeris m_aastKepler[2][kMaxPrn64];
    SKeplerEphemeris m_aastKeplerTrue[2][kMaxPrn64];
    SGlonassEphemeris m_astGlonass[kGlonassSlots + 1];
};
