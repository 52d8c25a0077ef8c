// SPDX-License-Identifier: BSD-2-Clause
// One serial port, read and written with time-outs, with its line settings,
// flow control, read mode, event mask, line errors and modem lines. Every
// operation keeps the error code it ends with: 0, one of the class's own codes
// below, or the errno of the platform call that failed.
#pragma once

#include <cstdint>
#include <thread>

#include "SerialDevice.h"
#include "SerialEvent.h"
#include "SerialOverlapped.h"

// Error codes of the class's own.
constexpr int32_t ERROR_SUCCESS = 0;
constexpr int32_t ERROR_INVALID_HANDLE = 6;          // the port is closed
constexpr int32_t ERROR_ALREADY_INITIALIZED = 1247;  // Open on an open port
constexpr int32_t ERROR_TIMEOUT = 1460;              // the wait of Read, Write or WaitEvent ran out
constexpr int32_t E_INVALIDARG = -2147024809;        // an unknown handshaking or read mode

// Port events.
constexpr uint32_t EV_RXCHAR = 0x0001;
constexpr uint32_t EV_RXFLAG = 0x0002;
constexpr uint32_t EV_BREAK = 0x0040;
constexpr uint32_t EV_ERR = 0x0080;

// Line errors.
constexpr uint32_t CE_RXOVER = 0x0001;
constexpr uint32_t CE_OVERRUN = 0x0002;
constexpr uint32_t CE_RXPARITY = 0x0004;
constexpr uint32_t CE_FRAME = 0x0008;
constexpr uint32_t CE_BREAK = 0x0010;
constexpr uint32_t CE_TXFULL = 0x0100;
constexpr uint32_t CE_IOE = 0x0400;
constexpr uint32_t CE_MODE = 0x8000;

// Modem lines.
constexpr uint32_t MS_CTS_ON = 0x10;
constexpr uint32_t MS_DSR_ON = 0x20;
constexpr uint32_t MS_RING_ON = 0x40;
constexpr uint32_t MS_RLSD_ON = 0x80;

// The platform's handle of an open port is a file descriptor; this one is "null".
constexpr int kNullHandle = -1;
// How the listener shows its messages; the application fills it in (the class
// knows no window system). pszCaption is null for the application's own message
// box; ulType holds MB_OK and MB_ICONERROR. Returns the button chosen.
using SerialMessageBoxFn = int (*)(const char* pszText, const char* pszCaption, uint32_t ulType);
constexpr uint32_t MB_OK = 0x00000000;
constexpr uint32_t MB_ICONERROR = 0x00000010;
// nullptr: messages are not shown.
void SetSerialMessageBox(SerialMessageBoxFn pfnMessageBox);

class CSerial {
public:
    enum EHandshake : int32_t {
        HandshakeUnknown = -1,
        HandshakeNone = 0,
        HandshakeHardware = 1,
        HandshakeSoftware = 2
    };
    enum EReadTimeout : int32_t { ReadUnknown = -1, ReadImmediate = 0, ReadWaitForAll = 1 };
    enum EPort : int32_t { ProbeError = -1, ProbeAvailable = 0, ProbeNotFound = 1, ProbeInUse = 2 };

    CSerial() = default;
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;
    virtual ~CSerial();

    // The port name is the device path, passed on unchanged.
    virtual int32_t Open(const char* pszPort, uint32_t dwInQueue = 0, uint32_t dwOutQueue = 0);
    virtual int32_t Close();
    virtual int32_t Setup(uint32_t dwBaudrate, uint8_t byDataBits, uint8_t byParity,
                          uint8_t byStopBits);
    virtual int32_t SetEventChar(uint8_t byEventChar, bool bAdjustMask = true);
    virtual int32_t SetMask(uint32_t dwMask);
    virtual int32_t WaitEvent(SSerialOverlapped* lpOverlapped = nullptr,
                              uint32_t dwTimeout = kInfinite);
    virtual int32_t SetupHandshaking(EHandshake eHandshake);
    virtual int32_t SetupReadTimeouts(EReadTimeout eReadTimeout);
    virtual int32_t GetBaudrate();
    virtual int32_t GetDataBits();
    virtual int32_t GetParity();
    virtual int32_t GetStopBits();
    virtual EHandshake GetHandshaking();
    virtual uint32_t GetEventMask();
    virtual uint8_t GetEventChar();
    virtual int32_t Write(const char* pszString, uint32_t* pdwWritten = nullptr,
                          SSerialOverlapped* lpOverlapped = nullptr,
                          uint32_t dwTimeout = kInfinite);
    virtual int32_t Write(const void* pData, uint32_t dwLen, uint32_t* pdwWritten = nullptr,
                          SSerialOverlapped* lpOverlapped = nullptr,
                          uint32_t dwTimeout = kInfinite);
    virtual int32_t Read(void* pData, uint32_t dwLen, uint32_t* pdwRead = nullptr,
                         SSerialOverlapped* lpOverlapped = nullptr, uint32_t dwTimeout = kInfinite);

    bool IsPortOpen() const { return m_hPort != kNullHandle; }
    int32_t GetErrorCode() const { return m_lErrorCode; }
    // Ends the transfers the calling thread has running on the port (SerialOverlapped.cpp).
    bool CancelPendingIo();
    int32_t Purge();
    int32_t Break();
    uint32_t GetEventType();
    uint32_t GetError();
    // The kernel's running counts of line errors; false where the device keeps none.
    bool GetLineErrorCounts(SSerialCounts& stCounts);
    bool GetCTS();
    bool GetDSR();
    bool GetRing();
    bool GetRLSD();
    static EPort ProbePort(const char* pszPort);

    // The listener: a thread that waits for port events, shows line errors and
    // reads what arrives. The program reads with the COM reader instead.
    int32_t StartListener();
    int32_t StopListener();
    static uint32_t ListenerThreadProc(void* pArg);
    static int ShowSerialError(int32_t lError, const char* pszText);
    void OnCommEvent(uint32_t dwEvent, uint32_t dwErrors);

protected:
    uint32_t ListenerThread();

private:
    friend uint32_t SerialWaitForEvents(uint32_t, CSerialEvent* const*, uint32_t);
    friend bool SerialGetOverlappedResult(SSerialOverlapped&, uint32_t&, bool);

    // Every operation starts here: the last error is cleared, or set to 6 with the
    // operation's trace when no port is open.
    bool BeginOnOpenPort(const char* pszOperation, int iLine);
    // The line settings, read and written with the operation's traces on failure.
    bool ReadDcb(SSerialDcb& dcb, const char* pszOperation, int iLine);
    void WriteDcb(const SSerialDcb& dcb, const char* pszOperation, int iLine);
    bool ReadModemStatus(uint32_t& dwModemStat);
    bool ClearCommError(uint32_t& dwErrors);
    // The line error bits for what the kernel's counts did between two readings.
    static uint32_t LineErrors(const SSerialCounts& stThen, const SSerialCounts& stNow);
    // The transfers, in SerialOverlapped.cpp.
    // 0, kIoPending (registered, to be carried on) or the errno the transfer failed with.
    int32_t StartIo(SSerialOverlapped& ov, uint8_t byIo, void* pData, uint32_t dwLen);
    int32_t Progress(SSerialOverlapped& ov);
    void ContinueIo(SSerialOverlapped& ov);
    void Complete(SSerialOverlapped& ov, int32_t lResult);
    void CancelAll();
    short PendingPollEvents(const SSerialOverlapped& ov) const;
    bool PendingNeedsTicks(const SSerialOverlapped& ov) const;
    // The rest of Read and Write with the internal record.
    int32_t FinishTransfer(SSerialOverlapped& ov, uint32_t dwTimeout, uint32_t* pdwCount,
                           bool bRead);

    int32_t m_lErrorCode = 0;
    uint32_t m_dwEvent = 0;
    uint32_t m_dwMask = 0;
    int m_hPort = kNullHandle;
    CSerialEvent m_hevtOverlapped;
    // The listener's thread: a handle that stays valid until StopListener has joined it.
    std::thread m_hListener;
    CSerialEvent m_hevtStop;

    // The platform's side of the port: the running transfers, and the line error
    // counts last seen by the event waits and by GetError.
    static constexpr uint32_t kMaxPending = 4;
    SSerialOverlapped* m_apPending[kMaxPending] = {};
    bool m_bHasCounts = false;
    SSerialCounts m_stEventCounts;
    SSerialCounts m_stErrorCounts;
};
