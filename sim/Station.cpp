// SPDX-License-Identifier: BSD-2-Clause
#include "Station.h"

#include <cmath>

#include "Orbit.h"

// Wettzell, Germany: the published position of the IGS station WTZR.
const SStationInfo g_stSimStation = {
    "Wettzell, Germany (simulated receiver)",
    "WTZR",
    "Korvalin receiver simulation",
    "Korvalin",
    "Korvalin project",
    "KRV-CR700 CHOKE RING",
    "KA700-0417",
    "KORVALIN SIM-R3",
    "SR3-004217",
    "3.1.4-sim",
    "WGS 84",
    {4075580.396, 931853.960, 4801568.250},
    0.0710,
    0.0,
    0.0,
};

namespace {

constexpr double kWgs84A = 6378137.0;
constexpr double kTwoPi = 2.0 * kGpsPi;

}  // namespace

void AntennaPosition(const SStationInfo& stStation, double* adXyz) {
    const SGeodetic stGeo = GeodeticFromEcef(stStation.adMarker);
    const double dSinLat = std::sin(stGeo.dLatitude), dCosLat = std::cos(stGeo.dLatitude);
    const double dSinLon = std::sin(stGeo.dLongitude), dCosLon = std::cos(stGeo.dLongitude);
    const double dE = stStation.dAntennaEast, dN = stStation.dAntennaNorth;
    const double dU = stStation.dAntennaHeight;
    adXyz[0] =
        stStation.adMarker[0] - dSinLon * dE - dSinLat * dCosLon * dN + dCosLat * dCosLon * dU;
    adXyz[1] =
        stStation.adMarker[1] + dCosLon * dE - dSinLat * dSinLon * dN + dCosLat * dSinLon * dU;
    adXyz[2] = stStation.adMarker[2] + dCosLat * dN + dSinLat * dU;
}

namespace {

// Hours of local solar time.
double LocalHour(const SGeodetic& stSite, int64_t i64Seconds, double dFraction) {
    const double dSecondOfDay =
        static_cast<double>(i64Seconds - kGpsMinusUtcSeconds -
                            FloorDiv(i64Seconds - kGpsMinusUtcSeconds, kSecondsPerDay) *
                                kSecondsPerDay) +
        dFraction;
    const double dHour = dSecondOfDay / 3600.0 + stSite.dLongitude / kGpsPi * 12.0;
    return std::fmod(dHour + 24.0, 24.0);
}

}  // namespace

void WeatherAt(const SGeodetic& stSite, int64_t i64Seconds, double dFraction, SWeather& stWeather) {
    const double dHour = LocalHour(stSite, i64Seconds, dFraction);
    const double dDays = static_cast<double>(i64Seconds) / 86400.0 + dFraction / 86400.0;
    const double dDaily = std::sin(kTwoPi * (dHour - 9.0) / 24.0);  // warmest at 15 h

    // Standard atmosphere at the station height, a synoptic swing and the semidiurnal tide.
    const double dSeaLevel = 1013.25 + 6.0 * std::sin(kTwoPi * dDays / 3.7);
    stWeather.dPressureHpa = dSeaLevel * std::pow(1.0 - 2.25577e-5 * stSite.dHeight, 5.25588) +
                             0.6 * std::sin(kTwoPi * dHour / 12.0);
    stWeather.dTemperatureC = 9.0 + 6.5 * dDaily + 3.0 * std::sin(kTwoPi * dDays / 5.3);
    stWeather.dHumidityPercent = std::fmin(
        100.0, std::fmax(15.0, 72.0 - 22.0 * dDaily + 8.0 * std::sin(kTwoPi * dDays / 2.9)));

    // Saastamoinen's zenith delays.
    const double dHeightKm = stSite.dHeight / 1000.0;
    stWeather.dZenithDryM =
        0.0022768 * stWeather.dPressureHpa /
        (1.0 - 0.00266 * std::cos(2.0 * stSite.dLatitude) - 0.00028 * dHeightKm);
    const double dKelvin = stWeather.dTemperatureC + 273.15;
    const double dVapourHpa =
        stWeather.dHumidityPercent / 100.0 * 6.1078 *
        std::exp(17.27 * stWeather.dTemperatureC / (stWeather.dTemperatureC + 237.3));
    stWeather.dZenithWetM = 0.002277 * (1255.0 / dKelvin + 0.05) * dVapourHpa;
    stWeather.dZenithTotalM = stWeather.dZenithDryM + stWeather.dZenithWetM;
}

double TroposphereDelay(const SWeather& stWeather, double dElevation) {
    const double dSin = std::sin(dElevation);
    const double dMapping = 1.001 / std::sqrt(0.002001 + dSin * dSin);
    return stWeather.dZenithTotalM * dMapping;
}

double IonosphereDelayL1(const SGeodetic& stSite, const SGpsTime& stTime, double dElevation) {
    // Vertical electron content with a daytime maximum at 14 h local time, mapped with
    // a thin shell at 350 km.
    const double dHour = LocalHour(stSite, stTime.i64Seconds, stTime.dFraction);
    const double dDayShape = std::cos(kTwoPi * (dHour - 14.0) / 24.0);
    const double dTecu = 6.0 + (dDayShape > 0.0 ? 16.0 * dDayShape : 0.0);
    const double dVertical = 40.3e16 * dTecu / (kFrequencyL1 * kFrequencyL1);
    const double dRatio = kWgs84A * std::cos(dElevation) / (kWgs84A + 350000.0);
    return dVertical / std::sqrt(1.0 - dRatio * dRatio);
}
