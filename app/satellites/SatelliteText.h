// SPDX-License-Identifier: BSD-2-Clause
// Names, labels and colours the satellite views share.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

#include "ObservationTracker.h"

// "GPS", "GLONASS", ... for a RINEX system letter.
QString SystemName(char cSystem);
// One colour per system, the same in the table's legend and the bars.
QColor SystemColour(char cSystem);
// "G05"; with bChannel a GLONASS satellite's frequency channel too: "R05 (k=-4)".
QString SatelliteLabel(const SObservationRow& stRow, bool bChannel);
// "2026-12-15 09:58:29.000 GPS" from GPS minutes and milliseconds.
QString GpsTimeText(uint32_t ulGpsMinutes, uint32_t ulMilliseconds);
