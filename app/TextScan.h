// SPDX-License-Identifier: BSD-2-Clause
// Reading numbers out of text the way the "%d,%d,..." scan patterns do.
#pragma once

// Scans up to iCount numbers separated by single commas: each number may be
// preceded by white space and carry a sign; a comma must follow the number
// directly. Stops at the first character that does not fit and returns how many
// numbers were scanned. A number too large for an int wraps modulo 2^32 instead
// of being undefined, so the low 8 and 16 bits come out as the patterns' users expect.
int ScanDecimals(const char* pszText, int* aiValues, int iCount);
