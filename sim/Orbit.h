// SPDX-License-Identifier: BSD-2-Clause
// The GPS broadcast ephemeris as record 0x01 carries it; orbits/ turns it into a
// satellite position and clock offset.
#pragma once

#include <cstdint>

#include "Ephemeris.h"
#include "GpsTime.h"

constexpr double kFrequencyL1 = 1575420000.0;  // Hz
constexpr double kFrequencyL2 = 1227600000.0;  // Hz
constexpr double kWavelengthL1 = kSpeedOfLight / kFrequencyL1;
constexpr double kWavelengthL2 = kSpeedOfLight / kFrequencyL2;

// One data set, with the fields in the types and units the record stores.
struct SGpsEphemeris {
    uint8_t byPrn = 0;  // 1 to 32
    uint16_t usGpsWeek = 0;
    int32_t iToW = 0;  // time of message, s of week
    int32_t iToC = 0;  // time of clock = time of ephemeris, s of week
    float fTGD = 0;    // s
    int32_t iIODC = 0;
    float fAf2 = 0;  // s/s^2
    float fAf1 = 0;  // s/s
    float fAf0 = 0;  // s
    int32_t iIODE = 0;
    float fDeltaN = 0;  // semicircles/s
    double dM0 = 0;     // rad
    double de = 0;
    double dSqrtA = 0;                                                 // m^0.5
    float fCic = 0, fCrc = 0, fCis = 0, fCrs = 0, fCuc = 0, fCus = 0;  // rad, m
    double dOmega0 = 0;                                                // rad
    double dOmega = 0;                                                 // rad
    double di0 = 0;                                                    // rad
    float fOmegaDot = 0;                                               // semicircles/s
    float fIdot = 0;                                                   // semicircles/s
    float fURA = 0;                                                    // dm
    uint16_t usCodedValue = 0;                                         // bits 0-5 health
    uint16_t usRemainingPieces = 0;
    int64_t i64Toe = 0;  // the same epoch as usGpsWeek and iToC, in GPS seconds
    int64_t i64Toc = 0;  // clock reference: i64Toe in a broadcast set
};

// The set as the orbit algorithm takes it; dAf0 in full precision where one is at hand.
SKeplerOrbit KeplerOrbitOf(const SGpsEphemeris& stEph, EOrbitSystem eSystem, double dAf0);

// Position (earth-fixed at the time itself) and clock offset at GPS time stTime.
void ComputeSatellite(const SGpsEphemeris& stEph, const SGpsTime& stTime, SSatelliteState& stState);
