// SPDX-License-Identifier: BSD-2-Clause
// The noise campaign of scripts/noise-campaign.sh: bursts of noise between the
// records of recordings, and what the record assembler makes of them.
//   noise_campaign SEED BURSTS RECORDING...
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "NoiseCampaign.h"

using namespace binex_test;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SEED BURSTS RECORDING...\n", argv[0]);
        return 2;
    }
    const auto ulSeed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const uint64_t ui64Bursts = std::strtoull(argv[2], nullptr, 10);
    std::printf("%-22s %-10s %9s %9s %9s %6s %9s %11s %8s\n", "recording", "noise", "records",
                "bursts", "noise MB", "lost", "phantoms", "per 100 MB", "damaged");
    bool bLost = false;
    for (int i = 3; i < argc; ++i) {
        const Bytes abyRecording = ReadRecording(argv[i]);
        if (abyRecording.empty()) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 2;
        }
        const std::string strName =
            std::string(argv[i]).substr(std::string(argv[i]).rfind('/') + 1);
        for (const ENoise eNoise : {ENoise::Uniform, ENoise::SyncHeavy}) {
            const SCampaignResult st = RunNoiseCampaign(abyRecording, eNoise, ui64Bursts,
                                                        ulSeed + static_cast<uint32_t>(i));
            const double dMB = static_cast<double>(st.ui64NoiseBytes) / 1e6;
            std::printf("%-22s %-10s %9" PRIu64 " %9" PRIu64 " %9.2f %6" PRIu64 " %9" PRIu64
                        " %11.2f %8" PRIu64 "\n",
                        strName.c_str(), eNoise == ENoise::Uniform ? "uniform" : "sync-heavy",
                        st.ui64Records, st.ui64Bursts, dMB, st.ui64Lost, st.ui64Phantoms,
                        dMB > 0 ? static_cast<double>(st.ui64Phantoms) * 100.0 / dMB : 0.0,
                        st.ui64Damaged);
            std::fflush(stdout);
            bLost = bLost || st.ui64Lost != 0;
        }
    }
    return bLost ? 1 : 0;
}
