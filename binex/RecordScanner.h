// SPDX-License-Identifier: BSD-2-Clause
// Finds BINEX records in a byte stream that may be cut or damaged, so that the
// decoder is only handed chunks that begin and end at record boundaries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RecordFraming.h"
#include "RecordIds.h"

enum class ECandidate {
    Verified,    // a whole record whose check verifies
    WrongCheck,  // a whole record whose check does not verify
    NotARecord,  // the bytes cannot begin a record
    NeedMore,    // more input is needed to decide
};

// What the header of a candidate says about the whole record.
struct SCandidateFrame {
    uint32_t ulRecordID = 0;
    size_t nSpanLength = 0;    // record ID, lengths and message: what the check covers
    uint8_t ucCheckSize = 0;   // 1, 2, 4 or 16
    size_t nRecordLength = 0;  // synchronization byte to check, or to the closing sync byte
    SRecordFrame stParts;
};

// Reads the header of a candidate at pbyData. Verified is never returned: on
// WrongCheck the frame is known and the whole record is available, but its
// check has not been looked at. On NeedMore, nRecordLength is the length the
// header claims once the header is whole, and stays 0 before.
ECandidate FrameCandidate(const uint8_t* pbyData, size_t nAvailable, bool bEndOfInput,
                          SCandidateFrame& stFrame);

// Compares the stored check of a framed candidate with ulComputed, the check's
// value over the covered span (a 16-byte check is computed here), in either
// order, and its flipped length and trailer with its head.
bool StoredCheckEquals(const uint8_t* pbyRecord, const SCandidateFrame& stFrame,
                       uint32_t ulComputed);

// Examines the bytes at pbyData as a record candidate. bEndOfInput says that no
// byte follows the nAvailable ones. On Verified and WrongCheck, nRecordLength
// holds the length of the whole record, synchronization byte to check.
ECandidate ExamineCandidate(const uint8_t* pbyData, size_t nAvailable, bool bEndOfInput,
                            size_t& nRecordLength);
