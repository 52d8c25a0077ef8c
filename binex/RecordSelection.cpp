// SPDX-License-Identifier: BSD-2-Clause
#include "RecordSelection.h"

#include <charconv>
#include <cstring>

namespace {

// One hex number of at most nMaxDigits digits, with or without 0x, up to pszEnd.
bool ParseHex(const char* pszText, const char* pszEnd, size_t nMaxDigits, uint32_t& ulValue) {
    if (pszEnd - pszText > 2 && pszText[0] == '0' && (pszText[1] == 'x' || pszText[1] == 'X')) {
        pszText += 2;
    }
    const auto nDigits = static_cast<size_t>(pszEnd - pszText);
    if (nDigits == 0 || nDigits > nMaxDigits) {
        return false;
    }
    const auto stResult = std::from_chars(pszText, pszEnd, ulValue, 16);
    return stResult.ec == std::errc() && stResult.ptr == pszEnd;
}

}  // namespace

bool SRecordSelection::Parse(const char* pszText, SRecordSelection& stSelection) {
    SRecordSelection stParsed;
    const char* p = pszText;
    const char* const pszEnd = pszText + std::strlen(pszText);
    while (true) {
        const char* pszComma = static_cast<const char*>(std::memchr(p, ',', pszEnd - p));
        const char* const pszItemEnd = pszComma != nullptr ? pszComma : pszEnd;
        // The sub-record follows the last '-' of the item.
        const char* pszDash = pszItemEnd;
        for (const char* q = p; q < pszItemEnd; ++q) {
            if (*q == '-') {
                pszDash = q;
            }
        }
        SKind stKind{0, kAnySubrecord};
        // Record IDs are at most 29 bits wide.
        if (stParsed.nKinds == kMaxKinds || !ParseHex(p, pszDash, 8, stKind.ulRecordID) ||
            stKind.ulRecordID >= (1u << 29)) {
            return false;
        }
        if (pszDash != pszItemEnd) {
            uint32_t ulSubrecord = 0;
            if (!ParseHex(pszDash + 1, pszItemEnd, 2, ulSubrecord)) {
                return false;
            }
            stKind.iSubrecord = static_cast<int>(ulSubrecord);
        }
        stParsed.astKinds[stParsed.nKinds++] = stKind;
        if (pszComma == nullptr) {
            break;
        }
        p = pszComma + 1;
    }
    stSelection = stParsed;
    return true;
}
