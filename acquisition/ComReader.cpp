// SPDX-License-Identifier: BSD-2-Clause
#include "ComReader.h"

#include "BinexDecoder.h"
#include "DecodeWorker.h"

uint32_t ComReadThreadProc(CComSource& oSource) {
    if (oSource.m_pOutputDlg != nullptr) {
        g_oDecoder.SetOutputDialog(oSource.m_pOutputDlg);
    }
    CSerial& oSerial = oSource.m_oSerial;
    const SComSettings& stSettings = oSource.m_stRunSettings;
    if (oSerial.IsPortOpen()) {
        oSerial.Close();
    }
    SComStartResult stStart;
    stStart.lOpen = oSerial.Open(stSettings.m_szPort, 0, 0);
    // Both are tried whatever Open gave: on a closed port they only note code 6.
    stStart.lSetup = oSerial.Setup(
        static_cast<uint32_t>(stSettings.m_iBaudrate), static_cast<uint8_t>(stSettings.m_iDatabits),
        static_cast<uint8_t>(stSettings.m_iParity), static_cast<uint8_t>(stSettings.m_iStopbits));
    stStart.lHandshaking =
        oSerial.SetupHandshaking(static_cast<CSerial::EHandshake>(stSettings.m_iFlowcontrol));
    oSource.ReportStart(stStart);
    if (stStart.lOpen != ERROR_SUCCESS) {
        g_bComThreadRunning = 0;
        return 0;
    }

    // While the reader runs, a full ring buffer makes it wait; the bytes then wait in the port.
    class CComCancel final : public CWaitCancel {
    public:
        bool IsCancelled() const override { return g_bComThreadRunning != 1; }
    } oCancel;
    SSerialCounts stCountsSeen{};
    const bool bHasCounts = oSerial.GetLineErrorCounts(stCountsSeen);
    uint8_t* arComBuffer = oSource.m_arComBuffer;
    uint32_t ulCollected = 0;
    while (g_bComThreadRunning == 1) {
        // Everything the port holds, a chunk at a time; a chunk goes at the first empty read.
        while (g_bComThreadRunning == 1) {
            uint32_t dwRead = 0;
            const int32_t lResult =
                oSerial.Read(arComBuffer + ulCollected, kComBufferSize - ulCollected, &dwRead,
                             nullptr, kComReadTimeoutMs);
            if (lResult == EIO || lResult == ENXIO || lResult == ENODEV) {
                // Hung up or unplugged: nothing will come any more.
                oSource.m_bDeviceGone = true;
                g_bComThreadRunning = 0;
                break;
            }
            if (lResult != ERROR_SUCCESS) {
                break;  // tried again next pass
            }
            ulCollected += dwRead;
            if (ulCollected > 0 && (dwRead == 0 || ulCollected == kComBufferSize)) {
                oSource.m_oRingbuffer.WriteChunkWait(arComBuffer, ulCollected, oCancel);
                ulCollected = 0;
            }
            if (dwRead == 0) {
                break;
            }
        }
        SSerialCounts stCounts{};
        if (bHasCounts && oSerial.GetLineErrorCounts(stCounts)) {
            // Characters the UART or the driver's buffer dropped before we could read them.
            const uint64_t ui64Lost =
                static_cast<uint64_t>(stCounts.ulOverrun - stCountsSeen.ulOverrun) +
                (stCounts.ulBufferOverrun - stCountsSeen.ulBufferOverrun);
            if (ui64Lost != 0) {
                oSource.m_oRingbuffer.NoteLostBytes(ui64Lost);
            }
            stCountsSeen = stCounts;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kComPassMs));
    }
    // What is still collected when the source is stopped is dropped; a device that
    // went away hands over what it delivered.
    if (ulCollected > 0 && oSource.m_bDeviceGone) {
        oSource.m_oRingbuffer.WriteChunk(arComBuffer, ulCollected);
    }
    oSerial.Close();
    return 0;
}

CComSource::CComSource(CRingbuffer& oRingbuffer, CLineOutput* pOutputDlg,
                       const SComSettings& stSettings)
    : m_oRingbuffer(oRingbuffer), m_pOutputDlg(pOutputDlg), m_stSettings(stSettings) {}

CComSource::~CComSource() {
    if (m_oThread.joinable()) {
        StopComSource();
        m_oThread.join();
    }
    if (m_oSerial.IsPortOpen()) {
        m_oSerial.Close();
    }
}

bool CComSource::StartComSource() {
    if (g_bComThreadRunning != 0) {
        return false;
    }
    // A stopped reader leaves within a pass; it must have let go of the port
    // before the flag is 1 again, or it would carry on beside the new one.
    WaitForReader();
    m_stRunSettings = m_stSettings;
    m_bDeviceGone = false;
    {
        std::lock_guard<std::mutex> oLock(m_oStartMutex);
        m_bStartKnown = false;
    }
    g_bComThreadRunning = 1;
    m_oThread = std::thread([this] { ComReadThreadProc(*this); });
    return true;
}

void CComSource::StopComSource() {
    g_bComThreadRunning = 0;
}

void CComSource::WaitForReader() {
    if (m_oThread.joinable()) {
        m_oThread.join();
    }
}

bool CComSource::WaitForStartResult(SComStartResult& stResult,
                                    std::chrono::milliseconds tPatience) {
    std::unique_lock<std::mutex> oLock(m_oStartMutex);
    if (!m_oStartKnown.wait_for(oLock, tPatience, [this] { return m_bStartKnown; })) {
        return false;
    }
    stResult = m_stStartResult;
    return true;
}

void CComSource::ReportStart(const SComStartResult& stResult) {
    std::lock_guard<std::mutex> oLock(m_oStartMutex);
    m_stStartResult = stResult;
    m_bStartKnown = true;
    m_oStartKnown.notify_all();
}
