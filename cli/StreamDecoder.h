// Decodes a byte stream of any length with bounded memory: whole records are
// gathered into chunks for the decoder, bytes that form no record are skipped
// and reported in one line per damaged stretch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "BinexDecoder.h"
#include "LineOutput.h"

class CStreamDecoder {
public:
    // Largest chunk handed to the decoder; a chunk holds whole records only.
    static constexpr size_t kMaxChunk = 1048576;
    // Room for a record, the record after it (to judge a wrong check) and a read.
    static constexpr size_t kWindow = 3 * kMaxChunk;

    // Skip reports go to oNotes, not to the decoder's text log.
    CStreamDecoder(CBinexDecoder& oDecoder, CLineOutput& oNotes);

    // Space for the next input bytes, and the call that adds them.
    uint8_t* InputSpace(size_t& nSpace);
    void CommitInput(size_t nBytes);
    // Convenience for callers that hold their bytes elsewhere.
    void Feed(const uint8_t* pbyData, size_t nLength);
    // No more input: everything held is decoded or reported, and a new stream may begin.
    void Finish();

    uint64_t SkippedBytes() const { return m_ui64SkippedTotal; }
    uint64_t DecodedChunks() const { return m_ui64Chunks; }

private:
    void Process(bool bEndOfInput);
    void DecodeRun(size_t nStart, size_t nEnd);
    void ReportSkip();

    CBinexDecoder& m_oDecoder;
    CLineOutput& m_oNotes;
    std::unique_ptr<uint8_t[]> m_pbyWindow;
    size_t m_nHeld = 0;               // bytes in the window
    uint64_t m_ui64WindowOffset = 0;  // input offset of the window's first byte
    bool m_bAtBoundary = true;        // the next byte follows a record (or starts the input)
    uint64_t m_ui64Skipping = 0;      // bytes of the current damaged stretch
    uint64_t m_ui64SkipStart = 0;     // its input offset
    uint64_t m_ui64SkippedTotal = 0;
    uint64_t m_ui64Chunks = 0;
};
