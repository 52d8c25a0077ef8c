// SPDX-License-Identifier: BSD-2-Clause
// Where the decoder's text lines go: the main window's list, the command-line
// decoder's standard output, a test's capture.
#pragma once

#include <cstddef>
#include <cstdint>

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

protected:
    explicit CLineOutput(bool bTakesLineBytes = false) : m_bTakesLineBytes(bTakesLineBytes) {}
    ~CLineOutput() = default;
    CLineOutput(const CLineOutput&) = default;
    CLineOutput& operator=(const CLineOutput&) = default;

private:
    bool m_bTakesLineBytes;
};

// Where lines go that nobody is to see (the text of a run that writes JSON Lines).
class CNoLineOutput final : public CLineOutput {
public:
    void AppendLine(const char* /*pszLine*/, size_t /*nLength*/) override {}
};
