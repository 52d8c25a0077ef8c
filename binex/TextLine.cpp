// SPDX-License-Identifier: BSD-2-Clause
#include "TextLine.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

using u128 = unsigned __int128;

// 10^0 to 10^(N-1).
template <typename T, size_t N>
constexpr std::array<T, N> MakePowersOf10() {
    std::array<T, N> a{};
    a[0] = 1;
    for (size_t i = 1; i < N; ++i) {
        a[i] = a[i - 1] * 10;
    }
    return a;
}
// The factors that bring a value of 1e-16 or more to seven digits.
constexpr auto g_aPow10 = MakePowersOf10<u128, 23>();
// Every power of ten a 64-bit value holds.
constexpr auto g_aWholePow10 = MakePowersOf10<uint64_t, 20>();

constexpr char g_szDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of ulValue so that they end at pEnd; returns where they begin.
// Four digits per division: their two pairs come from the remainder side by side,
// so that a long value waits on half as many dependent divisions.
inline char* DigitsBackward32(uint32_t ulValue, char* pEnd) {
    char* p = pEnd;
    while (ulValue >= 10000u) {
        const uint32_t ulLow = ulValue % 10000u;
        ulValue /= 10000u;
        p -= 4;
        std::memcpy(p, g_szDigitPairs + size_t{2} * (ulLow / 100u), 2);
        std::memcpy(p + 2, g_szDigitPairs + size_t{2} * (ulLow % 100u), 2);
    }
    if (ulValue >= 100u) {
        p -= 2;
        std::memcpy(p, g_szDigitPairs + size_t{2} * (ulValue % 100u), 2);
        ulValue /= 100u;
    }
    if (ulValue >= 10u) {
        p -= 2;
        std::memcpy(p, g_szDigitPairs + size_t{2} * ulValue, 2);
    } else {
        *--p = static_cast<char>('0' + ulValue);
    }
    return p;
}

// The same for any value: 32-bit steps, which are cheaper, once it fits them.
inline char* DigitsBackward(uint64_t ui64Value, char* pEnd) {
    char* p = pEnd;
    while (ui64Value > 0xffffffffu) {
        p -= 2;
        std::memcpy(p, g_szDigitPairs + size_t{2} * (ui64Value % 100u), 2);
        ui64Value /= 100u;
    }
    return DigitsBackward32(static_cast<uint32_t>(ui64Value), p);
}

// Decimal digits of ui64Value, at least 1: from its bit count (times log10(2)), then one
// comparison. Zero counts as 1, and setting bit 0 never crosses a power of ten.
size_t CountDigits(uint64_t ui64Value) {
    const uint64_t ui64Odd = ui64Value | 1u;
    const auto nBits = static_cast<size_t>(64 - __builtin_clzll(ui64Odd));
    const size_t n = (nBits * 1233) >> 12;
    return n + (ui64Odd >= g_aWholePow10[n] ? 1 : 0);
}

// Writes D / 10^kDecimals with kDecimals decimals, the point and a sign, as %.*f does,
// into pszOut of nCapacity bytes; returns the length. The length is known before a
// digit is written, so the digits go backwards straight to their place, and the
// constant divisors turn into multiplications.
template <int kDecimals>
size_t WriteFixed(uint64_t D, bool bNegative, char* pszOut, size_t nCapacity) {
    constexpr uint64_t kScale = g_aWholePow10[kDecimals];
    const uint64_t ui64Whole = D / kScale;
    const auto ulDecimals = static_cast<uint32_t>(D % kScale);
    const size_t nLength =
        size_t{bNegative} + CountDigits(ui64Whole) + (kDecimals > 0 ? kDecimals + 1 : 0);
    char sz[64];
    char* const pEnd = nLength <= nCapacity ? pszOut + nLength : sz + nLength;
    char* p = pEnd;
    if (kDecimals > 0) {
        // Each pair straight from the decimals, none waiting on another.
        constexpr std::ptrdiff_t kPairs = kDecimals / 2;
        if constexpr (kPairs >= 1) {
            std::memcpy(p - 2, g_szDigitPairs + size_t{2} * (ulDecimals % 100u), 2);
        }
        if constexpr (kPairs >= 2) {
            std::memcpy(p - 4, g_szDigitPairs + size_t{2} * (ulDecimals / 100u % 100u), 2);
        }
        if constexpr (kPairs >= 3) {
            std::memcpy(p - 6, g_szDigitPairs + size_t{2} * (ulDecimals / 10000u % 100u), 2);
        }
        p -= 2 * kPairs;
        if constexpr (kDecimals % 2 == 1) {
            *--p = static_cast<char>('0' + ulDecimals / g_aWholePow10[kDecimals - 1]);
        }
        *--p = '.';
    }
    p = DigitsBackward(ui64Whole, p);
    if (bNegative) {
        *--p = '-';
    }
    if (nLength <= nCapacity) {
        return nLength;
    }
    std::memcpy(pszOut, sz, nCapacity);
    return nCapacity;
}

// 5^0 to 5^6: 10^d is 5^d * 2^d, and m * 5^d fits 67 bits.
constexpr uint64_t g_aulPow5[7] = {1, 5, 25, 125, 625, 3125, 15625};

// m * 2^iExponent2 * 10^iDecimals, rounded half to even as printf does, for a product
// below 2^64 (m below 2^53, iDecimals at most 6). Exact in 128 bits; values from 2^-12
// up take the short way, with 64-bit shifts.
uint64_t ScaledRounded(uint64_t m, int iExponent2, int iDecimals) {
    const u128 P = u128{m} * g_aulPow5[iDecimals];
    const int iShift = -(iExponent2 + iDecimals);  // the product is P / 2^iShift
    if (iShift <= 0) {
        return static_cast<uint64_t>(P << -iShift);
    }
    uint64_t D = 0;
    bool bUp = false;
    if (iShift < 64) {
        const auto ui64Low = static_cast<uint64_t>(P);
        const auto ui64High = static_cast<uint64_t>(P >> 64);
        D = (ui64Low >> iShift) | (ui64High << (64 - iShift));
        const uint64_t ui64Rest = ui64Low & ((1ull << iShift) - 1);
        const uint64_t ui64Half = 1ull << (iShift - 1);
        bUp = ui64Rest > ui64Half || (ui64Rest == ui64Half && (D & 1u));
    } else if (iShift < 128) {
        D = static_cast<uint64_t>(P >> iShift);
        const u128 uRest = P & ((u128{1} << iShift) - 1);
        const u128 uHalf = u128{1} << (iShift - 1);
        bUp = uRest > uHalf || (uRest == uHalf && (D & 1u));
    }  // else P is below 2^67 and the value below 2^-61: it rounds to 0
    return D + (bUp ? 1 : 0);
}

size_t LibraryExponent(double dValue, char* pszOut) {
    return static_cast<size_t>(
        std::to_chars(pszOut, pszOut + 32, dValue, std::chars_format::scientific, 6).ptr - pszOut);
}

// 0x81, 0x8d, 0x8f, 0x90 and 0x9d: unassigned in Windows-1252, C1 controls once converted.
constexpr uint32_t g_ulUnassignedHigh =
    (1u << 0x01) | (1u << 0x0d) | (1u << 0x0f) | (1u << 0x10) | (1u << 0x1d);

bool IsControl(unsigned char byChar) {
    if (byChar < 0x20 || byChar == 0x7f) {
        return true;
    }
    return byChar >= 0x80 && byChar < 0xa0 && ((g_ulUnassignedHigh >> (byChar - 0x80)) & 1u);
}

}  // namespace

size_t CTextLine::RecordText(const char* pText, size_t n) {
    if (m_bUnread) {
        return n;
    }
    constexpr char szHex[] = "0123456789abcdef";
    size_t i = 0;
    for (; i < n; ++i) {
        const auto byChar = static_cast<unsigned char>(pText[i]);
        char sz[4] = {static_cast<char>(byChar)};
        size_t nLength = 1;
        if (IsControl(byChar)) {
            sz[0] = '\\';
            nLength = 2;
            if (byChar == '\n') {
                sz[1] = 'n';
            } else if (byChar == '\r') {
                sz[1] = 'r';
            } else if (byChar == '\t') {
                sz[1] = 't';
            } else {
                sz[1] = 'x';
                sz[2] = szHex[byChar >> 4];
                sz[3] = szHex[byChar & 0x0f];
                nLength = 4;
            }
        }
        if (nLength > m_nCapacity - 1 - m_nLength) {
            break;
        }
        std::memcpy(m_psz + m_nLength, sz, nLength);
        m_nLength += nLength;
    }
    m_psz[m_nLength] = '\0';
    return i;
}

// The decoder prints some twenty %e values per ephemeris record. Values from
// 1e-16 to below 1e7 (all that a receiver sends there) are converted exactly
// in 128-bit integers: the seven digits are m * 10^(6-E) / 2^s, rounded half
// to even as printf does. Everything else takes the library's conversion.
size_t CTextLine::FormatExponent(double dValue, char* pszOut) {
    uint64_t ui64Bits = 0;
    std::memcpy(&ui64Bits, &dValue, sizeof ui64Bits);
    const bool bNegative = (ui64Bits >> 63) != 0;
    const int iBiased = static_cast<int>((ui64Bits >> 52) & 0x7ff);
    const uint64_t ui64Fraction = ui64Bits & ((1ull << 52) - 1);

    char* p = pszOut;
    if (iBiased == 0 && ui64Fraction == 0) {
        if (bNegative) {
            *p++ = '-';
        }
        constexpr char szZero[] = "0.000000e+00";
        std::memcpy(p, szZero, sizeof szZero - 1);
        return static_cast<size_t>(p + sizeof szZero - 1 - pszOut);
    }
    // Normal numbers from about 1e-16 up to 1e7: binary exponent -54 to 23.
    const int iExponent2 = iBiased - 1075;  // value = m * 2^iExponent2
    if (iBiased == 0 || iExponent2 < -54 - 52 || iExponent2 > 23 - 52) {
        return LibraryExponent(dValue, pszOut);
    }
    const uint64_t m = ui64Fraction | (1ull << 52);
    const int s = -iExponent2;  // 29 to 106

    // First guess of the decimal exponent from the binary one, then correct it exactly.
    int E = ((iBiased - 1023) * 78913) >> 18;  // floor(log10(2^e)), off by at most one
    if (E > 6) {
        E = 6;
    }
    if (E < -16) {
        E = -16;
    }
    u128 P = u128{m} * g_aPow10[static_cast<size_t>(6 - E)];
    // Want 10^6 <= P / 2^s < 10^7.
    if ((P >> s) >= 10000000u) {
        if (E == 6) {
            return LibraryExponent(dValue, pszOut);
        }
        ++E;
        P = u128{m} * g_aPow10[static_cast<size_t>(6 - E)];
    } else if ((P >> s) < 1000000u) {
        if (E == -16) {
            return LibraryExponent(dValue, pszOut);
        }
        --E;
        P = u128{m} * g_aPow10[static_cast<size_t>(6 - E)];
    }
    auto D = static_cast<uint32_t>(P >> s);
    const u128 uRest = P & ((u128{1} << s) - 1);
    const u128 uHalf = u128{1} << (s - 1);
    if (uRest > uHalf || (uRest == uHalf && (D & 1u))) {
        ++D;
        if (D == 10000000u) {
            D = 1000000u;
            ++E;
        }
    }

    if (bNegative) {
        *p++ = '-';
    }
    *p++ = static_cast<char>('0' + D / 1000000u);
    *p++ = '.';
    uint32_t ulRest = D % 1000000u;
    std::memcpy(p, g_szDigitPairs + size_t{2} * (ulRest / 10000u), 2);
    ulRest %= 10000u;
    std::memcpy(p + 2, g_szDigitPairs + size_t{2} * (ulRest / 100u), 2);
    std::memcpy(p + 4, g_szDigitPairs + size_t{2} * (ulRest % 100u), 2);
    p += 6;
    *p++ = 'e';
    *p++ = E < 0 ? '-' : '+';
    const int iAbs = E < 0 ? -E : E;
    *p++ = static_cast<char>('0' + iAbs / 10);
    *p++ = static_cast<char>('0' + iAbs % 10);
    return static_cast<size_t>(p - pszOut);
}

// Phases and ranges are printed with %f a dozen times per satellite. Values
// whose scaled digits fit 64 bits are rounded exactly in 128-bit integers
// (half to even, as printf does); the others take the library's conversion.
size_t CTextLine::FormatFixed(double dValue, int iDecimals, char* pszOut, size_t nCapacity) {
    constexpr double adLimit[7] = {1e19, 1e18, 1e17, 1e16, 1e15, 1e14, 1e13};
    if (iDecimals < 0 || iDecimals > 6 ||
        !(dValue > -adLimit[iDecimals] && dValue < adLimit[iDecimals])) {
        return static_cast<size_t>(
            std::to_chars(pszOut, pszOut + nCapacity, dValue, std::chars_format::fixed, iDecimals)
                .ptr -
            pszOut);
    }
    uint64_t ui64Bits = 0;
    std::memcpy(&ui64Bits, &dValue, sizeof ui64Bits);
    const bool bNegative = (ui64Bits >> 63) != 0;
    const int iBiased = static_cast<int>((ui64Bits >> 52) & 0x7ff);
    const uint64_t ui64Fraction = ui64Bits & ((1ull << 52) - 1);
    const uint64_t m = iBiased == 0 ? ui64Fraction : (ui64Fraction | (1ull << 52));
    const int iExponent2 = (iBiased == 0 ? 1 : iBiased) - 1075;  // value = m * 2^iExponent2

    // D = value * 10^iDecimals, rounded; it stays below 1e19.
    const uint64_t D = ScaledRounded(m, iExponent2, iDecimals);
    switch (iDecimals) {
        case 1:
            return WriteFixed<1>(D, bNegative, pszOut, nCapacity);
        case 2:
            return WriteFixed<2>(D, bNegative, pszOut, nCapacity);
        case 3:
            return WriteFixed<3>(D, bNegative, pszOut, nCapacity);
        case 4:
            return WriteFixed<4>(D, bNegative, pszOut, nCapacity);
        case 5:
            return WriteFixed<5>(D, bNegative, pszOut, nCapacity);
        case 6:
            return WriteFixed<6>(D, bNegative, pszOut, nCapacity);
        default:
            return WriteFixed<0>(D, bNegative, pszOut, nCapacity);
    }
}
