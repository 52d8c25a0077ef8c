// SPDX-License-Identifier: BSD-2-Clause
// The overlapped I/O of the serial port, after the Win32 model the port class
// follows: a transfer or event wait may outlive the call that started it; its
// record, the events it sets, the wait for them and the collection of its result.
// A transfer moves what it can at once and is carried on, with poll(), by
// whoever waits for its event.
#pragma once

#include <cstdint>
#include <thread>

#include "SerialEvent.h"

// A wait without limit.
constexpr uint32_t kInfinite = 0xFFFFFFFF;
// Results of SerialWaitForEvents: kWaitObject0 + the index of the event that is set.
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
// Internal of a record while its transfer runs.
constexpr uint32_t kStatusPending = 259;
// What a record's transfer is.
enum : uint8_t { kIoNone, kIoRead, kIoWrite, kIoEvent };
// CSerial::StartIo: the transfer waits and is carried on by whoever waits for it.
constexpr int32_t kIoPending = -1;

class CSerial;

// A transfer or event wait that may go on after the call that started it. The
// caller that passes its own record keeps it alive, and waits for its event,
// until the transfer has completed.
struct SSerialOverlapped {
    uint32_t Internal = 0;           // kStatusPending while the transfer runs
    uint32_t InternalHigh = 0;       // bytes transferred
    CSerialEvent* hEvent = nullptr;  // set when the transfer completes
    // Kept by the port while the transfer runs.
    CSerial* pPort = nullptr;
    uint8_t byIo = kIoNone;
    bool bImmediate = false;
    uint8_t* pbyData = nullptr;
    uint32_t ulLength = 0;
    uint32_t ulMask = 0;
    int32_t lResult = 0;  // errno of a transfer that failed
    std::thread::id idThread;
};

inline bool HasOverlappedIoCompleted(const SSerialOverlapped* pOverlapped) {
    return pOverlapped->Internal != kStatusPending;
}

// Waits until one of the events is set (up to 8), carrying on the transfers
// that will set them. kWaitFailed with errno set.
uint32_t SerialWaitForEvents(uint32_t ulCount, CSerialEvent* const* apEvents, uint32_t ulTimeoutMs);
// The outcome of a completed transfer: false with errno set when it failed, or
// with EINPROGRESS when it still runs and bWait is false.
bool SerialGetOverlappedResult(SSerialOverlapped& stOverlapped, uint32_t& ulCount, bool bWait);
