// SPDX-License-Identifier: BSD-2-Clause
#include "NetAddress.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

bool ParseHostPort(const std::string& strValue, bool bListen, std::string& strHost,
                   uint16_t& usPort) {
    const size_t nColon = strValue.rfind(':');
    const std::string strPort =
        nColon == std::string::npos ? strValue : strValue.substr(nColon + 1);
    if (strPort.empty() || strPort.size() > 5 ||
        strPort.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const long lPort = std::stol(strPort);
    if (lPort < (bListen ? 0 : 1) || lPort > 65535) {
        return false;
    }
    std::string strAddress = nColon == std::string::npos ? "" : strValue.substr(0, nColon);
    if (strAddress.size() >= 2 && strAddress.front() == '[' && strAddress.back() == ']') {
        strAddress = strAddress.substr(1, strAddress.size() - 2);
    } else if (strAddress.find_first_of("[]") != std::string::npos) {
        return false;
    }
    if (strAddress.empty() && (!bListen || nColon != std::string::npos)) {
        return false;
    }
    strHost = strAddress;
    usPort = static_cast<uint16_t>(lPort);
    return true;
}

std::string JoinHostPort(const std::string& strHost, unsigned uPort) {
    if (strHost.find(':') != std::string::npos) {
        return "[" + strHost + "]:" + std::to_string(uPort);
    }
    return strHost + ":" + std::to_string(uPort);
}

std::string NumericHost(const sockaddr* pstAddress) {
    char szHost[NI_MAXHOST] = {};
    const socklen_t nLength =
        pstAddress->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (::getnameinfo(pstAddress, nLength, szHost, sizeof(szHost), nullptr, 0, NI_NUMERICHOST) !=
        0) {
        return "?";
    }
    return szHost;
}

std::string AddressText(const sockaddr* pstAddress) {
    uint16_t usPort = 0;
    if (pstAddress->sa_family == AF_INET6) {
        usPort = ntohs(reinterpret_cast<const sockaddr_in6*>(pstAddress)->sin6_port);
    } else if (pstAddress->sa_family == AF_INET) {
        usPort = ntohs(reinterpret_cast<const sockaddr_in*>(pstAddress)->sin_port);
    }
    return JoinHostPort(NumericHost(pstAddress), usPort);
}

CResolved::~CResolved() {
    if (m_pstResult != nullptr) {
        ::freeaddrinfo(m_pstResult);
    }
}

bool CResolved::Resolve(const std::string& strHost, uint16_t usPort, int iSocketType, bool bPassive,
                        std::string& strError) {
    addrinfo stHints{};
    stHints.ai_family = AF_UNSPEC;
    stHints.ai_socktype = iSocketType;
    stHints.ai_flags = bPassive ? AI_PASSIVE : 0;
    const std::string strPort = std::to_string(usPort);
    const int iResult = ::getaddrinfo(strHost.empty() ? nullptr : strHost.c_str(), strPort.c_str(),
                                      &stHints, &m_pstResult);
    if (iResult != 0 || m_pstResult == nullptr) {
        strError = "cannot resolve '" + strHost +
                   "': " + (iResult != 0 ? ::gai_strerror(iResult) : "no address");
        return false;
    }
    return true;
}

namespace {

// One non-blocking attempt; 0 or the error number.
int ConnectOne(int hSocket, const addrinfo* pstAddress, const std::atomic<int>* pbCancel,
               int iTimeoutMs) {
    if (::connect(hSocket, pstAddress->ai_addr, pstAddress->ai_addrlen) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS && errno != EINTR) {
        return errno;
    }
    const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
    while (std::chrono::steady_clock::now() < tDeadline) {
        if (pbCancel != nullptr && *pbCancel != 0) {
            return ECANCELED;
        }
        pollfd stPoll{hSocket, POLLOUT, 0};
        const int iReady = ::poll(&stPoll, 1, 50);
        if (iReady > 0) {
            int iError = 0;
            socklen_t nLength = sizeof(iError);
            if (::getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &iError, &nLength) != 0) {
                return errno;
            }
            return iError;
        }
        if (iReady < 0 && errno != EINTR) {
            return errno;
        }
    }
    return ETIMEDOUT;
}

}  // namespace

int ConnectStream(const std::string& strHost, uint16_t usPort, const std::atomic<int>* pbCancel,
                  int iTimeoutMs, int& iError, std::string& strError) {
    CResolved oResolved;
    if (!oResolved.Resolve(strHost, usPort, SOCK_STREAM, false, strError)) {
        iError = EHOSTUNREACH;
        return -1;
    }
    iError = EHOSTUNREACH;
    for (const addrinfo* p = oResolved.First(); p != nullptr; p = p->ai_next) {
        const int hSocket =
            ::socket(p->ai_family, p->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, p->ai_protocol);
        if (hSocket < 0) {
            iError = errno;
            continue;
        }
        iError = ConnectOne(hSocket, p, pbCancel, iTimeoutMs);
        if (iError == 0) {
            const int iFlags = ::fcntl(hSocket, F_GETFL);
            ::fcntl(hSocket, F_SETFL, iFlags & ~O_NONBLOCK);
            return hSocket;
        }
        ::close(hSocket);
        if (iError == ECANCELED) {
            break;
        }
    }
    strError = "cannot connect to " + JoinHostPort(strHost, usPort) + ": " + std::strerror(iError);
    return -1;
}
