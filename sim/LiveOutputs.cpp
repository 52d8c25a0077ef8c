// SPDX-License-Identifier: BSD-2-Clause
#include "LiveOutputs.h"

#include <arpa/inet.h>
#include <fcntl.h>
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

// ---------------------------------------------------------------- TCP/IP

CTcpServer::~CTcpServer() {
    for (SClient& stClient : m_astClients) {
        Drop(stClient);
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
    if (::bind(m_hListen, reinterpret_cast<const sockaddr*>(&stAddress), sizeof stAddress) != 0 ||
        ::listen(m_hListen, 8) != 0) {
        strError =
            "cannot listen on " + strAddress + ":" + std::to_string(uPort) + ": " + ErrnoText();
        ::close(m_hListen);
        m_hListen = -1;
        return false;
    }
    socklen_t nLength = sizeof stAddress;
    getsockname(m_hListen, reinterpret_cast<sockaddr*>(&stAddress), &nLength);
    m_uPort = ntohs(stAddress.sin_port);
    return true;
}

int CTcpServer::ClientCount() const {
    int iCount = 0;
    for (const SClient& stClient : m_astClients) {
        iCount += stClient.hSocket >= 0 ? 1 : 0;
    }
    return iCount;
}

size_t CTcpServer::LargestQueue() const {
    size_t nLargest = 0;
    for (const SClient& stClient : m_astClients) {
        if (stClient.hSocket >= 0 && stClient.nQueued > nLargest) {
            nLargest = stClient.nQueued;
        }
    }
    return nLargest;
}

void CTcpServer::Queue(SClient& stClient, const uint8_t* pbyData, size_t nLength) {
    if (stClient.nQueued + nLength > kClientQueue) {
        ++m_ui64Dropped;
        return;
    }
    std::memcpy(stClient.abyQueue + stClient.nQueued, pbyData, nLength);
    stClient.nQueued += nLength;
}

void CTcpServer::Broadcast(const uint8_t* pbyRecord, size_t nLength) {
    for (SClient& stClient : m_astClients) {
        if (stClient.hSocket >= 0) {
            Queue(stClient, pbyRecord, nLength);
        }
    }
}

void CTcpServer::Flush() {
    for (SClient& stClient : m_astClients) {
        Send(stClient);
    }
}

void CTcpServer::Send(SClient& stClient) {
    size_t nSent = 0;
    while (stClient.hSocket >= 0 && nSent < stClient.nQueued) {
        // MSG_NOSIGNAL: a client that has gone away must not raise SIGPIPE.
        const ssize_t n = ::send(stClient.hSocket, stClient.abyQueue + nSent,
                                 stClient.nQueued - nSent, MSG_NOSIGNAL);
        if (n > 0) {
            nSent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            Drop(stClient);
            return;
        }
    }
    if (nSent > 0) {
        std::memmove(stClient.abyQueue, stClient.abyQueue + nSent, stClient.nQueued - nSent);
        stClient.nQueued -= nSent;
    }
}

void CTcpServer::Drop(SClient& stClient) {
    if (stClient.hSocket >= 0) {
        ::close(stClient.hSocket);
    }
    stClient.hSocket = -1;
    stClient.nQueued = 0;
}

void CTcpServer::Accept(CSimStream* pStream, SSimBlock* pScratch) {
    while (true) {
        const int hSocket = ::accept4(m_hListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (hSocket < 0) {
            return;  // nothing more pending (or a client that gave up meanwhile)
        }
        SClient* pFree = nullptr;
        for (SClient& stClient : m_astClients) {
            if (stClient.hSocket < 0) {
                pFree = &stClient;
                break;
            }
        }
        if (pFree == nullptr) {
            ::close(hSocket);  // full house
            continue;
        }
        const int iOn = 1;
        setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &iOn, sizeof iOn);
        pFree->hSocket = hSocket;
        pFree->nQueued = 0;
        if (pStream != nullptr && pScratch != nullptr) {
            pStream->Greeting(*pScratch);
            Queue(*pFree, pScratch->abyBytes, pScratch->nLength);
        }
        Send(*pFree);
    }
}

int CTcpServer::AddPollFds(pollfd* astFds, int iFree) {
    int iUsed = 0;
    if (m_hListen >= 0 && iUsed < iFree) {
        astFds[iUsed++] = pollfd{m_hListen, POLLIN, 0};
    }
    for (const SClient& stClient : m_astClients) {
        if (stClient.hSocket >= 0 && iUsed < iFree) {
            const short sEvents = static_cast<short>(POLLIN | (stClient.nQueued > 0 ? POLLOUT : 0));
            astFds[iUsed++] = pollfd{stClient.hSocket, sEvents, 0};
        }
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
        for (SClient& stClient : m_astClients) {
            if (stClient.hSocket != astFds[i].fd) {
                continue;
            }
            if (astFds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                // A receiver ignores what its clients send; end of file ends the client.
                uint8_t abyDiscard[512];
                const ssize_t n = ::recv(stClient.hSocket, abyDiscard, sizeof abyDiscard, 0);
                if (n == 0 ||
                    (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    Drop(stClient);
                    break;
                }
            }
            if (astFds[i].revents & POLLOUT) {
                Send(stClient);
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
    // Half-close and give each client a moment to close its side: closing a socket
    // with unread input would reset the connection and could cut off the stream's end.
    for (SClient& stClient : m_astClients) {
        if (stClient.hSocket >= 0) {
            ::shutdown(stClient.hSocket, SHUT_WR);
        }
    }
    const int64_t i64Deadline = MonotonicNs() + 1000000000;
    while (ClientCount() > 0 && MonotonicNs() < i64Deadline) {
        pollfd astFds[kMaxClients];
        int iCount = 0;
        for (const SClient& stClient : m_astClients) {
            if (stClient.hSocket >= 0) {
                astFds[iCount++] = pollfd{stClient.hSocket, POLLIN, 0};
            }
        }
        if (::poll(astFds, static_cast<nfds_t>(iCount), 50) <= 0) {
            continue;
        }
        for (int i = 0; i < iCount; ++i) {
            for (SClient& stClient : m_astClients) {
                if (stClient.hSocket == astFds[i].fd && astFds[i].revents != 0) {
                    uint8_t abyDiscard[512];
                    const ssize_t n = ::recv(stClient.hSocket, abyDiscard, sizeof abyDiscard, 0);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                        Drop(stClient);
                    }
                }
            }
        }
    }
    for (SClient& stClient : m_astClients) {
        Drop(stClient);
    }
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
