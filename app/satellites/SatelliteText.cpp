// SPDX-License-Identifier: BSD-2-Clause
#include "SatelliteText.h"

#include <QDateTime>

// Turns a RINEX system letter, a row or a GPS time into the text and colour that the table and the
// bars both show, so a system looks the same in either. The functions work from their arguments
// alone and share no state. A letter outside the seven listed, '?' included, gets a default name
// and colour instead of failing.
QString SystemName(char cSystem) {
    switch (cSystem) {
        case 'G':
            return QStringLiteral("GPS");
        case 'R':
            return QStringLiteral("GLONASS");
        case 'S':
            return QStringLiteral("SBAS");
        case 'E':
            return QStringLiteral("Galileo");
        case 'C':
            return QStringLiteral("BeiDou");
        case 'J':
            return QStringLiteral("QZSS");
        case 'I':
            return QStringLiteral("IRNSS");
        default:
            return QStringLiteral("unknown");
    }
}

QColor SystemColour(char cSystem) {
    switch (cSystem) {
        case 'G':
            return {0x1f, 0x77, 0xb4};
        case 'R':
            return {0xd6, 0x27, 0x28};
        case 'S':
            return {0x7f, 0x7f, 0x7f};
        case 'E':
            return {0x2c, 0xa0, 0x2c};
        case 'C':
            return {0xff, 0x7f, 0x0e};
        case 'J':
            return {0x94, 0x67, 0xbd};
        case 'I':
            return {0x8c, 0x56, 0x4b};
        default:
            return {0xbc, 0xbd, 0x22};
    }
}

QString SatelliteLabel(const SObservationRow& stRow, bool bChannel) {
    QString strLabel =
        QStringLiteral("%1%2").arg(QChar(stRow.cSystem)).arg(stRow.byPrn, 2, 10, QChar('0'));
    // Zero and negative numbers are valid channels, so absence is marked by kNoChannel: k = 0
    // still prints "(k=0)".
    if (bChannel && stRow.chChannel != SObservationRow::kNoChannel) {
        strLabel += QStringLiteral(" (k=%1)").arg(stRow.chChannel);
    }
    return strLabel;
}

QString GpsTimeText(uint32_t ulGpsMinutes, uint32_t ulMilliseconds) {
    // GPS time counts from 1980-01-06 00:00 without leap seconds.
    static const QDateTime g_oGpsStart(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC);
    // The cast widens before multiplying: minutes times 60000 no longer fits 32 bits from 71583
    // minutes on, about 50 days after the start.
    const QDateTime oTime =
        g_oGpsStart.addMSecs(static_cast<qint64>(ulGpsMinutes) * 60000 + ulMilliseconds);
    return oTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral(" GPS");
}
