// SPDX-License-Identifier: BSD-2-Clause
#include "DialogUnits.h"

#include <QFontMetrics>

// Scales rectangles from dialog units to pixels: a font's letter widths and height give the base
// units, and MulDiv applies them to each coordinate. MulDiv returns -1 for a zero divisor.
int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    const long long llProduct = static_cast<long long>(a) * b;
    const long long llHalf = (c < 0 ? -c : c) / 2;
    const bool bNegative = (llProduct < 0) != (c < 0);
    const long long llAbsProduct = llProduct < 0 ? -llProduct : llProduct;
    const long long llAbsDivisor = c < 0 ? -static_cast<long long>(c) : c;
    // Half the divisor is added to the magnitude before the truncating division and the sign put
    // back after, so MulDiv(-5, 1, 2) gives (5 + 1) / 2 = 3, then -3.
    const long long llResult = (llAbsProduct + llHalf) / llAbsDivisor;
    return static_cast<int>(bNegative ? -llResult : llResult);
}

QFont DialogFont(const SDialogTemplate& stTemplate) {
    QFont oFont(QString::fromUtf8(stTemplate.pszFontName));
    oFont.setPointSize(stTemplate.iFontPoints);
    oFont.setStyleHint(QFont::SansSerif);
    return oFont;
}

SDialogBaseUnits DialogBaseUnits(const QFont& oFont) {
    const QFontMetrics oMetrics(oFont);
    // With 390 pixels for the letters, 390 / 26 = 15 and (15 + 1) / 2 = 8, the average of 7.5
    // rounded up.
    const int iLetters = oMetrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average width of the 52 letters, rounded to whole pixels.
    return {(iLetters / 26 + 1) / 2, oMetrics.height()};
}

QRect DialogUnitsToPixels(const SDialogBaseUnits& stUnits, int x, int y, int cx, int cy) {
    return {MulDiv(x, stUnits.iX, 4), MulDiv(y, stUnits.iY, 8), MulDiv(cx, stUnits.iX, 4),
            MulDiv(cy, stUnits.iY, 8)};
}
