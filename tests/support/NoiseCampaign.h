// SPDX-License-Identifier: BSD-2-Clause
// Bursts of noise between the records of a real recording, through one record
// assembler: which original records come out, and what comes out that is none.
// With NOISE_CAMPAIGN_SHOW set, each lost record and phantom goes to standard
// error with the bytes around it.
#pragma once

#include <cstdint>
#include <string>

#include "BinexEncoder.h"

namespace binex_test {

enum class ENoise {
    Uniform,    // every byte value alike
    SyncHeavy,  // synchronization bytes and small values, which frame short records easily
};

struct SCampaignResult {
    uint64_t ui64Bursts = 0;
    uint64_t ui64NoiseBytes = 0;
    uint64_t ui64Records = 0;   // original records fed
    uint64_t ui64Lost = 0;      // original records not accepted
    uint64_t ui64Phantoms = 0;  // accepted records with a valid check that are no original
    uint64_t ui64Damaged = 0;   // noise shown as a damaged record (its check fails)
};

// Repeats the recording until ui64Bursts bursts of 1 to 300 bytes have followed
// 30 % of its records, feeds it in pieces of 1 to 4096 bytes, and compares.
SCampaignResult RunNoiseCampaign(const Bytes& abyRecording, ENoise eNoise, uint64_t ui64Bursts,
                                 uint32_t ulSeed);

Bytes ReadRecording(const std::string& strPath);

}  // namespace binex_test
