// SPDX-License-Identifier: BSD-2-Clause
// Bursts of noise between the records of the sample recordings: no real record
// is lost, and noise makes up few records. The full campaign, with more bursts,
// is scripts/noise-campaign.sh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "NoiseCampaign.h"

namespace {

using namespace binex_test;

// Bursts per recording and noise kind; an optimised build has time for more.
uint64_t Bursts() {
    if (const char* psz = std::getenv("KORVALIN_NOISE_BURSTS")) {
        return std::strtoull(psz, nullptr, 10);
    }
#ifdef NDEBUG
    return 40000;
#else
    return 3000;
#endif
}

TEST(NoiseCampaign, NoRealRecordIsLostAndNoiseMakesUpFewRecords) {
    // Phantoms per 100 MB of noise that scripts/noise-campaign.sh measures: uniform
    // ~20 (0-55 by recording and seed), sync-heavy ~6,500 (mostly valid empty
    // records); the bounds leave room for chance.
    struct SCase {
        ENoise eNoise;
        double dPhantomsPer100MB;
    };
    for (const char* pszName : {"station-le.bnx", "station-be.bnx", "station-gnss-be.bnx"}) {
        const Bytes abyRecording = ReadRecording(std::string(KORVALIN_SAMPLES) + "/" + pszName);
        ASSERT_FALSE(abyRecording.empty()) << pszName;
        for (const SCase& stCase :
             {SCase{ENoise::Uniform, 400.0}, SCase{ENoise::SyncHeavy, 40000.0}}) {
            const SCampaignResult st = RunNoiseCampaign(abyRecording, stCase.eNoise, Bursts(), 1);
            const double dMB = static_cast<double>(st.ui64NoiseBytes) / 1e6;
            EXPECT_EQ(st.ui64Lost, 0u) << pszName;
            EXPECT_LE(static_cast<double>(st.ui64Phantoms),
                      3.0 + dMB * stCase.dPhantomsPer100MB / 100.0)
                << pszName;
        }
    }
}

}  // namespace
