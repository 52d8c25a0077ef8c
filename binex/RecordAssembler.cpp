// SPDX-License-Identifier: BSD-2-Clause
#include "RecordAssembler.h"

#include <algorithm>
#include <cstring>

namespace {

// Below this much room at its end the window moves its undecided bytes to the front.
constexpr size_t kMinInputSpace = 65536;
// How far past noise a record that vouches for a short record between noise may start.
constexpr size_t kConfirmAhead = 4096;
// Records shorter than this, sync byte to check, are too easily framed by noise to
// outweigh another candidate on the word of records after the noise alone.
constexpr size_t kShortestVouched = 8;

}  // namespace

CRecordAssembler::CRecordAssembler(CBinexDecoder& oDecoder, CLineOutput& oNotes)
    : m_oDecoder(oDecoder),
      m_oNotes(oNotes),
      m_pbyWindow(new uint8_t[kWindow]),
      m_oChecks(m_pbyWindow.get(), kWindow),
      m_pstHeldWaits(new SHeldWait[kMaxHeldWaits]) {}

uint8_t* CRecordAssembler::InputSpace(size_t& nSpace) {
    if (kWindow - m_nEnd < kMinInputSpace) {
        Flush();
        Compact();
        while (m_nEnd == kWindow) {
            // Nothing in a full window could be decided yet: decide its first
            // candidate as the end of the input would, and go on from there.
            size_t nLength = 0;
            bool bVerified = false;
            const EDecision eDecision = Decide(m_nStart, EMode::End, nLength, bVerified);
            if (eDecision == EDecision::Accept) {
                // Accepted alone: a run of one record, then the rest as usual.
                if (m_ui64Skipping != 0) {
                    ReportSkip();
                }
                DecodeRun(m_nStart, m_nStart + nLength);
                m_nStart += nLength;
                m_nRunStart = m_nStart;
                m_bAtBoundary = true;
                if (CountRecord(m_nStart - nLength, m_nStart)) {
                    DropHeld();
                }
            } else {
                if (m_ui64Skipping == 0) {
                    m_ui64SkipStart = m_ui64Base + m_nStart;
                }
                m_bSkipPassedOver = m_bSkipPassedOver || bVerified;
                ++m_ui64Skipping;
                ++m_nStart;
                m_nRunStart = m_nStart;
                m_bAtBoundary = false;
            }
            Process(EMode::More);
            Flush();
            Compact();
        }
    }
    nSpace = kWindow - m_nEnd;
    return m_pbyWindow.get() + m_nEnd;
}

void CRecordAssembler::CommitInput(size_t nBytes) {
    nBytes = std::min(nBytes, kWindow - m_nEnd);
    m_oChecks.Append(nBytes);
    m_nEnd += nBytes;
    m_ui64Input += nBytes;
    Process(EMode::More);
}

void CRecordAssembler::Feed(const uint8_t* pbyData, size_t nLength) {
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

void CRecordAssembler::Settle() {
    Process(EMode::Settle);
}

void CRecordAssembler::Finish() {
    Process(EMode::End);
    // Ready for a new stream.
    m_ui64InsideFor = ~uint64_t{0};
    ClearHeld();
    ForgetVerdicts();
    m_ui64AheadFrom = 0;
    m_ui64AheadTo = 0;
    m_nRunStart = 0;
    m_nStart = 0;
    m_nEnd = 0;
    m_oChecks.Clear();
    m_ui64Base = 0;
    m_bAtBoundary = true;
}

void CRecordAssembler::Reset() {
    m_ui64Base += m_nEnd;
    m_nRunStart = 0;
    m_nStart = 0;
    m_nEnd = 0;
    m_oChecks.Clear();
    m_bAtBoundary = true;
    m_ui64Skipping = 0;
    m_bSkipPassedOver = false;
    ClearHeld();
    ForgetVerdicts();
}

void CRecordAssembler::Flush() {
    DecodeRun(m_nRunStart, m_nStart);
    m_nRunStart = m_nStart;
}

void CRecordAssembler::Compact() {
    // Accepted records not yet decoded move along with the undecided bytes.
    const size_t nDrop = m_nRunStart;
    if (nDrop == 0) {
        return;
    }
    m_oChecks.DropFront(nDrop);
    std::memmove(m_pbyWindow.get(), m_pbyWindow.get() + nDrop, m_nEnd - nDrop);
    m_ui64Base += nDrop;
    m_nEnd -= nDrop;
    m_nStart -= nDrop;
    m_nRunStart = 0;
}

CRecordAssembler::SExamined CRecordAssembler::Examine(size_t nPos, EMode eMode,
                                                      uint8_t ucMinCheck) const {
    const uint64_t ui64At = m_ui64Base + nPos;
    SExaminedAt& stKept = m_astExamined[ui64At % kExaminedKept];
    if (stKept.ui64At == ui64At) {
        return stKept.stExamined;
    }
    SExamined stResult;
    SCandidateFrame stFrame;
    const uint8_t* const pbyAt = m_pbyWindow.get() + nPos;
    stResult.eKind = FrameCandidate(pbyAt, m_nEnd - nPos, eMode == EMode::End, stFrame);
    if (stResult.eKind == ECandidate::NeedMore) {
        stResult.nClaimed = stFrame.nRecordLength;
    }
    if (stResult.eKind == ECandidate::NeedMore && eMode == EMode::Settle &&
        HeldConfirmedAfter(nPos)) {
        // A claim that real records have since run into: noise, decided now
        // rather than after up to a mebibyte more input.
        stResult.eKind = ECandidate::NotARecord;
    }
    if (stResult.eKind != ECandidate::WrongCheck) {
        return stResult;
    }
    stResult.nLength = stFrame.nRecordLength;
    // A 16-byte check is weighed as a 4-byte CRC: either stands on its own.
    stResult.ucCheckSize = stFrame.ucCheckSize == 16 ? 4 : stFrame.ucCheckSize;
    stResult.ulRecordID = stFrame.ulRecordID;
    if (stResult.ucCheckSize < ucMinCheck) {
        return stResult;
    }
    if (stFrame.ucCheckSize == 16) {
        if (DigestVerified(nPos, stFrame)) {
            stResult.eKind = ECandidate::Verified;
        }
        return stResult;
    }
    const uint32_t ulComputed =
        m_oChecks.SpanCheck(nPos + 1, nPos + 1 + stFrame.nSpanLength, stFrame.ucCheckSize);
    if (StoredCheckEquals(pbyAt, stFrame, ulComputed)) {
        stResult.eKind = ECandidate::Verified;
    }
    stKept = SExaminedAt{ui64At, stResult};
    return stResult;
}

bool CRecordAssembler::DigestVerified(size_t nPos, const SCandidateFrame& stFrame) const {
    const uint8_t* const pbyAt = m_pbyWindow.get() + nPos;
    uint32_t ulFlipped = 0;
    uint32_t ulBackward = 0;
    uint8_t byTail = 0;
    if (!FlippedLengthMatches(pbyAt, stFrame.stParts, ulFlipped) ||
        !TrailerMatches(pbyAt, stFrame.stParts, ulBackward, byTail)) {
        return false;
    }
    // A digest takes a pass over the span: each candidate is hashed once, and noise
    // crafted to frame such candidates at every few bytes may not have more bytes
    // hashed than a few times the input (beyond that its candidates fail).
    const uint64_t ui64At = m_ui64Base + nPos;
    SDigestVerdict& stVerdict = m_astDigestVerdicts[ui64At % kDigestVerdicts];
    if (stVerdict.ui64At == ui64At) {
        return stVerdict.bVerified;
    }
    stVerdict.ui64At = ui64At;
    stVerdict.bVerified = false;
    if (m_ui64Hashed + stFrame.nSpanLength > kHashedPerInput * m_ui64Input + kHashedAhead) {
        return false;
    }
    m_ui64Hashed += stFrame.nSpanLength;
    stVerdict.bVerified = VerifyCheck(pbyAt, stFrame.stParts) != ECheckOrder::Neither;
    return stVerdict.bVerified;
}

void CRecordAssembler::ForgetVerdicts() const {
    for (SDigestVerdict& stVerdict : m_astDigestVerdicts) {
        stVerdict = SDigestVerdict{};
    }
    for (SExaminedAt& stKept : m_astExamined) {
        stKept = SExaminedAt{};
    }
}

bool CRecordAssembler::IsConfirmed(size_t nPos, EMode eMode, int iDepth, bool bKnownKind,
                                   bool& bPending) const {
    // A verified record at nPos, confirmed in turn iDepth more times; a damaged
    // record with such a verified one after it will do too. For a record of a kind
    // the decoder reads, one of such a kind after it ends the chain.
    bPending = false;
    const SExamined stNext = Examine(nPos, eMode);
    if (stNext.eKind == ECandidate::NeedMore) {
        bPending = true;
        return false;
    }
    const size_t nAfter = nPos + stNext.nLength;
    if (stNext.eKind == ECandidate::Verified) {
        if (iDepth == 0 || stNext.ucCheckSize == 4) {
            return true;
        }
        // Two records of chance in a row are rare; two of kinds the decoder reads
        // are far rarer.
        if (bKnownKind && IsDecodedRecordId(stNext.ulRecordID)) {
            return true;
        }
        if (nAfter == m_nEnd) {
            bPending = eMode == EMode::More;
            return eMode != EMode::More;
        }
        return IsConfirmed(nAfter, eMode, iDepth - 1, false, bPending);
    }
    if (stNext.eKind == ECandidate::WrongCheck) {
        const SExamined stAfter = Examine(nAfter, eMode);
        bPending = stAfter.eKind == ECandidate::NeedMore;
        return stAfter.eKind == ECandidate::Verified &&
               (iDepth == 0 || stAfter.ucCheckSize == 4 ||
                (bKnownKind && IsDecodedRecordId(stAfter.ulRecordID)));
    }
    return false;
}

namespace {

// The heap's top is the wait that ends first.
constexpr auto kWakesLater = [](const auto& stA, const auto& stB) {
    return stA.ui64Wake > stB.ui64Wake;
};

}  // namespace

void CRecordAssembler::ClearHeld() const {
    m_ui64HeldLast = kNone;
    m_ui64HeldScanned = 0;
    m_ui64HeldInput = kNone;
    m_nHeldWaits = 0;
}

bool CRecordAssembler::ExamineHeld(size_t nPos) const {
    // As more input would see it: a record confirmed so stays confirmed.
    const SExamined stHeld = Examine(nPos, EMode::More);
    const uint64_t ui64Held = m_ui64Base + nPos;
    uint64_t ui64Wake = m_ui64Base + m_nEnd + 1;
    bool bPending = stHeld.eKind == ECandidate::NeedMore;
    if (bPending && stHeld.nClaimed != 0) {
        ui64Wake = ui64Held + stHeld.nClaimed;
    }
    // Inside a real record, a chance checksum of a kind the decoder does not
    // read followed by another is not rare enough.
    if (stHeld.eKind == ECandidate::Verified &&
        (stHeld.ucCheckSize == 4 ||
         ((stHeld.ucCheckSize == 2 || IsDecodedRecordId(stHeld.ulRecordID)) &&
          IsConfirmed(nPos + stHeld.nLength, EMode::More, 0, false, bPending)))) {
        m_ui64HeldLast = m_ui64HeldLast == kNone ? ui64Held : std::max(m_ui64HeldLast, ui64Held);
    }
    if (!bPending) {
        return true;
    }
    if (m_nHeldWaits == kMaxHeldWaits) {
        return false;
    }
    SHeldWait* const pstWaits = m_pstHeldWaits.get();
    pstWaits[m_nHeldWaits++] = SHeldWait{ui64Wake, ui64Held};
    std::push_heap(pstWaits, pstWaits + m_nHeldWaits, kWakesLater);
    return true;
}

bool CRecordAssembler::HeldConfirmedAfter(size_t nPos) const {
    // Searched once per new input: the new bytes, and the candidates whose
    // awaited bytes have arrived; a Settle then answers every waiting candidate.
    const uint64_t ui64Start = m_ui64Base + m_nStart;
    const uint64_t ui64End = m_ui64Base + m_nEnd;
    if (m_ui64HeldInput != m_ui64Input || m_ui64HeldScanned < ui64Start) {
        SHeldWait* const pstWaits = m_pstHeldWaits.get();
        while (m_nHeldWaits != 0 && pstWaits[0].ui64Wake <= ui64End) {
            std::pop_heap(pstWaits, pstWaits + m_nHeldWaits, kWakesLater);
            const uint64_t ui64Held = pstWaits[--m_nHeldWaits].ui64Position;
            // Decided ones are gone; one waiting again goes back with a later wake.
            if (ui64Held >= ui64Start && ui64Held < m_ui64HeldScanned) {
                ExamineHeld(static_cast<size_t>(ui64Held - m_ui64Base));
            }
        }
        size_t q = static_cast<size_t>(std::max(m_ui64HeldScanned, ui64Start) - m_ui64Base);
        for (q = NextSyncByte(q, m_nEnd); q < m_nEnd; q = NextSyncByte(q + 1, m_nEnd)) {
            // With no room to note another waiting candidate, the search goes on
            // from here once some have been decided.
            if (!ExamineHeld(q)) {
                break;
            }
        }
        m_ui64HeldScanned = m_ui64Base + q;
        m_ui64HeldInput = m_ui64Input;
    }
    return m_ui64HeldLast != kNone && m_ui64HeldLast > m_ui64Base + nPos;
}

CRecordAssembler::EInside CRecordAssembler::FindOverlapping(size_t nPos, size_t nLength,
                                                            EMode eMode) const {
    const size_t nEnd = nPos + nLength;
    for (size_t q = NextSyncByte(nPos + 1, nEnd); q < nEnd; q = NextSyncByte(q + 1, nEnd)) {
        const SExamined stInside = Examine(q, eMode);
        if (stInside.eKind == ECandidate::Verified && q + stInside.nLength > nEnd) {
            return EInside::Found;
        }
        if (stInside.eKind == ECandidate::NeedMore && eMode == EMode::More) {
            return EInside::Pending;
        }
    }
    return EInside::None;
}

CRecordAssembler::EInside CRecordAssembler::ScanInside(size_t nPos, size_t nLength, EMode eMode,
                                                       bool bWhollyInside, uint8_t ucMinCheck,
                                                       bool bVouchedAhead) const {
    // Noise that happens to frame a record can reach into the real record after
    // it; that record starts inside the candidate, runs to its end or past it,
    // and is itself followed by a record.
    const size_t nEnd = nPos + nLength;
    // While more input is awaited, a scan stops at the first undecided record and
    // the next one starts there: a long candidate is not scanned again per piece.
    const uint64_t ui64Candidate = m_ui64Base + nPos;
    size_t q = nPos + 1;
    if (eMode == EMode::More && m_ui64InsideFor == ui64Candidate && m_nInsideLength == nLength &&
        m_bInsideWholly == bWhollyInside && m_bInsideVouched == bVouchedAhead) {
        q = static_cast<size_t>(m_ui64InsideResume - m_ui64Base);
    }
    bool bPending = false;
    // A verified record of a kind the decoder reads does not yield to a checksum
    // record of another kind, which noise gives far more easily.
    const SExamined stOuter = Examine(nPos, eMode);
    const bool bOuterKnown =
        stOuter.eKind == ECandidate::Verified && IsDecodedRecordId(stOuter.ulRecordID);
    // One running past the end into a verified record there would swallow it.
    const bool bFollowed = Examine(nEnd, eMode).eKind == ECandidate::Verified;
    // Found among noise, a weakly checked record of a kind the decoder does not read
    // is what noise frames most easily: a record of a decoded kind wholly inside it,
    // vouched for by records after the noise, outweighs it.
    const bool bOuterUnlikely = !m_bAtBoundary && stOuter.eKind == ECandidate::Verified &&
                                stOuter.ucCheckSize < 4 && !bOuterKnown;
    for (q = NextSyncByte(q, nEnd); q < nEnd; q = NextSyncByte(q + 1, nEnd)) {
        // One with a weaker check never counts here: its check is not worked out.
        const SExamined stInside = Examine(q, eMode, ucMinCheck);
        bool bThisPending = stInside.eKind == ECandidate::NeedMore;
        if (stInside.eKind == ECandidate::Verified && stInside.ucCheckSize >= ucMinCheck &&
            (!bOuterKnown || stInside.ucCheckSize > 1 || IsDecodedRecordId(stInside.ulRecordID))) {
            // Ending right where the candidate ends, or before, a record of chance
            // inside a real one would be as good; one of a kind the decoder reads is
            // far rarer.
            const size_t nInsideEnd = q + stInside.nLength;
            const bool bKnownKind = IsDecodedRecordId(stInside.ulRecordID);
            const bool bCounts =
                nInsideEnd < nEnd ? bWhollyInside && bKnownKind : nInsideEnd > nEnd || bKnownKind;
            // One that would stand on its own before noise counts whatever follows it.
            const bool bStandsAlone =
                stInside.ucCheckSize == 4 ||
                (stInside.ucCheckSize == 2 && bKnownKind && (nInsideEnd <= nEnd || !bFollowed));
            // One so short that chance makes it easily, by noise from a real record's
            // last byte on, counts only when it stands alone: a record after it proves
            // little, as noise frames such records in a row.
            const bool bLongEnough = stInside.nLength >= kShortestVouched;
            if (bCounts &&
                (bStandsAlone ||
                 (bLongEnough && (IsConfirmed(nInsideEnd, eMode, 0, false, bThisPending) ||
                                  (eMode == EMode::End && nInsideEnd == m_nEnd))))) {
                return EInside::Found;
            }
            // A candidate that only stands for a confirmed record somewhere after
            // the noise yields to one past it that stands the same way, and a damaged
            // candidate to one wholly inside it too; a short one does not count here
            // either.
            const bool bWhollyVouchable = nInsideEnd < nEnd && bLongEnough;
            const bool bVouchable = (nInsideEnd > nEnd && bLongEnough) ||
                                    (stOuter.eKind == ECandidate::WrongCheck && bWhollyVouchable);
            if (((bVouchedAhead && bVouchable) || (bOuterUnlikely && bWhollyVouchable)) &&
                bKnownKind && !bThisPending) {
                const EInside eAhead = FindConfirmedAhead(nInsideEnd, eMode);
                if (eAhead == EInside::Found) {
                    return EInside::Found;
                }
                bThisPending = eAhead == EInside::Pending;
            }
        }
        if (bThisPending) {
            bPending = true;
            if (eMode == EMode::More) {
                m_ui64InsideFor = ui64Candidate;
                m_nInsideLength = nLength;
                m_bInsideWholly = bWhollyInside;
                m_bInsideVouched = bVouchedAhead;
                m_ui64InsideResume = m_ui64Base + q;
                return EInside::Pending;
            }
        }
    }
    return bPending ? EInside::Pending : EInside::None;
}

CRecordAssembler::EInside CRecordAssembler::FindConfirmedAhead(size_t nFrom, EMode eMode) const {
    // Candidates come in order, so what an earlier search found clean is not searched again.
    const uint64_t ui64From = m_ui64Base + nFrom;
    if (ui64From < m_ui64AheadFrom || ui64From > m_ui64AheadTo) {
        m_ui64AheadFrom = ui64From;
        m_ui64AheadTo = ui64From;
    }
    const size_t nLimit = std::min(nFrom + kConfirmAhead, m_nEnd);
    size_t q = static_cast<size_t>(m_ui64AheadTo - m_ui64Base);
    for (q = NextSyncByte(q, nLimit); q < nLimit; q = NextSyncByte(q + 1, nLimit)) {
        const SExamined stAhead = Examine(q, eMode);
        bool bPending = stAhead.eKind == ECandidate::NeedMore;
        // One that stands on its own before noise will do: long records with
        // noise after each may leave no two in a row within reach.
        if (stAhead.eKind == ECandidate::Verified &&
            (stAhead.ucCheckSize == 4 ||
             (stAhead.ucCheckSize == 2 && IsDecodedRecordId(stAhead.ulRecordID)) ||
             IsConfirmed(q + stAhead.nLength, eMode, 0, false, bPending))) {
            m_ui64AheadTo = m_ui64Base + q;
            return EInside::Found;
        }
        if (bPending) {
            m_ui64AheadTo = m_ui64Base + q;
            return EInside::Pending;
        }
    }
    m_ui64AheadTo = m_ui64Base + q;
    if (q == nFrom + kConfirmAhead) {
        return EInside::None;
    }
    // Only damage until the end of the input: nothing there to vouch, nothing to swallow.
    return eMode == EMode::End ? EInside::Found : EInside::Pending;
}

CRecordAssembler::EDecision CRecordAssembler::AcceptUnlessSwallowing(size_t nPos, size_t nLength,
                                                                     EMode eMode,
                                                                     bool bWhollyInside,
                                                                     uint8_t ucMinCheck,
                                                                     bool bVouchedAhead) const {
    switch (ScanInside(nPos, nLength, eMode, bWhollyInside, ucMinCheck, bVouchedAhead)) {
        case EInside::Found:
            return EDecision::Reject;
        case EInside::Pending:
            return eMode == EMode::More ? EDecision::Wait : EDecision::Accept;
        case EInside::None:
            break;
    }
    return EDecision::Accept;
}

CRecordAssembler::EDecision CRecordAssembler::DecideVerified(size_t nPos,
                                                             const SExamined& stCandidate,
                                                             EMode eMode) const {
    // Noise passes a 4-byte CRC once in four thousand million tries.
    if (stCandidate.ucCheckSize == 4) {
        return EDecision::Accept;
    }
    const bool bKnownKind = IsDecodedRecordId(stCandidate.ulRecordID);
    const size_t nNext = nPos + stCandidate.nLength;
    bool bPending = false;
    // After a record, a weak check needs a good record after it; found among noise, two.
    if (IsConfirmed(nNext, eMode, m_bAtBoundary ? 0 : 1, bKnownKind, bPending)) {
        // The records after it may be where noise, even noise that follows a
        // record, runs into a record.
        if (ScanInside(nPos, stCandidate.nLength, eMode, true, stCandidate.ucCheckSize, false) ==
            EInside::Found) {
            return EDecision::Reject;
        }
        return EDecision::Accept;
    }
    if (nNext == m_nEnd || bPending) {
        // What follows is not known yet.
        if (eMode == EMode::End || (eMode == EMode::Settle && m_bAtBoundary)) {
            return ScanInside(nPos, stCandidate.nLength, eMode, true, stCandidate.ucCheckSize,
                              false) == EInside::Found
                       ? EDecision::Reject
                       : EDecision::Accept;
        }
        return EDecision::Wait;
    }
    // Damage or noise follows. A record of a kind the decoder reads stands with a
    // 2-byte CRC, or with a checksum when a confirmed record soon follows the noise.
    if (!bKnownKind) {
        return EDecision::Reject;
    }
    if (stCandidate.ucCheckSize == 1) {
        const EInside eAhead = FindConfirmedAhead(nNext, eMode);
        if (eAhead == EInside::None) {
            // Right after a record, where a record belongs, it stands unless it
            // reaches into a candidate that verifies past its end.
            if (!m_bAtBoundary) {
                return EDecision::Reject;
            }
            switch (FindOverlapping(nPos, stCandidate.nLength, eMode)) {
                case EInside::Found:
                    return EDecision::Reject;
                case EInside::Pending:
                    return EDecision::Wait;
                case EInside::None:
                    break;
            }
            return EDecision::Accept;
        }
        if (eAhead == EInside::Pending) {
            return eMode == EMode::More || !m_bAtBoundary ? EDecision::Wait : EDecision::Accept;
        }
    }
    // Among noise, a checksum record standing for a record after the noise is no
    // better than one inside it standing so; right after a record it is.
    return AcceptUnlessSwallowing(nPos, stCandidate.nLength, eMode, true, stCandidate.ucCheckSize,
                                  stCandidate.ucCheckSize == 1 && !m_bAtBoundary);
}

CRecordAssembler::EDecision CRecordAssembler::Decide(size_t nPos, EMode eMode, size_t& nLength,
                                                     bool& bVerified) const {
    const SExamined stCandidate = Examine(nPos, eMode);
    nLength = stCandidate.nLength;
    bVerified = stCandidate.eKind == ECandidate::Verified;
    switch (stCandidate.eKind) {
        case ECandidate::NeedMore:
            return EDecision::Wait;
        case ECandidate::NotARecord:
            return EDecision::Reject;
        case ECandidate::Verified:
            return DecideVerified(nPos, stCandidate, eMode);
        case ECandidate::WrongCheck:
            break;
    }
    // A record in its place whose check fails is shown with its verdict when a
    // good record (or the end of the input) follows it; otherwise it is noise.
    if (!m_bAtBoundary) {
        return EDecision::Reject;
    }
    const size_t nNext = nPos + stCandidate.nLength;
    const SExamined stNext = Examine(nNext, eMode);
    const bool bNextUnknown = stNext.eKind == ECandidate::NeedMore || nNext == m_nEnd;
    if (stNext.eKind != ECandidate::Verified && !bNextUnknown) {
        return EDecision::Reject;
    }
    if (bNextUnknown && eMode == EMode::More) {
        return EDecision::Wait;
    }
    // Noise can frame a damaged record too, of any length; the records it reaches
    // into or spans are kept, also one that a quiet moment leaves unconfirmed.
    if (eMode == EMode::Settle &&
        ScanInside(nPos, stCandidate.nLength, eMode, true, 0, false) != EInside::None) {
        return EDecision::Reject;
    }
    return AcceptUnlessSwallowing(nPos, stCandidate.nLength, eMode, true, 0, true);
}

void CRecordAssembler::SetRecordLimit(uint64_t ui64Records) {
    m_bLimited = ui64Records != 0;
    m_ui64RecordsLeft = ui64Records;
    m_bLimitReached = false;
}

bool CRecordAssembler::CountRecord(size_t nStart, size_t nEnd) {
    // Records the decoder leaves unshown (not of a chosen kind) do not count.
    if (!m_bLimited || m_ui64RecordsLeft == 0 ||
        !m_oDecoder.IsSelected(m_pbyWindow.get() + nStart, m_pbyWindow.get() + nEnd)) {
        return false;
    }
    --m_ui64RecordsLeft;
    m_bLimitReached = m_ui64RecordsLeft == 0;
    return m_bLimitReached;
}

void CRecordAssembler::DropHeld() {
    m_nStart = m_nEnd;
    m_nRunStart = m_nEnd;
    m_ui64Skipping = 0;
    m_bSkipPassedOver = false;
}

void CRecordAssembler::Process(EMode eMode) {
    if (m_bLimitReached) {
        DropHeld();
        return;
    }
    size_t nPos = m_nStart;
    size_t nRunStart = m_nRunStart;
    while (nPos < m_nEnd) {
        size_t nLength = 0;
        bool bVerified = false;
        const EDecision eDecision = Decide(nPos, eMode, nLength, bVerified);
        if (eDecision == EDecision::Wait) {
            break;
        }
        if (eDecision == EDecision::Reject) {
            if (m_ui64Skipping == 0) {
                DecodeRun(nRunStart, nPos);
                m_ui64SkipStart = m_ui64Base + nPos;
            }
            m_bSkipPassedOver = m_bSkipPassedOver || bVerified;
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
        if (CountRecord(nPos - nLength, nPos)) {
            // The last record wanted is shown now, with nothing after it.
            DecodeRun(nRunStart, nPos);
            DropHeld();
            return;
        }
    }
    m_nRunStart = nRunStart;
    m_nStart = nPos;
    if (eMode != EMode::More) {
        Flush();
    }
    const bool bAllDecided = m_nStart == m_nEnd;
    if (m_ui64Skipping != 0 && (eMode == EMode::End || (eMode == EMode::Settle && bAllDecided))) {
        ReportSkip();
    }
}

void CRecordAssembler::DecodeRun(size_t nStart, size_t nEnd) {
    if (nEnd <= nStart) {
        return;
    }
    ++m_ui64Chunks;
    m_oDecoder.SetInputOffset(m_ui64Base + nStart);
    m_oDecoder.UseSpanChecks(&m_oChecks, m_pbyWindow.get());
    m_oDecoder.Decode(m_pbyWindow.get() + nStart, static_cast<uint32_t>(nEnd - nStart));
    m_oDecoder.UseSpanChecks(nullptr, nullptr);
}

void CRecordAssembler::ReportSkip() {
    char szLine[256];
    CTextLine oLine(szLine, sizeof szLine);
    oLine.Text("skipped ")
        .Unsigned(m_ui64Skipping)
        .Bytes(m_ui64Skipping == 1 ? " byte" : " bytes", 8)
        .Text(" at input offset ")
        .Unsigned(m_ui64SkipStart)
        .Text(m_bSkipPassedOver
                  ? ": a BINEX record with a valid check begins there, but the records "
                    "around it do not confirm it"
                  : ": no BINEX record with a valid check begins there");
    m_oNotes.AppendLine(oLine.Get(), oLine.Length());
    SGapEvent stGap;
    stGap.eKind = SGapEvent::EKind::Skipped;
    stGap.ui64Offset = m_ui64SkipStart;
    stGap.ui64Bytes = m_ui64Skipping;
    stGap.bValidCheckPassedOver = m_bSkipPassedOver;
    m_oDecoder.ReportGap(stGap);
    m_ui64SkippedTotal += m_ui64Skipping;
    m_ui64Skipping = 0;
    m_bSkipPassedOver = false;
}
