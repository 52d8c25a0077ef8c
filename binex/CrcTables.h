// SPDX-License-Identifier: BSD-2-Clause
// The look-up tables of the records' 16- and 32-bit CRCs, in a header so that a
// step of either register inlines where bytes are folded in one at a time.
#pragma once

#include <array>
#include <cstdint>

// Tables for most-significant-bit-first processing, built by the compiler. Row 0
// is the classic byte table; row k holds the CRC of a byte followed by k zero
// bytes, so eight bytes can be folded in with independent look-ups.
template <typename T, int kWidth, uint32_t kPolynomial>
constexpr std::array<std::array<T, 256>, 8> MakeCrcTables() {
    std::array<std::array<T, 256>, 8> aTables{};
    constexpr uint32_t kTop = 1u << (kWidth - 1);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t ulValue = i << (kWidth - 8);
        for (int iBit = 0; iBit < 8; ++iBit) {
            ulValue = (ulValue & kTop) ? (ulValue << 1) ^ kPolynomial : ulValue << 1;
        }
        aTables[0][i] = static_cast<T>(ulValue);
    }
    for (int k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const T tPrevious = aTables[k - 1][i];
            aTables[k][i] =
                static_cast<T>((tPrevious << 8) ^ aTables[0][tPrevious >> (kWidth - 8)]);
        }
    }
    return aTables;
}

inline constexpr auto g_aausCrc16Tables = MakeCrcTables<uint16_t, 16, 0x1021u>();
inline constexpr auto g_aaulCrc32Tables = MakeCrcTables<uint32_t, 32, 0x04C11DB7u>();
