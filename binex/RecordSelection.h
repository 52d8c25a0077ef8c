// SPDX-License-Identifier: BSD-2-Clause
// The record kinds a user chose to see, e.g. "0x7f-05,0x01": a record ID alone
// takes every sub-record of it.
#pragma once

#include <cstddef>
#include <cstdint>

struct SRecordSelection {
    static constexpr size_t kMaxKinds = 64;
    static constexpr int kAnySubrecord = -1;
    struct SKind {
        uint32_t ulRecordID;
        int iSubrecord;
    };
    SKind astKinds[kMaxKinds] = {};
    size_t nKinds = 0;

    bool Matches(uint32_t ulRecordID, int iSubrecord) const {
        for (size_t i = 0; i < nKinds; ++i) {
            if (astKinds[i].ulRecordID == ulRecordID &&
                (astKinds[i].iSubrecord == kAnySubrecord || astKinds[i].iSubrecord == iSubrecord)) {
                return true;
            }
        }
        return false;
    }
};
