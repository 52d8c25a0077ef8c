// Finds BINEX records in a byte stream that may be cut or damaged, so that the
// decoder is only handed chunks that begin and end at record boundaries.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ECandidate {
    Verified,    // a whole record whose check verifies
    WrongCheck,  // a whole record whose check does not verify
    NotARecord,  // the bytes cannot begin a record
    NeedMore,    // more input is needed to decide
};

// The largest record the decoder can be handed: one chunk.
constexpr size_t kMaxRecordLength = 1048576;

// Examines the bytes at pbyData as a record candidate. bEndOfInput says that no
// byte follows the nAvailable ones. On Verified and WrongCheck, nRecordLength
// holds the length of the whole record, synchronization byte to check.
ECandidate ExamineCandidate(const uint8_t* pbyData, size_t nAvailable, bool bEndOfInput,
                            size_t& nRecordLength);

bool IsBinexSyncByte(uint8_t bySync);
