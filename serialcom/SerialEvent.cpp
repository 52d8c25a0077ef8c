// SPDX-License-Identifier: BSD-2-Clause
// The event behind the port's transfers and the listener's stop: a pipe whose read end
// is readable while the event is set.
#include "SerialEvent.h"

#include <fcntl.h>
#include <unistd.h>

bool CSerialEvent::Create() {
    Close();
    int ahPipe[2];
    if (::pipe(ahPipe) != 0) {
        return false;
    }
    for (int hEnd : ahPipe) {
        ::fcntl(hEnd, F_SETFD, FD_CLOEXEC);
        ::fcntl(hEnd, F_SETFL, ::fcntl(hEnd, F_GETFL) | O_NONBLOCK);
    }
    std::lock_guard<std::mutex> oLock(m_oMutex);
    m_ahPipe[0] = ahPipe[0];
    m_ahPipe[1] = ahPipe[1];
    m_bSet = false;
    return true;
}

void CSerialEvent::Close() {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    for (int& hEnd : m_ahPipe) {
        if (hEnd >= 0) {
            ::close(hEnd);
            hEnd = -1;
        }
    }
    m_bSet = false;
    m_pPending = nullptr;
}

bool CSerialEvent::Set() {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    if (m_ahPipe[1] < 0) {
        return false;
    }
    if (!m_bSet) {
        // One byte in the pipe while set: poll() sees it, a second Set adds nothing.
        const char cByte = 1;
        if (::write(m_ahPipe[1], &cByte, 1) != 1) {
            return false;
        }
        m_bSet = true;
    }
    return true;
}

void CSerialEvent::Reset() {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    if (m_bSet) {
        char cByte;
        while (::read(m_ahPipe[0], &cByte, 1) == 1) {
        }
        m_bSet = false;
    }
}

bool CSerialEvent::IsSet() const {
    std::lock_guard<std::mutex> oLock(m_oMutex);
    return m_bSet;
}
