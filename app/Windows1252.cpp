// SPDX-License-Identifier: BSD-2-Clause
#include "Windows1252.h"

namespace {

// 0x80 to 0x9f; the five unassigned bytes keep their C1 code points. Every other
// byte is the code point of the same number.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

QString FromWindows1252(const char* pszText) {
    QString strText;
    if (pszText == nullptr) {
        return strText;
    }
    for (const char* p = pszText; *p != '\0'; ++p) {
        const auto byChar = static_cast<unsigned char>(*p);
        strText += QChar(byChar >= 0x80 && byChar < 0xA0 ? kHighControls[byChar - 0x80]
                                                         : static_cast<char16_t>(byChar));
    }
    return strText;
}
