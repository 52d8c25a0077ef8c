// SPDX-License-Identifier: BSD-2-Clause
// C/No bars of the latest epoch: one bar per satellite and signal, a satellite's
// signals side by side under its label, coloured by system, against a dB-Hz
// scale. A slipped signal carries a mark above its bar; a dropped one is an
// outline at its last C/No.
#pragma once

#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "ObservationTracker.h"

class CSignalStrengthView final : public QWidget {
    Q_OBJECT
public:
    explicit CSignalStrengthView(QWidget* pParent = nullptr);

    // The window's timer; a snapshot already shown costs nothing.
    void Update(const SObservationSnapshot& stSnapshot);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The bars of the last painting, one per row of the snapshot, left to right.
    const std::vector<QRectF>& Bars() const { return m_aoBars; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    bool event(QEvent* pEvent) override;

private:
    std::vector<SObservationRow> m_astRows;
    std::vector<QRectF> m_aoBars;
    uint64_t m_ui64Shown = UINT64_MAX;
};
