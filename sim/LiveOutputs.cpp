// SPDX-License-Identifier: BSD-2-Clause
#include "LiveOutputs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "SimStream.h"

int64_t MonotonicNs() {
    timespec stNow{};
    clock_gettime(CLOCK_MONOTONIC, &stNow);
    return static_cast<int64_t>(stNow.tv_sec) * 1000000000 + stNow.tv_nsec;
}

namespace {

std::string ErrnoText() {
    return std::strerror(errno);
}

}  // namespace

// ---------------------------------------------------------------- file

CFileOutput::~CFileOutput() {
    Close();
}

bool CFileOutput::Open(const std::string& strPath, std::string& strError) {
    Close();
    if (strPath == "-") {
        m_hFile = STDOUT_FILENO;
        m_bStandardOutput = true;
        return true;
    }
    m_hFile = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_hFile < 0) {
        strError = "cannot write '" + strPath + "': " + ErrnoText();
        return false;
    }
    return true;
}

bool CFileOutput::Write(const uint8_t* pbyData, size_t nLength, std::string& strError) {
    while (nLength > 0 && m_hFile >= 0) {
        const ssize_t nWritten = ::write(m_hFile, pbyData, nLength);
        if (nWritten < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EPIPE) {
                Close();  // the reader is gone: nothing more to write
                return true;
            }
            strError = "write failed: " + ErrnoText();
            return false;
        }
        pbyData += nWritten;
        nLength -= static_cast<size_t>(nWritten);
    }
    return true;
}

void CFileOutput::Close() {
    if (m_hFile >= 0 && !m_bStandardOutput) {
        ::close(m_hFile);
    }
    m_hFile = -1;
}

// ---------------------------------------------------------------- connections

namespace {

using EState = SConnection::EState;

constexpr int64_t kGoodbyeNs = 2'000'000'000;
constexpr int64_t kRequestNs = 10'000'000'000;

void CloseConnection(SConnection& stLink) {
    if (stLink.hSocket >= 0) {
        ::close(stLink.hSocket);
    }
    stLink.hSocket = -1;
    stLink.eState = EState::kClosed;
    stLink.nQueued = 0;
    stLink.nRequest = 0;
}

void OpenConnection(SConnection& stLink, int hSocket, EState eState) {
    const int iOn = 1;
    setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &iOn, sizeof iOn);
    stLink.hSocket = hSocket;
    stLink.eState = eState;
    stLink.bChunked = false;
    stLink.ui64Streamed = 0;
    stLink.i64DeadlineNs = MonotonicNs() + kRequestNs;
    stLink.nRequest = 0;
    stLink.nQueued = 0;
}

bool QueueBytes(SConnection& stLink, const void* pData, size_t nLength) {
    if (stLink.nQueued + nLength > SConnection::kQueue) {
        return false;
    }
    std::memcpy(stLink.abyQueue + stLink.nQueued, pData, nLength);
    stLink.nQueued += nLength;
    return true;
}

// Queues stream bytes, framed as one chunk for NTRIP 2.0; false when they do not fit.
// At ui64DropAfter bytes the stream is cut, wherever that falls, and the connection
// ends once they are sent: a caster or link that fails in the middle of a record.
bool QueueStream(SConnection& stLink, const uint8_t* pbyData, size_t nLength,
                 uint64_t ui64DropAfter) {
    if (stLink.eState != EState::kStream) {
        return true;
    }
    size_t nTake = nLength;
    bool bCut = false;
    if (ui64DropAfter > 0 && stLink.ui64Streamed + nLength >= ui64DropAfter) {
        nTake = static_cast<size_t>(ui64DropAfter - stLink.ui64Streamed);
        bCut = true;
    }
    char szHead[24] = {};
    size_t nHead = 0;
    if (stLink.bChunked && nTake > 0) {
        nHead = static_cast<size_t>(std::snprintf(szHead, sizeof szHead, "%zx\r\n", nTake));
    }
    const size_t nTotal = nHead + nTake + (nHead > 0 ? 2 : 0);
    if (stLink.nQueued + nTotal > SConnection::kQueue) {
        return false;
    }
    QueueBytes(stLink, szHead, nHead);
    QueueBytes(stLink, pbyData, nTake);
    QueueBytes(stLink, "\r\n", nHead > 0 ? 2 : 0);
    stLink.ui64Streamed += nTake;
    if (bCut) {
        stLink.eState = EState::kReply;
    }
    return true;
}

// Half-closes and waits for the peer: closing a socket with unread input would reset
// the connection and could cut off what was sent last.
void SayGoodbye(SConnection& stLink) {
    ::shutdown(stLink.hSocket, SHUT_WR);
    stLink.eState = EState::kDraining;
    stLink.i64DeadlineNs = MonotonicNs() + kGoodbyeNs;
}

// Sends what the socket takes now; false when the connection has failed (it is then
// closed).
bool SendQueued(SConnection& stLink) {
    size_t nSent = 0;
    while (stLink.hSocket >= 0 && nSent < stLink.nQueued) {
        // MSG_NOSIGNAL: a peer that has gone away must not raise SIGPIPE.
        const ssize_t n =
            ::send(stLink.hSocket, stLink.abyQueue + nSent, stLink.nQueued - nSent, MSG_NOSIGNAL);
        if (n > 0) {
            nSent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            CloseConnection(stLink);
            return false;
        }
    }
    if (nSent > 0) {
        std::memmove(stLink.abyQueue, stLink.abyQueue + nSent, stLink.nQueued - nSent);
        stLink.nQueued -= nSent;
    }
    if (stLink.nQueued == 0 && stLink.eState == EState::kReply) {
        SayGoodbye(stLink);
    }
    return true;
}

// Reads and ignores what the peer sends (a receiver takes no orders here); false when
// the peer has closed or failed (the connection is then closed).
bool Discard(SConnection& stLink) {
    uint8_t abyDiscard[512];
    const ssize_t n = ::recv(stLink.hSocket, abyDiscard, sizeof abyDiscard, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        CloseConnection(stLink);
        return false;
    }
    return true;
}

pollfd PollFdOf(const SConnection& stLink) {
    const bool bWrite = stLink.nQueued > 0 && stLink.eState != EState::kDraining;
    return pollfd{stLink.hSocket, static_cast<short>(POLLIN | (bWrite ? POLLOUT : 0)), 0};
}

void Greet(SConnection& stLink, CSimStream* pStream, SSimBlock* pScratch, uint64_t ui64DropAfter) {
    if (pStream != nullptr && pScratch != nullptr) {
        pStream->Greeting(*pScratch);
        QueueStream(stLink, pScratch->abyBytes, pScratch->nLength, ui64DropAfter);
    }
}

}  // namespace

// ---------------------------------------------------------------- TCP/IP server

CTcpServer::~CTcpServer() {
    for (SConnection& stClient : Slots()) {
        CloseConnection(stClient);
    }
    if (m_hListen >= 0) {
        ::close(m_hListen);
    }
}

bool CTcpServer::Listen(const std::string& strAddress, unsigned uPort, std::string& strError) {
    sockaddr_in stAddress{};
    stAddress.sin_family = AF_INET;
    stAddress.sin_port = htons(static_cast<uint16_t>(uPort));
    if (inet_pton(AF_INET, strAddress.c_str(), &stAddress.sin_addr) != 1) {
        strError = "'" + strAddress + "' is not an IPv4 address";
        return false;
    }
    m_hListen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_hListen < 0) {
        strError = "cannot create a socket: " + ErrnoText();
        return false;
    }
    const int iOn = 1;
    setsockopt(m_hListen, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof iOn);
    // Clients waiting for a free slot wait in the backlog.
    if (::bind(m_hListen, reinterpret_cast<const sockaddr*>(&stAddress), sizeof stAddress) != 0 ||
        ::listen(m_hListen, SOMAXCONN) != 0) {
        strError =
            "cannot listen on " + strAddress + ":" + std::to_string(uPort) + ": " + ErrnoText();
        ::close(m_hListen);
        m_hListen = -1;
        return false;
    }
    socklen_t nLength = sizeof stAddress;
    getsockname(m_hListen, reinterpret_cast<sockaddr*>(&stAddress), &nLength);
    m_uPort = ntohs(stAddress.sin_port);
    // new[] without (): the queues stay untouched until a client uses them.
    m_iSlots = m_iMaxClients + (m_pCaster ? kRefusalSlots : 0);
    m_pastClients.reset(new SConnection[static_cast<size_t>(m_iSlots)]);
    m_pastShutdownFds.reset(new pollfd[static_cast<size_t>(m_iSlots) + 1]);
    return true;
}

int CTcpServer::ClientCount() const {
    int iCount = 0;
    for (const SConnection& stClient : Slots()) {
        iCount += stClient.eState == EState::kStream ? 1 : 0;
    }
    return iCount;
}

int CTcpServer::OpenCount() const {
    int iCount = 0;
    for (const SConnection& stClient : Slots()) {
        iCount += stClient.hSocket >= 0 ? 1 : 0;
    }
    return iCount;
}

bool CTcpServer::HasFreeSlot() const {
    for (const SConnection& stClient : Slots()) {
        if (stClient.hSocket < 0) {
            return true;
        }
    }
    return false;
}

size_t CTcpServer::LargestQueue() const {
    size_t nLargest = 0;
    for (const SConnection& stClient : Slots()) {
        if (stClient.eState == EState::kStream && stClient.nQueued > nLargest) {
            nLargest = stClient.nQueued;
        }
    }
    return nLargest;
}

void CTcpServer::Broadcast(const uint8_t* pbyRecord, size_t nLength) {
    for (SConnection& stClient : Slots()) {
        if (stClient.eState == EState::kStream &&
            !QueueStream(stClient, pbyRecord, nLength, m_ui64DropAfter)) {
            ++m_ui64Dropped;
        }
    }
}

void CTcpServer::Flush() {
    for (SConnection& stClient : Slots()) {
        if (stClient.hSocket >= 0 && stClient.eState != EState::kDraining) {
            SendQueued(stClient);
        }
    }
}

void CTcpServer::Accept(CSimStream* pStream, SSimBlock* pScratch) {
    // With every slot taken, NTRIP clients wait in the backlog for one to come free.
    while (!m_pCaster || HasFreeSlot()) {
        const int hSocket = ::accept4(m_hListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (hSocket < 0) {
            return;  // nothing more pending (or a client that gave up meanwhile)
        }
        SConnection* pFree = nullptr;
        for (SConnection& stClient : Slots()) {
            if (stClient.hSocket < 0) {
                pFree = &stClient;
                break;
            }
        }
        if (pFree == nullptr) {
            // A plain client cannot be told why; an NTRIP client is, once it asks.
            ::close(hSocket);
            std::fprintf(stderr,
                         "korvalin-sim: TCP/IP client refused: %d clients are connected "
                         "(--max-clients)\n",
                         m_iMaxClients);
            continue;
        }
        if (m_pCaster) {
            OpenConnection(*pFree, hSocket, EState::kRequest);
            continue;
        }
        OpenConnection(*pFree, hSocket, EState::kStream);
        Greet(*pFree, pStream, pScratch, m_ui64DropAfter);
        SendQueued(*pFree);
    }
}

// Reads an NTRIP client's request and answers it once its head is complete.
void CTcpServer::Request(SConnection& stClient, CSimStream* pStream, SSimBlock* pScratch) {
    const ssize_t n = ::recv(stClient.hSocket, stClient.achRequest + stClient.nRequest,
                             sizeof stClient.achRequest - stClient.nRequest, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        CloseConnection(stClient);
        return;
    }
    if (n < 0) {
        return;
    }
    stClient.nRequest += static_cast<size_t>(n);
    std::string strReply;
    bool bChunked = false;
    ENtripAnswer eAnswer = AnswerNtripRequest(
        std::string_view(stClient.achRequest, stClient.nRequest), *m_pCaster, strReply, bChunked);
    if (eAnswer == ENtripAnswer::kIncomplete) {
        if (stClient.nRequest == sizeof stClient.achRequest) {
            strReply = "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n\r\n";
        } else {
            return;
        }
    }
    if (eAnswer == ENtripAnswer::kStream && ClientCount() >= m_iMaxClients) {
        strReply = CasterFullReply(bChunked, *m_pCaster, m_iMaxClients);
        eAnswer = ENtripAnswer::kClose;
        std::fprintf(stderr,
                     "korvalin-sim: NTRIP client refused: %d clients are connected "
                     "(--max-clients)\n",
                     m_iMaxClients);
    }
    QueueBytes(stClient, strReply.data(), strReply.size());
    if (eAnswer == ENtripAnswer::kStream) {
        stClient.eState = EState::kStream;
        stClient.bChunked = bChunked;
        Greet(stClient, pStream, pScratch, m_ui64DropAfter);
    } else {
        stClient.eState = EState::kReply;
    }
    SendQueued(stClient);
}

int CTcpServer::AddPollFds(pollfd* astFds, int iFree) {
    int iUsed = 0;
    const int64_t i64Now = MonotonicNs();
    for (SConnection& stClient : Slots()) {
        // A client that sends no request, or does not close after the goodbye, is let go.
        if ((stClient.eState == EState::kRequest || stClient.eState == EState::kDraining) &&
            i64Now > stClient.i64DeadlineNs) {
            CloseConnection(stClient);
        }
        if (stClient.hSocket >= 0 && iUsed < iFree) {
            astFds[iUsed++] = PollFdOf(stClient);
        }
    }
    // With every slot taken, NTRIP clients wait in the backlog until one is free.
    if (m_hListen >= 0 && iUsed < iFree && (!m_pCaster || HasFreeSlot())) {
        astFds[iUsed++] = pollfd{m_hListen, POLLIN, 0};
    }
    return iUsed;
}

void CTcpServer::HandlePoll(const pollfd* astFds, int iCount, CSimStream* pStream,
                            SSimBlock* pScratch) {
    for (int i = 0; i < iCount; ++i) {
        if (astFds[i].revents == 0) {
            continue;
        }
        if (astFds[i].fd == m_hListen) {
            Accept(pStream, pScratch);
            continue;
        }
        for (SConnection& stClient : Slots()) {
            if (stClient.hSocket != astFds[i].fd) {
                continue;
            }
            if (astFds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (stClient.eState == EState::kRequest) {
                    Request(stClient, pStream, pScratch);
                    break;
                }
                if (!Discard(stClient)) {
                    break;
                }
            }
            if (astFds[i].revents & POLLOUT) {
                SendQueued(stClient);
            }
            break;
        }
    }
}

void CTcpServer::Shutdown() {
    if (m_hListen >= 0) {
        ::close(m_hListen);
        m_hListen = -1;
    }
    // Each client gets the end of the stream (the last chunk for NTRIP 2.0) and a
    // moment to close its side.
    for (SConnection& stClient : Slots()) {
        if (stClient.eState == EState::kStream) {
            if (stClient.bChunked) {
                QueueBytes(stClient, "0\r\n\r\n", 5);
            }
            stClient.eState = EState::kReply;
            SendQueued(stClient);
        } else if (stClient.eState == EState::kRequest) {
            CloseConnection(stClient);
        }
    }
    const int64_t i64Deadline = MonotonicNs() + 1000000000;
    while (OpenCount() > 0 && MonotonicNs() < i64Deadline) {
        pollfd* const astFds = m_pastShutdownFds.get();
        const int iCount = AddPollFds(astFds, MaxPollFds());
        if (::poll(astFds, static_cast<nfds_t>(iCount), 50) > 0) {
            HandlePoll(astFds, iCount, nullptr, nullptr);
        }
    }
    for (SConnection& stClient : Slots()) {
        CloseConnection(stClient);
    }
}

// ---------------------------------------------------------------- TCP/IP client

CTcpConnector::~CTcpConnector() {
    CloseConnection(m_stLink);
    if (m_hConnecting >= 0) {
        ::close(m_hConnecting);
    }
    if (m_pAddresses != nullptr) {
        freeaddrinfo(m_pAddresses);
    }
}

bool CTcpConnector::Open(const std::string& strTarget, std::string& strError) {
    const size_t nColon = strTarget.rfind(':');
    if (nColon == std::string::npos || nColon == 0) {
        strError = "--tcp-connect needs HOST:PORT";
        return false;
    }
    std::string strHost = strTarget.substr(0, nColon);
    if (strHost.front() == '[' && strHost.back() == ']') {
        strHost = strHost.substr(1, strHost.size() - 2);  // [IPv6]
    } else if (strHost.find(':') != std::string::npos) {
        strError = "an IPv6 address goes in brackets: [" + strHost + "]:PORT";
        return false;
    }
    m_strPort = strTarget.substr(nColon + 1);
    const bool bDigits = !m_strPort.empty() && m_strPort.size() <= 5 &&
                         m_strPort.find_first_not_of("0123456789") == std::string::npos;
    if (strHost.empty() || !bDigits || std::stol(m_strPort) < 1 || std::stol(m_strPort) > 65535) {
        strError = "--tcp-connect needs HOST:PORT with a port from 1 to 65535";
        return false;
    }
    m_strHost = strHost;
    m_strTarget = strTarget;
    addrinfo stHints{};
    stHints.ai_family = AF_UNSPEC;
    stHints.ai_socktype = SOCK_STREAM;
    const int iResult = getaddrinfo(m_strHost.c_str(), m_strPort.c_str(), &stHints, &m_pAddresses);
    if (iResult != 0) {
        m_pAddresses = nullptr;
        strError = "cannot find " + m_strHost + ": " + gai_strerror(iResult);
        return false;
    }
    return true;
}

void CTcpConnector::Attempt() {
    // The name is looked up again on every round: a server may move.
    if (m_pAddresses != nullptr) {
        freeaddrinfo(m_pAddresses);
        m_pAddresses = nullptr;
    }
    addrinfo stHints{};
    stHints.ai_family = AF_UNSPEC;
    stHints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(m_strHost.c_str(), m_strPort.c_str(), &stHints, &m_pAddresses) != 0) {
        m_pAddresses = nullptr;
    }
    m_pNext = m_pAddresses;
    m_i64AttemptNs = MonotonicNs();
    TryNextAddress();
}

void CTcpConnector::TryNextAddress() {
    while (m_pNext != nullptr) {
        const addrinfo* pAddress = m_pNext;
        m_pNext = m_pNext->ai_next;
        const int hSocket =
            ::socket(pAddress->ai_family, pAddress->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     pAddress->ai_protocol);
        if (hSocket < 0) {
            continue;
        }
        if (::connect(hSocket, pAddress->ai_addr, pAddress->ai_addrlen) == 0 ||
            errno == EINPROGRESS) {
            // Completed or not, the connection shows as writable.
            m_hConnecting = hSocket;
            m_i64ConnectDeadlineNs = MonotonicNs() + 5 * 1000000000LL;
            return;
        }
        ::close(hSocket);
    }
    m_i64NextAttemptNs = m_i64AttemptNs + 1000000000;
}

void CTcpConnector::Connected(int hSocket, CSimStream* pStream, SSimBlock* pScratch) {
    m_hConnecting = -1;
    OpenConnection(m_stLink, hSocket, EState::kStream);
    std::fprintf(stderr, "korvalin-sim: connected to %s\n", m_strTarget.c_str());
    Greet(m_stLink, pStream, pScratch, m_ui64DropAfter);
    SendQueued(m_stLink);
}

void CTcpConnector::Lost(const char* pszWhy) {
    CloseConnection(m_stLink);
    std::fprintf(stderr, "korvalin-sim: connection to %s %s; connecting again every second\n",
                 m_strTarget.c_str(), pszWhy);
    m_i64NextAttemptNs = MonotonicNs() + 1000000000;
}

int CTcpConnector::Service() {
    const int64_t i64Now = MonotonicNs();
    if (m_stLink.eState == EState::kDraining && i64Now > m_stLink.i64DeadlineNs) {
        Lost("not closed by the server");
    }
    if (m_hConnecting >= 0 && i64Now > m_i64ConnectDeadlineNs) {
        ::close(m_hConnecting);
        m_hConnecting = -1;
        TryNextAddress();
    }
    if (m_stLink.hSocket < 0 && m_hConnecting < 0 && i64Now >= m_i64NextAttemptNs) {
        Attempt();
    }
    if (m_stLink.hSocket < 0 && m_hConnecting < 0) {
        return static_cast<int>(std::max<int64_t>(1, (m_i64NextAttemptNs - i64Now) / 1000000));
    }
    return m_hConnecting >= 0 ? 100 : -1;
}

int CTcpConnector::AddPollFds(pollfd* astFds, int iFree) {
    if (iFree < 1) {
        return 0;
    }
    if (m_hConnecting >= 0) {
        astFds[0] = pollfd{m_hConnecting, POLLOUT, 0};
        return 1;
    }
    if (m_stLink.hSocket >= 0) {
        astFds[0] = PollFdOf(m_stLink);
        return 1;
    }
    return 0;
}

void CTcpConnector::HandlePoll(const pollfd* astFds, int iCount, CSimStream* pStream,
                               SSimBlock* pScratch) {
    for (int i = 0; i < iCount; ++i) {
        if (astFds[i].revents == 0) {
            continue;
        }
        if (astFds[i].fd == m_hConnecting) {
            int iError = 0;
            socklen_t nLength = sizeof iError;
            getsockopt(m_hConnecting, SOL_SOCKET, SO_ERROR, &iError, &nLength);
            if (iError == 0) {
                Connected(m_hConnecting, pStream, pScratch);
            } else {
                ::close(m_hConnecting);
                m_hConnecting = -1;
                TryNextAddress();
            }
        } else if (astFds[i].fd == m_stLink.hSocket && m_stLink.hSocket >= 0) {
            const bool bDraining = m_stLink.eState == EState::kDraining;
            if ((astFds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !Discard(m_stLink)) {
                Lost(bDraining ? "cut after --drop-after bytes" : "closed by the server");
                continue;
            }
            if ((astFds[i].revents & POLLOUT) && !SendQueued(m_stLink)) {
                Lost("failed");
            }
        }
    }
}

void CTcpConnector::Queue(const uint8_t* pbyRecord, size_t nLength) {
    // Records made while no server listens are not sent, as with a real receiver.
    if (m_stLink.eState == EState::kStream &&
        !QueueStream(m_stLink, pbyRecord, nLength, m_ui64DropAfter)) {
        ++m_ui64Dropped;
    }
}

void CTcpConnector::Flush() {
    if (m_stLink.hSocket >= 0 && m_stLink.eState != EState::kDraining && !SendQueued(m_stLink)) {
        Lost("failed");
    }
}

void CTcpConnector::Shutdown() {
    if (m_hConnecting >= 0) {
        ::close(m_hConnecting);
        m_hConnecting = -1;
    }
    if (m_stLink.eState == EState::kStream) {
        m_stLink.eState = EState::kReply;
        SendQueued(m_stLink);
    }
    const int64_t i64Deadline = MonotonicNs() + 1000000000;
    while (m_stLink.hSocket >= 0 && MonotonicNs() < i64Deadline) {
        pollfd stFd = PollFdOf(m_stLink);
        if (::poll(&stFd, 1, 50) > 0) {
            if ((stFd.revents & (POLLIN | POLLHUP | POLLERR)) && !Discard(m_stLink)) {
                break;
            }
            if (stFd.revents & POLLOUT) {
                SendQueued(m_stLink);
            }
        }
    }
    CloseConnection(m_stLink);
}

// ---------------------------------------------------------------- pseudo-terminal

CPtyPort::~CPtyPort() {
    Close();
}

bool CPtyPort::Open(long lBaudrate, std::string& strError) {
    // Raw mode on the line: no echo, no line editing, no CR/LF translation of the bytes.
    termios stTermios{};
    cfmakeraw(&stTermios);
    cfsetispeed(&stTermios, B115200);
    cfsetospeed(&stTermios, B115200);
    if (openpty(&m_hMaster, &m_hSlave, m_szName, &stTermios, nullptr) != 0) {
        strError = "cannot create a pseudo-terminal: " + ErrnoText();
        m_hMaster = m_hSlave = -1;
        return false;
    }
    fcntl(m_hMaster, F_SETFL, fcntl(m_hMaster, F_GETFL) | O_NONBLOCK);
    fcntl(m_hMaster, F_SETFD, FD_CLOEXEC);
    fcntl(m_hSlave, F_SETFD, FD_CLOEXEC);
    m_dBytesPerSecond = static_cast<double>(lBaudrate) / 10.0;
    // Two seconds of the line, but room for the largest observation record at least.
    m_nCapacity = static_cast<size_t>(std::fmin(static_cast<double>(kTransmitBuffer),
                                                std::fmax(1024.0, 2.0 * m_dBytesPerSecond)));
    m_i64LastPumpNs = MonotonicNs();
    return true;
}

void CPtyPort::Queue(const uint8_t* pbyRecord, size_t nLength) {
    if (m_nQueued + nLength > m_nCapacity) {
        ++m_ui64Dropped;
        return;
    }
    std::memcpy(m_abyQueue + m_nQueued, pbyRecord, nLength);
    m_nQueued += nLength;
}

int CPtyPort::Unread() const {
    int iUnread = 0;
    if (m_hSlave < 0 || ioctl(m_hSlave, FIONREAD, &iUnread) != 0) {
        return 0;
    }
    return iUnread;
}

int CPtyPort::Pump() {
    const int64_t i64Now = MonotonicNs();
    m_dCredit += static_cast<double>(i64Now - m_i64LastPumpNs) * 1e-9 * m_dBytesPerSecond;
    m_i64LastPumpNs = i64Now;
    // The line does not save up: after a quiet spell it still sends at its rate.
    m_dCredit = std::fmin(m_dCredit, std::fmax(64.0, m_dBytesPerSecond * 0.02));
    if (m_nQueued == 0) {
        return -1;
    }
    size_t nSend = static_cast<size_t>(m_dCredit);
    if (nSend > m_nQueued) {
        nSend = m_nQueued;
    }
    // A terminal's input buffer holds 4095 bytes; a reader that is absent or falls
    // behind loses what arrives beyond that, as a UART overruns, unless the run waits.
    const int iRoom = 4095 - Unread();
    if (m_bWaitForReader) {
        nSend = std::min(nSend, static_cast<size_t>(std::max(iRoom, 0)));
        if (nSend == 0) {
            return 1;
        }
    }
    if (nSend > 0) {
        m_dCredit -= static_cast<double>(nSend);
        size_t nWritten = 0;
        if (iRoom >= static_cast<int>(nSend)) {
            const ssize_t n = ::write(m_hMaster, m_abyQueue, nSend);
            nWritten = n > 0 ? static_cast<size_t>(n) : 0;
        }
        m_ui64Lost += nSend - nWritten;
        std::memmove(m_abyQueue, m_abyQueue + nSend, m_nQueued - nSend);
        m_nQueued -= nSend;
    }
    if (m_nQueued == 0) {
        return -1;
    }
    const double dWait = (1.0 - m_dCredit) / m_dBytesPerSecond * 1000.0;
    return dWait < 1.0 ? 1 : static_cast<int>(std::ceil(std::fmin(dWait, 10.0)));
}

int CPtyPort::AddPollFds(pollfd* astFds, int iFree) {
    if (m_hMaster < 0 || iFree < 1) {
        return 0;
    }
    astFds[0] = pollfd{m_hMaster, POLLIN, 0};
    return 1;
}

void CPtyPort::HandlePoll(const pollfd* astFds, int iCount) {
    for (int i = 0; i < iCount; ++i) {
        if (astFds[i].fd == m_hMaster && (astFds[i].revents & POLLIN)) {
            // What a reader sends to the receiver (or echoes back) is read and ignored.
            uint8_t abyDiscard[512];
            while (::read(m_hMaster, abyDiscard, sizeof abyDiscard) > 0) {
            }
        }
    }
}

void CPtyPort::Close() {
    if (m_hMaster >= 0) {
        ::close(m_hMaster);
    }
    if (m_hSlave >= 0) {
        ::close(m_hSlave);
    }
    m_hMaster = m_hSlave = -1;
}
