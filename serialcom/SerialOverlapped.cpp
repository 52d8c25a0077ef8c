// SPDX-License-Identifier: BSD-2-Clause
// The port's transfers and event waits, and the waits that carry them on: see
// SerialOverlapped.h.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Serial.h"

namespace {

// How often a waiting event wait looks at the line error counters.
constexpr int kCountTickMs = 10;
// Each event can need two poll entries, its own pipe and the port of its pending transfer, so
// eight events take up to sixteen.
constexpr uint32_t kMaxWaitEvents = 8;

using Clock = std::chrono::steady_clock;

// The device has gone: hung up, unplugged, or the other end of a pseudo-terminal closed.
bool HasHungUp(int hPort) {
    // The zero time-out makes this a look, not a wait; poll reports these three conditions even
    // unasked.
    pollfd stPoll{hPort, POLLIN, 0};
    return ::poll(&stPoll, 1, 0) > 0 && (stPoll.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool HasInput(int hPort) {
    pollfd stPoll{hPort, POLLIN, 0};
    return ::poll(&stPoll, 1, 0) > 0 && (stPoll.revents & POLLIN) != 0;
}

}  // namespace

// The transfers: a transfer moves what it can at once; what is left waits for
// the port to become ready and is carried on by whoever waits for its event.

int32_t CSerial::StartIo(SSerialOverlapped& ov, uint8_t byIo, void* pData, uint32_t dwLen) {
    ov.Internal = kStatusPending;
    ov.InternalHigh = 0;
    ov.pPort = this;
    ov.byIo = byIo;
    ov.pbyData = static_cast<uint8_t*>(pData);
    ov.ulLength = dwLen;
    // The mask is copied, so a later change of the port's mask leaves a running wait as it was.
    ov.ulMask = m_dwMask;
    ov.lResult = 0;
    ov.idThread = std::this_thread::get_id();
    // An event stays set from its last use until it is reset; left set, it would end the next wait
    // before this transfer was done.
    if (ov.hEvent != nullptr) {
        ov.hEvent->Reset();
    }
    int32_t lResult = 0;
    if (byIo == kIoRead) {
        SSerialTimeouts cto;
        if (!SerialGetCommTimeouts(m_hPort, cto)) {
            lResult = errno;
        }
        ov.bImmediate = cto.ReadIntervalTimeout == 0xFFFFFFFF;
    } else if (byIo == kIoEvent && m_dwMask == 0) {
        lResult = EINVAL;  // no event could ever end the wait
    }
    // The first attempt comes before registration: a transfer that ends at once takes no slot, and
    // the return value tells its result without the event being set here.
    if (lResult == 0) {
        lResult = Progress(ov);
    }
    if (lResult == kIoPending) {
        for (SSerialOverlapped*& pSlot : m_apPending) {
            if (pSlot == nullptr) {
                pSlot = &ov;
                if (ov.hEvent != nullptr) {
                    ov.hEvent->SetPending(&ov);
                }
                return kIoPending;
            }
        }
        lResult = EBUSY;
    }
    ov.Internal = 0;
    ov.lResult = lResult;
    ov.byIo = kIoNone;
    return lResult;
}

// Moves a transfer on as far as it goes without blocking and returns 0, kIoPending or an errno.
// Slots and events are left to StartIo and ContinueIo, which act on the result.
int32_t CSerial::Progress(SSerialOverlapped& ov) {
    if (ov.byIo == kIoEvent) {
        if (HasHungUp(m_hPort)) {
            return EIO;
        }
        uint32_t dwEvents = 0;
        // Any unread byte counts, not just a new one, so a wait started with input left over ends
        // at once.
        if ((ov.ulMask & EV_RXCHAR) && HasInput(m_hPort)) {
            dwEvents |= EV_RXCHAR;
        }
        SSerialCounts stNow;
        if ((ov.ulMask & (EV_BREAK | EV_ERR)) && m_bHasCounts &&
            SerialGetErrorCounts(m_hPort, stNow)) {
            const uint32_t dwErrors = LineErrors(m_stEventCounts, stNow);
            dwEvents |=
                ((dwErrors & CE_BREAK) ? EV_BREAK : 0) | ((dwErrors & ~CE_BREAK) ? EV_ERR : 0);
            // Moving the baseline on keeps the same rise in the counts from being reported twice.
            m_stEventCounts = stNow;
        }
        // A break together with a framing error gives EV_BREAK | EV_ERR, 0xC0; a mask of EV_ERR
        // alone leaves 0x80.
        dwEvents &= ov.ulMask;
        if (dwEvents == 0) {
            return kIoPending;
        }
        m_dwEvent = dwEvents;
        return 0;
    }

    // InternalHigh is where the next attempt picks up: if the driver takes 60 of 100 bytes, the
    // write stays pending and later goes on at offset 60 with 40 left. A length of 0 skips the
    // loop.
    while (ov.InternalHigh < ov.ulLength) {
        uint8_t* pbyAt = ov.pbyData + ov.InternalHigh;
        const size_t nLeft = ov.ulLength - ov.InternalHigh;
        const ssize_t nDone =
            ov.byIo == kIoRead ? ::read(m_hPort, pbyAt, nLeft) : ::write(m_hPort, pbyAt, nLeft);
        if (nDone > 0) {
            ov.InternalHigh += static_cast<uint32_t>(nDone);
            if (ov.byIo == kIoRead && ov.bImmediate) {
                break;  // what the driver held
            }
            continue;
        }
        if (nDone < 0 && errno == EINTR) {
            continue;
        }
        if (nDone < 0 && errno != EAGAIN) {
            return errno;
        }
        // Nothing more now. An immediate read keeps what it got; a read that
        // waits for more would wait for ever on a device that has gone.
        if (HasHungUp(m_hPort) && !(ov.bImmediate && ov.InternalHigh > 0)) {
            return EIO;
        }
        break;
    }
    // An immediate read is finished even with 0 bytes, so it never becomes pending.
    if (ov.byIo == kIoRead && ov.bImmediate) {
        return 0;
    }
    return ov.InternalHigh == ov.ulLength ? 0 : kIoPending;
}

void CSerial::ContinueIo(SSerialOverlapped& ov) {
    if (ov.Internal != kStatusPending) {
        return;
    }
    const int32_t lResult = Progress(ov);
    if (lResult != kIoPending) {
        Complete(ov, lResult);
    }
}

// Takes the record off the port and its event before signalling, so neither still points to it
// when the event is seen set. InternalHigh keeps the bytes moved so far, even on failure.
void CSerial::Complete(SSerialOverlapped& ov, int32_t lResult) {
    for (SSerialOverlapped*& pSlot : m_apPending) {
        if (pSlot == &ov) {
            pSlot = nullptr;
        }
    }
    ov.Internal = 0;
    ov.lResult = lResult;
    ov.byIo = kIoNone;
    if (ov.hEvent != nullptr) {
        if (ov.hEvent->GetPending() == &ov) {
            ov.hEvent->SetPending(nullptr);
        }
        ov.hEvent->Set();
    }
}

void CSerial::CancelAll() {
    for (SSerialOverlapped* pOv : m_apPending) {
        if (pOv != nullptr) {
            Complete(*pOv, ECANCELED);
        }
    }
}

// Ends only the calling thread's transfers, unlike CancelAll. Having none to end still counts as
// success.
bool CSerial::CancelPendingIo() {
    if (m_hPort == kNullHandle) {
        errno = EBADF;
        return false;
    }
    const std::thread::id idThread = std::this_thread::get_id();
    for (SSerialOverlapped* pOv : m_apPending) {
        if (pOv != nullptr && pOv->idThread == idThread) {
            Complete(*pOv, ECANCELED);
        }
    }
    return true;
}

short CSerial::PendingPollEvents(const SSerialOverlapped& ov) const {
    switch (ov.byIo) {
        case kIoRead:
            return POLLIN;
        case kIoWrite:
            return POLLOUT;
        default:
            // With 0 asked for, poll still wakes on a hang-up or error.
            return (ov.ulMask & EV_RXCHAR) ? POLLIN : 0;
    }
}

bool CSerial::PendingNeedsTicks(const SSerialOverlapped& ov) const {
    // A rise in the error counters does not make the port readable, so poll alone could sleep
    // through it.
    return ov.byIo == kIoEvent && m_bHasCounts && (ov.ulMask & (EV_BREAK | EV_ERR)) != 0;
}

// Carries on the events' pending transfers in the calling thread until an event is set, and
// returns kWaitObject0 plus the lowest set index. Events are not reset, and a time-out cancels no
// transfer.
uint32_t SerialWaitForEvents(uint32_t ulCount, CSerialEvent* const* apEvents,
                             uint32_t ulTimeoutMs) {
    if (ulCount == 0 || ulCount > kMaxWaitEvents) {
        errno = EINVAL;
        return kWaitFailed;
    }
    const Clock::time_point tEnd = Clock::now() + std::chrono::milliseconds(ulTimeoutMs);
    while (true) {
        for (uint32_t i = 0; i < ulCount; ++i) {
            if (apEvents[i]->IsSet()) {
                return kWaitObject0 + i;
            }
        }
        pollfd astPoll[2 * kMaxWaitEvents];
        nfds_t nPoll = 0;
        bool bTicks = false;
        for (uint32_t i = 0; i < ulCount; ++i) {
            astPoll[nPoll++] = {apEvents[i]->GetWaitHandle(), POLLIN, 0};
            if (const SSerialOverlapped* pOv = apEvents[i]->GetPending()) {
                astPoll[nPoll++] = {pOv->pPort->m_hPort, pOv->pPort->PendingPollEvents(*pOv), 0};
                bTicks = bTicks || pOv->pPort->PendingNeedsTicks(*pOv);
            }
        }
        int iWaitMs = -1;
        if (ulTimeoutMs != kInfinite) {
            // Rounding up turns 0.4 ms left into 1 ms; rounding down would give 0 and spin until
            // the deadline.
            const auto tLeft = std::chrono::ceil<std::chrono::milliseconds>(tEnd - Clock::now());
            iWaitMs = static_cast<int>(std::max<int64_t>(0, tLeft.count()));
        }
        // A wait of 250 ms is cut into rounds of at most 10 ms, and so is an endless one.
        if (bTicks && (iWaitMs < 0 || iWaitMs > kCountTickMs)) {
            iWaitMs = kCountTickMs;
        }
        if (::poll(astPoll, nPoll, iWaitMs) < 0 && errno != EINTR) {
            return kWaitFailed;
        }
        // The poll results are not consulted: a tick ends with nothing ready, and Progress checks
        // the port itself.
        for (uint32_t i = 0; i < ulCount; ++i) {
            if (SSerialOverlapped* pOv = apEvents[i]->GetPending()) {
                pOv->pPort->ContinueIo(*pOv);
            }
        }
        // The transfers were just carried on, so one may have ended right at the deadline; this
        // last look reports it instead of a time-out.
        if (ulTimeoutMs != kInfinite && Clock::now() >= tEnd) {
            for (uint32_t i = 0; i < ulCount; ++i) {
                if (apEvents[i]->IsSet()) {
                    return kWaitObject0 + i;
                }
            }
            return kWaitTimeout;
        }
    }
}

// Waits on the port itself, so a record without an event works too. ulCount is written only on
// success; a failed transfer gives its errno, such as ECANCELED after a cancel.
bool SerialGetOverlappedResult(SSerialOverlapped& stOverlapped, uint32_t& ulCount, bool bWait) {
    while (stOverlapped.Internal == kStatusPending) {
        if (!bWait) {
            errno = EINPROGRESS;
            return false;
        }
        CSerial* pPort = stOverlapped.pPort;
        pollfd stPoll{pPort->m_hPort, pPort->PendingPollEvents(stOverlapped), 0};
        if (::poll(&stPoll, 1, pPort->PendingNeedsTicks(stOverlapped) ? kCountTickMs : -1) < 0 &&
            errno != EINTR) {
            return false;
        }
        pPort->ContinueIo(stOverlapped);
    }
    if (stOverlapped.lResult != 0) {
        errno = stOverlapped.lResult;
        return false;
    }
    ulCount = stOverlapped.InternalHigh;
    return true;
}
