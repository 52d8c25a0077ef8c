// SPDX-License-Identifier: BSD-2-Clause
// Listens on the serial port's diagnostic channel for the life of the object.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "SerialTrace.h"

// Collects serial diagnostics so a test can inspect them or block until they arrive. Construction
// installs the object as the sink and destruction clears it, which ties capture to one address and
// rules out copying. OnSerialTrace files each line under the mutex and wakes waiters, while the
// readers return copies taken under the same mutex.
class CTraceCapture final : public CSerialTraceSink {
public:
    using Texts = std::vector<std::string>;

    CTraceCapture() { SetSerialTraceSink(this); }
    CTraceCapture(const CTraceCapture&) = delete;
    CTraceCapture& operator=(const CTraceCapture&) = delete;
    ~CTraceCapture() { SetSerialTraceSink(nullptr); }

    void OnSerialTrace(const SSerialTraceLine& stLine) override {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        // A line that fails this check is counted and still stored below, so it appears in both
        // the count and a list.
        if (std::string(stLine.pszTag) != "serialcom/serial" || stLine.iLine <= 0) {
            ++m_nUntagged;
        }
        (stLine.eKind == ESerialTraceKind::Warning ? m_astrWarnings : m_astrAssertions)
            .emplace_back(stLine.pszText);
        m_oChanged.notify_all();
    }

    Texts Warnings() {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_astrWarnings;
    }
    Texts Assertions() {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_astrAssertions;
    }
    size_t Count(const std::string& strWarning) {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        size_t nCount = 0;
        for (const std::string& str : m_astrWarnings) {
            nCount += str == strWarning ? 1 : 0;
        }
        return nCount;
    }
    // Lines without the tag and a line number.
    size_t Untagged() {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        return m_nUntagged;
    }
    bool WaitUntil(const std::function<bool(const Texts&)>& fnDone) {
        std::unique_lock<std::mutex> oLock(m_oMutex);
        // The predicate runs with m_oMutex held, so it must use its argument; calling Warnings()
        // or Count() from it would lock the mutex twice. False means 60 seconds passed
        // unsatisfied.
        return m_oChanged.wait_for(oLock, std::chrono::seconds(60),
                                   [&] { return fnDone(m_astrWarnings); });
    }
    void Clear() {
        std::lock_guard<std::mutex> oLock(m_oMutex);
        m_astrWarnings.clear();
        m_astrAssertions.clear();
    }

private:
    std::mutex m_oMutex;
    std::condition_variable m_oChanged;
    Texts m_astrWarnings;
    Texts m_astrAssertions;
    size_t m_nUntagged = 0;
};
