// SPDX-License-Identifier: BSD-2-Clause
// Touches every byte of every line, so that a line not terminated inside its
// buffer shows up as an out-of-bounds read.
#pragma once

#include <cstddef>
#include <cstring>

#include "LineOutput.h"

class CCheckingOutput final : public CLineOutput {
public:
    void AppendLine(const char* pszLine, size_t nLength) override {
        // The length must be the line's own.
        if (std::strlen(pszLine) != nLength) {
            __builtin_trap();
        }
        m_nTotal += nLength;
    }
    size_t m_nTotal = 0;
};
