// SPDX-License-Identifier: BSD-2-Clause
// The decoder's lines are single-byte Windows-1252 text; the window shows Unicode.
#pragma once

#include <QString>

QString FromWindows1252(const char* pszText);
