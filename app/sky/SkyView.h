// SPDX-License-Identifier: BSD-2-Clause
// The sky seen from the station: a polar plot, north up and east right, with a
// labelled dot for each satellite above the horizon, coloured by system; those
// the receiver tracks filled, the others hollow and grey. A caption names the
// station's position and where it came from; "Station..." lets the user enter one.
#pragma once

#include <QStringList>
#include <QWidget>
#include <utility>
#include <vector>

#include "SkyTracker.h"

class QLabel;
class QPushButton;

class CSkyView : public QWidget {
    Q_OBJECT

public:
    using TrackedList = std::vector<std::pair<char, int>>;  // (system letter, PRN)

    explicit CSkyView(CSkyTracker& oTracker, QWidget* pParent = nullptr);

    // A new snapshot of the tracker and the satellites with observations just now.
    void Update(const SSkySnapshot& stSnapshot, const TrackedList& vTracked);
    // Takes a snapshot of the tracker itself and keeps the tracked set.
    void Refresh();

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    // For tests: the caption, and the labels of the satellites the last paint drew.
    QString Caption() const;
    const QStringList& DrawnLabels() const { return m_astrDrawn; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    void EnterStation();
    bool IsTracked(char cSystem, int iPrn) const;

    CSkyTracker& m_oTracker;
    SSkySnapshot m_stSnapshot;
    TrackedList m_vTracked;
    QLabel* m_pCaption = nullptr;
    QPushButton* m_pStation = nullptr;
    QStringList m_astrDrawn;
};
