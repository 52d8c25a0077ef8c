// SPDX-License-Identifier: BSD-2-Clause
// Builds one output line in a fixed buffer with the results of the printf
// conversions the decoder uses (%s %u %d %x %03d %e %f %.Nf), without the
// cost of parsing a format for every line. Text that does not fit is cut;
// the line gets its zero byte when it is read.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

class CTextLine {
public:
    CTextLine(char* pszBuffer, size_t nCapacity) : m_psz(pszBuffer), m_nCapacity(nCapacity) {
        m_psz[0] = '\0';
    }
    // A line nobody reads: every call returns at once and the line stays empty,
    // so that no time goes into formatting it.
    static CTextLine Unread(char* pszBuffer, size_t nCapacity) {
        CTextLine oLine(pszBuffer, nCapacity);
        oLine.m_bUnread = true;
        return oLine;
    }

    template <size_t N>
    CTextLine& Text(const char (&szLiteral)[N]) {
        // A copy of constant size is a few moves, where one of any size is a call.
        if (!m_bUnread && Room() >= N - 1) {
            std::memcpy(m_psz + m_nLength, szLiteral, N - 1);
            m_nLength += N - 1;
            return *this;
        }
        return Append(szLiteral, N - 1);
    }
    CTextLine& Text(std::string_view svText) { return Append(svText.data(), svText.size()); }
    // Text up to its first zero byte, at most nMax bytes, as %s shows it.
    CTextLine& Bytes(const char* pszText, size_t nMax) {
        return Append(pszText, strnlen(pszText, nMax));
    }
    CTextLine& Unsigned(uint64_t ui64Value) {
        if (m_bUnread) {
            return *this;
        }
        if (Room() >= 24) {
            char* const p = m_psz + m_nLength;
            m_nLength += static_cast<size_t>(std::to_chars(p, p + 24, ui64Value).ptr - p);
            return *this;
        }
        char sz[24] = {};
        const auto stResult = std::to_chars(sz, sz + sizeof sz, ui64Value);
        return Append(sz, static_cast<size_t>(stResult.ptr - sz));
    }
    CTextLine& Signed(int64_t i64Value) {
        if (m_bUnread) {
            return *this;
        }
        if (Room() >= 24) {
            char* const p = m_psz + m_nLength;
            m_nLength += static_cast<size_t>(std::to_chars(p, p + 24, i64Value).ptr - p);
            return *this;
        }
        char sz[24] = {};
        const auto stResult = std::to_chars(sz, sz + sizeof sz, i64Value);
        return Append(sz, static_cast<size_t>(stResult.ptr - sz));
    }
    CTextLine& Hex(uint32_t ulValue) {
        if (m_bUnread) {
            return *this;
        }
        char sz[12];
        const auto stResult = std::to_chars(sz, sz + sizeof sz, ulValue, 16);
        return Append(sz, static_cast<size_t>(stResult.ptr - sz));
    }
    // %03d
    CTextLine& Padded3(int iValue) {
        if (m_bUnread) {
            return *this;
        }
        char sz[16];
        char* p = sz;
        if (iValue >= 0 && iValue < 100) {
            *p++ = '0';
            if (iValue < 10) {
                *p++ = '0';
            }
        }
        p = std::to_chars(p, sz + sizeof sz, iValue).ptr;
        return Append(sz, static_cast<size_t>(p - sz));
    }
    // %0*d for a value that is not negative: zeros up to nWidth digits.
    CTextLine& Padded(int iValue, size_t nWidth) {
        if (m_bUnread) {
            return *this;
        }
        char sz[16];
        const auto nDigits =
            static_cast<size_t>(std::to_chars(sz, sz + sizeof sz, iValue).ptr - sz);
        for (size_t i = nDigits; i < nWidth; ++i) {
            Append("0", 1);
        }
        return Append(sz, nDigits);
    }
    // %e
    CTextLine& Exponent(double dValue) {
        if (m_bUnread) {
            return *this;
        }
        if (Room() >= 32) {
            m_nLength += FormatExponent(dValue, m_psz + m_nLength);
            return *this;
        }
        char sz[32];
        return Append(sz, FormatExponent(dValue, sz));
    }
    // %f (6 decimals), %.1f, %.0f; the largest double takes 309 digits before the point.
    CTextLine& Fixed(double dValue, int iDecimals = 6) {
        if (m_bUnread) {
            return *this;
        }
        // Straight into the line when a short value surely fits.
        if (Room() >= 32 && dValue > -1e12 && dValue < 1e12) {
            m_nLength += FormatFixed(dValue, iDecimals, m_psz + m_nLength, 32);
            return *this;
        }
        char sz[340];
        return Append(sz, FormatFixed(dValue, iDecimals, sz, sizeof sz));
    }

    // n bytes of record text, zero bytes included. Bytes that can act as controls are
    // escaped (\n, \r, \t, else \xNN): those below 0x20, 0x7f, and the five that
    // Windows-1252 leaves unassigned, which stay C1 controls in UTF-8 and on an 8-bit
    // terminal. So a record can neither end the line nor steer a terminal. Only whole
    // escapes go in; returns how many of the n bytes did.
    size_t RecordText(const char* pText, size_t n);

    // The line with its zero byte, which goes in only here.
    const char* Get() const {
        m_psz[m_nLength] = '\0';
        return m_psz;
    }
    size_t Length() const { return m_nLength; }

    // Writes dValue as %e writes it (6 decimals, correctly rounded) into pszOut,
    // which holds at least 32 bytes; returns the length.
    static size_t FormatExponent(double dValue, char* pszOut);
    // Writes dValue with iDecimals (0 to 6) decimals as %.*f writes it; pszOut holds nCapacity
    // bytes, 340 are always enough. Returns the length.
    static size_t FormatFixed(double dValue, int iDecimals, char* pszOut, size_t nCapacity);

private:
    size_t Room() const { return m_nCapacity - 1 - m_nLength; }
    CTextLine& Append(const char* p, size_t n) {
        if (m_bUnread) {
            return *this;
        }
        const size_t nRoom = Room();
        if (n > nRoom) {
            n = nRoom;
        }
        std::memcpy(m_psz + m_nLength, p, n);
        m_nLength += n;
        return *this;
    }

    char* m_psz;
    size_t m_nCapacity;
    size_t m_nLength = 0;
    bool m_bUnread = false;
};
