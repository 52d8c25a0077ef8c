// SPDX-License-Identifier: BSD-2-Clause
// The listener: an event-driven way of reading a port, which shows line errors
// in message boxes and drops what it reads. Nothing in the program starts it.
#include <atomic>
#include <chrono>
#include <cstdio>

#include "Serial.h"
#include "SerialTrace.h"

namespace {

// Runs a background thread that waits on a port and a stop event, shows line errors through a
// callback and reads off what arrives. StartListener makes the stop event, then the thread; each
// round of ListenerThread starts an event wait with its own record, sleeps until that or the stop
// is signalled, and hands port events to OnCommEvent. StopListener signals the stop and joins. The
// callback is one for the whole process and is called on the listener's thread, hence the atomic.
std::atomic<SerialMessageBoxFn> g_pfnMessageBox{nullptr};

int ShowMessage(const char* pszText, const char* pszCaption, uint32_t ulType) {
    // Loading the pointer once keeps the test and the call on the same value if another thread
    // changes the callback in between.
    const SerialMessageBoxFn pfnMessageBox = g_pfnMessageBox.load();
    return pfnMessageBox != nullptr ? pfnMessageBox(pszText, pszCaption, ulType) : 1;
}

// One text per exact value: combinations of bits are "Unknown".
const char* LineErrorText(uint32_t dwErrors) {
    // CE_RXPARITY | CE_FRAME is 0x000C, which matches no case and gives "Unknown"; so does 0.
    switch (dwErrors) {
        case CE_RXOVER:
            return "Input buffer overflow";
        case CE_OVERRUN:
            return "Buffer overrun";
        case CE_RXPARITY:
            return "Input parity error";
        case CE_FRAME:
            return "Framing error";
        case CE_BREAK:
            return "Break condition";
        case CE_TXFULL:
            return "Output buffer full";
        case CE_IOE:
            return "IO device error";
        case CE_MODE:
            return "Unsupported mode";
        default:
            return "Unknown";
    }
}

// With one immediate read after each pause, 199 bytes every 18 ms limit the reading to about
// 11,000 bytes a second.
constexpr uint32_t kListenerReadSize = 199;
constexpr auto kListenerReadPause = std::chrono::milliseconds(18);

}  // namespace

void SetSerialMessageBox(SerialMessageBoxFn pfnMessageBox) {
    g_pfnMessageBox = pfnMessageBox;
}

// A thread that has already returned still counts as joinable, so a new listener starts only after
// StopListener has joined the old one.
int32_t CSerial::StartListener() {
    if (m_hListener.joinable()) {
        return 0;  // one listener per port
    }
    // Made here rather than by the thread, so that a stop right after the start
    // finds the event and is never lost.
    m_hevtStop.Create();
    m_hListener = std::thread([this] { ListenerThreadProc(this); });
    return 0;
}

// Returns once the thread has ended, and at once when there is none. It must not be called from
// the listener's own thread, such as from the message callback, because a thread cannot join
// itself.
int32_t CSerial::StopListener() {
    if (m_hListener.joinable()) {
        m_hevtStop.Set();
        m_hListener.join();
    }
    return 0;
}

uint32_t CSerial::ListenerThreadProc(void* pArg) {
    if (pArg == nullptr) {
        return 1;
    }
    return static_cast<CSerial*>(pArg)->ListenerThread();
}

int CSerial::ShowSerialError(int32_t lError, const char* pszText) {
    char tszMessage[256];
    // A text that does not fit in 256 bytes with its terminator is cut short.
    std::snprintf(tszMessage, sizeof tszMessage, "%s\n(error code %d)", pszText, lError);
    ShowMessage(tszMessage, "Serial Interface", MB_ICONERROR | MB_OK);
    return 1;
}

uint32_t CSerial::ListenerThread() {
    if (SetMask(EV_RXCHAR | EV_ERR) != ERROR_SUCCESS) {
        ShowSerialError(GetErrorCode(),
                        "CSerial::ListenerThread - Unable to set COM-port event mask");
    }
    // OnCommEvent depends on this mode: its reads must come back with 0 bytes once the input is
    // empty, not wait for all 199.
    if (SetupReadTimeouts(ReadImmediate) != ERROR_SUCCESS) {
        ShowSerialError(GetErrorCode(),
                        "CSerial::ListenerThread - Unable to set COM-port read timeout.");
    }
    if (!m_hevtOverlapped.Create()) {
        ShowSerialError(GetErrorCode(),
                        "CSerial::ListenerThread - Unable to create manual-reset event for "
                        "overlapped I/O.");
    }
    SSerialOverlapped ov;
    ov.hEvent = &m_hevtOverlapped;
    if (!m_hevtStop.IsCreated()) {
        ShowSerialError(GetErrorCode(),
                        "CSerial::ListenerThread - Unable to create manual-reset event for stop "
                        "event.");
    }
    CSerialEvent* ahWait[2] = {&m_hevtOverlapped, &m_hevtStop};

    bool bContinue = true;
    while (bContinue) {
        if (WaitEvent(&ov, kInfinite) != ERROR_SUCCESS) {
            ShowSerialError(GetErrorCode(),
                            "CSerial::ListenerThread - Unable to wait for a COM-port event.");
        }
        // When both events are set the lower index wins, so a finished port event is handled
        // before the stop.
        switch (SerialWaitForEvents(2, ahWait, kInfinite)) {
            case kWaitObject0: {
                const uint32_t dwEvent = GetEventType();
                uint32_t dwErrors = 0;
                if (!ClearCommError(dwErrors)) {
                    m_lErrorCode = errno;
                    SERIAL_TRACE("CSerial::ListenerThread - Unable to obtain COM status\n");
                }
                if (dwEvent != 0) {
                    OnCommEvent(dwEvent, dwErrors);
                }
                break;
            }
            case kWaitObject0 + 1:
                m_hevtStop.Set();
                bContinue = false;
                break;
            default:
                ShowSerialError(GetErrorCode(),
                                "CSerial::ListenerThread - Error while calling "
                                "WaitForMultipleObjects.");
                break;
        }
    }
    // The record goes with this thread: its event wait must not outlive it.
    CancelPendingIo();
    return 0;
}

void CSerial::OnCommEvent(uint32_t dwEvent, uint32_t dwErrors) {
    if (dwEvent & EV_ERR) {
        ShowMessage(LineErrorText(dwErrors), nullptr, MB_OK);
    }
    if (dwEvent & EV_RXCHAR) {
        // Nothing in the program consumes these bytes: they are read and dropped.
        uint8_t szBuffer[kListenerReadSize + 1];
        uint32_t dwBytesRead = 0;
        // The first read that brings no bytes ends the loop; the stop event is not looked at until
        // then.
        do {
            std::this_thread::sleep_for(kListenerReadPause);
            Read(szBuffer, kListenerReadSize, &dwBytesRead, nullptr, kInfinite);
        } while (dwBytesRead != 0);
    }
}
