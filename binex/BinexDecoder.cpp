// SPDX-License-Identifier: BSD-2-Clause
#include "BinexDecoder.h"

#include <unistd.h>

#include <ctime>

#include "RecordFraming.h"
#include "RecordTable.h"

CBinexDecoder g_oDecoder;

namespace {

constexpr char kHeaderLine[] =
    "------------------------------------ Header ------------------------------------";
constexpr char kEndOfRecordLine[] =
    "--------------------------------- end of record --------------------------------";
constexpr char kEndOfStreamLine[] =
    "--------------------------------- end of stream --------------------------------";

}  // namespace

CBinexDecoder::CBinexDecoder() {
    m_szLine[0] = '\0';
}

CBinexDecoder::~CBinexDecoder() {
    CloseBinaryLog();
    CloseTextLog();
}

void CBinexDecoder::ReadLocalTime(SLocalTime& stTime) {
    timespec stNow{};
    clock_gettime(CLOCK_REALTIME, &stNow);
    tm stLocal{};
    localtime_r(&stNow.tv_sec, &stLocal);
    stTime.iHour = stLocal.tm_hour;
    stTime.iMinute = stLocal.tm_min;
    stTime.iSecond = stLocal.tm_sec;
    stTime.iMilliseconds = static_cast<int>(stNow.tv_nsec / 1000000);
}

void CBinexDecoder::ReadWallClock(timespec& stNow) {
    clock_gettime(CLOCK_REALTIME, &stNow);
}

void CBinexDecoder::DecodeSyncByte(const uint8_t*& pbyPosition) {
    const uint8_t bySync = *pbyPosition++;
    WriteLine(Line().Text("synchronization byte: ").Hex(bySync));
    if (bySync & 0x20) {
        m_oFieldReader.SetLittleEndian(0);
        WriteText("format: big endian");
    } else {
        m_oFieldReader.SetLittleEndian(1);
        WriteText("format: little endian");
    }
    if (bySync & 0x10) {
        m_oFieldReader.SetReverseReadable(1);
        WriteText("readable: reverse");
    } else {
        m_oFieldReader.SetReverseReadable(0);
        WriteText("readable: forward");
    }
}

int32_t CBinexDecoder::Decode(const uint8_t* pbyChunk, uint32_t ulLength) {
    m_bInChunk = 1;
    const int32_t lResult = DecodeChunk(pbyChunk, ulLength);
    m_bInChunk = 0;
    // A live log is current once its chunk is shown.
    FlushLogs();
    return lResult;
}

int32_t CBinexDecoder::DecodeChunk(const uint8_t* pbyChunk, uint32_t ulLength) {
    const uint8_t* const pbyEnd = pbyChunk + ulLength;
    const uint8_t* pbyPosition = pbyChunk;

    m_pChunkListener = m_pListener.load(std::memory_order_acquire);
    m_bLinesUnread =
        m_pOutputDlg.load(std::memory_order_acquire) == nullptr && m_stTextLog.bLogging.load() != 1;
    m_idDecoding.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_pbyChunkStart = pbyChunk;
    m_pbyLineRecord = nullptr;
    const uint64_t ui64Offset = m_ui64ChunkOffset;
    // A chunk handed on without an assembler follows the previous one.
    m_ui64ChunkOffset += ulLength;
    PassOnChunk(pbyChunk, ulLength);
    WriteTimestampLine();
    if (m_pChunkListener != nullptr) {
        m_ui64ListenerChunkOffset = ui64Offset;
        m_pChunkListener->OnChunk(ui64Offset, ulLength);
    }

    m_bDecoding = 1;
    while (m_bDecoding == 1 && pbyPosition < pbyEnd) {
        if (!DecodeRecord(pbyPosition, pbyEnd)) {
            return ShortChunkExit();
        }
        if (pbyPosition >= pbyEnd) {
            WriteText(kEndOfStreamLine);
            WriteText("");
            m_bDecoding = 0;
            return 0;
        }
    }
    // Aborted: the rest of the chunk is skipped without a line.
    return 0;
}

void CBinexDecoder::PassOnChunk(const uint8_t* pbyChunk, uint32_t ulLength) {
    WriteBinaryLog(pbyChunk, ulLength);
    if (CLineOutput* pOutputDlg = m_pOutputDlg.load(std::memory_order_acquire)) {
        pOutputDlg->OnChunk(pbyChunk, ulLength);
    }
}

void CBinexDecoder::WriteTimestampLine() {
    const ETimestamps eForm = m_eTimestamps;
    if (eForm == ETimestamps::None) {
        return;
    }
    CTextLine oLine = Line();
    oLine.Text("Timestamp (added by Korvalin): ");
    if (eForm == ETimestamps::Local) {
        SLocalTime stSysTime{};
        m_pfnLocalTime(stSysTime);
        WriteLine(oLine.Signed(stSysTime.iHour)
                      .Text(":")
                      .Signed(stSysTime.iMinute)
                      .Text(":")
                      .Signed(stSysTime.iSecond)
                      .Text(".")
                      .Padded3(stSysTime.iMilliseconds));
        return;
    }
    timespec stNow{};
    m_pfnWallClock(stNow);
    tm stUtc{};
    gmtime_r(&stNow.tv_sec, &stUtc);
    const int iMilliseconds = static_cast<int>(stNow.tv_nsec / 1000000);
    if (eForm == ETimestamps::Utc) {
        WriteLine(oLine.Signed(stUtc.tm_hour)
                      .Text(":")
                      .Signed(stUtc.tm_min)
                      .Text(":")
                      .Signed(stUtc.tm_sec)
                      .Text(".")
                      .Padded3(iMilliseconds)
                      .Text(" UTC"));
        return;
    }
    WriteLine(oLine.Padded(stUtc.tm_year + 1900, 4)
                  .Text("-")
                  .Padded(stUtc.tm_mon + 1, 2)
                  .Text("-")
                  .Padded(stUtc.tm_mday, 2)
                  .Text("T")
                  .Padded(stUtc.tm_hour, 2)
                  .Text(":")
                  .Padded(stUtc.tm_min, 2)
                  .Text(":")
                  .Padded(stUtc.tm_sec, 2)
                  .Text(".")
                  .Padded3(iMilliseconds)
                  .Text("Z"));
}

bool CBinexDecoder::IsSelected(const uint8_t* pbyRecord, const uint8_t* pbyEnd) const {
    const SRecordSelection* const pstSelection = m_pstSelection.load(std::memory_order_acquire);
    if (pstSelection == nullptr) {
        return true;
    }
    SRecordFrame stFrame;
    if (ReadRecordHead(pbyRecord, static_cast<size_t>(pbyEnd - pbyRecord), stFrame) !=
        EHead::Whole) {
        return true;
    }
    const uint8_t* const p = pbyRecord + stFrame.nMessageStart;
    const int iSubrecord =
        HasSubrecords(stFrame.ulRecordID) && stFrame.ulMessageLength > 0 && p < pbyEnd ? *p : -1;
    return pstSelection->Matches(stFrame.ulRecordID, iSubrecord);
}

bool CBinexDecoder::DecodeRecord(const uint8_t*& pbyPosition, const uint8_t* pbyEnd) {
    const bool bSelected = IsSelected(pbyPosition, pbyEnd);
    m_bMuted.store(!bSelected, std::memory_order_relaxed);
    const uint8_t* const pbyRecordStart = pbyPosition;
    m_pbyLineRecord = pbyRecordStart;
    m_bInMessage = false;
    SRecordFrame stFrame;
    const EHead eHead =
        ReadRecordHead(pbyRecordStart, static_cast<size_t>(pbyEnd - pbyRecordStart), stFrame);
    SetLineBytes(pbyRecordStart,
                 eHead == EHead::Whole ? pbyRecordStart + stFrame.nMessageStart : pbyEnd);
    WriteText(kHeaderLine);
    SetLineBytes(pbyRecordStart, pbyRecordStart + 1);
    DecodeSyncByte(pbyPosition);
    if (stFrame.bEnhanced) {
        WriteText("crc: enhanced");
    }

    if (eHead == EHead::NoRecordId) {
        return false;
    }
    const uint8_t* const pbyLengthStart = pbyRecordStart + stFrame.nLengthStart;
    const uint32_t ulRecordID = stFrame.ulRecordID;
    SetLineBytes(pbyPosition, pbyLengthStart);
    WriteLine(Line().Text("record ID: ").Hex(ulRecordID));
    if (eHead == EHead::NoLength) {
        return false;
    }
    const uint32_t ulMessageLength = stFrame.ulMessageLength;
    const uint8_t* const pbyFlippedStart = pbyRecordStart + stFrame.nFlippedStart;
    SetLineBytes(pbyLengthStart, pbyFlippedStart);
    WriteLine(Line().Text("record message length: ").Unsigned(ulMessageLength));
    bool bHeadOk = true;
    if (stFrame.bEnhanced) {
        if (eHead == EHead::NoFlipped) {
            return false;
        }
        uint32_t ulFlipped = 0;
        bHeadOk = FlippedLengthMatches(pbyRecordStart, stFrame, ulFlipped);
        SetLineBytes(pbyFlippedStart, pbyRecordStart + stFrame.nMessageStart);
        WriteLine(Line().Text("record message length, bit-flipped: ").Unsigned(ulFlipped));
        if (!bHeadOk) {
            WriteText("error - bit-flipped record message length does not match");
        }
    }
    pbyPosition = pbyRecordStart + stFrame.nMessageStart;
    WriteText("");
    const bool bMessageFits = ulMessageLength <= static_cast<uint32_t>(pbyEnd - pbyPosition);
    SetLineBytes(pbyPosition, bMessageFits ? pbyPosition + ulMessageLength : pbyEnd);

    const SRecordKind* const pstKind = FindRecordKind(ulRecordID);
    if (m_pChunkListener != nullptr) {
        StartRecordEvent(pbyRecordStart, pbyPosition, pbyEnd, ulRecordID, ulMessageLength,
                         pstKind != nullptr);
    }
    if (pstKind != nullptr) {
        WriteText(pstKind->pszBanner);
    } else {
        WriteLine(Line()
                      .Text("------------------------ error: unknown record ID ")
                      .Hex(ulRecordID)
                      .Text(" ---------------------------"));
    }
    if (!bMessageFits) {
        EndRecordEvent(ECheckKind::None, ECheckVerdict::Incomplete, pbyEnd);
        return false;
    }
    if (pstKind != nullptr) {
        (this->*pstKind->pfnDecode)(pbyPosition, ulMessageLength);
        m_bInMessage = false;
        // Values read for a listener alone are behind; the check's lines show.
        m_bMuted.store(!bSelected, std::memory_order_relaxed);
    }
    pbyPosition += ulMessageLength;
    return CheckRecord(stFrame, bHeadOk, pbyPosition, pbyEnd);
}

void CBinexDecoder::StartRecordEvent(const uint8_t* pbyRecordStart, const uint8_t* pbyMessage,
                                     const uint8_t* pbyEnd, uint32_t ulRecordID,
                                     uint32_t ulMessageLength, bool bKnownKind) {
    SRecordEvent& stRecord = m_stRecord;
    stRecord = SRecordEvent{};
    stRecord.ui64Offset =
        m_ui64ListenerChunkOffset + static_cast<uint64_t>(pbyRecordStart - m_pbyChunkStart);
    stRecord.ulLength = static_cast<uint32_t>(pbyEnd - pbyRecordStart);
    stRecord.bySync = *pbyRecordStart;
    stRecord.bBigEndian = (stRecord.bySync & 0x20) != 0;
    stRecord.bReverseReadable = (stRecord.bySync & 0x10) != 0;
    stRecord.ulRecordID = ulRecordID;
    stRecord.ulMessageStart = static_cast<uint32_t>(pbyMessage - pbyRecordStart);
    stRecord.ulMessageLength = ulMessageLength;
    stRecord.bKnownKind = bKnownKind;
    stRecord.bSelected = !m_bMuted.load(std::memory_order_relaxed);
    stRecord.pbyRecord = pbyRecordStart;
    m_bRecordOpen = true;
    m_pChunkListener->OnRecordStart(stRecord);
}

void CBinexDecoder::EndRecordEvent(ECheckKind eCheck, ECheckVerdict eVerdict,
                                   const uint8_t* pbyRecordEnd) {
    if (m_pChunkListener == nullptr || !m_bRecordOpen) {
        return;
    }
    m_bRecordOpen = false;
    m_stRecord.eCheck = eCheck;
    m_stRecord.eVerdict = eVerdict;
    m_stRecord.ulLength = static_cast<uint32_t>(pbyRecordEnd - m_stRecord.pbyRecord);
    m_pChunkListener->OnRecordEnd(m_stRecord);
}

ECheckOrder CBinexDecoder::MatchCheck(const uint8_t* pbyRecord, const SRecordFrame& stFrame) const {
    const auto uRecord = reinterpret_cast<uintptr_t>(pbyRecord);
    const auto uWindow = reinterpret_cast<uintptr_t>(m_pbySpanWindow);
    if (m_pSpanChecks != nullptr && stFrame.ucCheckSize <= 4 && uRecord >= uWindow) {
        const size_t nFirst = uRecord - uWindow + 1;
        const size_t nEnd = nFirst + stFrame.SpanLength();
        if (nEnd <= m_pSpanChecks->Covered()) {
            return MatchStoredCheck(pbyRecord, stFrame,
                                    m_pSpanChecks->SpanCheck(nFirst, nEnd, stFrame.ucCheckSize));
        }
    }
    return VerifyCheck(pbyRecord, stFrame);
}

bool CBinexDecoder::CheckRecord(const SRecordFrame& stFrame, bool bHeadOk,
                                const uint8_t*& pbyPosition, const uint8_t* pbyEnd) {
    const uint8_t* const pbyRecord = m_pbyLineRecord;
    const uint8_t ucCheckSize = stFrame.ucCheckSize;
    SetLineBytes(pbyPosition,
                 ucCheckSize > pbyEnd - pbyPosition ? pbyEnd : pbyPosition + ucCheckSize);
    WriteText("checking crc/checksum ... ");
    if (ucCheckSize > pbyEnd - pbyPosition) {
        EndRecordEvent(ECheckKind::None, ECheckVerdict::Incomplete, pbyEnd);
        return false;
    }
    const ECheckOrder eOrder = MatchCheck(pbyRecord, stFrame);
    pbyPosition += ucCheckSize;
    const bool bCheckOk = eOrder != ECheckOrder::Neither;
    WriteText(bCheckOk ? "crc/checkum ok" : "error - invalid crc/checksum");
    if (eOrder == ECheckOrder::Forward) {
        WriteText("note: crc/checksum bytes in forward order, not reversed");
    }
    bool bTrailerOk = true;
    if (stFrame.bReverseReadable) {
        const size_t nTrailer = stFrame.nRecordLength - stFrame.nTrailerStart;
        if (nTrailer > static_cast<size_t>(pbyEnd - pbyPosition)) {
            EndRecordEvent(ECheckKind::None, ECheckVerdict::Incomplete, pbyEnd);
            return false;
        }
        uint32_t ulBackward = 0;
        uint8_t byTail = 0;
        bTrailerOk = TrailerMatches(pbyRecord, stFrame, ulBackward, byTail);
        SetLineBytes(pbyPosition, pbyPosition + nTrailer - 1);
        WriteLine(Line().Text("record length, backwards: ").Unsigned(ulBackward));
        SetLineBytes(pbyPosition + nTrailer - 1, pbyPosition + nTrailer);
        WriteLine(Line().Text("closing synchronization byte: ").Hex(byTail));
        if (!bTrailerOk) {
            WriteText("error - trailer does not match the record");
        }
        pbyPosition += nTrailer;
    }
    if (m_pChunkListener != nullptr) {
        const ECheckKind eCheck = ucCheckSize == 1   ? ECheckKind::Checksum
                                  : ucCheckSize == 2 ? ECheckKind::Crc16
                                  : ucCheckSize == 4 ? ECheckKind::Crc32
                                                     : ECheckKind::Digest;
        const bool bOk = bCheckOk && bTrailerOk && bHeadOk;
        EndRecordEvent(eCheck, bOk ? ECheckVerdict::Ok : ECheckVerdict::Failed, pbyPosition);
    }
    SetLineBytes(m_pbyLineRecord, pbyPosition);
    WriteText(kEndOfRecordLine);
    WriteText("");
    m_pbyLineRecord = nullptr;
    m_bMuted.store(false, std::memory_order_relaxed);
    return true;
}

int32_t CBinexDecoder::ShortChunkExit() {
    m_pbyLineRecord = nullptr;
    m_bInMessage = false;
    m_bMuted.store(false, std::memory_order_relaxed);
    if (m_bDecoding != 1) {
        return 0;
    }
    WriteText("error - unexcepted end of data buffer, buffer will be cleared!");
    WriteText("");
    return -1;
}

bool CBinexDecoder::Need(const SMessage& stMessage, uint32_t ulWidth) {
    return stMessage.Fits(ulWidth) || StopAtMessageEnd();
}

bool CBinexDecoder::StopAtMessageEnd() {
    WriteText("  error: field reaches beyond the end of the message, rest of record not decoded");
    return false;
}

bool CBinexDecoder::ReadField(SMessage& stMessage, uint32_t ulWidth, void* pDestination) {
    if (!Need(stMessage, ulWidth)) {
        return false;
    }
    switch (ulWidth) {
        case 1:
            m_oFieldReader.ReadBytes1(stMessage.pbyPosition, pDestination);
            break;
        case 2:
            m_oFieldReader.ReadBytes2(stMessage.pbyPosition, pDestination);
            break;
        case 4:
            m_oFieldReader.ReadBytes4(stMessage.pbyPosition, pDestination);
            break;
        default:
            m_oFieldReader.ReadBytes8(stMessage.pbyPosition, pDestination);
            break;
    }
    stMessage.pbyPosition += ulWidth;
    return true;
}

bool CBinexDecoder::ReadSubrecordZero(SMessage& stMessage) {
    uint8_t bySubrecord = 0;
    if (!ReadField(stMessage, 1, &bySubrecord)) {
        return false;
    }
    NoteSubrecord(bySubrecord);
    if (bySubrecord != 0x00) {
        WriteLine(Line().Text("  error: unknown subrecord ").Hex(bySubrecord));
        return false;
    }
    WriteText("  subrecord 0x00");
    return ValuesFollow();
}

bool CBinexDecoder::ValuesFollow() {
    if (m_bShowValues != 0) {
        return true;
    }
    if (m_pChunkListener == nullptr || !m_pChunkListener->WantsValues()) {
        return false;
    }
    // The lines stop here as ever; the values go on to the listener.
    m_bMuted.store(true, std::memory_order_relaxed);
    return true;
}

bool CBinexDecoder::ReadEpochTime(SMessage& stMessage, bool bIndented) {
    uint32_t t = 0;
    if (!ReadField(stMessage, 4, &t)) {
        return false;
    }
    WriteGpsMinutes(t, bIndented);
    Value("gps_minutes", t);
    uint16_t usMilliseconds = 0;
    if (!ReadField(stMessage, 2, &usMilliseconds)) {
        return false;
    }
    CTextLine oLine = Line();
    if (bIndented) {
        oLine.Text("  ");
    }
    WriteLine(
        oLine.Text("timestamp additional number of milliseconds = ").Unsigned(usMilliseconds));
    Value("milliseconds", usMilliseconds);
    return true;
}

bool CBinexDecoder::ReadObservableTypes(SMessage& stMessage, uint8_t& byFlags) {
    if (!ReadField(stMessage, 1, &byFlags)) {
        return false;
    }
    WriteLine(Line().Text("  first byte (observable types) = ").Signed(byFlags));
    Value("observable_flags", byFlags);
    return true;
}

bool CBinexDecoder::SkipFlagChain(SMessage& stMessage, uint8_t byFirst) {
    for (uint8_t byLast = byFirst; byLast & 0x80;) {
        if (!ReadField(stMessage, 1, &byLast)) {
            return false;
        }
    }
    return true;
}

void CBinexDecoder::WriteGpsMinutes(uint32_t ulMinutes, bool bIndented) {
    CTextLine oLine = Line();
    if (bIndented) {
        oLine.Text("  ");
    }
    WriteLine(oLine.Text("timestamp (number of minutes since 6.0 Jan 1980)  = ")
                  .Unsigned(ulMinutes)
                  .Text(" "));
    // 365-day years, counted from the start of the epoch.
    CTextLine oYear = Line();
    if (bIndented) {
        oYear.Text("  ");
    }
    WriteLine(oYear.Text("(= year: ")
                  .Unsigned(ulMinutes / 525600u + 1980u)
                  .Text(", +")
                  .Unsigned((ulMinutes / 1440u) % 365u)
                  .Text(" days)"));
}
