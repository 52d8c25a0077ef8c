// SPDX-License-Identifier: BSD-2-Clause
#include "SkyView.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "SatelliteText.h"

namespace {

// Paints a polar sky plot from private copies of a tracker snapshot and a list of tracked
// satellites. Update replaces both copies, rebuilds the caption and schedules a repaint, so
// painting reads just these copies and never asks the tracker. The station dialog works the other
// way: it writes the position to the tracker, then pulls a new snapshot through Refresh. Angles
// become plot positions by distance from the centre for elevation and clockwise turn from north
// for azimuth.
constexpr double kPi = 3.14159265358979323846;

// The sign moves into the letter: -33.5 with 'N' and 'S' gives 33.50000° S. Zero takes the
// positive letter.
QString Degrees(double dValue, char cPositive, char cNegative) {
    return QStringLiteral("%1\u00b0 %2")
        .arg(std::fabs(dValue), 0, 'f', 5)
        .arg(QChar(dValue < 0.0 ? cNegative : cPositive));
}

}  // namespace

CSkyView::CSkyView(CSkyTracker& oTracker, QWidget* pParent)
    : QWidget(pParent), m_oTracker(oTracker) {
    m_pCaption = new QLabel(this);
    // The caption takes the whole width and never widens the view.
    m_pCaption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pStation = new QPushButton(tr("Station..."), this);
    m_pStation->setToolTip(tr("Enter the station's latitude, longitude and height"));
    // The plot begins below the button's row.
    auto* pButtonRow = new QHBoxLayout;
    pButtonRow->addStretch(1);
    pButtonRow->addWidget(m_pStation);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(4, 4, 4, 4);
    pLayout->addWidget(m_pCaption);
    pLayout->addLayout(pButtonRow);
    pLayout->addStretch(1);
    connect(m_pStation, &QPushButton::clicked, this, &CSkyView::EnterStation);
    setAutoFillBackground(true);
    // Passes the members to themselves, which their assignment allows, to fill the caption before
    // the first snapshot. The label must exist by now.
    Update(m_stSnapshot, m_vTracked);
}

void CSkyView::Update(const SSkySnapshot& stSnapshot, const TrackedList& vTracked) {
    m_stSnapshot = stSnapshot;
    m_vTracked = vTracked;
    // Caption reads the stored snapshot, so this follows the assignment above.
    m_pCaption->setText(Caption());
    // The label may be narrower than its text; the tooltip keeps the whole position readable.
    m_pCaption->setToolTip(m_pCaption->text());
    // This is QWidget's update: it only schedules a paint, so DrawnLabels keeps the previous
    // labels until that paint runs.
    update();
}

void CSkyView::Refresh() {
    SSkySnapshot stSnapshot;
    m_oTracker.Snapshot(stSnapshot);
    Update(stSnapshot, m_vTracked);
}

QString CSkyView::Caption() const {
    const SSkySnapshot& st = m_stSnapshot;
    if (st.eStation == EStationSource::None) {
        return tr("no station position: enter one");
    }
    // The two-argument call fills %1 and %2 together, and the next one fills %3. The height is
    // rounded to whole metres.
    const QString strPosition =
        QStringLiteral("%1, %2, %3 m")
            .arg(Degrees(st.dLatitudeDeg, 'N', 'S'), Degrees(st.dLongitudeDeg, 'E', 'W'))
            .arg(st.dHeightM, 0, 'f', 0);
    return (st.eStation == EStationSource::Record ? tr("station from record 0x00: %1")
                                                  : tr("station entered: %1"))
        .arg(strPosition);
}

QSize CSkyView::minimumSizeHint() const {
    const int iLine = fontMetrics().height();
    // Small enough to sit beside the list in a window of its first size.
    return {std::max(180, m_pStation->sizeHint().width() * 2), 10 * iLine + 20};
}

QSize CSkyView::sizeHint() const {
    return {400, 300};
}

// Letter and number must both match, since different systems reuse the same numbers.
bool CSkyView::IsTracked(char cSystem, int iPrn) const {
    return std::find(m_vTracked.begin(), m_vTracked.end(), std::make_pair(cSystem, iPrn)) !=
           m_vTracked.end();
}

void CSkyView::paintEvent(QPaintEvent* /*pEvent*/) {
    m_astrDrawn.clear();
    QPainter oPainter(this);
    oPainter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics oMetrics = fontMetrics();
    const int iLine = oMetrics.height();
    // The plot below the caption, with room for the azimuth labels around it.
    const QRect stArea = rect().adjusted(4, m_pStation->geometry().bottom() + 4, -4, -4);
    // The direction letters are centred 0.7 line outside the circle and reach half a line further,
    // hence 1.2. An area of 300 by 240 with a 16 pixel line gives 120 - 19.2 = 100.8. The floor of
    // 10 keeps the radius positive in a tiny widget.
    const double dRadius =
        std::max(10.0, std::min(stArea.width(), stArea.height()) / 2.0 - iLine * 1.2);
    // The half pixel puts one-pixel lines on the middle of a pixel row or column, so antialiasing
    // doesn't smear the cross.
    const QPointF stCentre(stArea.center().x() + 0.5, stArea.center().y() + 0.5);

    const QColor stGrid = palette().color(QPalette::Mid);
    oPainter.setPen(QPen(stGrid, 1));
    oPainter.setBrush(Qt::NoBrush);
    // Rings at 0, 30 and 60 degrees get the full radius, two thirds and one third.
    for (int iElevation = 0; iElevation < 90; iElevation += 30) {
        const double dRing = dRadius * (90 - iElevation) / 90.0;
        oPainter.drawEllipse(stCentre, dRing, dRing);
        oPainter.drawText(QPointF(stCentre.x() + 2, stCentre.y() - dRing + iLine * 0.8),
                          QString::number(iElevation) + QChar(0x00b0));
    }
    oPainter.drawLine(QPointF(stCentre.x() - dRadius, stCentre.y()),
                      QPointF(stCentre.x() + dRadius, stCentre.y()));
    oPainter.drawLine(QPointF(stCentre.x(), stCentre.y() - dRadius),
                      QPointF(stCentre.x(), stCentre.y() + dRadius));
    // 90 degrees elevation is the centre itself.
    oPainter.drawEllipse(stCentre, 1.5, 1.5);

    oPainter.setPen(palette().color(QPalette::WindowText));
    static const char* const kapszDirections[] = {"N", "E", "S", "W"};
    for (int i = 0; i < 4; ++i) {
        // Angles run clockwise from north, so x takes the sine and y the negated cosine, as widget
        // y grows downwards. For i = 1 this lands right of the centre, at E.
        const double dAngle = i * kPi / 2.0;
        const QPointF stAt(stCentre.x() + (dRadius + iLine * 0.7) * std::sin(dAngle),
                           stCentre.y() - (dRadius + iLine * 0.7) * std::cos(dAngle));
        const QString str = QString::fromLatin1(kapszDirections[i]);
        oPainter.drawText(QRectF(stAt.x() - iLine, stAt.y() - iLine / 2.0, 2.0 * iLine, iLine),
                          Qt::AlignCenter, str);
    }

    const double dDot = std::max(3.0, iLine * 0.35);
    for (const SSkySatellite& st : m_stSnapshot.vSatellites) {
        // A negative elevation would fall outside the horizon ring: -10 gives 100/90 of the
        // radius.
        if (st.dElevationDeg < 0.0) {
            continue;
        }
        // Linear in elevation: 45 degrees sits at half the radius. The cap at 90 keeps the
        // distance from turning negative and flipping the dot to the opposite side.
        const double dR = dRadius * (90.0 - std::min(90.0, st.dElevationDeg)) / 90.0;
        const double dAz = st.dAzimuthDeg * kPi / 180.0;
        const QPointF stAt(stCentre.x() + dR * std::sin(dAz), stCentre.y() - dR * std::cos(dAz));
        const bool bTracked = IsTracked(st.cSystem, st.iPrn);
        const QColor stColour = SystemColour(st.cSystem);
        if (bTracked) {
            oPainter.setPen(QPen(stColour.darker(130), 1));
            oPainter.setBrush(stColour);
        } else {
            oPainter.setPen(QPen(stColour, 1.5));
            // The brush outlasts each dot, so it must be reset or a hollow dot would be filled
            // with the previous colour.
            oPainter.setBrush(Qt::NoBrush);
        }
        oPainter.drawEllipse(stAt, dDot, dDot);
        // Numbers are padded to two digits, so G and 5 give G05; longer numbers stay whole.
        const QString strLabel =
            QStringLiteral("%1%2").arg(QChar(st.cSystem)).arg(st.iPrn, 2, 10, QChar('0'));
        oPainter.setPen(bTracked ? palette().color(QPalette::WindowText) : stGrid);
        // The point given is the text's baseline; half the ascent below the dot's centre lines the
        // label up with it.
        oPainter.drawText(QPointF(stAt.x() + dDot + 1, stAt.y() + oMetrics.ascent() / 2.0 - 1),
                          strLabel);
        m_astrDrawn.append(strLabel);
    }
}

void CSkyView::EnterStation() {
    QDialog oDialog(this);
    oDialog.setWindowTitle(tr("Station position"));
    auto* pForm = new QFormLayout(&oDialog);
    // Range and decimals go before the value: the spin box would otherwise clamp it to its default
    // maximum of 99.99 and round it to two decimals. The dialog owns each box.
    auto Field = [&](double dMin, double dMax, int iDecimals, double dValue,
                     const QString& strSuffix) {
        auto* pBox = new QDoubleSpinBox(&oDialog);
        pBox->setRange(dMin, dMax);
        pBox->setDecimals(iDecimals);
        pBox->setValue(dValue);
        pBox->setSuffix(strSuffix);
        return pBox;
    };
    const SSkySnapshot& st = m_stSnapshot;
    QDoubleSpinBox* pLatitude = Field(-90.0, 90.0, 7, st.dLatitudeDeg, QStringLiteral("\u00b0"));
    QDoubleSpinBox* pLongitude =
        Field(-180.0, 180.0, 7, st.dLongitudeDeg, QStringLiteral("\u00b0"));
    QDoubleSpinBox* pHeight = Field(-1000.0, 100000.0, 3, st.dHeightM, tr(" m"));
    pForm->addRow(tr("Latitude (north +):"), pLatitude);
    pForm->addRow(tr("Longitude (east +):"), pLongitude);
    pForm->addRow(tr("Ellipsoidal height:"), pHeight);
    auto* pButtons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &oDialog);
    // A button with the reset role triggers neither accepted nor rejected, so it needs its own
    // connection, which sets the flag before closing the dialog.
    QPushButton* pFromStream =
        pButtons->addButton(tr("Use record 0x00"), QDialogButtonBox::ResetRole);
    pForm->addRow(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, &oDialog, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, &oDialog, &QDialog::reject);
    bool bClear = false;
    connect(pFromStream, &QPushButton::clicked, &oDialog, [&] {
        bClear = true;
        oDialog.accept();
    });
    // Cancelling or closing the dialog leaves the tracker's station as it was.
    if (oDialog.exec() != QDialog::Accepted) {
        return;
    }
    if (bClear) {
        m_oTracker.ClearStation();
    } else {
        m_oTracker.SetStation(pLatitude->value(), pLongitude->value(), pHeight->value());
    }
    // Shows the change at once, without waiting for the next Update from outside.
    Refresh();
}
