// SPDX-License-Identifier: BSD-2-Clause
// Reassembles BINEX records from a byte stream that arrives in pieces of any
// size, cut anywhere, with noise between records: the decoder is handed chunks
// of whole records only, in order, each record once, and every byte that forms
// no record is reported in one line per damaged stretch. Files, pipes and the
// live sources all go through it.
//
// Which candidate is a record:
// - a candidate with a 4-byte CRC stands on its own when its check verifies;
// - a candidate with a 1-byte checksum or a 2-byte CRC, which noise passes far
//   more often, is accepted when its check verifies and the record after it
//   verifies too. Found among noise it needs two such records after it, or one,
//   when both are of kinds the decoder reads (records of unknown IDs are rare,
//   noise gives them easily);
// - followed by noise or damage, such a candidate stands only when it is of a
//   kind the decoder reads and has a 2-byte CRC, or a checksum and either a
//   record soon after the noise (confirmed, or standing on its own: a 4-byte
//   CRC, or a 2-byte CRC of a kind the decoder reads) or a record right before
//   it, with no verified candidate starting inside it and running past its end;
// - a candidate whose check fails is shown with its verdict when it stands where
//   the previous record ended and a verified record (or nothing) follows it;
// - none is accepted when a confirmed record starts inside it and runs to its
//   end or past it, or one of a kind the decoder reads with a 2-byte CRC lies
//   wholly inside it, and a damaged one not when it holds a confirmed one (or
//   one of 8 bytes or more of a kind the decoder reads that a record soon after
//   the noise vouches for): noise never swallows a record. Among noise, a
//   checksum record that stands for a record soon after the noise also yields to
//   one starting inside it and running past its end that stands the same way
//   (right after a record it does not). A record with a verified CRC only yields
//   to records with a check as strong, and a verified record of a kind the
//   decoder reads not to a checksum record of another kind: such chance records
//   inside it do not count. Found among noise, a weakly checked record of a kind
//   the decoder does not read yields to one of a decoded kind wholly inside it
//   that a record soon after the noise vouches for. A record inside shorter than
//   8 bytes counts only when it stands alone: noise frames such records easily,
//   several in a row, from a real record's last byte on.
// What follows the last record of a live source is only known after a quiet
// moment: Settle. A candidate whose claimed bytes have not all arrived by then
// is noise when a confirmed record (a verified 4-byte CRC; or a verified 2-byte
// CRC, or a verified checksum of a kind the decoder reads, with a verified
// record after it) starts among the bytes held after it; otherwise it may be a
// long record arriving slowly and keeps waiting, since nothing after it could be
// shown yet anyway.
// A damaged candidate holding a verified one that runs past its end is noise at
// Settle: a lone sync byte before a live record costs only itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "BinexDecoder.h"
#include "LineOutput.h"
#include "RecordScanner.h"
#include "SpanChecks.h"

class CRecordAssembler {
public:
    // Largest chunk handed to the decoder; a chunk holds whole records only.
    static constexpr size_t kMaxChunk = kMaxRecordLength;
    // Room for a record, what decides it, and a read.
    static constexpr size_t kWindow = 3 * kMaxChunk;

    // Skip reports go to oNotes, not to the decoder's text log.
    CRecordAssembler(CBinexDecoder& oDecoder, CLineOutput& oNotes);
    CRecordAssembler(const CRecordAssembler&) = delete;
    CRecordAssembler& operator=(const CRecordAssembler&) = delete;

    // Space for the next input bytes (never empty), and the call that adds them.
    uint8_t* InputSpace(size_t& nSpace);
    void CommitInput(size_t nBytes);
    // Convenience for callers that hold their bytes elsewhere.
    void Feed(const uint8_t* pbyData, size_t nLength);
    // The source has been quiet for a moment: what waits only for a record that
    // may never come is decided, and a stretch of noise is reported.
    void Settle();
    // No more input: everything held is decoded or reported, and a new stream may begin.
    void Finish();
    // Drops everything held, unreported; the next byte starts a new stream.
    void Reset();
    // Accepted records are gathered into one chunk for the decoder until the
    // chunk is full, noise interrupts them, the input settles or ends, or this.
    void Flush();
    bool HoldsAcceptedRecords() const { return m_nStart > m_nRunStart; }
    // From now on the decoder gets ui64Records records of its chosen kinds at most
    // (0: no limit), damaged ones included; the last one is decoded at once, and
    // every byte after it is dropped without a note. Stays until set again.
    void SetRecordLimit(uint64_t ui64Records);
    bool RecordLimitReached() const { return m_bLimitReached; }

    uint64_t SkippedBytes() const { return m_ui64SkippedTotal; }
    uint64_t DecodedChunks() const { return m_ui64Chunks; }
    uint64_t InputBytes() const { return m_ui64Input; }
    // Input offset of the first byte not yet decided on.
    uint64_t DecidedOffset() const { return m_ui64Base + m_nStart; }
    bool HoldsUndecided() const { return m_nEnd > m_nStart; }
    // The bytes held but not decided on yet, valid until the next input or reset.
    const uint8_t* Undecided(size_t& nLength) const {
        nLength = m_nEnd - m_nStart;
        return m_pbyWindow.get() + m_nStart;
    }

private:
    enum class EMode { More, Settle, End };
    enum class EDecision { Accept, Reject, Wait };
    enum class EInside { None, Found, Pending };
    struct SExamined {
        ECandidate eKind = ECandidate::NotARecord;
        size_t nLength = 0;
        uint8_t ucCheckSize = 0;
        uint32_t ulRecordID = 0;
        size_t nClaimed = 0;  // NeedMore: the length its whole header claims, else 0
    };
    // A held candidate whose verdict waits for input: nothing about it can change
    // before the input count reaches ui64Wake.
    struct SHeldWait {
        uint64_t ui64Wake;
        uint64_t ui64Position;
    };

    void Process(EMode eMode);
    // The window position of the first sync byte in [nFrom, nEnd), or nEnd; nFrom
    // when it is at or past nEnd.
    size_t NextSyncByte(size_t nFrom, size_t nEnd) const {
        const uint8_t* const pbyWindow = m_pbyWindow.get();
        return nFrom >= nEnd
                   ? nFrom
                   : static_cast<size_t>(FindBinexSyncByte(pbyWindow + nFrom, pbyWindow + nEnd) -
                                         pbyWindow);
    }
    // A candidate whose check is weaker than ucMinCheck bytes is not checked: it is
    // taken as WrongCheck.
    SExamined Examine(size_t nPos, EMode eMode, uint8_t ucMinCheck = 0) const;
    // bVerified: the candidate's check verifies, whatever the decision.
    EDecision Decide(size_t nPos, EMode eMode, size_t& nLength, bool& bVerified) const;
    EDecision DecideVerified(size_t nPos, const SExamined& stCandidate, EMode eMode) const;
    // bWhollyInside: records that end before the candidate ends count too.
    // ucMinCheck: records with a weaker check than this do not count.
    // bVouchedAhead: the candidate stands only for a confirmed record soon after
    // the noise; one inside it standing the same way counts too.
    EInside ScanInside(size_t nPos, size_t nLength, EMode eMode, bool bWhollyInside,
                       uint8_t ucMinCheck, bool bVouchedAhead) const;
    // Whether a verified candidate starts inside the one at nPos and runs past its end.
    EInside FindOverlapping(size_t nPos, size_t nLength, EMode eMode) const;
    // Whether a confirmed record starts after nPos among the held bytes.
    bool HeldConfirmedAfter(size_t nPos) const;
    // Examines the held candidate at nPos for HeldConfirmedAfter: notes it when
    // confirmed; false when it waits for input and no room is left to note it.
    bool ExamineHeld(size_t nPos) const;
    void ClearHeld() const;
    // Forgets the verdicts kept by input offset, digests and examined candidates:
    // a new stream counts its offsets anew.
    void ForgetVerdicts() const;
    // Whether the 16-byte check of a framed candidate verifies (see kHashedPerInput).
    bool DigestVerified(size_t nPos, const SCandidateFrame& stFrame) const;
    EInside FindConfirmedAhead(size_t nFrom, EMode eMode) const;
    // Accept, unless a confirmed record starts inside the candidate (Wait while that is open).
    EDecision AcceptUnlessSwallowing(size_t nPos, size_t nLength, EMode eMode, bool bWhollyInside,
                                     uint8_t ucMinCheck, bool bVouchedAhead) const;
    bool IsConfirmed(size_t nPos, EMode eMode, int iDepth, bool bKnownKind, bool& bPending) const;
    void Compact();
    void DecodeRun(size_t nStart, size_t nEnd);
    void ReportSkip();
    // One more record accepted, at [nStart, nEnd); true when it is the last one the limit allows.
    bool CountRecord(size_t nStart, size_t nEnd);
    // Past the limit: what is held goes unseen.
    void DropHeld();

    CBinexDecoder& m_oDecoder;
    CLineOutput& m_oNotes;
    std::unique_ptr<uint8_t[]> m_pbyWindow;
    CSpanChecks m_oChecks;
    size_t m_nRunStart = 0;          // first accepted byte not yet decoded
    size_t m_nStart = 0;             // first undecided byte in the window
    size_t m_nEnd = 0;               // end of the held bytes
    uint64_t m_ui64Base = 0;         // input offset of the window's first byte
    bool m_bAtBoundary = true;       // the next byte follows a record (or starts the input)
    uint64_t m_ui64Skipping = 0;     // bytes of the current damaged stretch
    uint64_t m_ui64SkipStart = 0;    // its input offset
    bool m_bSkipPassedOver = false;  // a candidate with a valid check lies in it
    uint64_t m_ui64SkippedTotal = 0;
    uint64_t m_ui64Chunks = 0;
    uint64_t m_ui64Input = 0;
    bool m_bLimited = false;
    uint64_t m_ui64RecordsLeft = 0;
    bool m_bLimitReached = false;
    // Input offsets between which no confirmed record starts, as far as searched.
    mutable uint64_t m_ui64AheadFrom = 0;
    mutable uint64_t m_ui64AheadTo = 0;
    // Where a scan inside a candidate waiting for more input goes on.
    mutable uint64_t m_ui64InsideFor = ~uint64_t{0};
    mutable size_t m_nInsideLength = 0;
    mutable bool m_bInsideWholly = false;
    mutable bool m_bInsideVouched = false;
    mutable uint64_t m_ui64InsideResume = 0;
    // Confirmed records among the held bytes, for candidates still waiting at Settle:
    // the last one found, how far positions have been examined, the input count the
    // search saw, and the examined candidates still waiting for input (a heap on
    // their wake), so that each is looked at again only once its bytes arrived.
    static constexpr uint64_t kNone = ~uint64_t{0};
    static constexpr size_t kMaxHeldWaits = 65536;
    mutable uint64_t m_ui64HeldLast = kNone;
    mutable uint64_t m_ui64HeldScanned = 0;
    mutable uint64_t m_ui64HeldInput = kNone;
    std::unique_ptr<SHeldWait[]> m_pstHeldWaits;
    mutable size_t m_nHeldWaits = 0;
    // Verdicts of candidates with a 16-byte check by input offset, and the bytes
    // hashed for them: at most kHashedPerInput times the input, plus kHashedAhead.
    struct SDigestVerdict {
        uint64_t ui64At = kNone;
        bool bVerified = false;
    };
    static constexpr size_t kDigestVerdicts = 256;
    static constexpr uint64_t kHashedPerInput = 4;
    static constexpr uint64_t kHashedAhead = 4 * kMaxRecordLength;
    mutable SDigestVerdict m_astDigestVerdicts[kDigestVerdicts];
    mutable uint64_t m_ui64Hashed = 0;
    // Candidates whose whole frame was held and whose check was worked out, by input
    // offset: their verdict cannot change, and a record is examined again and again
    // (as the record after another, as a candidate itself, inside a scan).
    struct SExaminedAt {
        uint64_t ui64At = kNone;
        SExamined stExamined;
    };
    static constexpr size_t kExaminedKept = 64;
    mutable SExaminedAt m_astExamined[kExaminedKept];
};
