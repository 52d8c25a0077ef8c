#include "StreamDecoder.h"

#include <algorithm>
#include <cstring>

#include "RecordScanner.h"

CStreamDecoder::CStreamDecoder(CBinexDecoder& oDecoder, CLineOutput& oNotes)
    : m_oDecoder(oDecoder), m_oNotes(oNotes), m_pbyWindow(new uint8_t[kWindow]) {}

uint8_t* CStreamDecoder::InputSpace(size_t& nSpace) {
    if (m_nHeld == kWindow) {
        Process(false);
    }
    nSpace = kWindow - m_nHeld;
    return m_pbyWindow.get() + m_nHeld;
}

void CStreamDecoder::CommitInput(size_t nBytes) {
    m_nHeld += std::min(nBytes, kWindow - m_nHeld);
    Process(false);
}

void CStreamDecoder::Feed(const uint8_t* pbyData, size_t nLength) {
    while (nLength > 0) {
        size_t nSpace = 0;
        uint8_t* pbySpace = InputSpace(nSpace);
        const size_t nCopy = std::min(nSpace, nLength);
        std::memcpy(pbySpace, pbyData, nCopy);
        pbyData += nCopy;
        nLength -= nCopy;
        CommitInput(nCopy);
    }
}

void CStreamDecoder::Finish() {
    Process(true);
    // Ready for a new stream.
    m_ui64WindowOffset = 0;
    m_bAtBoundary = true;
}

void CStreamDecoder::Process(bool bEndOfInput) {
    const uint8_t* const pbyWindow = m_pbyWindow.get();
    size_t nPos = 0;
    size_t nRunStart = 0;
    while (nPos < m_nHeld) {
        size_t nLength = 0;
        const ECandidate eCandidate =
            ExamineCandidate(pbyWindow + nPos, m_nHeld - nPos, bEndOfInput, nLength);
        if (eCandidate == ECandidate::NeedMore) {
            break;
        }
        bool bAccept = eCandidate == ECandidate::Verified;
        if (eCandidate == ECandidate::WrongCheck && m_bAtBoundary) {
            // A record in its place whose check fails is shown with its verdict when a
            // good record (or the end of the input) follows it; otherwise it is noise.
            const size_t nNext = nPos + nLength;
            size_t nNextLength = 0;
            const ECandidate eNext =
                ExamineCandidate(pbyWindow + nNext, m_nHeld - nNext, bEndOfInput, nNextLength);
            if (eNext == ECandidate::NeedMore) {
                break;
            }
            bAccept = eNext == ECandidate::Verified || (bEndOfInput && nNext == m_nHeld);
        }
        if (!bAccept) {
            if (m_ui64Skipping == 0) {
                DecodeRun(nRunStart, nPos);
                m_ui64SkipStart = m_ui64WindowOffset + nPos;
            }
            ++m_ui64Skipping;
            ++nPos;
            nRunStart = nPos;
            m_bAtBoundary = false;
            continue;
        }
        if (m_ui64Skipping != 0) {
            ReportSkip();
        }
        if (nPos + nLength - nRunStart > kMaxChunk) {
            DecodeRun(nRunStart, nPos);
            nRunStart = nPos;
        }
        nPos += nLength;
        m_bAtBoundary = true;
    }
    DecodeRun(nRunStart, nPos);
    if (bEndOfInput && m_ui64Skipping != 0) {
        ReportSkip();
    }
    // Keep the undecided bytes for the next call.
    std::memmove(m_pbyWindow.get(), pbyWindow + nPos, m_nHeld - nPos);
    m_nHeld -= nPos;
    m_ui64WindowOffset += nPos;
}

void CStreamDecoder::DecodeRun(size_t nStart, size_t nEnd) {
    if (nEnd <= nStart) {
        return;
    }
    ++m_ui64Chunks;
    m_oDecoder.Decode(m_pbyWindow.get() + nStart, static_cast<uint32_t>(nEnd - nStart));
}

void CStreamDecoder::ReportSkip() {
    char szLine[256];
    CTextLine oLine(szLine, sizeof szLine);
    oLine.Text("skipped ")
        .Unsigned(m_ui64Skipping)
        .Bytes(m_ui64Skipping == 1 ? " byte" : " bytes", 8)
        .Text(" at input offset ")
        .Unsigned(m_ui64SkipStart)
        .Text(": no BINEX record with a valid check begins there");
    m_oNotes.AppendLine(oLine.Get());
    m_ui64SkippedTotal += m_ui64Skipping;
    m_ui64Skipping = 0;
}
