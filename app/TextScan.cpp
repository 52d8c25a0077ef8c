// SPDX-License-Identifier: BSD-2-Clause
#include "TextScan.h"

#include <cstdint>

namespace {

// Reads comma-separated decimals with one cursor that moves forward only. A value is stored once
// its digits have ended, so the returned count is also the number of entries of aiValues that were
// written.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

int ScanDecimals(const char* pszText, int* aiValues, int iCount) {
    if (pszText == nullptr || aiValues == nullptr) {
        return 0;
    }
    const char* p = pszText;
    int iScanned = 0;
    while (iScanned < iCount) {
        // The comma is consumed only ahead of a further number: "5,x" yields 1.
        if (iScanned > 0) {
            if (*p != ',') {
                break;
            }
            ++p;
        }
        while (IsSpace(*p)) {
            ++p;
        }
        bool bNegative = false;
        if (*p == '+' || *p == '-') {
            bNegative = *p == '-';
            ++p;
        }
        if (!IsDigit(*p)) {
            break;
        }
        // Unsigned arithmetic keeps overflow defined: 4294967297 comes out as 1.
        uint32_t ulValue = 0;
        while (IsDigit(*p)) {
            ulValue = ulValue * 10u + static_cast<uint32_t>(*p - '0');
            ++p;
        }
        // Negation modulo 2^32: 5 becomes 4294967291, which the cast turns into -5.
        if (bNegative) {
            ulValue = 0u - ulValue;
        }
        aiValues[iScanned] = static_cast<int>(ulValue);
        ++iScanned;
    }
    return iScanned;
}
