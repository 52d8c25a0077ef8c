// SPDX-License-Identifier: BSD-2-Clause
#include "StreamsView.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "RecordTable.h"

// Counts decoded records by kind and shows the counts, with the state of each source, in two
// tables. OnRecordEnd adds to a shared state under a lock, and Read copies that state out with the
// time of the copy, so the tables are filled without holding up the decoder. Update compares each
// snapshot with an earlier one to get rates, then rebuilds the rows. The snapshot's last-seen
// times run parallel to its kinds, so both must keep the same order. After the counts are reset,
// Clear has to drop the old rates before the next Update.
void CStreamTracker::OnRecordEnd(const SRecordEvent& stRecord) {
    // A record cut short by its chunk's end is no record.
    if (stRecord.eVerdict == ECheckVerdict::Incomplete) {
        return;
    }
    const Clock::time_point tNow = Clock::now();
    std::lock_guard<std::mutex> oLock(m_oLock);
    SRecordKindCounts& stCounts = m_stState.stCounts;
    stCounts.Count(stRecord);
    // The search comes after Count, so that a kind seen for the first time can already have its
    // entry. A record whose kind has no entry of its own matches nothing and leaves no time.
    for (size_t i = 0; i < stCounts.nKinds; ++i) {
        if (stCounts.astKinds[i].ulRecordID == stRecord.ulRecordID &&
            stCounts.astKinds[i].iSubrecord == stRecord.iSubrecord) {
            m_stState.atLastSeen[i] = tNow;
            break;
        }
    }
}

void CStreamTracker::Reset() {
    std::lock_guard<std::mutex> oLock(m_oLock);
    // Counts and times are replaced together, so no time is left at an index that a different kind
    // may take next.
    m_stState = SSnapshot();
}

void CStreamTracker::Read(SSnapshot& stSnapshot) const {
    {
        std::lock_guard<std::mutex> oLock(m_oLock);
        stSnapshot = m_stState;
    }
    // Taken after the copy, so it is later than the last-seen times in it and their ages do not
    // come out negative.
    stSnapshot.tTaken = Clock::now();
}

namespace {

enum ERecordColumn {
    kColKind,
    kColName,
    kColCount,
    kColRate,
    kColLastSeen,
    kColFailures,
    kRecordColumns
};
enum ESourceColumn { kColSource, kColState, kColSince, kColBytes, kColNext, kSourceColumns };

// Sorts by number where the text is one.
class CNumberItem : public QTableWidgetItem {
public:
    CNumberItem(const QString& strText, double dValue)
        : QTableWidgetItem(strText), m_dValue(dValue) {
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // Two number items compare by value, so 9 comes before 10 and "now" before "5 s ago". Against
    // a plain item the text decides.
    bool operator<(const QTableWidgetItem& oOther) const override {
        const auto* pOther = dynamic_cast<const CNumberItem*>(&oOther);
        return pOther != nullptr ? m_dValue < pOther->m_dValue
                                 : QTableWidgetItem::operator<(oOther);
    }

private:
    // The sort key only; the cell shows the text, which may be rounded or empty.
    double m_dValue;
};

QTableWidget* MakeTable(QWidget* pParent, const QStringList& lstHeaders) {
    auto* pTable = new QTableWidget(0, static_cast<int>(lstHeaders.size()), pParent);
    pTable->setHorizontalHeaderLabels(lstHeaders);
    pTable->verticalHeader()->setVisible(false);
    pTable->verticalHeader()->setDefaultSectionSize(pTable->fontMetrics().height() + 4);
    pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    pTable->horizontalHeader()->setStretchLastSection(true);
    pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    return pTable;
}

// Fractions are cut off, not rounded: 119.9 gives "119 s ago", 120 gives "2 min ago", and 7200
// gives "2 h ago". Each limit is two of the next unit, so "1 min" and "1 h" never show.
QString Ago(double dSeconds) {
    if (dSeconds < 1.0) {
        return QStringLiteral("now");
    }
    if (dSeconds < 120.0) {
        return QStringLiteral("%1 s ago").arg(static_cast<int>(dSeconds));
    }
    if (dSeconds < 7200.0) {
        return QStringLiteral("%1 min ago").arg(static_cast<int>(dSeconds / 60.0));
    }
    return QStringLiteral("%1 h ago").arg(static_cast<int>(dSeconds / 3600.0));
}

}  // namespace

CStreamsView::CStreamsView(QWidget* pParent) : QWidget(pParent) {
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(2, 2, 2, 2);
    m_pRecords = MakeTable(this, {QStringLiteral("Record"), QStringLiteral("Kind"),
                                  QStringLiteral("Count"), QStringLiteral("Rate [1/s]"),
                                  QStringLiteral("Last seen"), QStringLiteral("Check failures")});
    // Sorting stays on for the user's clicks on the headers, so Update has to switch it off while
    // it fills rows.
    m_pRecords->setSortingEnabled(true);
    m_pRecords->sortByColumn(kColKind, Qt::AscendingOrder);
    m_pSources = MakeTable(
        this, {QStringLiteral("Source"), QStringLiteral("State"), QStringLiteral("Connected since"),
               QStringLiteral("Bytes"), QStringLiteral("Next attempt")});
    m_pSources->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pLayout->addWidget(m_pRecords, 3);
    pLayout->addWidget(new QLabel(QStringLiteral("Sources"), this));
    pLayout->addWidget(m_pSources, 1);
}

void CStreamsView::Clear() {
    // Without old rates the next Update only takes a new starting point and shows rates of zero.
    // The sources and their connection times are kept.
    m_vRates.clear();
    m_pRecords->setRowCount(0);
    m_nSizedRows = 0;
}

void CStreamsView::Update(const CStreamTracker::SSnapshot& stSnapshot,
                          const std::vector<SSourceRow>& vSources) {
    const SRecordKindCounts& stCounts = stSnapshot.stCounts;
    const double dInterval = std::chrono::duration<double>(stSnapshot.tTaken - m_tLast).count();
    // A rate needs earlier counts and more than 50 ms since they were taken, as a tiny interval
    // would blow up the quotient.
    const bool bRates = !m_vRates.empty() && dInterval > 0.05;
    std::vector<SRate> vRates;
    vRates.reserve(stCounts.nKinds);
    for (size_t i = 0; i < stCounts.nKinds; ++i) {
        const SRecordKindCounts::SKind& stKind = stCounts.astKinds[i];
        SRate stRate{stKind.ulRecordID, stKind.iSubrecord, stKind.ui64Records, 0.0};
        const auto itOld = std::find_if(m_vRates.begin(), m_vRates.end(), [&](const SRate& stOld) {
            return stOld.ulRecordID == stKind.ulRecordID && stOld.iSubrecord == stKind.iSubrecord;
        });
        if (bRates) {
            // A kind that was not there before started from zero, so all its records fall in this
            // interval. The subtraction is unsigned, so a count must not be lower than in the
            // snapshot before.
            const uint64_t ui64Before = itOld != m_vRates.end() ? itOld->ui64Records : 0;
            const double dNow = static_cast<double>(stKind.ui64Records - ui64Before) / dInterval;
            // A new kind starts at its measured rate, with nothing to smooth against. Otherwise
            // the figure moves four tenths of the way: 30 records growing to 50 in 2 s is 10 per
            // second, and an old rate of 5 becomes 7.
            const double dOld = itOld != m_vRates.end() ? itOld->dPerSecond : dNow;
            // Smoothed so that a burst of records does not make the figure jump.
            stRate.dPerSecond = dOld + 0.4 * (dNow - dOld);
        } else if (itOld != m_vRates.end()) {
            stRate.dPerSecond = itOld->dPerSecond;
        }
        vRates.push_back(stRate);
    }
    // After too short an interval the old starting point stays, so that the time adds up over
    // quick calls until a rate can be measured.
    if (bRates || m_vRates.empty()) {
        m_tLast = stSnapshot.tTaken;
        m_vRates = std::move(vRates);
    }

    // Rows are rebuilt in full; the user's sort and selected kind stay.
    QString strSelected;
    // The selection is remembered by label, because sorting and new kinds can move it to another
    // row.
    if (const QTableWidgetItem* pItem = m_pRecords->currentItem(); pItem != nullptr) {
        strSelected = m_pRecords->item(pItem->row(), kColKind)->text();
    }
    // With sorting on, setting a cell in the sort column could move the row at once, and the cells
    // that follow would land in the wrong one.
    m_pRecords->setSortingEnabled(false);
    const size_t nRows = stCounts.nKinds + (stCounts.ui64OtherRecords != 0 ? 1 : 0);
    m_pRecords->setRowCount(static_cast<int>(nRows));
    for (size_t i = 0; i < stCounts.nKinds; ++i) {
        const SRecordKindCounts::SKind& stKind = stCounts.astKinds[i];
        char szLabel[16];
        RecordKindLabel(stKind.ulRecordID, stKind.iSubrecord, szLabel, sizeof szLabel);
        const char* pszName = SubrecordKindName(stKind.ulRecordID, stKind.iSubrecord);
        const int iRow = static_cast<int>(i);
        // Sorted by ID then sub-record, whatever the label's text.
        auto* pKind = new CNumberItem(QString::fromLatin1(szLabel),
                                      static_cast<double>(stKind.ulRecordID) * 1000.0 +
                                          static_cast<double>(stKind.iSubrecord + 1));
        // The key is the ID times 1000 plus the sub-record plus one: ID 127 with sub-record 5
        // gives 127006, and with -1 it gives 127000, ahead of sub-record 0. The label is text, so
        // it goes back to the left.
        pKind->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_pRecords->setItem(iRow, kColKind, pKind);
        m_pRecords->setItem(
            iRow, kColName,
            new QTableWidgetItem(pszName != nullptr ? QString::fromLatin1(pszName)
                                                    : QStringLiteral("unknown kind")));
        m_pRecords->setItem(iRow, kColCount,
                            new CNumberItem(QString::number(stKind.ui64Records),
                                            static_cast<double>(stKind.ui64Records)));
        // The rates are in the order of the kinds. After too short an interval they are still the
        // earlier list, which may lack a kind just added; that one shows zero for now.
        const double dRate = i < m_vRates.size() ? m_vRates[i].dPerSecond : 0.0;
        m_pRecords->setItem(iRow, kColRate, new CNumberItem(QString::number(dRate, 'f', 2), dRate));
        // The age is also the sort key, so ascending order puts the kind seen last at the top.
        const double dAgo =
            std::chrono::duration<double>(stSnapshot.tTaken - stSnapshot.atLastSeen[i]).count();
        m_pRecords->setItem(iRow, kColLastSeen, new CNumberItem(Ago(dAgo), dAgo));
        auto* pFailures = new CNumberItem(QString::number(stKind.ui64Failed),
                                          static_cast<double>(stKind.ui64Failed));
        if (stKind.ui64Failed != 0) {
            pFailures->setForeground(QColor(0xb0, 0x00, 0x00));
        }
        m_pRecords->setItem(iRow, kColFailures, pFailures);
    }
    if (stCounts.ui64OtherRecords != 0) {
        const int iRow = static_cast<int>(stCounts.nKinds);
        // A 32-bit ID gives a key of about 4.3e12 at most, so 1e15 keeps this row last in
        // ascending order.
        m_pRecords->setItem(iRow, kColKind, new CNumberItem(QStringLiteral("other"), 1e15));
        m_pRecords->setItem(iRow, kColName,
                            new QTableWidgetItem(QStringLiteral("kinds beyond the table")));
        m_pRecords->setItem(iRow, kColCount,
                            new CNumberItem(QString::number(stCounts.ui64OtherRecords),
                                            static_cast<double>(stCounts.ui64OtherRecords)));
        // These figures are not kept for the pooled kinds. The cells still get number items, so
        // that they compare by value with the rest of their column.
        for (const int iColumn : {kColRate, kColLastSeen, kColFailures}) {
            m_pRecords->setItem(iRow, iColumn, new CNumberItem(QString(), 0));
        }
    }
    // This sorts at once by the column in use, so from here on a row number no longer tells which
    // kind is in it.
    m_pRecords->setSortingEnabled(true);
    if (nRows != m_nSizedRows) {
        // Sized to the contents when kinds come or go; the user's widths stay otherwise.
        m_pRecords->resizeColumnsToContents();
        m_nSizedRows = nRows;
    }
    // If the label is gone, no row is selected in its place.
    if (!strSelected.isEmpty()) {
        for (int iRow = 0; iRow < m_pRecords->rowCount(); ++iRow) {
            if (m_pRecords->item(iRow, kColKind)->text() == strSelected) {
                m_pRecords->setCurrentCell(iRow, kColKind);
                break;
            }
        }
    }

    // Asked before the rows are set, so the columns are sized at the first filling only and the
    // user's widths last after that.
    const bool bSizeSources = m_pSources->rowCount() == 0;
    m_pSources->setRowCount(static_cast<int>(vSources.size()));
    const QDateTime oNow = QDateTime::currentDateTime();
    for (size_t i = 0; i < vSources.size(); ++i) {
        const SSourceRow& stSource = vSources[i];
        auto itSince =
            std::find_if(m_vConnectedSince.begin(), m_vConnectedSince.end(),
                         [&](const auto& stEntry) { return stEntry.first == stSource.strName; });
        // The connection time is kept by source name and dropped on disconnect, so a later
        // connection starts with a new time. It is the time of the first Update that saw the
        // source connected.
        if (!stSource.bConnected) {
            if (itSince != m_vConnectedSince.end()) {
                m_vConnectedSince.erase(itSince);
            }
            // Erasing made the iterator invalid, so it is set to the new end, which leaves the
            // time cell blank.
            itSince = m_vConnectedSince.end();
        } else if (itSince == m_vConnectedSince.end()) {
            m_vConnectedSince.emplace_back(stSource.strName, oNow);
            // Appending may move the whole vector, so the iterator is taken afresh.
            itSince = m_vConnectedSince.end() - 1;
        }
        const int iRow = static_cast<int>(i);
        m_pSources->setItem(iRow, kColSource, new QTableWidgetItem(stSource.strName));
        m_pSources->setItem(iRow, kColState, new QTableWidgetItem(stSource.strState));
        m_pSources->setItem(
            iRow, kColSince,
            new QTableWidgetItem(itSince != m_vConnectedSince.end()
                                     ? itSince->second.toString(QStringLiteral("HH:mm:ss"))
                                     : QString()));
        m_pSources->setItem(
            iRow, kColBytes,
            new CNumberItem(
                stSource.strState.isEmpty() ? QString() : QString::number(stSource.ui64Bytes),
                static_cast<double>(stSource.ui64Bytes)));
        // A negative number of seconds means no attempt is due and leaves the cell blank.
        m_pSources->setItem(
            iRow, kColNext,
            new QTableWidgetItem(stSource.iNextAttemptS >= 0
                                     ? QStringLiteral("in %1 s").arg(stSource.iNextAttemptS)
                                     : QString()));
    }
    if (bSizeSources) {
        m_pSources->resizeColumnsToContents();
    }
}
