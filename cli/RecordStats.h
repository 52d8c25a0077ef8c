// SPDX-License-Identifier: BSD-2-Clause
// A summary of a run from the decoder's record events: records per kind and
// sub-record, check failures, bytes decoded, skipped and lost, the observation
// epochs and the gaps between them, the run's duration and rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "RecordEvents.h"
#include "RecordKindCounts.h"

class CRecordStats final : public CRecordListener {
public:
    CRecordStats();

    void OnRecordStart(const SRecordEvent& stRecord) override;
    void OnValue(const SRecordValue& stValue) override;
    void OnRecordEnd(const SRecordEvent& stRecord) override;
    void OnGap(const SGapEvent& stGap) override;

    // Writes the summary; any thread may call it while the events go on.
    void Print(FILE* pFile) const;

private:
    mutable std::mutex m_oLock;
    SRecordKindCounts m_stKinds;
    uint64_t m_ui64RecordBytes = 0;
    uint64_t m_ui64Skipped = 0;
    uint64_t m_ui64SkippedStretches = 0;
    uint64_t m_ui64Lost = 0;
    uint64_t m_ui64NotDecoded = 0;
    // Epoch time of the record being decoded, from its top-level values.
    bool m_bObservation = false;
    int m_iDepth = 0;
    uint64_t m_ui64Minutes = 0;
    uint64_t m_ui64Milliseconds = 0;
    bool m_bHaveMinutes = false;
    bool m_bHaveMilliseconds = false;
    // Observation epochs in milliseconds of GPS time.
    uint64_t m_ui64Epochs = 0;
    int64_t m_i64FirstEpochMs = 0;
    int64_t m_i64LastEpochMs = 0;
    int64_t m_i64IntervalMs = 0;  // the smallest step between epochs seen
    uint64_t m_ui64EpochGaps = 0;
    int64_t m_i64LongestGapMs = 0;
    std::chrono::steady_clock::time_point m_tStart;
};
