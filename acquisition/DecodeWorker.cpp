// SPDX-License-Identifier: BSD-2-Clause
#include "DecodeWorker.h"

#include <chrono>

#include "BinexDecoder.h"
#include "TextLine.h"

std::atomic<int> g_bDecodeRunning{0};
std::atomic<int> g_bComThreadRunning{0};
uint8_t g_abyDecodeBuffer[kRingbufferCapacity];

namespace {

using Clock = std::chrono::steady_clock;

// The notes go where the decoder's lines go, whatever the window has set meanwhile.
class CDecoderNotes final : public CLineOutput {
public:
    void AppendLine(const char* pszLine, size_t nLength) override {
        if (CLineOutput* pOutput = g_oDecoder.GetOutputDialog()) {
            pOutput->AppendLine(pszLine, nLength);
        }
    }
};

CDecoderNotes g_oDecoderNotes;

}  // namespace

uint32_t DecodeThreadProc(CDecodeWorker& oWorker) {
    CRingbuffer& oRingbuffer = *oWorker.m_pRingbuffer;
    CRecordAssembler& oAssembler = *oWorker.m_pAssembler;
    g_oDecoder.SetOutputDialog(oWorker.m_pOutputDlg);
    uint32_t ulClearsSeen = 0;
    bool bKnowClears = false;
    auto tLastInput = Clock::now();
    auto tLastProgress = tLastInput;
    uint64_t ui64DecidedOffset = 0;
    bool bSettled = true;
    // Accepted records wait a moment for more, so that a burst is decoded as one chunk.
    auto tRunSince = tLastInput;
    bool bRunHeld = false;
    // Past a stop limit: the bytes up to the stream's end are only logged.
    bool bDumping = false;
    uint64_t ui64DumpOffset = 0;
    uint64_t ui64Dumped = 0;
    while (g_bDecodeRunning == 1) {
        // Every chunk queued now, so that a fast source never outruns the decoder.
        bool bGotInput = false;
        while (g_bDecodeRunning == 1) {
            uint32_t ulSizeRead = 0;
            uint32_t ulClears = ulClearsSeen;
            const bool bTaken = oRingbuffer.ReadChunk(g_abyDecodeBuffer, ulSizeRead, ulClears);
            if (!bKnowClears) {
                // The clears before the worker started dropped nothing it holds.
                ulClearsSeen = ulClears;
                bKnowClears = true;
            } else if (ulClears != ulClearsSeen) {
                // Cleared: what the assembler holds belongs to the dropped bytes.
                ulClearsSeen = ulClears;
                oAssembler.Reset();
                oWorker.ResetCounters();
            }
            if (const uint64_t ui64Lost = oRingbuffer.TakeLostBytes()) {
                oWorker.ReportLoss(ui64Lost);
            }
            if (!bTaken) {
                break;
            }
            if (ulSizeRead == 0) {
                if (bDumping) {
                    g_oDecoder.FlushLogs();
                    oWorker.ReportNotDecoded(ui64DumpOffset, ui64Dumped);
                    bDumping = false;
                }
                oWorker.m_i64StopBy = 0;
                // An empty chunk ends a stream: its last record needs no successor.
                oAssembler.Finish();
                // The next stream's offsets start at 0; the counters go on until a clear.
                oWorker.m_ui64CounterBase = oAssembler.InputBytes();
                oWorker.NoteStreamEnded();
                bSettled = true;
                continue;
            }
            if (!bDumping && oWorker.PastStopLimit()) {
                // The records accepted so far are decoded; what waits undecided is
                // logged raw, the first bytes of the backlog.
                oAssembler.Flush();
                size_t nHeld = 0;
                const uint8_t* pbyHeld = oAssembler.Undecided(nHeld);
                g_oDecoder.WriteBinaryLog(pbyHeld, static_cast<uint32_t>(nHeld));
                const uint64_t ui64Held = oAssembler.InputBytes();
                const uint64_t ui64Decided = ui64Held - nHeld;
                oAssembler.Reset();
                bDumping = true;
                ui64DumpOffset = ui64Decided - oWorker.m_ui64CounterBase;
                ui64Dumped = ui64Held - ui64Decided;
            }
            if (bDumping) {
                g_oDecoder.WriteBinaryLog(g_abyDecodeBuffer, ulSizeRead);
                ui64Dumped += ulSizeRead;
                continue;
            }
            oAssembler.Feed(g_abyDecodeBuffer, ulSizeRead);
            bGotInput = true;
        }
        const auto tNow = Clock::now();
        if (bGotInput) {
            tLastInput = tNow;
            bSettled = false;
        }
        if (oAssembler.DecidedOffset() != ui64DecidedOffset || !oAssembler.HoldsUndecided()) {
            ui64DecidedOffset = oAssembler.DecidedOffset();
            tLastProgress = tNow;
        }
        // A record nothing follows yet is decided once the source has paused, or
        // once it has waited long enough on bytes that do not complete its successor.
        const bool bQuiet = tNow - tLastInput >= std::chrono::milliseconds(kSettleQuietMs);
        const bool bStuck = tNow - tLastProgress >= std::chrono::milliseconds(kSettleWaitingMs);
        if ((bQuiet && !bSettled) || (bStuck && oAssembler.HoldsUndecided())) {
            oAssembler.Settle();
            bSettled = true;
            tLastProgress = tNow;
        }
        if (!oAssembler.HoldsAcceptedRecords()) {
            bRunHeld = false;
        } else if (!bRunHeld) {
            bRunHeld = true;
            tRunSince = tNow;
        } else if (tNow - tRunSince >= std::chrono::milliseconds(kSettleQuietMs)) {
            oAssembler.Flush();
            bRunHeld = false;
        }
        oWorker.PublishCounters();
        if (!bGotInput) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kDecodePassMs));
        }
    }
    return 0;
}

void CDecodeWorker::ResetCounters() {
    m_ui64CounterBase = m_pAssembler->InputBytes();
    m_ui64CountedBase = m_ui64CounterBase;
    m_ui64SkippedBase = m_pAssembler->SkippedBytes();
}

void CDecodeWorker::NoteStreamEnded() {
    std::lock_guard<std::mutex> oLock(m_oDrainLock);
    ++m_ui64EndsSeen;
    m_oDrained.notify_all();
}

void CDecodeWorker::ReportLoss(uint64_t ui64Bytes) {
    m_ui64Lost += ui64Bytes;
    char szLine[256];
    CTextLine oLine(szLine, sizeof szLine);
    oLine.Text("lost ")
        .Unsigned(ui64Bytes)
        .Text(ui64Bytes == 1 ? " byte" : " bytes")
        .Text(" before input offset ")
        .Unsigned(m_pAssembler->InputBytes() - m_ui64CounterBase)
        .Text(": the source could not hand them on");
    g_oDecoderNotes.AppendLine(oLine.Get(), oLine.Length());
    SGapEvent stGap;
    stGap.eKind = SGapEvent::EKind::Lost;
    stGap.ui64Offset = m_pAssembler->InputBytes() - m_ui64CounterBase;
    stGap.ui64Bytes = ui64Bytes;
    g_oDecoder.ReportGap(stGap);
}

void CDecodeWorker::ReportNotDecoded(uint64_t ui64Offset, uint64_t ui64Bytes) {
    if (ui64Bytes == 0) {
        return;
    }
    char szLine[256];
    CTextLine oLine(szLine, sizeof szLine);
    oLine.Text("not decoded: ")
        .Unsigned(ui64Bytes)
        .Text(ui64Bytes == 1 ? " byte" : " bytes")
        .Text(" from input offset ")
        .Unsigned(ui64Offset)
        .Text(", the run was stopped");
    g_oDecoderNotes.AppendLine(oLine.Get(), oLine.Length());
    SGapEvent stGap;
    stGap.eKind = SGapEvent::EKind::NotDecoded;
    stGap.ui64Offset = ui64Offset;
    stGap.ui64Bytes = ui64Bytes;
    g_oDecoder.ReportGap(stGap);
}

void CDecodeWorker::SetStopLimit(uint32_t ulLimitMs) {
    if (ulLimitMs == kNoStopLimit) {
        return;
    }
    const auto tStopBy = Clock::now() + std::chrono::milliseconds(ulLimitMs);
    const int64_t i64StopBy =
        std::chrono::duration_cast<std::chrono::nanoseconds>(tStopBy.time_since_epoch()).count();
    // Never 0, which means no limit.
    m_i64StopBy = i64StopBy != 0 ? i64StopBy : 1;
}

bool CDecodeWorker::PastStopLimit() const {
    const int64_t i64StopBy = m_i64StopBy;
    if (i64StopBy == 0) {
        return false;
    }
    const int64_t i64Now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    return i64Now >= i64StopBy;
}

void CDecodeWorker::PublishCounters() {
    m_ui64BytesIn = m_pAssembler->InputBytes() - m_ui64CountedBase;
    m_ui64Skipped = m_pAssembler->SkippedBytes() - m_ui64SkippedBase;
    m_bLimitReached = m_pAssembler->RecordLimitReached();
}

SStreamCounters CDecodeWorker::GetCounters() const {
    SStreamCounters st;
    st.ui64BytesIn = m_ui64BytesIn;
    st.ui64SkippedBytes = m_ui64Skipped;
    st.ui64LostBytes = m_ui64Lost;
    return st;
}

bool CDecodeWorker::Start(CRingbuffer& oRingbuffer, CLineOutput* pOutputDlg) {
    if (m_oThread.joinable()) {
        return false;
    }
    m_pRingbuffer = &oRingbuffer;
    m_pOutputDlg = pOutputDlg;
    if (!m_pAssembler) {
        m_pAssembler = std::make_unique<CRecordAssembler>(g_oDecoder, g_oDecoderNotes);
    }
    m_pAssembler->Reset();
    m_pAssembler->SetRecordLimit(m_ui64RecordLimit);
    m_bLimitReached = false;
    ResetCounters();
    m_ui64Lost = 0;
    m_i64StopBy = 0;
    {
        std::lock_guard<std::mutex> oLock(m_oDrainLock);
        m_bStopped = false;
    }
    g_bDecodeRunning = 1;
    m_oThread = std::thread([this] { DecodeThreadProc(*this); });
    return true;
}

void CDecodeWorker::Stop() {
    if (!m_oThread.joinable()) {
        return;
    }
    g_bDecodeRunning = 0;
    m_oThread.join();
    {
        // Nobody waits for a drain the worker will never do.
        std::lock_guard<std::mutex> oLock(m_oDrainLock);
        m_bStopped = true;
        m_oDrained.notify_all();
    }
    // The output's owner may go as soon as the worker has ended.
    g_oDecoder.SetOutputDialog(nullptr);
}

void CDecodeWorker::RequestEndOfStream(uint32_t ulLimitMs) {
    if (m_pRingbuffer != nullptr) {
        SetStopLimit(ulLimitMs);
        const uint8_t byMarker = 0;
        m_pRingbuffer->WriteChunk(&byMarker, 0);
    }
}

void CDecodeWorker::Drain(uint32_t ulLimitMs) {
    if (!m_oThread.joinable()) {
        return;
    }
    SetStopLimit(ulLimitMs);
    uint64_t ui64Ticket = 0;
    {
        std::lock_guard<std::mutex> oLock(m_oDrainLock);
        ui64Ticket = m_ui64EndsSeen + 1;
    }
    class CStopCancel final : public CWaitCancel {
    public:
        bool IsCancelled() const override { return g_bDecodeRunning != 1; }
    };
    const uint8_t byMarker = 0;
    if (!m_pRingbuffer->WriteChunkWait(&byMarker, 0, CStopCancel())) {
        return;
    }
    std::unique_lock<std::mutex> oLock(m_oDrainLock);
    m_oDrained.wait(oLock, [&] { return m_ui64EndsSeen >= ui64Ticket || m_bStopped; });
}
