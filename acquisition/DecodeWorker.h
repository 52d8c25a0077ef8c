// SPDX-License-Identifier: BSD-2-Clause
// The one thread that decodes: every pass it takes every chunk the sources have
// queued in the ring buffer and hands them to the record assembler, which gives
// the global decoder whole records however the sources cut the stream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "LineOutput.h"
#include "RecordAssembler.h"
#include "Ringbuffer.h"

// 1: the decode worker goes on; 0: it ends after its current pass.
extern std::atomic<int> g_bDecodeRunning;
// 1: the COM reader goes on (and no second one may start); 0: it ends after its current pass.
extern std::atomic<int> g_bComThreadRunning;
// The chunk taken out of the ring buffer; only the decode worker touches it.
extern uint8_t g_abyDecodeBuffer[kRingbufferCapacity];

// What has arrived since the worker started or was last reset.
struct SStreamCounters {
    uint64_t ui64BytesIn = 0;       // taken out of the ring buffer
    uint64_t ui64SkippedBytes = 0;  // formed no record
    uint64_t ui64LostBytes = 0;     // never reached the ring buffer
};

// A pass that found nothing waits this long; a live source that has been quiet
// this long has its last record decided even if no record follows it.
constexpr uint32_t kDecodePassMs = 10;
constexpr uint32_t kSettleQuietMs = 100;
// A decision waiting this long on bytes that keep arriving is taken all the same.
constexpr uint32_t kSettleWaitingMs = 500;
// A stopped run decodes its backlog this long at most; the rest is logged raw.
constexpr uint32_t kStopDecodeMs = 500;
constexpr uint32_t kNoStopLimit = 0;

class CDecodeWorker;

// The worker's body. Returns 0 once g_bDecodeRunning is no longer 1.
uint32_t DecodeThreadProc(CDecodeWorker& oWorker);

// Starts and stops the decode worker, so that whoever owns the ring buffer and
// the output outlives every pass. One per process: the decoder and the run flag
// are the process's.
class CDecodeWorker {
public:
    CDecodeWorker() = default;
    CDecodeWorker(const CDecodeWorker&) = delete;
    CDecodeWorker& operator=(const CDecodeWorker&) = delete;
    ~CDecodeWorker() { Stop(); }

    // False when this worker is already started. Lines go to pOutputDlg; notes
    // on skipped and lost bytes go there too, not to the text log.
    bool Start(CRingbuffer& oRingbuffer, CLineOutput* pOutputDlg);
    // Clears g_bDecodeRunning and waits for the pass in progress to end.
    void Stop();
    // The source has ended: waits until every byte queued so far is decoded or
    // reported, the last record included, as at the end of a file. With a limit,
    // what is not decoded by then goes raw to the binary log with one note line.
    void Drain(uint32_t ulLimitMs = kNoStopLimit);
    // The same without waiting: the bytes queued so far end a stream. An empty
    // chunk in the ring buffer carries the end, so it falls where it was asked for.
    void RequestEndOfStream(uint32_t ulLimitMs = kNoStopLimit);
    // Counters since the start or the last ring-buffer clear.
    SStreamCounters GetCounters() const;
    // Before Start: the run decodes this many records at most (0: no limit), and
    // drops what comes after them; RecordLimitReached says when they are through.
    void SetRecordLimit(uint64_t ui64Records) { m_ui64RecordLimit = ui64Records; }
    bool RecordLimitReached() const { return m_bLimitReached; }

private:
    friend uint32_t DecodeThreadProc(CDecodeWorker& oWorker);
    void ReportLoss(uint64_t ui64Bytes);
    void PublishCounters();
    void ResetCounters();
    void NoteStreamEnded();
    void SetStopLimit(uint32_t ulLimitMs);
    bool PastStopLimit() const;
    void ReportNotDecoded(uint64_t ui64Offset, uint64_t ui64Bytes);

    CRingbuffer* m_pRingbuffer = nullptr;
    CLineOutput* m_pOutputDlg = nullptr;
    std::unique_ptr<CRecordAssembler> m_pAssembler;
    std::thread m_oThread;

    // Ends of streams the worker has handled; Drain waits for its own.
    std::mutex m_oDrainLock;
    std::condition_variable m_oDrained;
    uint64_t m_ui64EndsSeen = 0;
    bool m_bStopped = false;
    // Steady-clock time in nanoseconds after which queued bytes are no longer
    // decoded, until the end of the stream; 0: none.
    std::atomic<int64_t> m_i64StopBy{0};

    uint64_t m_ui64CounterBase = 0;  // input bytes before this stream: its offsets start here
    uint64_t m_ui64CountedBase = 0;  // input bytes before the last clear
    uint64_t m_ui64SkippedBase = 0;
    std::atomic<uint64_t> m_ui64BytesIn{0};
    std::atomic<uint64_t> m_ui64Skipped{0};
    std::atomic<uint64_t> m_ui64Lost{0};
    uint64_t m_ui64RecordLimit = 0;
    std::atomic<bool> m_bLimitReached{false};
};
