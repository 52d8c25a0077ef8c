// SPDX-License-Identifier: BSD-2-Clause
#include "RecordScanner.h"

ECandidate FrameCandidate(const uint8_t* pbyData, size_t nAvailable, bool bEndOfInput,
                          SCandidateFrame& stFrame) {
    const ECandidate eShort = bEndOfInput ? ECandidate::NotARecord : ECandidate::NeedMore;
    SRecordFrame stParts;
    switch (FrameRecord(pbyData, nAvailable, stParts)) {
        case EFrame::NotARecord:
            return ECandidate::NotARecord;
        case EFrame::NeedMore:
            stFrame.nRecordLength = stParts.nRecordLength;
            return eShort;
        case EFrame::Framed:
            break;
    }
    stFrame.ulRecordID = stParts.ulRecordID;
    stFrame.nSpanLength = stParts.SpanLength();
    stFrame.ucCheckSize = stParts.ucCheckSize;
    stFrame.nRecordLength = stParts.nRecordLength;
    stFrame.stParts = stParts;
    return ECandidate::WrongCheck;
}

bool StoredCheckEquals(const uint8_t* pbyRecord, const SCandidateFrame& stFrame,
                       uint32_t ulComputed) {
    const SRecordFrame& stParts = stFrame.stParts;
    uint32_t ulFlipped = 0;
    uint32_t ulBackward = 0;
    uint8_t byTail = 0;
    // The flipped length and the trailer first: they cost a few bytes, a digest
    // the whole span.
    if (!FlippedLengthMatches(pbyRecord, stParts, ulFlipped) ||
        !TrailerMatches(pbyRecord, stParts, ulBackward, byTail)) {
        return false;
    }
    const ECheckOrder eOrder = stParts.ucCheckSize == 16
                                   ? VerifyCheck(pbyRecord, stParts)
                                   : MatchStoredCheck(pbyRecord, stParts, ulComputed);
    return eOrder != ECheckOrder::Neither;
}

ECandidate ExamineCandidate(const uint8_t* pbyData, size_t nAvailable, bool bEndOfInput,
                            size_t& nRecordLength) {
    SCandidateFrame stFrame;
    const ECandidate eFrame = FrameCandidate(pbyData, nAvailable, bEndOfInput, stFrame);
    if (eFrame != ECandidate::WrongCheck) {
        return eFrame;
    }
    const uint32_t ulComputed =
        stFrame.ucCheckSize == 16
            ? 0
            : CheckValue(pbyData + 1, stFrame.nSpanLength, stFrame.ucCheckSize);
    nRecordLength = stFrame.nRecordLength;
    return StoredCheckEquals(pbyData, stFrame, ulComputed) ? ECandidate::Verified
                                                           : ECandidate::WrongCheck;
}
