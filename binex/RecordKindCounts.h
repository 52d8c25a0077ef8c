// SPDX-License-Identifier: BSD-2-Clause
// Records counted per kind (record ID and sub-record) in a fixed table, with
// their check failures; kinds beyond its room are counted together.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RecordEvents.h"

struct SRecordKindCounts {
    static constexpr size_t kMaxKinds = 64;
    struct SKind {
        uint32_t ulRecordID;
        int iSubrecord;
        uint64_t ui64Records;
        uint64_t ui64Failed;
    };
    SKind astKinds[kMaxKinds] = {};
    size_t nKinds = 0;
    uint64_t ui64Records = 0;
    uint64_t ui64Failed = 0;
    // Records of kinds beyond the table's room.
    uint64_t ui64OtherRecords = 0;

    // A check that did not verify (or a record cut short) counts as a failure.
    void Count(const SRecordEvent& stRecord) {
        const uint64_t ui64Failed1 = stRecord.eVerdict != ECheckVerdict::Ok ? 1 : 0;
        ++ui64Records;
        ui64Failed += ui64Failed1;
        for (size_t i = 0; i < nKinds; ++i) {
            SKind& stKind = astKinds[i];
            if (stKind.ulRecordID == stRecord.ulRecordID &&
                stKind.iSubrecord == stRecord.iSubrecord) {
                ++stKind.ui64Records;
                stKind.ui64Failed += ui64Failed1;
                return;
            }
        }
        if (nKinds < kMaxKinds) {
            astKinds[nKinds++] = {stRecord.ulRecordID, stRecord.iSubrecord, 1, ui64Failed1};
        } else {
            ++ui64OtherRecords;
        }
    }
};
