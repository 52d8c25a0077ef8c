// SPDX-License-Identifier: BSD-2-Clause
// The status line's record counts, taken from the decoder's record events on
// the decode thread, so that they hold whatever the list could show.
#pragma once

#include <mutex>

#include "RecordEvents.h"
#include "RecordKindCounts.h"

class CRecordCounter final : public CRecordListener {
public:
    using SSnapshot = SRecordKindCounts;

    void OnRecordEnd(const SRecordEvent& stRecord) override;
    void Reset();
    void Read(SSnapshot& stSnapshot) const;

private:
    mutable std::mutex m_oLock;
    SSnapshot m_stCounts;
};
