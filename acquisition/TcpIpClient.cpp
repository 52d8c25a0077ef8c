// SPDX-License-Identifier: BSD-2-Clause
#include "TcpIpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "Ringbuffer.h"

namespace {

// The receive thread the calling thread runs, if any.
thread_local const CReceiveThread* t_pCurrentReceiveThread = nullptr;

// The slice in which a connect in progress looks at its cancel flag.
constexpr int kConnectSliceMs = 50;

}  // namespace

bool CThreadMessageQueue::PostThreadMessage(uint32_t ulMessage, intptr_t iWParam,
                                            intptr_t iLParam) {
    std::lock_guard<std::mutex> oLock(m_oLock);
    if (m_ulCount == kCapacity) {
        return false;
    }
    m_astMessages[(m_ulFirst + m_ulCount) % kCapacity] = {ulMessage, iWParam, iLParam};
    ++m_ulCount;
    return true;
}

bool CThreadMessageQueue::PeekMessage(SThreadMessage& stMsg) {
    std::lock_guard<std::mutex> oLock(m_oLock);
    if (m_ulCount == 0) {
        return false;
    }
    stMsg = m_astMessages[m_ulFirst];
    m_ulFirst = (m_ulFirst + 1) % kCapacity;
    --m_ulCount;
    return true;
}

void CThreadMessageQueue::Clear() {
    std::lock_guard<std::mutex> oLock(m_oLock);
    m_ulFirst = 0;
    m_ulCount = 0;
}

CTcpIpClient::CTcpIpClient(uint32_t ulSelectTimeoutMs, uint32_t ulConnectTimeoutMs)
    : m_ulSelectTimeoutMs(ulSelectTimeoutMs), m_ulConnectTimeoutMs(ulConnectTimeoutMs) {
    CreateSocket();
}

CTcpIpClient::~CTcpIpClient() {
    EndReceiveThreads();
    if (m_hSocket != kInvalidSocket) {
        ::close(m_hSocket);
    }
}

void CTcpIpClient::CreateSocket() {
    // Not inherited by programs this process starts.
    m_hSocket = ::socket(m_iFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void CTcpIpClient::ReplaceSocket() {
    ::close(m_hSocket);
    CreateSocket();
}

bool CTcpIpClient::Connect(const std::string& strAddress, uint16_t usPort) {
    sockaddr_in stAddress{};
    stAddress.sin_family = AF_INET;
    // Text that does not convert gives the all-ones address, whose connect fails.
    stAddress.sin_addr.s_addr = ::inet_addr(strAddress.c_str());
    stAddress.sin_port = htons(usPort);
    return Connect(reinterpret_cast<const sockaddr*>(&stAddress), sizeof(stAddress));
}

bool CTcpIpClient::Connect(const sockaddr* pstAddress, socklen_t nLength) {
    if (m_hSocket == kInvalidSocket) {
        m_iLastError = EBADF;
        return false;
    }
    // The socket already carries a connection, live or closed by the peer; a
    // second receive thread must never serve it.
    if (m_pReceiveThread != nullptr) {
        m_iLastError = EISCONN;
        return false;
    }
    if (pstAddress == nullptr || nLength <= 0 ||
        static_cast<size_t>(nLength) > sizeof(m_stAddress)) {
        m_iLastError = EINVAL;
        return false;
    }
    std::memset(&m_stAddress, 0, sizeof(m_stAddress));
    std::memcpy(&m_stAddress, pstAddress, static_cast<size_t>(nLength));
    m_nAddressLength = nLength;
    if (pstAddress->sa_family != m_iFamily) {
        m_iFamily = pstAddress->sa_family;
        ReplaceSocket();
        if (m_hSocket == kInvalidSocket) {
            m_iLastError = errno;
            return false;
        }
    }
    if (!ConnectSocket()) {
        ReplaceSocket();
        return false;
    }
    return StartReceiveThread();
}

bool CTcpIpClient::ConnectSocket() {
    // Non-blocking only for the attempt, so that it can be given up after the limit.
    const int iFlags = ::fcntl(m_hSocket, F_GETFL);
    if (iFlags == -1 || ::fcntl(m_hSocket, F_SETFL, iFlags | O_NONBLOCK) == -1) {
        m_iLastError = errno;
        return false;
    }
    int iError = 0;
    if (::connect(m_hSocket, reinterpret_cast<const sockaddr*>(&m_stAddress), m_nAddressLength) !=
        0) {
        iError = errno;
    }
    if (iError == EINPROGRESS || iError == EINTR) {
        const auto oDeadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(m_ulConnectTimeoutMs);
        iError = ETIMEDOUT;
        while (true) {
            const auto oLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                oDeadline - std::chrono::steady_clock::now());
            if (oLeft.count() < 0) {
                break;
            }
            if (m_pbConnectCancel != nullptr && *m_pbConnectCancel != 0) {
                iError = ECANCELED;
                break;
            }
            pollfd stPoll{m_hSocket, POLLOUT, 0};
            const int iReady = ::poll(
                &stPoll, 1, static_cast<int>(std::min<long long>(oLeft.count(), kConnectSliceMs)));
            if ((iReady < 0 && errno == EINTR) || iReady == 0) {
                iError = ETIMEDOUT;
                continue;
            }
            if (iReady < 0) {
                iError = errno;
            } else if (iReady > 0) {
                socklen_t nLength = sizeof(iError);
                if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &iError, &nLength) != 0) {
                    iError = errno;
                }
            }
            break;
        }
    }
    ::fcntl(m_hSocket, F_SETFL, iFlags);
    m_iLastError = iError;
    return iError == 0;
}

bool CTcpIpClient::StartReceiveThread() {
    CReceiveThread* pThread = FreeReceiveThread();
    const int hOwnSocket = ::fcntl(m_hSocket, F_DUPFD_CLOEXEC, 0);
    if (hOwnSocket == -1) {
        m_iLastError = errno;
        return false;
    }
    pThread->m_pClient = this;
    pThread->m_hSocket = hOwnSocket;
    pThread->m_oQueue.Clear();
    pThread->m_bEnded = false;
    pThread->m_bPeerClosed = false;
    pThread->m_bStopRequested = false;
    pThread->m_iReceiveError = 0;
    pThread->m_ui64Started = ++m_ui64ThreadsStarted;
    pThread->m_stSummary = SReceiveSummary{};
    pThread->m_oThread = std::thread([pThread] { ReceiveThreadProc(pThread); });
    m_pReceiveThread = pThread;
    m_hReceiveThread = pThread->m_oThread.get_id();
    return true;
}

CReceiveThread* CTcpIpClient::FreeReceiveThread() {
    CReceiveThread* pOldest = nullptr;
    for (CReceiveThread& oThread : m_aoReceiveThreads) {
        if (oThread.m_oThread.joinable() && oThread.m_bEnded) {
            Join(oThread);
        }
        if (!oThread.m_oThread.joinable()) {
            return &oThread;
        }
        if (pOldest == nullptr || oThread.m_ui64Started < pOldest->m_ui64Started) {
            pOldest = &oThread;
        }
    }
    // Every slot holds a thread still lingering on an old connection (only called
    // without a current one): the oldest gives up its linger and ends in its next pass.
    if (pOldest == nullptr) {
        return &m_aoReceiveThreads[0];
    }
    pOldest->m_bStopRequested = true;
    pOldest->m_oQueue.PostThreadMessage(kWmQuit, 0, 0);
    Join(*pOldest);
    return pOldest;
}

void CTcpIpClient::Join(CReceiveThread& oThread) {
    oThread.m_oThread.join();
    m_stLastSummary = oThread.m_stSummary;
}

bool CTcpIpClient::Disconnect(bool bRecreate, int iLingerMs) {
    const bool bClosed = CloseConnection(iLingerMs);
    // The descriptor is released even when close reports an error, so a client
    // asked to recreate always ends up with a socket to connect.
    if (bRecreate && m_hSocket == kInvalidSocket) {
        CreateSocket();
    }
    return bClosed;
}

bool CTcpIpClient::CloseConnection(int iLingerMs) {
    ShutdownConnection(iLingerMs);
    if (m_hSocket == kInvalidSocket) {
        return false;
    }
    // Its number may soon belong to another file: it is never handed to the system again.
    const int iResult = ::close(m_hSocket);
    m_hSocket = kInvalidSocket;
    return iResult == 0;
}

bool CTcpIpClient::ShutdownConnection(int iLingerMs) {
    if (m_hSocket != kInvalidSocket) {
        ::shutdown(m_hSocket, SHUT_WR);
    }
    if (m_pReceiveThread != nullptr) {
        m_pReceiveThread->m_bStopRequested = true;
        m_pReceiveThread->m_oQueue.PostThreadMessage(kWmQuit, iLingerMs, 0);
        m_pReceiveThread = nullptr;
        m_hReceiveThread = std::thread::id();
    }
    return true;
}

bool CTcpIpClient::Send(const uint8_t* pbyBlock, int iLength) {
    if (m_hSocket == kInvalidSocket || pbyBlock == nullptr || iLength < 0) {
        return false;
    }
    // A connection the peer has closed reports an error instead of ending the process.
    const ssize_t nSent = ::send(m_hSocket, pbyBlock, static_cast<size_t>(iLength), MSG_NOSIGNAL);
    return nSent == iLength;
}

bool CTcpIpClient::IsClosedByPeer() const {
    return m_pReceiveThread != nullptr && m_pReceiveThread->m_bEnded &&
           m_pReceiveThread->m_bPeerClosed;
}

bool CTcpIpClient::HasConnectionEnded() const {
    return m_pReceiveThread != nullptr && m_pReceiveThread->m_bEnded;
}

int CTcpIpClient::GetReceiveError() const {
    return m_pReceiveThread != nullptr ? m_pReceiveThread->m_iReceiveError.load() : 0;
}

bool CTcpIpClient::IsStopRequested() {
    return t_pCurrentReceiveThread != nullptr && t_pCurrentReceiveThread->m_bStopRequested;
}

void CTcpIpClient::WaitForReceiveThreads() {
    for (CReceiveThread& oThread : m_aoReceiveThreads) {
        if (oThread.m_oThread.joinable() && (&oThread != m_pReceiveThread || oThread.m_bEnded)) {
            Join(oThread);
        }
    }
}

void CTcpIpClient::EndReceiveThreads() {
    for (CReceiveThread& oThread : m_aoReceiveThreads) {
        if (oThread.m_oThread.joinable()) {
            oThread.m_bStopRequested = true;
            oThread.m_oQueue.PostThreadMessage(kWmQuit, 0, 0);
        }
    }
    for (CReceiveThread& oThread : m_aoReceiveThreads) {
        if (oThread.m_oThread.joinable()) {
            Join(oThread);
        }
    }
    m_pReceiveThread = nullptr;
    m_hReceiveThread = std::thread::id();
}

uint32_t CTcpIpClient::ReceiveThreadProc(void* pParam) {
    if (pParam == nullptr) {
        return 1;
    }
    CReceiveThread& oThread = *static_cast<CReceiveThread*>(pParam);
    t_pCurrentReceiveThread = &oThread;
    const uint32_t ulResult = oThread.m_pClient->ReceiveLoop(oThread);
    ::close(oThread.m_hSocket);
    oThread.m_hSocket = kInvalidSocket;
    oThread.m_bEnded = true;
    return ulResult;
}

uint32_t CTcpIpClient::ReceiveLoop(CReceiveThread& oThread) {
    uint8_t buf[kReceiveBlockSize];
    SThreadMessage msg{};
    bool bQuitRequested = false;
    int iCountdown = 0;
    bool bDone = false;
    SReceiveSummary& stSummary = oThread.m_stSummary;
    while (!bDone) {
        ++stSummary.ulPasses;
        // Thread messages have no window to go to: taking them is all there is.
        while (oThread.m_oQueue.PeekMessage(msg)) {
            if (msg.ulMessage == kWmQuit) {
                bQuitRequested = true;
                // A negative linger lingers not at all rather than for ever.
                const int iLingerMs = static_cast<int>(msg.iWParam);
                iCountdown = iLingerMs > 0 ? iLingerMs / kLingerPassMs : 0;
                stSummary.iCountdown = iCountdown;
                if (stSummary.ulQuitPass == 0) {
                    stSummary.ulQuitPass = stSummary.ulPasses;
                }
            }
        }
        if (bQuitRequested && iCountdown <= 0) {
            bDone = true;
        }
        if (IsReadable(oThread.m_hSocket)) {
            const ssize_t nReceived = ::recv(oThread.m_hSocket, buf, sizeof(buf), 0);
            if (nReceived == 0) {
                stSummary.bPeerClosed = true;
                oThread.m_bPeerClosed = true;
                if (bQuitRequested) {
                    bDone = true;
                } else {
                    // Our side of the close; the thread ends in its next pass.
                    ::shutdown(oThread.m_hSocket, SHUT_WR);
                    oThread.m_oQueue.PostThreadMessage(kWmQuit, 0, 0);
                }
            } else if (nReceived > 0) {
                stSummary.ui64Bytes += static_cast<uint64_t>(nReceived);
                OnReceive(buf, static_cast<int>(nReceived));
            } else if (errno != EINTR && errno != EAGAIN && oThread.m_iReceiveError == 0) {
                // Reset or failed: the connection is over, and not the way a peer ends it.
                oThread.m_iReceiveError = errno;
                ::shutdown(oThread.m_hSocket, SHUT_RDWR);
                oThread.m_oQueue.PostThreadMessage(kWmQuit, 0, 0);
            }
        }
        // Every pass after a quit request counts, with data or without: a peer that
        // keeps sending cannot hold the thread beyond its linger.
        if (bQuitRequested && !bDone) {
            --iCountdown;
        }
    }
    return 0;
}

bool CTcpIpClient::IsReadable(int hSocket) const {
    // poll waits as select would, without select's ceiling on descriptor numbers.
    pollfd stPoll{hSocket, POLLIN, 0};
    if (::poll(&stPoll, 1, static_cast<int>(m_ulSelectTimeoutMs)) <= 0) {
        return false;
    }
    // An error or a hang-up is read by recv, which reports it.
    return (stPoll.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

void CTcpIpClient::OnReceive(const uint8_t* /*pbyBlock*/, int /*iLength*/) {}

void CTcpIpSourceClient::OnReceive(const uint8_t* pbyBlock, int iLength) {
    class CStopCancel final : public CWaitCancel {
    public:
        bool IsCancelled() const override { return IsStopRequested(); }
    };
    CRingbuffer* pRingbuffer = m_pRingbuffer;
    if (pRingbuffer != nullptr && iLength > 0 && !IsStopRequested()) {
        pRingbuffer->WriteChunkWait(pbyBlock, static_cast<uint32_t>(iLength), CStopCancel());
    }
}
