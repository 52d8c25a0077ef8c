// The one thread that decodes: it takes the oldest chunk out of the ring buffer
// every pass and hands it to the global decoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "LineOutput.h"
#include "Ringbuffer.h"

// 1: the decode worker goes on; 0: it ends after its current pass.
extern std::atomic<int> g_bDecodeRunning;
// 1: the COM reader goes on (and no second one may start); 0: it ends after its current pass.
extern std::atomic<int> g_bComThreadRunning;
// The chunk being decoded; only the decode worker touches it.
extern uint8_t g_abyDecodeBuffer[kRingbufferCapacity];

// The worker's body: lines go to pOutputDlg. Returns 0 once g_bDecodeRunning is no longer 1.
uint32_t DecodeThreadProc(CRingbuffer& oRingbuffer, CLineOutput* pOutputDlg);

// Starts and stops the decode worker, so that whoever owns the ring buffer and
// the output outlives every pass. One per process: the decoder and the run flag
// are the process's.
class CDecodeWorker {
public:
    CDecodeWorker() = default;
    CDecodeWorker(const CDecodeWorker&) = delete;
    CDecodeWorker& operator=(const CDecodeWorker&) = delete;
    ~CDecodeWorker() { Stop(); }

    // False when this worker is already started.
    bool Start(CRingbuffer& oRingbuffer, CLineOutput* pOutputDlg);
    // Clears g_bDecodeRunning and waits for the pass in progress to end.
    void Stop();
    bool IsStarted() const { return m_oThread.joinable(); }

private:
    std::thread m_oThread;
};
