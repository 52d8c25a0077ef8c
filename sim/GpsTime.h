// SPDX-License-Identifier: BSD-2-Clause
// GPS time as whole seconds since 6 January 1980 00:00 plus a fraction: the
// difference of two nearby epochs keeps sub-nanosecond precision, which a
// single double of about 1.4e9 s would not.
#pragma once

#include <cstdint>

constexpr int64_t kSecondsPerWeek = 604800;
constexpr int64_t kSecondsPerDay = 86400;
// GPS time runs ahead of UTC by the leap seconds inserted since 1980.
constexpr int64_t kGpsMinusUtcSeconds = 18;

struct SGpsTime {
    int64_t i64Seconds = 0;
    double dFraction = 0.0;
};

inline double SecondsSince(const SGpsTime& stLater, int64_t i64Earlier) {
    return static_cast<double>(stLater.i64Seconds - i64Earlier) + stLater.dFraction;
}

inline int64_t FloorDiv(int64_t i64Value, int64_t i64Divisor) {
    const int64_t i64Quotient = i64Value / i64Divisor;
    return (i64Value % i64Divisor != 0 && (i64Value < 0) != (i64Divisor < 0)) ? i64Quotient - 1
                                                                              : i64Quotient;
}
inline int32_t GpsWeekOf(int64_t i64Seconds) {
    return static_cast<int32_t>(FloorDiv(i64Seconds, kSecondsPerWeek));
}
inline int32_t TimeOfWeekOf(int64_t i64Seconds) {
    return static_cast<int32_t>(i64Seconds -
                                FloorDiv(i64Seconds, kSecondsPerWeek) * kSecondsPerWeek);
}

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
