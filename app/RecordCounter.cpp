// SPDX-License-Identifier: BSD-2-Clause
#include "RecordCounter.h"

void CRecordCounter::OnRecordEnd(const SRecordEvent& stRecord) {
    // A record cut short by its chunk's end is no record.
    if (stRecord.eVerdict == ECheckVerdict::Incomplete) {
        return;
    }
    std::lock_guard<std::mutex> oLock(m_oLock);
    ++m_stCounts.ui64Records;
    if (stRecord.eVerdict == ECheckVerdict::Failed) {
        ++m_stCounts.ui64CheckFailures;
    }
    for (size_t i = 0; i < m_stCounts.nKinds; ++i) {
        SKindCount& stKind = m_stCounts.astKinds[i];
        if (stKind.ulRecordID == stRecord.ulRecordID && stKind.iSubrecord == stRecord.iSubrecord) {
            ++stKind.ui64Records;
            return;
        }
    }
    if (m_stCounts.nKinds < kMaxKinds) {
        m_stCounts.astKinds[m_stCounts.nKinds++] = {stRecord.ulRecordID, stRecord.iSubrecord, 1};
    } else {
        ++m_stCounts.ui64OtherRecords;
    }
}

void CRecordCounter::Reset() {
    std::lock_guard<std::mutex> oLock(m_oLock);
    m_stCounts = SSnapshot();
}

void CRecordCounter::Read(SSnapshot& stSnapshot) const {
    std::lock_guard<std::mutex> oLock(m_oLock);
    stSnapshot = m_stCounts;
}
