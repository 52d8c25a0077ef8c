// SPDX-License-Identifier: BSD-2-Clause
// The status line's record counts, taken from the decoder's record events on
// the decode thread, so that they hold whatever the list could show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "RecordEvents.h"

class CRecordCounter final : public CRecordListener {
public:
    // Kinds beyond this many are counted together as other records.
    static constexpr size_t kMaxKinds = 64;
    struct SKindCount {
        uint32_t ulRecordID;
        int iSubrecord;
        uint64_t ui64Records;
    };
    struct SSnapshot {
        SKindCount astKinds[kMaxKinds];
        size_t nKinds = 0;
        uint64_t ui64Records = 0;
        uint64_t ui64OtherRecords = 0;
        uint64_t ui64CheckFailures = 0;
    };

    void OnRecordEnd(const SRecordEvent& stRecord) override;
    void Reset();
    void Read(SSnapshot& stSnapshot) const;

private:
    mutable std::mutex m_oLock;
    SSnapshot m_stCounts;
};
