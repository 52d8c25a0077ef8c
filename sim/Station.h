// SPDX-License-Identifier: BSD-2-Clause
// The simulated station: a published IGS site position, the invented receiver
// and antenna it is equipped with, and the geometry and atmosphere seen from it.
#pragma once

#include "Geodesy.h"
#include "GpsTime.h"

struct SStationInfo {
    const char* pszSiteName;
    const char* pszFourCharId;
    const char* pszProject;
    const char* pszOperator;
    const char* pszAgency;
    const char* pszAntennaType;
    const char* pszAntennaNumber;
    const char* pszReceiverType;
    const char* pszReceiverNumber;
    const char* pszFirmware;
    const char* pszEllipsoid;
    double adMarker[3];     // ECEF of the reference point (marker), m
    double dAntennaHeight;  // antenna reference point above the marker, m
    double dAntennaEast;    // m
    double dAntennaNorth;   // m
};

extern const SStationInfo g_stSimStation;

// The antenna's position: the marker plus the antenna offsets in the local frame.
void AntennaPosition(const SStationInfo& stStation, double* adXyz);

// Surface weather and the zenith delays it causes.
struct SWeather {
    double dPressureHpa;
    double dTemperatureC;
    double dHumidityPercent;
    double dZenithDryM;
    double dZenithWetM;
    double dZenithTotalM;
};

// A smooth, repeatable weather course: daily temperature and humidity cycles and
// a pressure swing of a few days.
void WeatherAt(const SGeodetic& stSite, int64_t i64Seconds, double dFraction, SWeather& stWeather);

// Slant tropospheric delay, m.
double TroposphereDelay(const SWeather& stWeather, double dElevation);

// Slant ionospheric group delay on L1, m (L2 is (f1/f2)^2 times it; the carrier
// phase is advanced by the same amount).
double IonosphereDelayL1(const SGeodetic& stSite, const SGpsTime& stTime, double dElevation);
