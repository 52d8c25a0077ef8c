// SPDX-License-Identifier: BSD-2-Clause
#include "SatellitesView.h"

#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include "SatelliteText.h"

namespace {

// Shows a snapshot as a sortable table with a summary line above it. Update hands each new
// snapshot to the model, which merges it into its rows by single removals and insertions, and a
// proxy between model and table does the sorting. The model's own rows therefore stay in key order
// whatever column the user sorts by, and the merge relies on that order. The model answers display
// and sorting with different values, so that text such as "slip" still has a place in a numeric
// order.
const QColor g_oSlipBackground(0xff, 0xd0, 0x80);
const QColor g_oDroppedBackground(0xdc, 0xdc, 0xdc);
const QColor g_oDroppedText(0x70, 0x70, 0x70);

// A missing value gives an empty cell, so it cannot be mistaken for a measured zero.
QString Fixed(const std::optional<double>& dValue, int iDecimals) {
    return dValue ? QString::number(*dValue, 'f', iDecimals) : QString();
}

// Six significant digits without trailing zeros: 30 gives "30 s", 12.5 gives "12.5 s".
QString Seconds(double dSeconds) {
    return QString::number(dSeconds, 'g', 6) + QStringLiteral(" s");
}

QVariant SortNumber(const std::optional<double>& dValue) {
    return dValue ? QVariant(*dValue) : QVariant(-1e300);
}

}  // namespace

// A table has no child rows, so a valid parent must answer 0; the same holds for the columns
// below.
int CObservationTableModel::rowCount(const QModelIndex& oParent) const {
    return oParent.isValid() ? 0 : static_cast<int>(m_astRows.size());
}

int CObservationTableModel::columnCount(const QModelIndex& oParent) const {
    return oParent.isValid() ? 0 : ColumnCount;
}

QVariant CObservationTableModel::headerData(int iSection, Qt::Orientation eOrientation,
                                            int iRole) const {
    if (eOrientation != Qt::Horizontal || iRole != Qt::DisplayRole) {
        return {};
    }
    switch (iSection) {
        case System:
            return tr("System");
        case Prn:
            return tr("PRN");
        case Signal:
            return tr("Signal");
        case CNo:
            return tr("C/No [dB-Hz]");
        case Range:
            return tr("Range [m]");
        case Phase:
            return tr("Phase [cycles]");
        case Doppler:
            return tr("Doppler [Hz]");
        case Lock:
            return tr("Lock");
        case Age:
            return tr("Age");
        default:
            return {};
    }
}

QVariant CObservationTableModel::data(const QModelIndex& oIndex, int iRole) const {
    // Row() indexes the vector unchecked, so an index past the end has to stop here.
    if (!oIndex.isValid() || oIndex.row() >= rowCount()) {
        return {};
    }
    const SObservationRow& stRow = Row(oIndex.row());
    const int iColumn = oIndex.column();
    if (iRole == Qt::BackgroundRole) {
        // Tested before the slip flag: a row with both flags shows as dropped, as it does in the
        // Lock column.
        if (stRow.bDropped) {
            return g_oDroppedBackground;
        }
        return stRow.bSlip ? QVariant(g_oSlipBackground) : QVariant();
    }
    if (iRole == Qt::ForegroundRole) {
        return stRow.bDropped ? QVariant(g_oDroppedText) : QVariant();
    }
    if (iRole == Qt::TextAlignmentRole) {
        // Numeric columns align right. Lock is the exception after CNo, because it can hold the
        // words "dropped" or "slip".
        const bool bNumber = iColumn >= CNo && iColumn != Lock;
        return QVariant::fromValue(bNumber ? Qt::AlignRight | Qt::AlignVCenter
                                           : Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (iRole == kSortRole) {
        switch (iColumn) {
            case System:
                // The rank gives the order G, R, S, E and so on, where the names would sort
                // alphabetically.
                return SystemRank(stRow.cSystem);
            case Prn:
                // A PRN is at most 255, so a step of 256 keeps the systems apart: G05 sorts as 0 *
                // 256 + 5 = 5 and R05 as 1 * 256 + 5 = 261.
                return SystemRank(stRow.cSystem) * 256 + stRow.byPrn;
            case Signal:
                return QString::fromLatin1(stRow.szSignal);
            case CNo:
                return SortNumber(stRow.dCNoDbHz);
            case Range:
                return SortNumber(stRow.dRangeM);
            case Phase:
                return SortNumber(stRow.dPhaseCycles);
            case Doppler:
                return SortNumber(stRow.dDopplerHz);
            case Lock:
                // Dropped, then slipped, then by how long the lock has held.
                return stRow.bDropped ? -2.0 : stRow.bSlip ? -1.0 : stRow.dLockS;
            case Age:
                return stRow.dAgeS;
            default:
                return {};
        }
    }
    if (iRole != Qt::DisplayRole) {
        return {};
    }
    switch (iColumn) {
        case System:
            return SystemName(stRow.cSystem);
        case Prn:
            return SatelliteLabel(stRow, true);
        case Signal:
            return QString::fromLatin1(stRow.szSignal);
        case CNo:
            return Fixed(stRow.dCNoDbHz, 1);
        case Range:
            return Fixed(stRow.dRangeM, 3);
        case Phase:
            return Fixed(stRow.dPhaseCycles, 3);
        case Doppler:
            return Fixed(stRow.dDopplerHz, 3);
        case Lock:
            if (stRow.bDropped) {
                return tr("dropped");
            }
            return stRow.bSlip ? tr("slip") : Seconds(stRow.dLockS);
        case Age:
            return Seconds(stRow.dAgeS);
        default:
            return {};
    }
}

void CObservationTableModel::SetRows(const SObservationSnapshot& stSnapshot) {
    const SObservationRow* const pstNew = stSnapshot.astRows;
    const size_t nNew = stSnapshot.nRows;
    // Both lists are in key order: rows the snapshot lacks go, rows it adds come
    // in at their place, and the proxy and the selection follow each move.
    for (size_t i = m_astRows.size(); i-- > 0;) {
        // The search compares keys only, so a row whose values changed is still found. It needs
        // the snapshot sorted by this same comparison.
        if (!std::binary_search(pstNew, pstNew + nNew, m_astRows[i], ObservationKeyLess)) {
            const int iRow = static_cast<int>(i);
            beginRemoveRows(QModelIndex(), iRow, iRow);
            // Walking from the end keeps the indexes still to be visited valid after an erase. The
            // vector may change only between the begin and end calls, or the proxy's mapping goes
            // wrong.
            m_astRows.erase(m_astRows.begin() + iRow);
            endRemoveRows();
        }
    }
    // Every row left now has its key in the snapshot, so a mismatch at i means that the snapshot's
    // row is new and belongs right here. With G01, G05 held and G01, G03, G05 arriving, i = 1
    // inserts G03 and i = 2 then meets G05. Both lists end up equally long.
    for (size_t i = 0; i < nNew; ++i) {
        if (i < m_astRows.size() && SameObservationKey(m_astRows[i], pstNew[i])) {
            m_astRows[i] = pstNew[i];
            continue;
        }
        const int iRow = static_cast<int>(i);
        beginInsertRows(QModelIndex(), iRow, iRow);
        m_astRows.insert(m_astRows.begin() + iRow, pstNew[i]);
        endInsertRows();
    }
    // The values overwritten in the loop were not announced yet; this one signal covers them all
    // and lets the proxy sort again. An empty model has no last row to name.
    if (!m_astRows.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    }
}

// The label, table, model and proxy are all children of this widget, and Qt deletes them with it.
CSatellitesView::CSatellitesView(QWidget* pParent)
    : QWidget(pParent),
      m_pEpoch(new QLabel(this)),
      m_pTable(new QTableView(this)),
      m_pModel(new CObservationTableModel(this)),
      m_pSorted(new QSortFilterProxyModel(this)) {
    m_pEpoch->setText(tr("No observations yet"));
    m_pSorted->setSourceModel(m_pModel);
    // Sorting by the displayed text would put "10.0" before "9.5"; this role supplies numbers.
    m_pSorted->setSortRole(CObservationTableModel::kSortRole);
    // The proxy sorts again by itself when SetRows reports changes.
    m_pSorted->setDynamicSortFilter(true);
    m_pTable->setModel(m_pSorted);
    m_pTable->setSortingEnabled(true);
    // The Prn sort value includes the system, so the table starts grouped by system and then by
    // satellite.
    m_pTable->sortByColumn(CObservationTableModel::Prn, Qt::AscendingOrder);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pTable->setAlternatingRowColors(true);
    m_pTable->verticalHeader()->hide();
    m_pTable->verticalHeader()->setDefaultSectionSize(m_pTable->fontMetrics().height() + 4);
    m_pTable->horizontalHeader()->setStretchLastSection(true);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(m_pEpoch);
    pLayout->addWidget(m_pTable, 1);
}

void CSatellitesView::Update(const SObservationSnapshot& stSnapshot) {
    // m_ui64Shown starts at UINT64_MAX, so a first snapshot with serial 0 is still taken.
    if (stSnapshot.ui64Serial == m_ui64Shown) {
        return;
    }
    m_ui64Shown = stSnapshot.ui64Serial;
    // Done before the epoch test, so that a snapshot without an epoch also replaces the rows shown
    // before.
    m_pModel->SetRows(stSnapshot);
    if (!stSnapshot.bHasEpoch) {
        m_pEpoch->setText(tr("No observations yet"));
        return;
    }
    size_t nSlipped = 0;
    size_t nDropped = 0;
    size_t nSatellites = 0;
    // The row that last raised the satellite count. A satellite's rows are adjacent, so comparing
    // with this one is enough: if G05 has a dropped 1C and a live 2W, it is counted once, at 2W.
    const SObservationRow* pstCounted = nullptr;
    for (size_t i = 0; i < stSnapshot.nRows; ++i) {
        const SObservationRow& stRow = stSnapshot.astRows[i];
        nSlipped += stRow.bSlip ? 1 : 0;
        nDropped += stRow.bDropped ? 1 : 0;
        // A satellite counts when one of its signals is in the epoch.
        const bool bCounted = pstCounted != nullptr && pstCounted->cSystem == stRow.cSystem &&
                              pstCounted->byPrn == stRow.byPrn;
        if (!stRow.bDropped && !bCounted) {
            ++nSatellites;
            pstCounted = &stRow;
        }
    }
    // Dropped rows are in nRows but not in the epoch: 40 rows with 3 dropped read as 37 signals.
    m_pEpoch->setText(tr("Epoch %1: %2 satellites, %3 signals, %4 slipped, %5 dropped")
                          .arg(GpsTimeText(stSnapshot.ulGpsMinutes, stSnapshot.ulMilliseconds))
                          .arg(nSatellites)
                          .arg(stSnapshot.nRows - nDropped)
                          .arg(nSlipped)
                          .arg(nDropped));
    // Waits for a snapshot with rows, since an empty table would be sized by its headers alone.
    if (!m_bSized && stSnapshot.nRows > 0) {
        // Once, from the first rows: sized at every update the columns would jump.
        m_pTable->resizeColumnsToContents();
        m_bSized = true;
    }
}
