// SPDX-License-Identifier: BSD-2-Clause
// The serial port class: opening and closing, line settings, flow control,
// read mode, event mask, reads, writes and event waits with their time-outs,
// line errors and modem lines. The kernel calls are in SerialDevice.cpp, the
// overlapped transfers in SerialOverlapped.cpp.
#include "Serial.h"

#include <errno.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "SerialTrace.h"

CSerial::~CSerial() {
    if (m_hPort != kNullHandle) {
        SERIAL_TRACE("CSerial::~CSerial - Serial port not closed\n");
    }
    // Released all the same: a port left open would stay locked for the process's life.
    if (m_hListener.joinable()) {
        StopListener();
    }
    if (m_hPort != kNullHandle) {
        CancelAll();
        SerialCloseDevice(m_hPort);
        m_hPort = kNullHandle;
    }
}

int32_t CSerial::Open(const char* pszPort, uint32_t dwInQueue, uint32_t dwOutQueue) {
    m_lErrorCode = ERROR_SUCCESS;
    if (m_hPort != kNullHandle) {
        m_lErrorCode = ERROR_ALREADY_INITIALIZED;
        SERIAL_TRACE("CSerial::Open - Port already opened\n");
        return m_lErrorCode;
    }
    m_hPort = SerialOpenDevice(pszPort);
    if (m_hPort == kNullHandle) {
        m_lErrorCode = errno;
        SERIAL_TRACE("CSerial::Open - Unable to open port\n");
        return m_lErrorCode;
    }
    SERIAL_ASSERT(!m_hevtOverlapped.IsCreated(), "m_hevtOverlapped == 0");
    if (!m_hevtOverlapped.Create()) {
        m_lErrorCode = errno;
        SERIAL_TRACE("CSerial::Open - Unable to create event\n");
        SerialCloseDevice(m_hPort);
        m_hPort = kNullHandle;
        return m_lErrorCode;
    }
    if (dwInQueue != 0 || dwOutQueue != 0) {
        SERIAL_ASSERT(dwInQueue >= 16, "dwInQueue >= 16");
        SERIAL_ASSERT(dwOutQueue >= 16, "dwOutQueue >= 16");
        if (!SerialSetupComm(m_hPort, dwInQueue, dwOutQueue)) {
            const int32_t lLastError = errno;
            SERIAL_TRACE("CSerial::Open - Unable to setup the COM-port\n");
            Close();
            m_lErrorCode = lLastError;
            return m_lErrorCode;
        }
    }
    // Line errors from before this open are not this port's.
    m_bHasCounts = SerialGetErrorCounts(m_hPort, m_stEventCounts);
    m_stErrorCounts = m_stEventCounts;
    m_dwEvent = 0;

    SetMask(EV_RXCHAR | EV_BREAK | EV_ERR);
    SetupReadTimeouts(ReadImmediate);

    SSerialDcb commConfig;
    if (!SerialGetDefaultCommConfig(pszPort, commConfig)) {
        SERIAL_TRACE("CSerial::Open - Unable to obtain default communication configuration.\n");
    } else if (!SerialSetCommConfig(m_hPort, commConfig)) {
        SERIAL_TRACE("CSerial::Open - Unable to set default communication configuration.\n");
    }
    return m_lErrorCode;
}

int32_t CSerial::Close() {
    // The listener uses the port until it has stopped.
    if (m_hListener.joinable()) {
        StopListener();
        if (m_hevtStop.IsCreated()) {
            m_hevtStop.Close();
        }
    }
    m_lErrorCode = ERROR_SUCCESS;
    if (m_hPort == kNullHandle) {
        SERIAL_TRACE("CSerial::Close - Method called when device is not open\n");
        return m_lErrorCode;
    }
    CancelAll();
    m_hevtOverlapped.Close();
    SerialCloseDevice(m_hPort);
    m_hPort = kNullHandle;
    return m_lErrorCode;
}

int32_t CSerial::Setup(uint32_t dwBaudrate, uint8_t byDataBits, uint8_t byParity,
                       uint8_t byStopBits) {
    if (!BeginOnOpenPort("Setup", __LINE__)) {
        return m_lErrorCode;
    }
    SSerialDcb dcb;
    if (!ReadDcb(dcb, "Setup", __LINE__)) {
        return m_lErrorCode;
    }
    dcb.BaudRate = dwBaudrate;
    dcb.ByteSize = byDataBits;
    dcb.Parity = byParity;
    dcb.StopBits = byStopBits;
    dcb.fParity = byParity != 0 ? 1 : 0;
    WriteDcb(dcb, "Setup", __LINE__);
    return m_lErrorCode;
}

int32_t CSerial::SetEventChar(uint8_t byEventChar, bool bAdjustMask) {
    if (!BeginOnOpenPort("SetEventChar", __LINE__)) {
        return m_lErrorCode;
    }
    SSerialDcb dcb;
    if (!ReadDcb(dcb, "SetEventChar", __LINE__)) {
        return m_lErrorCode;
    }
    dcb.EvtChar = byEventChar;
    if (bAdjustMask) {
        SetMask(GetEventMask() | EV_RXFLAG);
    }
    WriteDcb(dcb, "SetEventChar", __LINE__);
    return m_lErrorCode;
}

int32_t CSerial::SetMask(uint32_t dwMask) {
    if (!BeginOnOpenPort("SetMask", __LINE__)) {
        return m_lErrorCode;
    }
    if (!SerialIsCommDevice(m_hPort)) {
        m_lErrorCode = errno;
        SERIAL_TRACE("CSerial::SetMask - Unable to set event mask\n");
        return m_lErrorCode;
    }
    // A new mask ends a running event wait with no event.
    for (SSerialOverlapped* pOv : m_apPending) {
        if (pOv != nullptr && pOv->byIo == kIoEvent) {
            m_dwEvent = 0;
            Complete(*pOv, 0);
        }
    }
    m_dwMask = dwMask;
    return m_lErrorCode;
}

int32_t CSerial::WaitEvent(SSerialOverlapped* lpOverlapped, uint32_t dwTimeout) {
    if (!BeginOnOpenPort("WaitEvent", __LINE__)) {
        return m_lErrorCode;
    }
    SSerialOverlapped ovInternal;
    if (lpOverlapped == nullptr) {
        ovInternal.hEvent = &m_hevtOverlapped;
        lpOverlapped = &ovInternal;
    }
    if (lpOverlapped->InternalHigh != 997) {
        CancelPendingIo();
    }
    SERIAL_ASSERT(lpOverlapped->Internal != kStatusPending, "");

    const int32_t lStart = StartIo(*lpOverlapped, kIoEvent, nullptr, 0);
    if (lStart == 0) {
        if (lpOverlapped->hEvent != nullptr) {
            lpOverlapped->hEvent->Set();
        }
        return m_lErrorCode;
    }
    if (lStart != kIoPending) {
        m_lErrorCode = lStart;
        SERIAL_TRACE("CSerial::WaitEvent - Unable to wait for COM event\n");
        return m_lErrorCode;
    }
    if (lpOverlapped != &ovInternal) {
        return m_lErrorCode;
    }
    CSerialEvent* phEvent = &m_hevtOverlapped;
    switch (SerialWaitForEvents(1, &phEvent, dwTimeout)) {
        case kWaitObject0:
            break;
        case kWaitTimeout:
            CancelPendingIo();
            m_lErrorCode = ERROR_TIMEOUT;
            break;
        default:
            m_lErrorCode = errno;
            CancelPendingIo();  // the record goes with this call
            SERIAL_TRACE("CSerial::WaitEvent - Unable to wait until COM event has arrived\n");
            break;
    }
    return m_lErrorCode;
}

int32_t CSerial::SetupHandshaking(EHandshake eHandshake) {
    if (!BeginOnOpenPort("SetupHandshaking", __LINE__)) {
        return m_lErrorCode;
    }
    SSerialDcb dcb;
    if (!ReadDcb(dcb, "SetupHandshaking", __LINE__)) {
        return m_lErrorCode;
    }
    switch (eHandshake) {
        case HandshakeNone:
            dcb.fOutxCtsFlow = 0;
            dcb.fOutxDsrFlow = 0;
            dcb.fDtrControl = 0;
            dcb.fOutX = 0;
            dcb.fInX = 0;
            dcb.fRtsControl = 0;
            break;
        case HandshakeHardware:
            dcb.fOutxCtsFlow = 1;
            dcb.fOutxDsrFlow = 1;
            dcb.fDtrControl = 2;
            dcb.fOutX = 0;
            dcb.fInX = 0;
            dcb.fRtsControl = 2;
            break;
        case HandshakeSoftware:
            dcb.fOutxCtsFlow = 0;
            dcb.fOutxDsrFlow = 0;
            dcb.fDtrControl = 0;
            dcb.fOutX = 1;
            dcb.fInX = 1;
            dcb.fRtsControl = 0;
            break;
        default:
            SERIAL_ASSERT(false, "false");
            m_lErrorCode = E_INVALIDARG;
            return m_lErrorCode;
    }
    WriteDcb(dcb, "SetupHandshaking", __LINE__);
    return m_lErrorCode;
}

int32_t CSerial::SetupReadTimeouts(EReadTimeout eReadTimeout) {
    if (!BeginOnOpenPort("SetupReadTimeouts", __LINE__)) {
        return m_lErrorCode;
    }
    SSerialTimeouts cto;
    if (!SerialGetCommTimeouts(m_hPort, cto)) {
        m_lErrorCode = errno;
        SERIAL_TRACE("CSerial::SetupReadTimeouts - Unable to obtain timeout information\n");
        return m_lErrorCode;
    }
    switch (eReadTimeout) {
        case ReadImmediate:
            cto.ReadIntervalTimeout = 0xFFFFFFFF;
            cto.ReadTotalTimeoutMultiplier = 0;
            cto.ReadTotalTimeoutConstant = 0;
            break;
        case ReadWaitForAll:
            cto.ReadIntervalTimeout = 0;
            cto.ReadTotalTimeoutMultiplier = 0;
            cto.ReadTotalTimeoutConstant = 0;
            break;
        default:
            SERIAL_ASSERT(false, "false");
            m_lErrorCode = E_INVALIDARG;
            return m_lErrorCode;
    }
    if (!SerialSetCommTimeouts(m_hPort, cto)) {
        m_lErrorCode = errno;
        SERIAL_TRACE("CSerial::SetupReadTimeouts - Unable to set timeout information\n");
    }
    return m_lErrorCode;
}

int32_t CSerial::GetBaudrate() {
    if (!BeginOnOpenPort("GetBaudrate", __LINE__)) {
        return -1;
    }
    SSerialDcb dcb;
    if (!ReadDcb(dcb, "GetBaudrate", __LINE__)) {
        return -1;
    }
    return static_cast<int32_t>(dcb.BaudRate);
}

int32_t CSerial::GetDataBits() {
    if (!BeginOnOpenPort("GetDataBits", __LINE__)) {
        return -1;
    }
    SSerialDcb dcb;
    if (!ReadDcb(dcb, "GetDataBits", __LINE__)) {
        return -1;
    }
    return dcb.ByteSize;
}

int32_t CSerial::GetParity() {
    if (!BeginOnOpenPort("GetParity", __LINE__)) {
        return -1;
    }
    SSerialDcb dcb;
    if (!ReadDcb(dcb, "GetParity", __LINE__)) {
        return -1;
    }
    return dcb.fParity ? dcb.Parity : 0;
}

int32_t CSerial::GetStopBits() {
    if (!BeginOnOpenPort("GetStopBits", __LINE__)) {
        return -1;
    }
    SSerialDcb dcb;
    if (!ReadDcb(dcb, "GetStopBits", __LINE__)) {
        return -1;
    }
    return dcb.StopBits;
}

CSerial::EHandshake CSerial::GetHandshaking() {
    if (!BeginOnOpenPort("GetHandshaking", __LINE__)) {
        return HandshakeUnknown;
    }
    SSerialDcb dcb;
    if (!ReadDcb(dcb, "GetHandshaking", __LINE__)) {
        return HandshakeUnknown;
    }
    if (dcb.fDtrControl == 2 && dcb.fRtsControl == 2) {
        return HandshakeHardware;
    }
    if (dcb.fOutX && dcb.fInX) {
        return HandshakeSoftware;
    }
    return HandshakeNone;
}

uint32_t CSerial::GetEventMask() {
    if (!BeginOnOpenPort("GetEventMask", __LINE__)) {
        return 0;
    }
    return m_dwMask;
}

uint8_t CSerial::GetEventChar() {
    if (!BeginOnOpenPort("GetEventChar", __LINE__)) {
        return 0;
    }
    SSerialDcb dcb;
    if (!ReadDcb(dcb, "GetEventChar", __LINE__)) {
        return 0;
    }
    return dcb.EvtChar;
}

int32_t CSerial::Write(const char* pszString, uint32_t* pdwWritten, SSerialOverlapped* lpOverlapped,
                       uint32_t dwTimeout) {
    return Write(pszString, static_cast<uint32_t>(std::strlen(pszString)), pdwWritten, lpOverlapped,
                 dwTimeout);
}

int32_t CSerial::Write(const void* pData, uint32_t dwLen, uint32_t* pdwWritten,
                       SSerialOverlapped* lpOverlapped, uint32_t dwTimeout) {
    SERIAL_ASSERT(!lpOverlapped || pdwWritten, "!lpOverlapped || pdwWritten");
    m_lErrorCode = ERROR_SUCCESS;
    uint32_t dwWritten = 0;
    if (pdwWritten == nullptr) {
        pdwWritten = &dwWritten;
    }
    *pdwWritten = 0;
    if (!BeginOnOpenPort("Write", __LINE__)) {
        return m_lErrorCode;
    }
    SSerialOverlapped ovInternal;
    if (lpOverlapped == nullptr) {
        ovInternal.hEvent = &m_hevtOverlapped;
        lpOverlapped = &ovInternal;
    }
    SERIAL_ASSERT(HasOverlappedIoCompleted(lpOverlapped), "HasOverlappedIoCompleted(lpOverlapped)");

    // The transfer only reads from the bytes.
    const int32_t lStart = StartIo(*lpOverlapped, kIoWrite, const_cast<void*>(pData), dwLen);
    if (lStart == 0) {
        if (lpOverlapped->hEvent != nullptr) {
            lpOverlapped->hEvent->Set();
        }
        *pdwWritten = lpOverlapped->InternalHigh;
        return m_lErrorCode;
    }
    if (lStart != kIoPending) {
        m_lErrorCode = lStart;
        SERIAL_TRACE("CSerial::Write - Unable to write the data\n");
        return m_lErrorCode;
    }
    if (lpOverlapped != &ovInternal) {
        return m_lErrorCode;
    }
    return FinishTransfer(ovInternal, dwTimeout, pdwWritten, false);
}

int32_t CSerial::Read(void* pData, uint32_t dwLen, uint32_t* pdwRead,
                      SSerialOverlapped* lpOverlapped, uint32_t dwTimeout) {
    SERIAL_ASSERT(!lpOverlapped || pdwRead, "!lpOverlapped || pdwRead");
    m_lErrorCode = ERROR_SUCCESS;
    uint32_t dwRead = 0;
    if (pdwRead == nullptr) {
        pdwRead = &dwRead;
    }
    *pdwRead = 0;
    if (!BeginOnOpenPort("Read", __LINE__)) {
        return m_lErrorCode;
    }
    SSerialOverlapped ovInternal;
    if (lpOverlapped == nullptr) {
        ovInternal.hEvent = &m_hevtOverlapped;
        lpOverlapped = &ovInternal;
    }
    SERIAL_ASSERT(HasOverlappedIoCompleted(lpOverlapped), "HasOverlappedIoCompleted(lpOverlapped)");

    // Bytes not delivered read as 0xDC.
    std::memset(pData, 0xDC, dwLen);

    const int32_t lStart = StartIo(*lpOverlapped, kIoRead, pData, dwLen);
    if (lStart == 0) {
        if (lpOverlapped->hEvent != nullptr) {
            lpOverlapped->hEvent->Set();
        }
        *pdwRead = lpOverlapped->InternalHigh;
        return m_lErrorCode;
    }
    if (lStart != kIoPending) {
        m_lErrorCode = lStart;
        SERIAL_TRACE("CSerial::Read - Unable to read the data\n");
        return m_lErrorCode;
    }
    if (lpOverlapped != &ovInternal) {
        return m_lErrorCode;
    }
    return FinishTransfer(ovInternal, dwTimeout, pdwRead, true);
}

int32_t CSerial::FinishTransfer(SSerialOverlapped& ov, uint32_t dwTimeout, uint32_t* pdwCount,
                                bool bRead) {
    CSerialEvent* phEvent = &m_hevtOverlapped;
    switch (SerialWaitForEvents(1, &phEvent, dwTimeout)) {
        case kWaitObject0: {
            uint32_t dwCount = 0;
            if (SerialGetOverlappedResult(ov, dwCount, false)) {
                *pdwCount = dwCount;
            } else {
                m_lErrorCode = errno;
                if (bRead) {
                    SERIAL_TRACE("CSerial::Read - Overlapped completed without result\n");
                } else {
                    SERIAL_TRACE("CSerial::Write - Overlapped completed without result\n");
                }
            }
            break;
        }
        case kWaitTimeout:
            CancelPendingIo();
            m_lErrorCode = ERROR_TIMEOUT;
            break;
        default:
            m_lErrorCode = errno;
            CancelPendingIo();  // the record goes with this call
            if (bRead) {
                SERIAL_TRACE("CSerial::Read - Unable to wait until data has been read\n");
            } else {
                SERIAL_TRACE("CSerial::Write - Unable to wait until data has been sent\n");
            }
            break;
    }
    return m_lErrorCode;
}

int32_t CSerial::Purge() {
    if (!BeginOnOpenPort("Purge", __LINE__)) {
        return m_lErrorCode;
    }
    if (!SerialPurgeComm(m_hPort)) {
        m_lErrorCode = errno;
        SERIAL_TRACE("CSerial::Purge - Unable to purge the COM-port\n");
    }
    return m_lErrorCode;
}

int32_t CSerial::Break() {
    if (!BeginOnOpenPort("Break", __LINE__)) {
        return m_lErrorCode;
    }
    SerialSetBreak(m_hPort, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SerialSetBreak(m_hPort, false);
    return m_lErrorCode;
}

uint32_t CSerial::GetEventType() {
    const uint32_t dwEvent = m_dwEvent & m_dwMask;
    if (dwEvent == 0) {
        SERIAL_TRACE("CSerial::GetEventType - Event %08Xh not within mask %08Xh.\n", m_dwEvent,
                     m_dwMask);
    }
    m_dwEvent = 0;
    return dwEvent;
}

uint32_t CSerial::LineErrors(const SSerialCounts& stThen, const SSerialCounts& stNow) {
    return (stNow.ulBufferOverrun != stThen.ulBufferOverrun ? CE_RXOVER : 0) |
           (stNow.ulOverrun != stThen.ulOverrun ? CE_OVERRUN : 0) |
           (stNow.ulParity != stThen.ulParity ? CE_RXPARITY : 0) |
           (stNow.ulFrame != stThen.ulFrame ? CE_FRAME : 0) |
           (stNow.ulBreak != stThen.ulBreak ? CE_BREAK : 0);
}

bool CSerial::ClearCommError(uint32_t& dwErrors) {
    SSerialCounts stNow;
    if (!SerialGetErrorCounts(m_hPort, stNow)) {
        return false;
    }
    dwErrors = LineErrors(m_stErrorCounts, stNow);
    m_stErrorCounts = stNow;
    return true;
}

bool CSerial::GetLineErrorCounts(SSerialCounts& stCounts) {
    return m_hPort != kNullHandle && SerialGetErrorCounts(m_hPort, stCounts);
}

uint32_t CSerial::GetError() {
    if (!BeginOnOpenPort("GetError", __LINE__)) {
        return 0;
    }
    uint32_t dwErrors = 0;
    if (!ClearCommError(dwErrors)) {
        m_lErrorCode = errno;
        SERIAL_TRACE("CSerial::GetError - Unable to obtain COM status\n");
        return 0;
    }
    return dwErrors;
}

bool CSerial::ReadModemStatus(uint32_t& dwModemStat) {
    m_lErrorCode = ERROR_SUCCESS;
    dwModemStat = 0;
    if (!SerialGetModemStatus(m_hPort, dwModemStat)) {
        m_lErrorCode = errno;
        return false;
    }
    return true;
}

bool CSerial::GetCTS() {
    uint32_t dwModemStat;
    if (!ReadModemStatus(dwModemStat)) {
        SERIAL_TRACE("CSerial::GetCTS - Unable to obtain the modem status\n");
        return false;
    }
    return (dwModemStat & MS_CTS_ON) != 0;
}

bool CSerial::GetDSR() {
    uint32_t dwModemStat;
    if (!ReadModemStatus(dwModemStat)) {
        SERIAL_TRACE("CSerial::GetDSR - Unable to obtain the modem status\n");
        return false;
    }
    return (dwModemStat & MS_DSR_ON) != 0;
}

bool CSerial::GetRing() {
    uint32_t dwModemStat;
    if (!ReadModemStatus(dwModemStat)) {
        SERIAL_TRACE("CSerial::GetRing - Unable to obtain the modem status");
        return false;
    }
    return (dwModemStat & MS_RING_ON) != 0;
}

bool CSerial::GetRLSD() {
    uint32_t dwModemStat;
    if (!ReadModemStatus(dwModemStat)) {
        SERIAL_TRACE("CSerial::GetRLSD - Unable to obtain the modem status");
        return false;
    }
    return (dwModemStat & MS_RLSD_ON) != 0;
}

CSerial::EPort CSerial::ProbePort(const char* pszPort) {
    const int hPort = SerialOpenDevice(pszPort);
    if (hPort != kNullHandle) {
        SerialCloseDevice(hPort);
        return ProbeAvailable;
    }
    switch (errno) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return ProbeNotFound;
        case EBUSY:
            return ProbeInUse;
        default:
            return ProbeError;
    }
}

bool CSerial::BeginOnOpenPort(const char* pszOperation, int iLine) {
    m_lErrorCode = ERROR_SUCCESS;
    if (m_hPort != kNullHandle) {
        return true;
    }
    m_lErrorCode = ERROR_INVALID_HANDLE;
    SerialTrace(iLine, "CSerial::%s - Device is not opened\n", pszOperation);
    return false;
}

bool CSerial::ReadDcb(SSerialDcb& dcb, const char* pszOperation, int iLine) {
    if (SerialGetCommState(m_hPort, dcb)) {
        return true;
    }
    m_lErrorCode = errno;
    SerialTrace(iLine, "CSerial::%s - Unable to obtain DCB information\n", pszOperation);
    return false;
}

void CSerial::WriteDcb(const SSerialDcb& dcb, const char* pszOperation, int iLine) {
    if (!SerialSetCommState(m_hPort, dcb)) {
        m_lErrorCode = errno;
        SerialTrace(iLine, "CSerial::%s - Unable to set DCB information\n", pszOperation);
    }
}
