// SPDX-License-Identifier: BSD-2-Clause
// The COM source: a reader thread opens the serial port of the COM settings,
// takes everything the port holds every pass and hands the bytes to the ring
// buffer in chunks, waiting for room rather than dropping any.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "LineOutput.h"
#include "Ringbuffer.h"
#include "Serial.h"

// One pass every kComPassMs takes what the port holds.
constexpr uint32_t kComPassMs = 10;
constexpr uint32_t kComReadTimeoutMs = 5000;
// The largest chunk: about 100 ms of a line at 921600 baud.
constexpr uint32_t kComBufferSize = 10000;
// Device paths are longer than the window's COM names.
constexpr uint32_t kComPortNameSize = 256;

// The COM settings values as the COM settings dialog keeps them: the baud rate
// in bits per second, parity 0 none, 1 odd, 2 even, 3 mark, 4 space, data bits
// 5 to 8, stop bits 0 one, 1 one and a half, 2 two, flow control 0 none,
// 1 hardware, 2 software. The dialog's -1 for a box without a selection is
// passed on as it is; the port refuses it.
struct SComSettings {
    char m_szPort[kComPortNameSize] = {};
    int m_iBaudrate = 115200;
    int m_iParity = 0;
    int m_iDatabits = 8;
    int m_iStopbits = 0;
    int m_iFlowcontrol = 0;
};

// What the reader's start gave: the results of Open, Setup and SetupHandshaking.
// Only a failed Open ends the reader; refused settings leave the port as it was.
struct SComStartResult {
    int32_t lOpen = 0;
    int32_t lSetup = 0;
    int32_t lHandshaking = 0;
};

class CComSource;

// The reader thread's body; returns 0 in every case.
uint32_t ComReadThreadProc(CComSource& oSource);

// Owns the serial port and the reader thread. The settings are read when a
// reader starts; one COM source runs at a time in the process (g_bComThreadRunning).
class CComSource {
public:
    // pOutputDlg becomes the decoder's output when a reader starts; null leaves
    // the decoder's output as the decode worker set it.
    CComSource(CRingbuffer& oRingbuffer, CLineOutput* pOutputDlg, const SComSettings& stSettings);
    CComSource(const CComSource&) = delete;
    CComSource& operator=(const CComSource&) = delete;
    // Stops the reader, waits for it, and closes the port if a failed start left it open.
    ~CComSource();

    // Starts a reader unless one runs (false then). A reader that was stopped is
    // waited for first, so that two readers never share the port.
    bool StartComSource();
    // Asks the reader to stop; it ends within a pass and closes the port.
    void StopComSource();
    // Waits until the reader thread has ended (after a stop or a failed open).
    void WaitForReader();
    // Waits until the running reader has opened and set up the port.
    bool WaitForStartResult(SComStartResult& stResult, std::chrono::milliseconds tPatience);
    // True once the last reader ended because its device went away (unplugged,
    // hung up, the other end of a pseudo-terminal closed).
    bool HasDeviceGone() const { return m_bDeviceGone; }

    // Used by the reader thread only while it runs.
    CSerial m_oSerial;

private:
    friend uint32_t ComReadThreadProc(CComSource& oSource);
    void ReportStart(const SComStartResult& stResult);

    CRingbuffer& m_oRingbuffer;
    CLineOutput* m_pOutputDlg;
    const SComSettings& m_stSettings;
    // The copy the running reader reads.
    SComSettings m_stRunSettings;
    uint8_t m_arComBuffer[kComBufferSize];
    std::thread m_oThread;

    std::mutex m_oStartMutex;
    std::condition_variable m_oStartKnown;
    bool m_bStartKnown = false;
    SComStartResult m_stStartResult;
    std::atomic<bool> m_bDeviceGone{false};
};
