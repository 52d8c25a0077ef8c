// SPDX-License-Identifier: BSD-2-Clause
// The Streams view: what arrives, per record kind and sub-record (count, rate,
// last seen, check failures), and what became of each source (state, connected
// since, bytes, next attempt).
#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "RecordEvents.h"
#include "RecordKindCounts.h"

class QTableWidget;

// Record counts per kind with the time each kind was last seen, taken on the
// decode thread.
class CStreamTracker final : public CRecordListener {
public:
    using Clock = std::chrono::steady_clock;
    struct SSnapshot {
        SRecordKindCounts stCounts;
        // Index as in stCounts.astKinds.
        Clock::time_point atLastSeen[SRecordKindCounts::kMaxKinds] = {};
        Clock::time_point tTaken;
    };

    void OnRecordEnd(const SRecordEvent& stRecord) override;
    void Reset();
    void Read(SSnapshot& stSnapshot) const;

private:
    mutable std::mutex m_oLock;
    SSnapshot m_stState;
};

// One source as the Streams view shows it.
struct SSourceRow {
    QString strName;   // "COM", "TCP/IP", "File"
    QString strState;  // as beside the source's button; empty when not in use
    bool bConnected = false;
    uint64_t ui64Bytes = 0;
    // Seconds until the next reconnect attempt; negative for none.
    int iNextAttemptS = -1;
};

class CStreamsView : public QWidget {
    Q_OBJECT
public:
    explicit CStreamsView(QWidget* pParent = nullptr);

    void Update(const CStreamTracker::SSnapshot& stSnapshot,
                const std::vector<SSourceRow>& vSources);
    // After the user cleared: rates start again.
    void Clear();

    QTableWidget* Records() const { return m_pRecords; }
    QTableWidget* Sources() const { return m_pSources; }

private:
    struct SRate {
        uint32_t ulRecordID;
        int iSubrecord;
        uint64_t ui64Records;
        double dPerSecond;
    };
    QTableWidget* m_pRecords = nullptr;
    QTableWidget* m_pSources = nullptr;
    // The counts of the last update, for the rates.
    std::vector<SRate> m_vRates;
    CStreamTracker::Clock::time_point m_tLast;
    size_t m_nSizedRows = 0;
    // When each source was seen connected first, since it last was not.
    std::vector<std::pair<QString, QDateTime>> m_vConnectedSince;
};
