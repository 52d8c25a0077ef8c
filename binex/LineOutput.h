// SPDX-License-Identifier: BSD-2-Clause
// Where the decoder's text lines go: the main window's list, the command-line
// decoder's standard output, a test's capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies a line of up to a few hundred bytes in 8-byte moves, the last one overlapping,
// and returns the high bits of its bytes: most lines are plain ASCII and go out as they
// are. A library call or a string instruction would cost more than such a copy.
inline uint64_t CopyLineWithHighBits(char* __restrict pOut, const char* __restrict pIn, size_t n) {
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    uint64_t ui64High = 0;
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8) {
            uint64_t ui64Word = 0;
            std::memcpy(&ui64Word, pIn + i, 8);
            std::memcpy(pOut + i, &ui64Word, 8);
            ui64High |= ui64Word;
        }
        uint64_t ui64Last = 0;
        std::memcpy(&ui64Last, pIn + n - 8, 8);
        std::memcpy(pOut + n - 8, &ui64Last, 8);
        return (ui64High | ui64Last) & kHighBits;
    }
    for (size_t i = 0; i < n; ++i) {
        pOut[i] = pIn[i];
        ui64High |= static_cast<unsigned char>(pIn[i]);
    }
    return ui64High & 0x80u;
}

// The bytes of its record a line tells of: [ulFirst, ulEnd), counted from the
// synchronization byte.
struct SLineBytes {
    uint32_t ulFirst = 0;
    uint32_t ulEnd = 0;
};

class CLineOutput {
public:
    // The line holds nLength bytes and a zero byte after them; it is only valid
    // during the call: copy it before returning.
    virtual void AppendLine(const char* pszLine, size_t nLength) = 0;
    // A line of the record being decoded, with the bytes it tells of; only called
    // on an output made to take them.
    virtual void AppendRecordLine(const char* pszLine, size_t nLength,
                                  const SLineBytes& /*stBytes*/) {
        AppendLine(pszLine, nLength);
    }
    // The bytes of each line are worked out only for an output that shows them.
    bool TakesLineBytes() const { return m_bTakesLineBytes; }
    // A chunk of whole records, just before its lines; only valid during the call.
    virtual void OnChunk(const uint8_t* /*pbyChunk*/, uint32_t /*ulLength*/) {}
    // Puts a line of plain ASCII and an LF straight into the room the output offers,
    // without a call; false for a line with other bytes, one that does not fit, or an
    // output that offers no room: the line then goes to AppendLine.
    bool AppendDirect(const char* pszLine, size_t nLength) {
        if (static_cast<size_t>(m_pchDirectEnd - m_pchDirect) <= nLength ||
            CopyLineWithHighBits(m_pchDirect, pszLine, nLength) != 0) {
            return false;
        }
        m_pchDirect[nLength] = '\n';
        m_pchDirect += nLength + 1;
        return true;
    }

protected:
    explicit CLineOutput(bool bTakesLineBytes = false) : m_bTakesLineBytes(bTakesLineBytes) {}
    ~CLineOutput() = default;
    CLineOutput(const CLineOutput&) = default;
    CLineOutput& operator=(const CLineOutput&) = default;
    // An output whose buffer takes plain lines byte for byte, each with an LF, offers
    // its free room [pchNext, pchEnd) to AppendDirect, and reads back DirectNext().
    void OfferDirect(char* pchNext, char* pchEnd) {
        m_pchDirect = pchNext;
        m_pchDirectEnd = pchEnd;
    }
    char* DirectNext() const { return m_pchDirect; }

private:
    bool m_bTakesLineBytes;
    char* m_pchDirect = nullptr;
    char* m_pchDirectEnd = nullptr;
};

// Where lines go that nobody is to see (the text of a run that writes JSON Lines).
class CNoLineOutput final : public CLineOutput {
public:
    void AppendLine(const char* /*pszLine*/, size_t /*nLength*/) override {}
};
