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

#include "SocketFd.h"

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

using binex_test::CFd;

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
