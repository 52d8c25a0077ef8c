// SPDX-License-Identifier: BSD-2-Clause
// GPS time as whole seconds since 6 January 1980 00:00 plus a fraction: the
// difference of two nearby epochs keeps sub-nanosecond precision, which a
// single double of about 1.4e9 s would not.
#pragma once

#include <cstdint>

constexpr int64_t kSecondsPerWeek = 604800;
constexpr int64_t kSecondsPerDay = 86400;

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
