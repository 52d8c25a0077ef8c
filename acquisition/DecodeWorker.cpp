#include "DecodeWorker.h"

#include <chrono>

#include "BinexDecoder.h"

std::atomic<int> g_bDecodeRunning{0};
std::atomic<int> g_bComThreadRunning{0};
uint8_t g_abyDecodeBuffer[kRingbufferCapacity];

uint32_t DecodeThreadProc(CRingbuffer& oRingbuffer, CLineOutput* pOutputDlg) {
    g_oDecoder.SetOutputDialog(pOutputDlg);
    while (g_bDecodeRunning == 1) {
        uint32_t ulSizeRead = 0;
        oRingbuffer.ReadChunk(g_abyDecodeBuffer, ulSizeRead);
        // An empty chunk is taken out but never decoded.
        if (ulSizeRead != 0 && g_oDecoder.Decode(g_abyDecodeBuffer, ulSizeRead) == -1) {
            // A record ran past its chunk: what is pending cannot start at a record either.
            oRingbuffer.ClearBuffer();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

bool CDecodeWorker::Start(CRingbuffer& oRingbuffer, CLineOutput* pOutputDlg) {
    if (m_oThread.joinable()) {
        return false;
    }
    g_bDecodeRunning = 1;
    m_oThread =
        std::thread([&oRingbuffer, pOutputDlg] { DecodeThreadProc(oRingbuffer, pOutputDlg); });
    return true;
}

void CDecodeWorker::Stop() {
    if (!m_oThread.joinable()) {
        return;
    }
    g_bDecodeRunning = 0;
    m_oThread.join();
    // The output's owner may go as soon as the worker has ended.
    g_oDecoder.SetOutputDialog(nullptr);
}
