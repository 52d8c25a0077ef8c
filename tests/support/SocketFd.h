// SPDX-License-Identifier: BSD-2-Clause
// An owned socket or file descriptor for the tests that talk over loopback.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>

namespace binex_test {

// Sends all of str on a connected socket; false when the peer is gone.
inline bool SendAll(int hSocket, const std::string& str) {
    size_t nSent = 0;
    while (nSent < str.size()) {
        const ssize_t n = ::send(hSocket, str.data() + nSent, str.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        nSent += static_cast<size_t>(n);
    }
    return true;
}

// One owned descriptor.
class CFd {
public:
    static constexpr std::chrono::seconds kReadPatience{60};

    explicit CFd(int hFd = -1) : m_hFd(hFd) {}
    CFd(CFd&& oOther) noexcept : m_hFd(std::exchange(oOther.m_hFd, -1)) {}
    CFd& operator=(CFd&& oOther) noexcept {
        Close();
        m_hFd = std::exchange(oOther.m_hFd, -1);
        return *this;
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    ~CFd() { Close(); }

    int Get() const { return m_hFd; }
    bool IsOpen() const { return m_hFd >= 0; }
    void Close() {
        if (m_hFd >= 0) {
            ::close(m_hFd);
            m_hFd = -1;
        }
    }

    bool WriteAll(const std::string& str) const { return SendAll(m_hFd, str); }

    // Reads until the other side shuts down its sending; false on an error or no end in time.
    bool ReadToEnd(std::string& strRead) const {
        const auto tDeadline = std::chrono::steady_clock::now() + kReadPatience;
        char ach[4096];
        while (std::chrono::steady_clock::now() < tDeadline) {
            pollfd stPoll{m_hFd, POLLIN, 0};
            if (::poll(&stPoll, 1, 100) <= 0) {
                continue;
            }
            const ssize_t n = ::recv(m_hFd, ach, sizeof(ach), 0);
            if (n == 0) {
                return true;
            }
            if (n < 0) {
                return false;
            }
            strRead.append(ach, static_cast<size_t>(n));
        }
        return false;
    }

private:
    int m_hFd;
};

}  // namespace binex_test
