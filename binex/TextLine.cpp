#include "TextLine.h"

#include <cstdint>

namespace {

constexpr uint64_t g_aui64Pow10[20] = {1ull,
                                       10ull,
                                       100ull,
                                       1000ull,
                                       10000ull,
                                       100000ull,
                                       1000000ull,
                                       10000000ull,
                                       100000000ull,
                                       1000000000ull,
                                       10000000000ull,
                                       100000000000ull,
                                       1000000000000ull,
                                       10000000000000ull,
                                       100000000000000ull,
                                       1000000000000000ull,
                                       10000000000000000ull,
                                       100000000000000000ull,
                                       1000000000000000000ull,
                                       10000000000000000000ull};

using u128 = unsigned __int128;

u128 Pow10(int iPower) {
    return iPower < 20 ? u128{g_aui64Pow10[iPower]}
                       : u128{g_aui64Pow10[19]} * g_aui64Pow10[iPower - 19];
}

}  // namespace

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
        return static_cast<size_t>(
            std::to_chars(pszOut, pszOut + 32, dValue, std::chars_format::scientific, 6).ptr -
            pszOut);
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
    u128 P = u128{m} * Pow10(6 - E);
    // Want 10^6 <= P / 2^s < 10^7.
    if ((P >> s) >= 10000000u) {
        if (E == 6) {
            return static_cast<size_t>(
                std::to_chars(pszOut, pszOut + 32, dValue, std::chars_format::scientific, 6).ptr -
                pszOut);
        }
        ++E;
        P = u128{m} * Pow10(6 - E);
    } else if ((P >> s) < 1000000u) {
        if (E == -16) {
            return static_cast<size_t>(
                std::to_chars(pszOut, pszOut + 32, dValue, std::chars_format::scientific, 6).ptr -
                pszOut);
        }
        --E;
        P = u128{m} * Pow10(6 - E);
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
    char szDigits[7];
    for (int i = 6; i >= 0; --i) {
        szDigits[i] = static_cast<char>('0' + D % 10);
        D /= 10;
    }
    *p++ = szDigits[0];
    *p++ = '.';
    std::memcpy(p, szDigits + 1, 6);
    p += 6;
    *p++ = 'e';
    *p++ = E < 0 ? '-' : '+';
    const int iAbs = E < 0 ? -E : E;
    *p++ = static_cast<char>('0' + iAbs / 10);
    *p++ = static_cast<char>('0' + iAbs % 10);
    return static_cast<size_t>(p - pszOut);
}
