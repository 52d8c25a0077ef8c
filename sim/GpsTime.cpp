// SPDX-License-Identifier: BSD-2-Clause
#include "GpsTime.h"

#include <cstdio>
#include <ctime>

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t i64Year, int iMonth, int iDay) {
    i64Year -= iMonth <= 2 ? 1 : 0;
    const int64_t i64Era = FloorDiv(i64Year, 400);
    const int64_t i64YearOfEra = i64Year - i64Era * 400;
    const int64_t i64DayOfYear = (153 * (iMonth + (iMonth > 2 ? -3 : 9)) + 2) / 5 + iDay - 1;
    const int64_t i64DayOfEra =
        i64YearOfEra * 365 + i64YearOfEra / 4 - i64YearOfEra / 100 + i64DayOfYear;
    return i64Era * 146097 + i64DayOfEra - 719468;
}

// 1980-01-06 counted from 1970-01-01.
constexpr int64_t kGpsEpochDays = 3657;

bool IsValidDate(int iYear, int iMonth, int iDay) {
    static const int aiDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (iMonth < 1 || iMonth > 12 || iDay < 1) {
        return false;
    }
    const bool bLeap = (iYear % 4 == 0 && iYear % 100 != 0) || iYear % 400 == 0;
    return iDay <= aiDays[iMonth - 1] + (iMonth == 2 && bLeap ? 1 : 0);
}

}  // namespace

int64_t GpsSecondsFromCalendar(int iYear, int iMonth, int iDay, int iHour, int iMinute,
                               int iSecond) {
    const int64_t i64Days = DaysFromCivil(iYear, iMonth, iDay) - kGpsEpochDays;
    return i64Days * kSecondsPerDay + int64_t{iHour} * 3600 + int64_t{iMinute} * 60 + iSecond;
}

bool ParseGpsTime(const char* pszText, int64_t& i64Seconds) {
    int iYear = 0, iMonth = 0, iDay = 0, iHour = 0, iMinute = 0, iSecond = 0;
    char cSeparator = 0;
    int iConsumed = 0;
    if (std::sscanf(pszText, "%4d-%2d-%2d%c%2d:%2d:%2d%n", &iYear, &iMonth, &iDay, &cSeparator,
                    &iHour, &iMinute, &iSecond, &iConsumed) != 7 ||
        pszText[iConsumed] != '\0' || (cSeparator != 'T' && cSeparator != ' ')) {
        return false;
    }
    if (iYear < 1980 || iYear > 2200 || !IsValidDate(iYear, iMonth, iDay) || iHour < 0 ||
        iHour > 23 || iMinute < 0 || iMinute > 59 || iSecond < 0 || iSecond > 59) {
        return false;
    }
    const int64_t i64Result = GpsSecondsFromCalendar(iYear, iMonth, iDay, iHour, iMinute, iSecond);
    if (i64Result < 0) {
        return false;
    }
    i64Seconds = i64Result;
    return true;
}

int64_t NextGpsSecondNow() {
    timespec stNow{};
    clock_gettime(CLOCK_REALTIME, &stNow);
    return static_cast<int64_t>(stNow.tv_sec) - kGpsEpochDays * kSecondsPerDay +
           kGpsMinusUtcSeconds + 1;
}

void CalendarFromGpsSeconds(int64_t i64Seconds, int& iYear, int& iMonth, int& iDay, int& iHour,
                            int& iMinute, int& iSecond) {
    // The inverse of DaysFromCivil.
    const int64_t i64Days = FloorDiv(i64Seconds, kSecondsPerDay) + kGpsEpochDays + 719468;
    const int64_t i64SecondOfDay =
        i64Seconds - FloorDiv(i64Seconds, kSecondsPerDay) * kSecondsPerDay;
    const int64_t i64Era = FloorDiv(i64Days, 146097);
    const int64_t i64DayOfEra = i64Days - i64Era * 146097;
    const int64_t i64YearOfEra =
        (i64DayOfEra - i64DayOfEra / 1460 + i64DayOfEra / 36524 - i64DayOfEra / 146096) / 365;
    const int64_t i64DayOfYear =
        i64DayOfEra - (365 * i64YearOfEra + i64YearOfEra / 4 - i64YearOfEra / 100);
    const int64_t i64MonthPrime = (5 * i64DayOfYear + 2) / 153;
    iDay = static_cast<int>(i64DayOfYear - (153 * i64MonthPrime + 2) / 5 + 1);
    iMonth = static_cast<int>(i64MonthPrime < 10 ? i64MonthPrime + 3 : i64MonthPrime - 9);
    iYear = static_cast<int>(i64YearOfEra + i64Era * 400 + (iMonth <= 2 ? 1 : 0));
    iHour = static_cast<int>(i64SecondOfDay / 3600);
    iMinute = static_cast<int>(i64SecondOfDay / 60 % 60);
    iSecond = static_cast<int>(i64SecondOfDay % 60);
}
