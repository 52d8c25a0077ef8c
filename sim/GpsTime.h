// SPDX-License-Identifier: BSD-2-Clause
// Calendar dates and the system clock on the GPS time scale; the time type
// itself is orbits/GnssTime.h.
#pragma once

#include <cstdint>

#include "GnssTime.h"

// GPS time runs ahead of UTC by the leap seconds inserted since 1980.
constexpr int64_t kGpsMinusUtcSeconds = 18;

// GPS seconds of a calendar date and time on the GPS time scale.
int64_t GpsSecondsFromCalendar(int iYear, int iMonth, int iDay, int iHour, int iMinute,
                               int iSecond);
// "YYYY-MM-DDTHH:MM:SS" (GPS time scale, a blank may replace the T); false when malformed
// or before 1980-01-06.
bool ParseGpsTime(const char* pszText, int64_t& i64Seconds);
// The next whole GPS second after the system clock's present time.
int64_t NextGpsSecondNow();
// Calendar fields of a GPS second, for messages.
void CalendarFromGpsSeconds(int64_t i64Seconds, int& iYear, int& iMonth, int& iDay, int& iHour,
                            int& iMinute, int& iSecond);
