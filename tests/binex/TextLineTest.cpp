// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>

#include "TextLine.h"

namespace {

template <typename... Args>
std::string Printf(const char* pszFormat, Args... args) {
    char sz[512];
    std::snprintf(sz, sizeof sz, pszFormat, args...);
    return sz;
}

TEST(TextLine, IntegerConversionsMatchPrintf) {
    char sz[256];
    for (int64_t i :
         {int64_t{0}, int64_t{-1}, int64_t{7}, int64_t{-2147483647 - 1}, int64_t{2147483647}}) {
        EXPECT_EQ(CTextLine(sz, sizeof sz).Signed(i).Get(),
                  Printf("%lld", static_cast<long long>(i)));
    }
    for (uint32_t ul : {0u, 9u, 0xffu, 0xffc0u, 0xffffffffu}) {
        EXPECT_EQ(CTextLine(sz, sizeof sz).Unsigned(ul).Get(), Printf("%u", ul));
        EXPECT_EQ(CTextLine(sz, sizeof sz).Hex(ul).Get(), Printf("%x", ul));
    }
    for (int i : {0, 7, 42, 99, 100, 999}) {
        EXPECT_EQ(CTextLine(sz, sizeof sz).Padded3(i).Get(), Printf("%03d", i));
    }
}

TEST(TextLine, FloatingConversionsMatchPrintf) {
    std::vector<double> ad = {0.0,
                              -0.0,
                              1.0,
                              -2.0,
                              0.5,
                              9.9999995,
                              9.99999949999,
                              1e300,
                              -1.7976931348623157e308,
                              4.9e-324,
                              1.1754942e-38,
                              19999999.9995,
                              20000000.0 - 0.0005,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN(),
                              0.25,
                              0.35,
                              2.5,
                              -1013250.05,
                              4521260802379784.0 + 1152921504606846975.0};
    std::mt19937_64 oRandom(7);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t ui64Bits = oRandom();
        double d = 0;
        std::memcpy(&d, &ui64Bits, 8);
        ad.push_back(d);
        float f = 0;
        const auto ulBits = static_cast<uint32_t>(ui64Bits);
        std::memcpy(&f, &ulBits, 4);
        ad.push_back(f);
        ad.push_back(static_cast<double>(static_cast<int64_t>(ui64Bits >> 20)) / 1000.0);
        // Log-uniform over the range the exact integer path covers, and a little beyond.
        const double dExponent =
            -18.0 + 27.0 * static_cast<double>(ui64Bits >> 11) / 9007199254740992.0;
        ad.push_back((ui64Bits & 1 ? -1.0 : 1.0) * std::pow(10.0, dExponent));
    }
    // Exact ties in the seventh digit round to even, as printf does.
    for (double d : {1234567.5,
                     1234566.5,
                     12345.625,
                     12345.675,
                     0.0078125,
                     9999999.5,
                     999999.95,
                     1e-16,
                     9.9999999999999998e-17,
                     1e7,
                     9999999.0,
                     5e-324,
                     0.5,
                     1.5,
                     2.5,
                     0.25,
                     0.125,
                     1e-7,
                     5e-7,
                     4.9999999999999998e-7,
                     1e13,
                     9.999999999999998e12,
                     1e19,
                     9.999999999999998e18,
                     1e18,
                     123456789012.0000005}) {
        ad.push_back(d);
        ad.push_back(-d);
    }
    char sz[256];
    for (double d : ad) {
        EXPECT_EQ(CTextLine(sz, sizeof sz).Exponent(d).Get(), Printf("%e", d));
        for (int iDecimals = 0; iDecimals <= 6; ++iDecimals) {
            EXPECT_EQ(CTextLine(sz, sizeof sz).Fixed(d, iDecimals).Get(),
                      Printf("%.*f", iDecimals, d).substr(0, 255));
        }
    }
}

TEST(TextLine, CutsAtTheBufferAndStaysTerminated) {
    char sz[8];
    CTextLine oLine(sz, sizeof sz);
    oLine.Text("abcde").Unsigned(12345).Text("xyz");
    EXPECT_STREQ(oLine.Get(), "abcde12");
    EXPECT_EQ(oLine.Length(), 7u);
    const char szNul[] = {'a', 'b', '\0', 'c'};
    char sz2[16];
    EXPECT_STREQ(CTextLine(sz2, sizeof sz2).Bytes(szNul, 4).Get(), "ab");
    EXPECT_STREQ(CTextLine(sz2, sizeof sz2).Fixed(1e300).Get(), "100000000000000");
    // Straight from the formatter: the first bytes of what fits, and nothing past them.
    char sz3[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(CTextLine::FormatFixed(-1234.5678, 4, sz3, 5), 5u);
    EXPECT_EQ(std::string(sz3, sizeof sz3), "-1234xxx");
}

// Every byte: the controls of a terminal, raw or as UTF-8 from Windows-1252, are escaped;
// every other byte, the backslash too, stays as it is.
TEST(TextLine, RecordTextEscapesExactlyTheControls) {
    char sz[16];
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        const bool bControl =
            i < 0x20 || i == 0x7f || i == 0x81 || i == 0x8d || i == 0x8f || i == 0x90 || i == 0x9d;
        std::string strExpected(1, c);
        if (i == '\n' || i == '\r' || i == '\t') {
            strExpected = i == '\n' ? "\\n" : i == '\r' ? "\\r" : "\\t";
        } else if (bControl) {
            strExpected = Printf("\\x%02x", i);
        }
        CTextLine oLine(sz, sizeof sz);
        EXPECT_EQ(oLine.RecordText(&c, 1), 1u) << i;
        EXPECT_EQ(std::string(oLine.Get(), oLine.Length()), strExpected) << i;
    }
}

// A full line takes whole escapes only and says how far it got.
TEST(TextLine, RecordTextStopsBeforeAnEscapeThatDoesNotFit) {
    char sz[8];
    const char szText[] = "ab\x1b\ncd";
    for (const auto& [nPrefix, nTaken, pszLine] :
         {std::tuple<size_t, size_t, const char*>{0, 3, "ab\\x1b"},
          {1, 3, "-ab\\x1b"},
          {2, 2, "--ab"},
          {6, 1, "------a"},
          {7, 0, "-------"}}) {
        CTextLine oLine(sz, sizeof sz);
        oLine.Text(std::string_view("-------", nPrefix));
        EXPECT_EQ(oLine.RecordText(szText, sizeof szText - 1), nTaken) << nPrefix;
        EXPECT_STREQ(oLine.Get(), pszLine);
    }
}

}  // namespace
