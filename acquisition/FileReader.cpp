// SPDX-License-Identifier: BSD-2-Clause
#include "FileReader.h"

#include <unistd.h>

#include <cerrno>

uint8_t g_abyFileBuffer[kFileSourceLimit];

CFileReader::CFileReader(CRingbuffer& oRingbuffer, CDecodeWorker* pWorker)
    : m_oRingbuffer(oRingbuffer), m_pWorker(pWorker) {}

void CFileReader::Start(int hFile) {
    Stop();
    m_bKeepReading = 1;
    m_bReading = true;
    m_iReadError = 0;
    m_oThread = std::thread([this, hFile] { Run(hFile); });
}

void CFileReader::Stop() {
    m_bKeepReading = 0;
    if (m_oThread.joinable()) {
        m_oThread.join();
    }
}

void CFileReader::Run(int hFile) {
    class CStopCancel final : public CWaitCancel {
    public:
        explicit CStopCancel(const std::atomic<int>& bKeepReading) : m_bKeepReading(bKeepReading) {}
        bool IsCancelled() const override { return m_bKeepReading != 1; }

    private:
        const std::atomic<int>& m_bKeepReading;
    } oCancel(m_bKeepReading);
    bool bComplete = false;
    while (m_bKeepReading == 1) {
        const ssize_t nRead = ::read(hFile, g_abyFileBuffer, kFilePieceSize);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead < 0) {
            m_iReadError = errno;
            break;
        }
        if (nRead == 0) {
            bComplete = true;
            break;
        }
        if (!m_oRingbuffer.WriteChunkWait(g_abyFileBuffer, static_cast<uint32_t>(nRead), oCancel)) {
            break;
        }
    }
    ::close(hFile);
    if (bComplete && m_pWorker != nullptr) {
        m_pWorker->RequestEndOfStream();
    }
    m_bReading = false;
}
