// SPDX-License-Identifier: BSD-2-Clause
// Helpers of the ephemeris makers, the GPS constellation and the other systems'
// orbits alike: the scale-factor grid that navigation messages carry their
// parameters on, angle wrapping, and a fixed spread per satellite that lets
// parameters differ from satellite to satellite without a table column each.
#pragma once

#include <cmath>
#include <cstdint>

#include "Orbit.h"

// The nearest multiple of 2^iPowerOfTwo.
inline double Quantize(double dValue, int iPowerOfTwo) {
    const double dScale = std::ldexp(1.0, iPowerOfTwo);
    return std::round(dValue / dScale) * dScale;
}
// Angles are sent in semicircles.
inline double QuantizeAngle(double dRadians) {
    return Quantize(dRadians / kGpsPi, -31) * kGpsPi;
}

// The angle in [-pi, pi).
inline double WrapAngle(double dAngle) {
    const double dTwoPi = 2.0 * kGpsPi;
    dAngle = std::fmod(dAngle, dTwoPi);
    if (dAngle >= kGpsPi) {
        dAngle -= dTwoPi;
    } else if (dAngle < -kGpsPi) {
        dAngle += dTwoPi;
    }
    return dAngle;
}

// A fixed value in [0, 1) per satellite number and quantity.
inline double SatelliteSpread(int iSatellite, int iQuantity) {
    uint32_t ul = static_cast<uint32_t>(iSatellite) * 2654435761u ^
                  static_cast<uint32_t>(iQuantity + 1) * 40503u;
    ul ^= ul >> 15;
    ul *= 2246822519u;
    ul ^= ul >> 13;
    return static_cast<double>(ul) / 4294967296.0;
}
