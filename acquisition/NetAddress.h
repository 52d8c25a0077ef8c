// SPDX-License-Identifier: BSD-2-Clause
// Host names, IPv4 and IPv6 addresses and ports as the network sources take them.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <string>

// HOST:PORT or [IPV6]:PORT, the port from 1 to 65535 in decimal digits alone.
// With bListen also PORT alone (host then empty) and port 0 (any free port). The
// brackets are removed from strHost.
bool ParseHostPort(const std::string& strValue, bool bListen, std::string& strHost,
                   uint16_t& usPort);

// "host:port", "[v6]:port" for a host that holds a colon.
std::string JoinHostPort(const std::string& strHost, unsigned uPort);

// The numeric address and port of a socket address, as JoinHostPort writes them.
std::string AddressText(const sockaddr* pstAddress);
// Only the numeric address.
std::string NumericHost(const sockaddr* pstAddress);

// The addresses of strHost (any family), freed with the object.
class CResolved {
public:
    CResolved() = default;
    ~CResolved();
    CResolved(const CResolved&) = delete;
    CResolved& operator=(const CResolved&) = delete;

    // With bPassive an empty host means every local address. False with strError
    // ("cannot resolve 'HOST': ...") when the name has no address.
    bool Resolve(const std::string& strHost, uint16_t usPort, int iSocketType, bool bPassive,
                 std::string& strError);
    const addrinfo* First() const { return m_pstResult; }

private:
    addrinfo* m_pstResult = nullptr;
};

// A blocking stream connection to the first address of strHost that answers, given
// up after iTimeoutMs or once *pbCancel is non-zero; the descriptor, or -1 with
// the system's error number in iError.
int ConnectStream(const std::string& strHost, uint16_t usPort, const std::atomic<int>* pbCancel,
                  int iTimeoutMs, int& iError, std::string& strError);
