// SPDX-License-Identifier: BSD-2-Clause
// Dialog units: a quarter of the dialog font's average character width across,
// an eighth of its height down, so a template keeps its proportions in any font.
#pragma once

#include <QFont>
#include <QRect>

#include "DialogTemplate.h"

struct SDialogBaseUnits {
    int iX;  // pixels per 4 horizontal dialog units
    int iY;  // pixels per 8 vertical dialog units
};

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);

// The template's font; a family the system lacks falls back to its sans-serif face.
QFont DialogFont(const SDialogTemplate& stTemplate);
SDialogBaseUnits DialogBaseUnits(const QFont& oFont);
QRect DialogUnitsToPixels(const SDialogBaseUnits& stUnits, int x, int y, int cx, int cy);
