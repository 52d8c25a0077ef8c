// SPDX-License-Identifier: BSD-2-Clause
// A manual-reset event that poll() can wait for: once set it stays set until it
// is reset. The port's transfers signal completion through it, and the listener
// waits for it together with its stop event.
#pragma once

#include <mutex>

struct SSerialOverlapped;

class CSerialEvent {
public:
    CSerialEvent() = default;
    CSerialEvent(const CSerialEvent&) = delete;
    CSerialEvent& operator=(const CSerialEvent&) = delete;
    ~CSerialEvent() { Close(); }

    // A fresh event, not set; an event already created is closed first. False
    // with errno set when the platform refuses.
    bool Create();
    void Close();
    bool IsCreated() const { return m_ahPipe[0] >= 0; }

    // Set and IsSet may be called from any thread; Create, Close and Reset only
    // by the thread that uses the event.
    bool Set();
    void Reset();
    bool IsSet() const;
    // Readable while the event is set.
    int GetWaitHandle() const { return m_ahPipe[0]; }

    // The pending transfer that sets this event when it completes; it is carried
    // on by whoever waits for the event. Only the thread that started it touches it.
    SSerialOverlapped* GetPending() const { return m_pPending; }
    void SetPending(SSerialOverlapped* pPending) { m_pPending = pPending; }

private:
    int m_ahPipe[2] = {-1, -1};
    mutable std::mutex m_oMutex;
    bool m_bSet = false;
    SSerialOverlapped* m_pPending = nullptr;
};
