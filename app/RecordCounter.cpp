// SPDX-License-Identifier: BSD-2-Clause
#include "RecordCounter.h"

void CRecordCounter::OnRecordEnd(const SRecordEvent& stRecord) {
    // A record cut short by its chunk's end is no record.
    if (stRecord.eVerdict == ECheckVerdict::Incomplete) {
        return;
    }
    std::lock_guard<std::mutex> oLock(m_oLock);
    m_stCounts.Count(stRecord);
}

void CRecordCounter::Reset() {
    std::lock_guard<std::mutex> oLock(m_oLock);
    m_stCounts = SSnapshot();
}

void CRecordCounter::Read(SSnapshot& stSnapshot) const {
    std::lock_guard<std::mutex> oLock(m_oLock);
    stSnapshot = m_stCounts;
}
