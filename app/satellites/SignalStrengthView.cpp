// SPDX-License-Identifier: BSD-2-Clause
#include "SignalStrengthView.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "SatelliteText.h"

namespace {

// Room between two satellites, in bar widths.
constexpr double kGroupGap = 0.8;
// The scale spans at least this, in steps of 10 dB-Hz.
constexpr double kLowestTop = 60.0;
// The floor starts here and only moves down, as the top starts at kLowestTop and only moves up, so
// the scale never spans less than 40 dB-Hz.
constexpr double kHighestFloor = 20.0;

// Used on neighbouring rows: the key order keeps a satellite's signals together, so a change
// between neighbours starts a new satellite.
bool SameSatellite(const SObservationRow& a, const SObservationRow& b) {
    return a.cSystem == b.cSystem && a.byPrn == b.byPrn;
}

}  // namespace

CSignalStrengthView::CSignalStrengthView(QWidget* pParent) : QWidget(pParent) {
    setBackgroundRole(QPalette::Base);
    // paintEvent draws no background of its own and relies on Qt filling it with the Base colour
    // first.
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize CSignalStrengthView::sizeHint() const {
    return {500, 250};
}

QSize CSignalStrengthView::minimumSizeHint() const {
    return {160, 100};
}

void CSignalStrengthView::Update(const SObservationSnapshot& stSnapshot) {
    if (stSnapshot.ui64Serial == m_ui64Shown) {
        return;
    }
    m_ui64Shown = stSnapshot.ui64Serial;
    // A copy, because painting and tooltips come later, when the caller may have refilled its
    // snapshot. Until the next painting m_aoBars still describes the rows before these.
    m_astRows.assign(stSnapshot.astRows, stSnapshot.astRows + stSnapshot.nRows);
    update();
}

// Lays out the widget from the font's measures in order: legend, scale, label direction, then bars
// with their labels. It also rebuilds m_aoBars, which the tooltips search.
void CSignalStrengthView::paintEvent(QPaintEvent* /*pEvent*/) {
    QPainter oPainter(this);
    oPainter.setRenderHint(QPainter::Antialiasing, false);
    const QFontMetrics oMetrics = fontMetrics();
    const QColor oText = palette().color(QPalette::Text);
    const QColor oGrid = palette().color(QPalette::Mid);
    // Cleared before the early return, so that an emptied view leaves no bars to point at.
    m_aoBars.clear();
    if (m_astRows.empty()) {
        oPainter.setPen(oText);
        oPainter.drawText(rect(), Qt::AlignCenter, tr("No observations yet"));
        return;
    }

    // The legend: each system present, then the marks.
    const int iLine = oMetrics.height();
    int iX = 4;
    char cLast = '\0';
    bool bSlip = false;
    bool bDropped = false;
    for (const SObservationRow& stRow : m_astRows) {
        bSlip = bSlip || stRow.bSlip;
        bDropped = bDropped || stRow.bDropped;
        // Rows are sorted by system, so a change of letter is what starts the next legend entry.
        if (stRow.cSystem == cLast) {
            continue;
        }
        cLast = stRow.cSystem;
        const QString strName = SystemName(cLast);
        oPainter.fillRect(QRect(iX, 4, iLine - 4, iLine - 4), SystemColour(cLast));
        iX += iLine;
        oPainter.setPen(oText);
        oPainter.drawText(QPoint(iX, 2 + oMetrics.ascent()), strName);
        iX += oMetrics.horizontalAdvance(strName) + iLine;
    }
    if (bSlip) {
        oPainter.setPen(oText);
        oPainter.drawText(QPoint(iX, 2 + oMetrics.ascent()), tr("\u25bc slip"));
        iX += oMetrics.horizontalAdvance(tr("\u25bc slip")) + iLine;
    }
    if (bDropped) {
        oPainter.setPen(QPen(oText, 1, Qt::DashLine));
        // A one-pixel outline covers one pixel more than its rectangle in each direction, hence 5
        // here against 4 for the filled squares.
        oPainter.drawRect(QRect(iX, 4, iLine - 5, iLine - 5));
        oPainter.setPen(oText);
        oPainter.drawText(QPoint(iX + iLine, 2 + oMetrics.ascent()), tr("dropped"));
    }

    // The scale: whole tens of dB-Hz around the values.
    double dFloor = kHighestFloor;
    double dTop = kLowestTop;
    for (const SObservationRow& stRow : m_astRows) {
        if (stRow.dCNoDbHz) {
            // Rounds outward to tens: 17.3 lowers the floor to 10 and 63.1 raises the top to 70.
            dFloor = std::min(dFloor, std::floor(*stRow.dCNoDbHz / 10.0) * 10.0);
            dTop = std::max(dTop, std::ceil(*stRow.dCNoDbHz / 10.0) * 10.0);
        }
    }
    // A negative C/No would pull the floor below zero; the scale stops at 0 and the bar is clamped
    // to it later.
    dFloor = std::max(dFloor, 0.0);

    // Satellites and the room their labels need.
    size_t nGroups = 0;
    for (size_t i = 0; i < m_astRows.size(); ++i) {
        nGroups += i == 0 || !SameSatellite(m_astRows[i - 1], m_astRows[i]) ? 1 : 0;
    }
    const QString strScale = QStringLiteral("%1").arg(dTop, 0, 'f', 0);
    const QString strUnit = tr("dB-Hz");
    // The left margin fits the wider of the top number and the unit, which is drawn under the
    // scale.
    const int iLeft =
        std::max(oMetrics.horizontalAdvance(strScale), oMetrics.horizontalAdvance(strUnit)) + 8;
    const int iTop = iLine + 6;
    const double dPlotWidth = std::max(1, width() - iLeft - 4);
    // Width in bars, with a gap between satellites but none at the ends: 10 rows in 4 satellites
    // take 10 + 0.8 * 3 = 12.4 units, so 620 pixels give bars of 50. The row list is not empty
    // here, so nGroups is at least 1 and the subtraction cannot wrap.
    const double dUnits =
        static_cast<double>(m_astRows.size()) + kGroupGap * static_cast<double>(nGroups - 1);
    const double dBar = dPlotWidth / dUnits;
    const int iLabelWidth = oMetrics.horizontalAdvance(QStringLiteral("G00")) + 4;
    double dNarrowest = dPlotWidth;
    // Finds the satellite with the fewest bars, whose width decides the label direction for all. n
    // is the row's position within its satellite.
    for (size_t i = 0, n = 0; i < m_astRows.size(); ++i, ++n) {
        if (i + 1 == m_astRows.size() || !SameSatellite(m_astRows[i], m_astRows[i + 1])) {
            dNarrowest = std::min(dNarrowest, static_cast<double>(n + 1) * dBar);
            // The loop's ++n wraps this to 0 for the next satellite's first row.
            n = static_cast<size_t>(-1);
        }
    }
    // Labels turn upright where they do not fit side by side, and are thinned
    // out where even upright ones would overlap.
    const bool bUpright = dNarrowest < iLabelWidth;
    const int iLabelHeight = bUpright ? iLabelWidth : iLine + 2;
    const double dLabelRoom = bUpright ? iLine : iLabelWidth;
    const int iBottom = height() - iLabelHeight - 2;
    const QRectF oPlot(iLeft, iTop, dPlotWidth, std::max(1, iBottom - iTop));

    oPainter.setPen(oGrid);
    // When ten dB-Hz take less height than a line of text, every second level is left out so that
    // the numbers do not overlap.
    const int iStep = oPlot.height() / (dTop - dFloor) * 10.0 < iLine ? 20 : 10;
    for (int iLevel = static_cast<int>(dFloor); iLevel <= static_cast<int>(dTop); iLevel += iStep) {
        const double dLevel = iLevel;
        // Pixel rows count downwards, so a level is measured up from the bottom: 40 on a scale of
        // 20 to 60 in 200 pixels lies 100 above it.
        const double dY = oPlot.bottom() - (dLevel - dFloor) / (dTop - dFloor) * oPlot.height();
        oPainter.setPen(oGrid);
        oPainter.drawLine(QPointF(oPlot.left(), dY), QPointF(oPlot.right(), dY));
        oPainter.setPen(oText);
        oPainter.drawText(QRectF(0, dY - iLine / 2.0, iLeft - 4, iLine),
                          Qt::AlignRight | Qt::AlignVCenter, QString::number(iLevel));
    }

    // The bars.
    double dX = oPlot.left();
    // Far to the left of the plot, so the first label is not held back.
    double dLastLabelEnd = -1e9;
    int iInGroup = 0;
    size_t nGroupFirst = 0;
    for (size_t i = 0; i < m_astRows.size(); ++i) {
        const SObservationRow& stRow = m_astRows[i];
        if (i > 0 && !SameSatellite(m_astRows[i - 1], stRow)) {
            dX += kGroupGap * dBar;
            iInGroup = 0;
            nGroupFirst = i;
        }
        // A signal without C/No gets a bar of no height. It is still stored, because bar i must
        // stand for row i in the tooltips.
        const double dCNo = stRow.dCNoDbHz ? std::clamp(*stRow.dCNoDbHz, dFloor, dTop) : dFloor;
        const double dHeight = (dCNo - dFloor) / (dTop - dFloor) * oPlot.height();
        // The bar fills the middle 80% of its slot but stays at least one pixel wide when many
        // signals crowd the plot.
        const QRectF oBar(dX + dBar * 0.1, oPlot.bottom() - dHeight, std::max(1.0, dBar * 0.8),
                          dHeight);
        m_aoBars.push_back(oBar);
        // Later signals of a satellite in lighter shades of its system's colour.
        const QColor oColour = SystemColour(stRow.cSystem).lighter(100 + 25 * iInGroup);
        if (stRow.bDropped) {
            oPainter.setPen(QPen(oColour, 1, Qt::DashLine));
            oPainter.setBrush(Qt::NoBrush);
            oPainter.drawRect(oBar);
        } else {
            oPainter.fillRect(oBar, oColour);
        }
        if (stRow.bSlip) {
            QPainterPath oMark;
            const double dMid = oBar.center().x();
            const double dSize = std::clamp(dBar * 0.4, 2.0, iLine / 2.5);
            // A triangle pointing down, its tip one pixel above the bar.
            oMark.moveTo(dMid - dSize, oBar.top() - 2 * dSize - 1);
            oMark.lineTo(dMid + dSize, oBar.top() - 2 * dSize - 1);
            oMark.lineTo(dMid, oBar.top() - 1);
            oMark.closeSubpath();
            oPainter.fillPath(oMark, oText);
        }
        dX += dBar;
        ++iInGroup;
        const bool bGroupEnd = i + 1 == m_astRows.size() || !SameSatellite(stRow, m_astRows[i + 1]);
        if (!bGroupEnd) {
            continue;
        }
        // Taking off the 10% inset gives the left edge of the first slot. dX is already past the
        // last slot, so the centre is that of all the satellite's slots.
        const double dGroupLeft = m_aoBars[nGroupFirst].left() - dBar * 0.1;
        const double dCentre = (dGroupLeft + dX) / 2.0;
        // A skipped label leaves dLastLabelEnd as it was, so the next satellite with enough room
        // gets its label.
        if (dCentre - dLabelRoom / 2 < dLastLabelEnd) {
            continue;
        }
        dLastLabelEnd = dCentre + dLabelRoom / 2;
        oPainter.setPen(oText);
        const QString strLabel = SatelliteLabel(stRow, false);
        if (bUpright) {
            // The shift and the turn apply to this label only; without the restore the following
            // bars would be drawn turned as well.
            oPainter.save();
            oPainter.translate(dCentre - oMetrics.ascent() / 2.0, iBottom + 3);
            oPainter.rotate(90);
            oPainter.drawText(QPointF(0, 0), strLabel);
            oPainter.restore();
        } else {
            oPainter.drawText(QRectF(dCentre - iLabelWidth / 2.0, iBottom + 2, iLabelWidth, iLine),
                              Qt::AlignHCenter | Qt::AlignTop, strLabel);
        }
    }
    oPainter.setPen(oText);
    oPainter.drawText(QRectF(0, iBottom + 2, iLeft - 4, iLine), Qt::AlignRight | Qt::AlignTop,
                      strUnit);
}

bool CSignalStrengthView::event(QEvent* pEvent) {
    if (pEvent->type() != QEvent::ToolTip) {
        return QWidget::event(pEvent);
    }
    const auto* pHelp = static_cast<QHelpEvent*>(pEvent);
    const double dX = pHelp->pos().x();
    // Both sizes are checked because Update may have replaced the rows while the bars still come
    // from the last painting.
    for (size_t i = 0; i < m_aoBars.size() && i < m_astRows.size(); ++i) {
        const QRectF& oBar = m_aoBars[i];
        // Only the horizontal position counts, so a short or empty bar is found anywhere in its
        // column. The extra pixel on each side helps with thin bars.
        if (dX < oBar.left() - 1 || dX > oBar.right() + 1) {
            continue;
        }
        const SObservationRow& stRow = m_astRows[i];
        QString strTip = SatelliteLabel(stRow, true) + QLatin1Char(' ') +
                         QString::fromLatin1(stRow.szSignal) + QStringLiteral(": ");
        strTip += stRow.dCNoDbHz ? QStringLiteral("%1 dB-Hz").arg(*stRow.dCNoDbHz, 0, 'f', 1)
                                 : tr("no C/No");
        if (stRow.bSlip) {
            strTip += tr(", slip");
        } else if (stRow.bDropped) {
            strTip += tr(", dropped");
        }
        QToolTip::showText(pHelp->globalPos(), strTip, this);
        return true;
    }
    // Between bars an older tip is removed, and the ignored event tells Qt that no tip was shown.
    QToolTip::hideText();
    pEvent->ignore();
    return true;
}
