// SPDX-License-Identifier: BSD-2-Clause
#include "RecordStats.h"

#include <cstring>

#include "RecordTable.h"

namespace {

constexpr uint32_t kObservationID = 0x7f;

unsigned long long Ull(uint64_t ui64Value) {
    return static_cast<unsigned long long>(ui64Value);
}

}  // namespace

CRecordStats::CRecordStats() : m_tStart(std::chrono::steady_clock::now()) {}

void CRecordStats::OnRecordStart(const SRecordEvent& stRecord) {
    m_bObservation = stRecord.ulRecordID == kObservationID;
    m_iDepth = 0;
    m_bHaveMinutes = false;
    m_bHaveMilliseconds = false;
}

void CRecordStats::OnValue(const SRecordValue& stValue) {
    switch (stValue.eType) {
        case SRecordValue::EType::OpenObject:
        case SRecordValue::EType::OpenList:
            ++m_iDepth;
            return;
        case SRecordValue::EType::Close:
            --m_iDepth;
            return;
        case SRecordValue::EType::Unsigned:
            break;
        default:
            return;
    }
    if (!m_bObservation || m_iDepth != 0 || stValue.pszName == nullptr) {
        return;
    }
    if (std::strcmp(stValue.pszName, "gps_minutes") == 0) {
        m_ui64Minutes = stValue.u.ui64;
        m_bHaveMinutes = true;
    } else if (std::strcmp(stValue.pszName, "milliseconds") == 0) {
        m_ui64Milliseconds = stValue.u.ui64;
        m_bHaveMilliseconds = true;
    }
}

void CRecordStats::OnRecordEnd(const SRecordEvent& stRecord) {
    std::lock_guard<std::mutex> oLock(m_oLock);
    const bool bFailed = stRecord.eVerdict != ECheckVerdict::Ok;
    m_ui64RecordBytes += stRecord.ulLength;
    m_stKinds.Count(stRecord);
    if (!m_bObservation || bFailed || !m_bHaveMinutes || !m_bHaveMilliseconds) {
        return;
    }
    const auto i64EpochMs = static_cast<int64_t>(m_ui64Minutes * 60000 + m_ui64Milliseconds);
    if (m_ui64Epochs > 0) {
        const int64_t i64Step = i64EpochMs - m_i64LastEpochMs;
        if (i64Step > 0 && (m_i64IntervalMs == 0 || i64Step < m_i64IntervalMs)) {
            m_i64IntervalMs = i64Step;
        }
        // A step longer than one and a half intervals left epochs out.
        if (m_i64IntervalMs > 0 && 2 * i64Step > 3 * m_i64IntervalMs) {
            ++m_ui64EpochGaps;
            if (i64Step > m_i64LongestGapMs) {
                m_i64LongestGapMs = i64Step;
            }
        }
    } else {
        m_i64FirstEpochMs = i64EpochMs;
    }
    // Several records of one epoch (other sub-records) count once.
    if (m_ui64Epochs == 0 || i64EpochMs != m_i64LastEpochMs) {
        ++m_ui64Epochs;
    }
    m_i64LastEpochMs = i64EpochMs;
}

void CRecordStats::OnGap(const SGapEvent& stGap) {
    std::lock_guard<std::mutex> oLock(m_oLock);
    switch (stGap.eKind) {
        case SGapEvent::EKind::Skipped:
            m_ui64Skipped += stGap.ui64Bytes;
            ++m_ui64SkippedStretches;
            break;
        case SGapEvent::EKind::Lost:
            m_ui64Lost += stGap.ui64Bytes;
            break;
        case SGapEvent::EKind::NotDecoded:
            m_ui64NotDecoded += stGap.ui64Bytes;
            break;
    }
}

void CRecordStats::Print(FILE* pFile) const {
    std::lock_guard<std::mutex> oLock(m_oLock);
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_tStart).count();
    const uint64_t ui64Records = m_stKinds.ui64Records;
    const uint64_t ui64Failed = m_stKinds.ui64Failed;
    std::fprintf(pFile, "records: %llu, check failures: %llu\n", Ull(ui64Records), Ull(ui64Failed));
    for (size_t i = 0; i < m_stKinds.nKinds; ++i) {
        const SRecordKindCounts::SKind& stKind = m_stKinds.astKinds[i];
        char szLabel[24];
        RecordKindLabel(stKind.ulRecordID, stKind.iSubrecord, szLabel, sizeof szLabel);
        const char* pszName = SubrecordKindName(stKind.ulRecordID, stKind.iSubrecord);
        std::fprintf(pFile, "  %-8s %10llu", szLabel, Ull(stKind.ui64Records));
        if (stKind.ui64Failed != 0) {
            std::fprintf(pFile, " (%llu failed)", Ull(stKind.ui64Failed));
        }
        std::fprintf(pFile, "  %s\n", pszName != nullptr ? pszName : "not decoded");
    }
    if (m_stKinds.ui64OtherRecords != 0) {
        std::fprintf(pFile, "  other kinds %llu\n", Ull(m_stKinds.ui64OtherRecords));
    }
    std::fprintf(pFile,
                 "bytes: %llu in records, %llu skipped in %llu stretches, %llu lost, %llu not "
                 "decoded\n",
                 Ull(m_ui64RecordBytes), Ull(m_ui64Skipped), Ull(m_ui64SkippedStretches),
                 Ull(m_ui64Lost), Ull(m_ui64NotDecoded));
    if (m_ui64Epochs != 0) {
        std::fprintf(pFile,
                     "observation epochs: %llu over %.3f s of GPS time, every %.3f s, %llu "
                     "gaps",
                     Ull(m_ui64Epochs),
                     static_cast<double>(m_i64LastEpochMs - m_i64FirstEpochMs) / 1000.0,
                     static_cast<double>(m_i64IntervalMs) / 1000.0, Ull(m_ui64EpochGaps));
        if (m_ui64EpochGaps != 0) {
            std::fprintf(pFile, " (longest %.3f s)",
                         static_cast<double>(m_i64LongestGapMs) / 1000.0);
        }
        std::fputc('\n', pFile);
    }
    std::fprintf(
        pFile, "run: %.3f s, %.1f records/s, %.0f bytes/s\n", dSeconds,
        dSeconds > 0 ? static_cast<double>(ui64Records) / dSeconds : 0.0,
        dSeconds > 0 ? static_cast<double>(m_ui64RecordBytes + m_ui64Skipped) / dSeconds : 0.0);
}
