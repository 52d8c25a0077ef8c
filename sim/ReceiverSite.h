// SPDX-License-Identifier: BSD-2-Clause
// What the GPS and the multi-GNSS receiver share: the antenna at the simulated
// station with the path of a signal from a satellite to it, and the receiver's
// clock.
#pragma once

#include <cstdint>

#include "GpsTime.h"
#include "Orbit.h"
#include "SimRandom.h"
#include "Station.h"

constexpr double kElevationMaskDeg = 10.0;

// Minutes since the GPS origin and milliseconds within the minute, as the records carry them.
inline void RecordTime(int64_t i64Seconds, uint32_t& ulMinutes, uint16_t& usMilliseconds) {
    ulMinutes = static_cast<uint32_t>(i64Seconds / 60);
    usMilliseconds = static_cast<uint16_t>(i64Seconds % 60 * 1000);
}

// The time and the receiver clock of an observation epoch.
struct SEpochClock {
    int64_t i64Seconds = 0;  // receiver time of the epoch, GPS seconds
    uint32_t ulMinutes = 0;
    uint16_t usMilliseconds = 0;
    double dClockOffset = 0;     // s; true time = receiver time - offset
    int32_t lClockOffsetNs = 0;  // as sent
};

// A satellite as the antenna sees it for one signal.
struct SLineOfSight {
    double adSatellite[3] = {0, 0, 0};  // at emission, in the frame of reception
    double dSatelliteClock = 0;         // s
    double dRange = 0;                  // m, with travel time and earth rotation
    double dElevation = 0;              // rad
    double dElevationDeg = 0, dAzimuthDeg = 0;
    double dTroposphere = 0;   // m
    double dIonosphereL1 = 0;  // m, at the L1 frequency
};

// The antenna at the station. A satellite is given as a function
// fnStateAt(const SGpsTime&, SSatelliteState&): its true position and clock at a GPS time.
class CReceiverSite {
public:
    CReceiverSite();

    const SGeodetic& Site() const { return m_stSite; }
    const double* Antenna() const { return m_adAntenna; }

    // The geometric range to a satellite for a signal received at true time stReception.
    template <typename FnStateAt>
    double GeometricRange(const FnStateAt& fnStateAt, const SGpsTime& stReception,
                          double* adSatellite, double& dSatelliteClock) const {
        double dTravel = 0.075;
        double dRange = 0.0;
        for (int i = 0; i < 4; ++i) {
            SSatelliteState stState;
            fnStateAt(SGpsTime{stReception.i64Seconds, stReception.dFraction - dTravel}, stState);
            dRange = RangeFromEmission(stState, dTravel, adSatellite, dSatelliteClock);
            dTravel = dRange / kSpeedOfLight;
        }
        return dRange;
    }

    // The elevation (rad) of a satellite for a signal received at stReception.
    template <typename FnStateAt>
    double Elevation(const FnStateAt& fnStateAt, const SGpsTime& stReception) const {
        double adSatellite[3];
        double dClock = 0;
        GeometricRange(fnStateAt, stReception, adSatellite, dClock);
        return ElevationOf(adSatellite);
    }
    // Whether a satellite stands above the elevation mask for a signal received at stReception.
    template <typename FnStateAt>
    bool InView(const FnStateAt& fnStateAt, const SGpsTime& stReception) const {
        return AboveMask(Elevation(fnStateAt, stReception));
    }
    static bool AboveMask(double dElevation);

    // Range, direction and atmosphere of a signal received at true time stTrue in the
    // epoch of receiver second i64Seconds.
    template <typename FnStateAt>
    void LineOfSight(const FnStateAt& fnStateAt, const SGpsTime& stTrue, int64_t i64Seconds,
                     SLineOfSight& stSight) const {
        stSight.dRange =
            GeometricRange(fnStateAt, stTrue, stSight.adSatellite, stSight.dSatelliteClock);
        Look(stTrue, i64Seconds, stSight);
    }

private:
    // The signal left the satellite one travel time dTravel earlier, and the earth turned
    // under it meanwhile: the emission position is rotated into the frame of reception.
    double RangeFromEmission(const SSatelliteState& stState, double dTravel, double* adSatellite,
                             double& dSatelliteClock) const;
    double ElevationOf(const double* adSatellite) const;
    void Look(const SGpsTime& stTrue, int64_t i64Seconds, SLineOfSight& stSight) const;

    SGeodetic m_stSite{};
    double m_adAntenna[3] = {0, 0, 0};
};

// The receiver's clock: the oscillator's offset and drift from the configuration
// and a random walk; the receiver steps its clock back by a millisecond before the
// offset grows past half of one, as many receivers do.
class CReceiverClock {
public:
    CReceiverClock(double dOffset, double dDrift, int64_t i64StartSeconds)
        : m_dOffset(dOffset), m_dDrift(dDrift), m_i64StartSeconds(i64StartSeconds) {}

    // The offset (s) at a receiver time, without a further step.
    double At(const SGpsTime& stReceiverTime) const {
        return m_dOffset + m_dDrift * SecondsSince(stReceiverTime, m_i64StartSeconds) + m_dWalk -
               kClockStep * m_iSteps;
    }
    // Moves on to the epoch of receiver second i64Seconds and fills in its time and
    // offset; true when the receiver stepped its clock at it.
    bool NextEpoch(int64_t i64Seconds, CSimRandom& oRandom, SEpochClock& stEpoch);
    // The steps so far.
    int Steps() const { return m_iSteps; }

private:
    static constexpr double kClockStep = 1e-3;

    double m_dOffset;
    double m_dDrift;
    int64_t m_i64StartSeconds;
    double m_dWalk = 0;
    int m_iSteps = 0;
};
