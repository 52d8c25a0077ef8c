// SPDX-License-Identifier: BSD-2-Clause
// The Satellites table: one row per satellite and signal of the latest epoch,
// sortable by any column. Rows that slipped or dropped out stand out. An update
// changes rows in place, inserts and removes them, so that the user's sort,
// selection and scroll position stay.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "ObservationTracker.h"

class QLabel;
class QSortFilterProxyModel;
class QTableView;

class CObservationTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum EColumn : int { System, Prn, Signal, CNo, Range, Phase, Doppler, Lock, Age, ColumnCount };
    // Numbers for sorting: a missing value sorts before every number.
    static constexpr int kSortRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& oParent = QModelIndex()) const override;
    int columnCount(const QModelIndex& oParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& oIndex, int iRole = Qt::DisplayRole) const override;
    QVariant headerData(int iSection, Qt::Orientation eOrientation,
                        int iRole = Qt::DisplayRole) const override;

    // Brings the rows to the snapshot's: same rows change in place.
    void SetRows(const SObservationSnapshot& stSnapshot);
    const SObservationRow& Row(int iRow) const { return m_astRows[static_cast<size_t>(iRow)]; }

private:
    std::vector<SObservationRow> m_astRows;
};

class CSatellitesView final : public QWidget {
    Q_OBJECT
public:
    explicit CSatellitesView(QWidget* pParent = nullptr);

    // The window's timer; a snapshot already shown costs nothing.
    void Update(const SObservationSnapshot& stSnapshot);

    QTableView* Table() const { return m_pTable; }
    const CObservationTableModel& Model() const { return *m_pModel; }

private:
    QLabel* m_pEpoch = nullptr;
    QTableView* m_pTable = nullptr;
    CObservationTableModel* m_pModel = nullptr;
    QSortFilterProxyModel* m_pSorted = nullptr;
    uint64_t m_ui64Shown = UINT64_MAX;
    bool m_bSized = false;
};
