// SPDX-License-Identifier: BSD-2-Clause
// The serial device as the kernel offers it: open and close in exclusive use,
// line settings in the form of a device control block, the read mode, purge,
// break, modem lines and line error counters. Plain types only, so that the
// kernel's termios2 declarations stay in SerialDevice.cpp (they clash with
// <termios.h>). Every function that can fail returns false with errno set.
#pragma once

#include <cstdint>

// The line settings the port class reads and writes.
struct SSerialDcb {
    uint32_t BaudRate = 0;
    uint8_t ByteSize = 0;
    uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
    uint8_t EvtChar = 0;
    uint8_t fParity = 0;  // parity is checked on input
    uint8_t fOutxCtsFlow = 0;
    uint8_t fOutxDsrFlow = 0;
    uint8_t fDtrControl = 0;  // 0 held off, 1 raised, 2 handshake
    uint8_t fOutX = 0;
    uint8_t fInX = 0;
    uint8_t fRtsControl = 0;  // 0 held off, 1 raised, 2 handshake
};

// The read time-outs: {0xFFFFFFFF, 0, 0} returns at once with what has arrived,
// anything else waits until the requested count has arrived.
struct SSerialTimeouts {
    uint32_t ReadIntervalTimeout = 0;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
};

// The kernel's running counts of line errors since the device was opened.
struct SSerialCounts {
    uint32_t ulBreak = 0;
    uint32_t ulFrame = 0;
    uint32_t ulOverrun = 0;
    uint32_t ulParity = 0;
    uint32_t ulBufferOverrun = 0;
};

// Read and write, not the controlling terminal, non-blocking, in exclusive use:
// a second opener gets EBUSY. -1 on failure.
int SerialOpenDevice(const char* pszPort);
void SerialCloseDevice(int hPort);

bool SerialIsCommDevice(int hPort);
// The kernel's queues have fixed sizes; this only checks that the device has them.
bool SerialSetupComm(int hPort, uint32_t ulInQueue, uint32_t ulOutQueue);

bool SerialGetCommState(int hPort, SSerialDcb& dcb);
// A setting the device does not take as asked is refused with EINVAL, and the
// settings stay as they were.
bool SerialSetCommState(int hPort, const SSerialDcb& dcb);
// The default line settings of a port name: raw 9600 8-N-1, no flow control,
// DTR and RTS raised. Fails when the name is not a character device.
bool SerialGetDefaultCommConfig(const char* pszPort, SSerialDcb& dcb);
// Applies the defaults over a raw line state: no echo, no translation, no
// signals. The read time-outs stay.
bool SerialSetCommConfig(int hPort, const SSerialDcb& dcb);

bool SerialGetCommTimeouts(int hPort, SSerialTimeouts& cto);
bool SerialSetCommTimeouts(int hPort, const SSerialTimeouts& cto);

bool SerialPurgeComm(int hPort);
bool SerialSetBreak(int hPort, bool bOn);
// The modem lines as 0x10 CTS, 0x20 DSR, 0x40 ring, 0x80 carrier detect.
bool SerialGetModemStatus(int hPort, uint32_t& ulStatus);
bool SerialGetErrorCounts(int hPort, SSerialCounts& stCounts);
