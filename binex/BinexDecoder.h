// SPDX-License-Identifier: BSD-2-Clause
// Walks a chunk of BINEX bytes record by record and writes every header
// field, record content and check verdict as a text line.
#pragma once

#include <sys/types.h>

#include <ctime>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "BinexFieldReader.h"
#include "LineOutput.h"
#include "RecordEvents.h"
#include "RecordSelection.h"
#include "SpanChecks.h"
#include "TextLine.h"

// One field of a decoded ephemeris (NavigationSystems.cpp).
struct SNavField;
// The lines of a GPS range group (Observables.cpp).
struct SRangeGroup;
// Where a record's parts lie (RecordFraming.h).
struct SRecordFrame;
enum class ECheckOrder : uint8_t;

struct SLocalTime {
    int iHour;
    int iMinute;
    int iSecond;
    int iMilliseconds;
};

// The form of the timestamp line before each chunk.
enum class ETimestamps {
    Local,  // 9:5:7.042, local time (the window's form)
    Utc,    // 9:5:7.042 UTC
    Iso,    // 2026-12-15T09:05:07.042Z
    None,   // no timestamp line
};

class CBinexDecoder {
public:
    using LocalTimeSource = void (*)(SLocalTime& stTime);
    using WallClockSource = void (*)(timespec& stNow);

    CBinexDecoder();
    CBinexDecoder(const CBinexDecoder&) = delete;
    CBinexDecoder& operator=(const CBinexDecoder&) = delete;
    ~CBinexDecoder();

    // 0: the chunk was walked to its end or decoding was aborted; -1: a record ran past its end.
    int32_t Decode(const uint8_t* pbyChunk, uint32_t ulLength);

    void SetShowValues(int bShowValues) { m_bShowValues = bShowValues; }
    void AbortDecoding() { m_bDecoding = 0; }
    int IsDecoding() const { return m_bDecoding; }

    void SetOutputDialog(CLineOutput* pOutputDlg) { m_pOutputDlg = pOutputDlg; }
    // Who hears of every record, value and gap beside the lines; nullptr: nobody.
    void SetRecordListener(CRecordListener* pListener) { m_pListener = pListener; }
    CRecordListener* GetRecordListener() const {
        return m_pListener.load(std::memory_order_acquire);
    }
    // Only records of these kinds are written as lines (nullptr: all); the
    // listener hears of every record, each marked whether it was chosen.
    void SetSelection(const SRecordSelection* pstSelection) { m_pstSelection = pstSelection; }
    // Whether the record at pbyRecord, synchronization byte first, is of a chosen kind.
    bool IsSelected(const uint8_t* pbyRecord, const uint8_t* pbyEnd) const;
    // Input offset of the next chunk's first byte (the record assembler's count).
    void SetInputOffset(uint64_t ui64Offset) { m_ui64ChunkOffset = ui64Offset; }
    // The checks the record assembler keeps over the window at pbyWindow, which the
    // next chunks come from: a record's check is then looked up there rather than
    // computed over its bytes a second time. nullptr: each check is computed here.
    void UseSpanChecks(const CSpanChecks* pSpanChecks, const uint8_t* pbyWindow) {
        m_pSpanChecks = pSpanChecks;
        m_pbySpanWindow = pbyWindow;
    }
    // Input that formed no record, for the listener; the line saying so is the caller's.
    void ReportGap(const SGapEvent& stGap) {
        if (CRecordListener* pListener = GetRecordListener()) {
            pListener->OnGap(stGap);
        }
    }
    CLineOutput* GetOutputDialog() const { return m_pOutputDlg.load(std::memory_order_acquire); }
    void WriteLine(const char* pszLine) { WriteLine(pszLine, std::strlen(pszLine)); }
    // nLength bytes and a zero byte after them.
    void WriteLine(const char* pszLine, size_t nLength);
    void WriteLine(const CTextLine& oLine) { WriteLine(oLine.Get(), oLine.Length()); }
    // bAppend keeps what the file holds; otherwise it is replaced by an empty one.
    void OpenBinaryLog(const char* pszFileName, bool bAppend = false);
    void CloseBinaryLog();
    void OpenTextLog(const char* pszFileName, bool bAppend = false);
    void CloseTextLog();
    // The system's error number of the last open or write of a log that failed
    // since it was opened; 0 when all went well. kLogInUse: another run holds the file.
    int BinaryLogError() const { return m_stBinLog.iError; }
    int TextLogError() const { return m_stTextLog.iError; }
    int IsBinaryLogging() const { return m_stBinLog.bLogging; }
    int IsTextLogging() const { return m_stTextLog.bLogging; }
    static constexpr int kLogInUse = EWOULDBLOCK;
    // The reason of a log error in words.
    static const char* LogErrorText(int iError);
    // Bytes that reach the binary log without being decoded.
    void WriteBinaryLog(const uint8_t* pbyData, uint32_t ulLength);
    // Hands what the logs hold to the system; Decode does it at the end of each chunk.
    void FlushLogs();

    // The timestamp line reads the local time through this; tests fix it.
    void SetLocalTimeSource(LocalTimeSource pfnSource) { m_pfnLocalTime = pfnSource; }
    static void ReadLocalTime(SLocalTime& stTime);
    // The UTC forms read the wall clock through this.
    void SetWallClockSource(WallClockSource pfnSource) { m_pfnWallClock = pfnSource; }
    static void ReadWallClock(timespec& stNow);
    void SetTimestamps(ETimestamps eForm) { m_eTimestamps = eForm; }

    // The record decoders.
    void DecodeMetadata(const uint8_t* pbyMessage, uint32_t ulMessageLength);
    void DecodeNavigation(const uint8_t* pbyMessage, uint32_t ulMessageLength);
    void DecodeReceiverState(const uint8_t* pbyMessage, uint32_t ulMessageLength);
    void DecodeAncillarySiteData(const uint8_t* pbyMessage, uint32_t ulMessageLength);
    void DecodeObservables(const uint8_t* pbyMessage, uint32_t ulMessageLength);

private:
    // The binary log and the output see each chunk as it came.
    void PassOnChunk(const uint8_t* pbyChunk, uint32_t ulLength);
    void WriteTimestampLine();
    // One record, synchronization byte to check; false when it runs past the chunk.
    bool DecodeRecord(const uint8_t*& pbyPosition, const uint8_t* pbyEnd);
    void DecodeSyncByte(const uint8_t*& pbyPosition);
    // Reads the check after the covered span, and a reverse-readable record's
    // trailer, and writes their verdict; false when they run past the chunk.
    // bHeadOk: an enhanced record's flipped length matched.
    // Which order of the stored check matches the record's span, if any.
    ECheckOrder MatchCheck(const uint8_t* pbyRecord, const SRecordFrame& stFrame) const;
    bool CheckRecord(const SRecordFrame& stFrame, bool bHeadOk, const uint8_t*& pbyPosition,
                     const uint8_t* pbyEnd);
    int32_t DecodeChunk(const uint8_t* pbyChunk, uint32_t ulLength);
    void StartRecordEvent(const uint8_t* pbyRecordStart, const uint8_t* pbyMessage,
                          const uint8_t* pbyEnd, uint32_t ulRecordID, uint32_t ulMessageLength,
                          bool bKnownKind);
    void EndRecordEvent(ECheckKind eCheck, ECheckVerdict eVerdict, const uint8_t* pbyRecordEnd);
    int32_t ShortChunkExit();
    // Lines of a record nobody reads (no output and no text log, or a kind not
    // chosen) are not formatted.
    CTextLine Line() {
        return m_bLinesUnread || m_bMuted.load(std::memory_order_relaxed)
                   ? CTextLine::Unread(m_szLine, sizeof m_szLine)
                   : CTextLine(m_szLine, sizeof m_szLine);
    }
    // A line of constant text needs no formatting.
    void WriteText(const char* pszText) { WriteLine(pszText); }
    // The part of a message a record decoder has not read yet.
    struct SMessage {
        const uint8_t* pbyPosition;
        const uint8_t* pbyEnd;
        bool Fits(uint32_t ulWidth) const {
            return ulWidth <= static_cast<uint32_t>(pbyEnd - pbyPosition);
        }
    };
    // The message being decoded; the bytes its decoder reads past are the next line's.
    SMessage& OpenMessage(const uint8_t* pbyMessage, uint32_t ulMessageLength) {
        m_stMessage = SMessage{pbyMessage, pbyMessage + ulMessageLength};
        m_pbyLineMark = pbyMessage;
        m_bInMessage = true;
        return m_stMessage;
    }
    // The bytes the record's next lines tell of.
    void SetLineBytes(const uint8_t* pbyFirst, const uint8_t* pbyEnd) {
        m_pbyLineFirst = pbyFirst;
        m_pbyLineEnd = pbyEnd;
    }
    SLineBytes LineBytes();
    // Whether the record decoder reads on past the header lines: values shown, or
    // wanted by the listener (their lines then left out).
    bool ValuesFollow();
    // The record's values for the listener, beside its lines; nothing without one.
    bool Listening() const { return m_pChunkListener != nullptr; }
    void NoteSubrecord(uint8_t bySubrecord) { m_stRecord.iSubrecord = bySubrecord; }
    void Value(const char* pszName, uint64_t ui64Value) {
        if (Listening()) {
            SRecordValue stValue = SRecordValue::Of(SRecordValue::EType::Unsigned, pszName);
            stValue.u.ui64 = ui64Value;
            m_pChunkListener->OnValue(stValue);
        }
    }
    void SignedValue(const char* pszName, int64_t i64Value) {
        if (Listening()) {
            SRecordValue stValue = SRecordValue::Of(SRecordValue::EType::Signed, pszName);
            stValue.u.i64 = i64Value;
            m_pChunkListener->OnValue(stValue);
        }
    }
    void RealValue(const char* pszName, double dValue) {
        if (Listening()) {
            SRecordValue stValue = SRecordValue::Of(SRecordValue::EType::Real, pszName);
            stValue.u.d = dValue;
            m_pChunkListener->OnValue(stValue);
        }
    }
    void FlagValue(const char* pszName, bool bValue) {
        if (Listening()) {
            SRecordValue stValue = SRecordValue::Of(SRecordValue::EType::Flag, pszName);
            stValue.u.b = bValue;
            m_pChunkListener->OnValue(stValue);
        }
    }
    void TextValue(const char* pszName, const char* pText, size_t nText) {
        if (Listening()) {
            SRecordValue stValue = SRecordValue::Of(SRecordValue::EType::Text, pszName);
            stValue.pText = pText;
            stValue.nText = nText;
            m_pChunkListener->OnValue(stValue);
        }
    }
    void MissingValue(const char* pszName) { GroupValue(SRecordValue::EType::Missing, pszName); }
    // An object: named inside an object, unnamed (nullptr) as an element of a list.
    void OpenObject(const char* pszName) { GroupValue(SRecordValue::EType::OpenObject, pszName); }
    void OpenList(const char* pszName) { GroupValue(SRecordValue::EType::OpenList, pszName); }
    void CloseGroup() { GroupValue(SRecordValue::EType::Close, nullptr); }
    void GroupValue(SRecordValue::EType eType, const char* pszName) {
        if (Listening()) {
            m_pChunkListener->OnValue(SRecordValue::Of(eType, pszName));
        }
    }
    // A record decoder stops where its next field would cross the end of the message:
    // Need writes the line that says so and returns false.
    bool Need(const SMessage& stMessage, uint32_t ulWidth);
    bool StopAtMessageEnd();
    // Reads the next field of 1, 2, 4 or 8 bytes in the record's byte order and moves past it.
    bool ReadField(SMessage& stMessage, uint32_t ulWidth, void* pDestination);
    // One field of record 0x00; false when the record's decoding stops.
    bool DecodeMetadataField(SMessage& stMessage, uint32_t ulFieldID);
    // Sub-record 0x00 of records 0x7d and 0x7e; true when its values are to be shown.
    bool ReadSubrecordZero(SMessage& stMessage);
    // Record 0x01 sub-records 0x02 to 0x07 and 0x14; false for any other sub-record.
    bool DecodeSystemEphemeris(uint8_t bySubrecord, SMessage& stMessage);
    bool DecodeEphemerisField(const SNavField* pstField, SMessage& stMessage);
    // Record 0x7f sub-record 0x03 after its time stamp: the epoch's flags and satellites,
    // then each satellite's observations.
    struct SGpsCarry {
        uint64_t ui64L1Range = 0;
        int bScalePhasDelta = 0;
    };
    // An epoch's satellite count is 5 bits plus one.
    static constexpr uint32_t kGpsEpochSatellites = 32;
    bool ReadGpsEpochHeader(SMessage& stMessage, uint32_t& ulCount,
                            uint8_t (&abyPrn)[kGpsEpochSatellites]);
    bool DecodeGpsSatellite(SMessage& stMessage, SGpsCarry& stCarry, uint32_t ulPrn);
    bool DecodeRangeGroup(SMessage& stMessage, const SRangeGroup& stGroup, uint64_t& ui64Range,
                          int bScalePhasDelta);
    bool DecodeL2DifferenceGroup(SMessage& stMessage, uint64_t ui64L1Range);
    // Record 0x7f sub-record 0x05, the epoch after the time stamp.
    void DecodeMultiGnssEpoch(SMessage& stMessage);
    bool DecodeMultiGnssSatellite(SMessage& stMessage, uint32_t ulIndex);
    // What one signal of a satellite hands on to the next: the first range, and a
    // GLONASS frequency channel, which holds for the later signals too.
    struct SGnssCarry {
        static constexpr int kNoChannel = -100;
        uint32_t ulSystem = 0;
        int64_t i64FirstRangeMm = 0;
        int iChannel = kNoChannel;
    };
    bool DecodeMultiGnssSignal(SMessage& stMessage, uint32_t ulObservation, SGnssCarry& stCarry);
    bool ReadSignalFlags(SMessage& stMessage, uint8_t (&abyFlags)[4], int& iChannel);
    bool ReadSignalRange(SMessage& stMessage, uint32_t ulObservation, bool bExtended,
                         SGnssCarry& stCarry, double& dCNo, int64_t& i64RangeMm);
    // Reads up to 8 bytes most significant first, whatever the record order, and moves past them.
    bool ReadBitGroup(SMessage& stMessage, uint32_t ulWidth, uint64_t& ui64Value);
    // GPS minutes and milliseconds with their three lines (records 0x7d, 0x7e, 0x7f).
    bool ReadEpochTime(SMessage& stMessage, bool bIndented);
    // The first flag byte of records 0x7d and 0x7e with its line.
    bool ReadObservableTypes(SMessage& stMessage, uint8_t& byFlags);
    // Further flag bytes follow while the last one read has bit 7 set.
    bool SkipFlagChain(SMessage& stMessage, uint8_t byFirst);
    // The time stamp lines shared by records 0x00, 0x7d, 0x7e and 0x7f.
    void WriteGpsMinutes(uint32_t ulMinutes, bool bIndented);
    // A log is written in blocks: a line costs a copy, not a system call.
    static constexpr size_t kLogBuffer = 65536;
    struct SLog {
        int hFile = -1;
        std::atomic<int> bLogging{0};
        std::atomic<int> iError{0};
        size_t nUsed = 0;
        uint8_t abyBuffer[kLogBuffer];
    };
    void OpenLog(SLog& stLog, const char* pszFileName, bool bAppend);
    void CloseLog(SLog& stLog);
    // Out of line, so that a line for the output alone needs no room for the log's copy.
    [[gnu::noinline]] void WriteTextLogLine(const char* pszLine, size_t nLength);
    // WriteLine for every output, the text log and muted records.
    [[gnu::noinline]] void WriteLineEverywhere(const char* pszLine, size_t nLength);
    bool IsDecodingThread() const {
        return m_idDecoding.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    // The callers hold m_oLogLock.
    static void AppendToLog(SLog& stLog, const void* pData, size_t nLength);
    static void FlushLog(SLog& stLog);
    static void WriteAll(SLog& stLog, const void* pData, size_t nLength);

    std::atomic<int> m_bDecoding{0};
    CBinexFieldReader m_oFieldReader;
    char m_szLine[256];
    std::atomic<CLineOutput*> m_pOutputDlg{nullptr};
    std::atomic<CRecordListener*> m_pListener{nullptr};
    // The listener of the chunk being decoded, read once per chunk.
    CRecordListener* m_pChunkListener = nullptr;
    const CSpanChecks* m_pSpanChecks = nullptr;
    const uint8_t* m_pbySpanWindow = nullptr;
    uint64_t m_ui64ChunkOffset = 0;
    uint64_t m_ui64ListenerChunkOffset = 0;
    // Neither an output nor the text log takes the chunk's lines.
    bool m_bLinesUnread = false;
    const uint8_t* m_pbyChunkStart = nullptr;
    SRecordEvent m_stRecord;
    bool m_bRecordOpen = false;
    // The record whose lines are being written (nullptr between records) and the
    // bytes its next line tells of. In its message, the bytes read since the
    // mark belong to the next line.
    const uint8_t* m_pbyLineRecord = nullptr;
    const uint8_t* m_pbyLineFirst = nullptr;
    const uint8_t* m_pbyLineEnd = nullptr;
    const uint8_t* m_pbyLineMark = nullptr;
    bool m_bInMessage = false;
    SMessage m_stMessage{nullptr, nullptr};
    std::atomic<const SRecordSelection*> m_pstSelection{nullptr};
    // The record being decoded was not chosen: its lines are left out. Lines that
    // other threads write meanwhile are not.
    std::atomic<bool> m_bMuted{false};
    std::atomic<std::thread::id> m_idDecoding{};
    std::atomic<int> m_bShowValues{1};
    SLog m_stBinLog;
    SLog m_stTextLog;
    // Lines written outside Decode, by another thread, reach the log at once.
    std::atomic<int> m_bInChunk{0};

    // Keeps a log from being closed while the decoding thread writes to it.
    std::mutex m_oLogLock;
    LocalTimeSource m_pfnLocalTime = &CBinexDecoder::ReadLocalTime;
    WallClockSource m_pfnWallClock = &CBinexDecoder::ReadWallClock;
    std::atomic<ETimestamps> m_eTimestamps{ETimestamps::Local};
};

extern CBinexDecoder g_oDecoder;

// Carrier wavelengths of GPS L1 and L2 in metres.
extern const double g_dWavelengthL1;
extern const double g_dWavelengthL2;
