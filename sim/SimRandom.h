// SPDX-License-Identifier: BSD-2-Clause
// A small, fast and repeatable random source (splitmix64): the same seed gives
// the same simulated receiver on every machine.
#pragma once

#include <cmath>
#include <cstdint>

class CSimRandom {
public:
    explicit CSimRandom(uint64_t ui64Seed) : m_ui64State(ui64Seed) {}

    uint64_t Next() {
        uint64_t ui64 = (m_ui64State += 0x9e3779b97f4a7c15ull);
        ui64 = (ui64 ^ (ui64 >> 30)) * 0xbf58476d1ce4e5b9ull;
        ui64 = (ui64 ^ (ui64 >> 27)) * 0x94d049bb133111ebull;
        return ui64 ^ (ui64 >> 31);
    }
    // Uniform in [0, 1).
    double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform integer in [iLow, iHigh].
    int Between(int iLow, int iHigh) {
        return iLow + static_cast<int>(Next() % static_cast<uint64_t>(iHigh - iLow + 1));
    }
    // Standard normal (Box-Muller).
    double Gaussian() {
        const double dU1 = 1.0 - Uniform();
        const double dU2 = Uniform();
        return std::sqrt(-2.0 * std::log(dU1)) * std::cos(6.283185307179586 * dU2);
    }

private:
    uint64_t m_ui64State;
};

// A repeatable value in [-1, 1) from a key, for quantities that must not depend
// on the order in which they are asked for (sensor noise of state and weather).
inline double HashNoise(uint64_t ui64Key) {
    CSimRandom oRandom(ui64Key * 0x2545f4914f6cdd1dull);
    return 2.0 * oRandom.Uniform() - 1.0;
}
