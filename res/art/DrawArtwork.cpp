// SPDX-License-Identifier: BSD-2-Clause
// Draws Korvalin's icon at the sizes desktops ask for, and the dialog's picture:
// a navigation satellite sending its signal down to an antenna on the earth.
// Usage: korvalin-artwork <folder>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

// The scene in a 256 x 256 frame.
void DrawSatellite(QPainter& oPainter) {
    oPainter.save();
    oPainter.translate(92, 86);
    oPainter.rotate(-35);
    const QColor oPanel(242, 182, 50);
    const QColor oPanelLine(160, 110, 20);
    const QColor oBody(232, 238, 245);
    oPainter.setPen(QPen(QColor(200, 210, 225), 4));
    oPainter.drawLine(-62, 0, 62, 0);
    for (const int iSide : {-1, 1}) {
        const QRectF oWing(iSide < 0 ? -78 : 26, -17, 52, 34);
        oPainter.setPen(QPen(oPanelLine, 2));
        oPainter.setBrush(oPanel);
        oPainter.drawRect(oWing);
        for (int i = 1; i < 4; ++i) {
            const double dX = oWing.left() + oWing.width() * i / 4.0;
            oPainter.drawLine(QPointF(dX, oWing.top()), QPointF(dX, oWing.bottom()));
        }
        oPainter.drawLine(QPointF(oWing.left(), 0), QPointF(oWing.right(), 0));
    }
    oPainter.setPen(QPen(QColor(120, 135, 155), 2));
    oPainter.setBrush(oBody);
    oPainter.drawRoundedRect(QRectF(-20, -22, 40, 44), 5, 5);
    // The transmitting antenna points at the earth.
    oPainter.setBrush(QColor(120, 135, 155));
    oPainter.drawEllipse(QPointF(0, 30), 7, 7);
    oPainter.restore();
}

void DrawScene(QPainter& oPainter, bool bBackdrop) {
    oPainter.setRenderHint(QPainter::Antialiasing);
    if (bBackdrop) {
        QLinearGradient oSky(0, 0, 0, 256);
        oSky.setColorAt(0, QColor(16, 42, 82));
        oSky.setColorAt(1, QColor(34, 112, 178));
        oPainter.setPen(Qt::NoPen);
        oPainter.setBrush(oSky);
        oPainter.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
        oPainter.setClipPath([] {
            QPainterPath oPath;
            oPath.addRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
            return oPath;
        }());
    }
    // The earth.
    QRadialGradient oEarth(QPointF(150, 360), 190);
    oEarth.setColorAt(0.0, QColor(64, 170, 110));
    oEarth.setColorAt(1.0, QColor(28, 110, 80));
    oPainter.setPen(Qt::NoPen);
    oPainter.setBrush(oEarth);
    oPainter.drawEllipse(QPointF(150, 380), 190, 190);
    // Signal rings travelling down to the antenna.
    oPainter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        QColor oRing(255, 255, 255, 230 - 60 * i);
        oPainter.setPen(QPen(oRing, 9, Qt::SolidLine, Qt::RoundCap));
        const double dRadius = 44 + 26 * i;
        oPainter.drawArc(QRectF(96 - dRadius, 92 - dRadius, 2 * dRadius, 2 * dRadius), -20 * 16,
                         -50 * 16);
    }
    // The receiver's antenna on the ground.
    oPainter.setPen(QPen(QColor(250, 250, 250), 6, Qt::SolidLine, Qt::RoundCap));
    oPainter.drawLine(QPointF(188, 214), QPointF(188, 186));
    oPainter.setBrush(QColor(250, 250, 250));
    oPainter.drawEllipse(QPointF(188, 180), 10, 10);
    DrawSatellite(oPainter);
}

bool Save(const QImage& oImage, const QString& strPath) {
    if (!oImage.save(strPath, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication oApp(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvalin-artwork <folder>\n");
        return 2;
    }
    const QString strFolder = QString::fromLocal8Bit(argv[1]);

    QImage oIcon(256, 256, QImage::Format_ARGB32_Premultiplied);
    oIcon.fill(Qt::transparent);
    {
        QPainter oPainter(&oIcon);
        DrawScene(oPainter, true);
    }
    bool bOk = true;
    for (const int iSize : {16, 32, 48, 256}) {
        const QImage oSized = iSize == 256 ? oIcon
                                           : oIcon.scaled(iSize, iSize, Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation);
        bOk = Save(oSized, QStringLiteral("%1/korvalin-%2.png").arg(strFolder).arg(iSize)) && bOk;
    }

    // The dialog's picture: the same scene on an open sky, framed.
    QImage oPicture(256, 208, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter oPainter(&oPicture);
        oPainter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient oSky(0, 0, 0, 208);
        oSky.setColorAt(0, QColor(22, 58, 108));
        oSky.setColorAt(1, QColor(70, 150, 210));
        oPainter.fillRect(oPicture.rect(), oSky);
        oPainter.translate(0, -30);
        DrawScene(oPainter, false);
    }
    const QImage oSmall = oPicture.scaled(64, 52, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage oFramed = oSmall.convertToFormat(QImage::Format_RGB32);
    {
        QPainter oPainter(&oFramed);
        oPainter.setPen(QColor(90, 90, 90));
        oPainter.drawRect(0, 0, oFramed.width() - 1, oFramed.height() - 1);
    }
    bOk = Save(oFramed, strFolder + QStringLiteral("/satellite.png")) && bOk;
    return bOk ? 0 : 1;
}
