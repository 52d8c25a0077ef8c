// SPDX-License-Identifier: BSD-2-Clause
// The file source's reader: a recording of any size goes to the ring buffer in
// pieces, on a thread of its own, waiting for room whenever the decoder is behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "DecodeWorker.h"
#include "RecordFraming.h"
#include "Ringbuffer.h"

// The file source's buffer, apart from the decode worker's.
constexpr uint32_t kFileSourceLimit = kMaxRecordLength;
extern uint8_t g_abyFileBuffer[kFileSourceLimit];
// One ring-buffer chunk per read, small enough that reading and decoding overlap.
constexpr uint32_t kFilePieceSize = 65536;

class CFileReader {
public:
    // pWorker, when given, is told where the file ends, so that its last record is
    // decided as at the end of any input.
    CFileReader(CRingbuffer& oRingbuffer, CDecodeWorker* pWorker);
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;
    ~CFileReader() { Stop(); }

    // Reads the open descriptor hFile, which it owns from now on, to its end.
    // A reader still running is stopped first.
    void Start(int hFile);
    // Stops reading at once and waits until the reader no longer touches the ring buffer.
    void Stop();
    bool IsReading() const { return m_bReading; }
    // The system's error number of a failed read; 0 when none failed.
    int GetReadError() const { return m_iReadError; }

private:
    void Run(int hFile);

    CRingbuffer& m_oRingbuffer;
    CDecodeWorker* m_pWorker;
    std::thread m_oThread;
    std::atomic<int> m_bKeepReading{0};
    std::atomic<bool> m_bReading{false};
    std::atomic<int> m_iReadError{0};
};
