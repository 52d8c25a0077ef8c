// SPDX-License-Identifier: BSD-2-Clause
// Loopback peers for the TCP/IP tests: real sockets on 127.0.0.1, driven from
// the test's own thread (the kernel completes a connection before it is accepted).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

namespace tcpip_test {

using namespace std::chrono_literals;

constexpr auto kPatience = std::chrono::seconds(60);

// Polls fnDone until it holds or the patience runs out.
template <typename F>
bool WaitFor(F fnDone) {
    const auto tDeadline = std::chrono::steady_clock::now() + kPatience;
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() > tDeadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// One owned descriptor.
class CFd {
public:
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

    bool WriteAll(const std::string& str) const {
        size_t nDone = 0;
        while (nDone < str.size()) {
            const ssize_t n = ::send(m_hFd, str.data() + nDone, str.size() - nDone, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            nDone += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads until the other side shuts down its sending; false on an error or no end in time.
    bool ReadToEnd(std::string& strRead) const {
        const auto tDeadline = std::chrono::steady_clock::now() + kPatience;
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

// A TCP socket bound to 127.0.0.1 on a port of the system's choosing.
inline CFd BoundSocket(uint16_t& usPort) {
    CFd oFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in stAddress{};
    stAddress.sin_family = AF_INET;
    stAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(stAddress);
    if (::bind(oFd.Get(), reinterpret_cast<sockaddr*>(&stAddress), sizeof(stAddress)) != 0 ||
        ::getsockname(oFd.Get(), reinterpret_cast<sockaddr*>(&stAddress), &nLength) != 0) {
        return CFd();
    }
    usPort = ntohs(stAddress.sin_port);
    return oFd;
}

// A listening peer.
class CLoopbackPeer {
public:
    explicit CLoopbackPeer(int iBacklog = 16) : m_oListen(BoundSocket(m_usPort)) {
        if (::listen(m_oListen.Get(), iBacklog) != 0) {
            m_oListen.Close();
        }
    }
    bool IsListening() const { return m_oListen.IsOpen(); }
    uint16_t Port() const { return m_usPort; }

    // The next connection; not open when none came in time.
    CFd Accept() const {
        pollfd stPoll{m_oListen.Get(), POLLIN, 0};
        if (::poll(&stPoll, 1, static_cast<int>(kPatience / 1ms)) <= 0) {
            return CFd();
        }
        return CFd(::accept4(m_oListen.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    uint16_t m_usPort = 0;
    CFd m_oListen;
};

}  // namespace tcpip_test
