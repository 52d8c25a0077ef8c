// SPDX-License-Identifier: BSD-2-Clause
#include "NetSources.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "NetAddress.h"
#include "Ringbuffer.h"

namespace {

constexpr int kPollMs = 200;
constexpr size_t kServerBlockSize = 16384;

class CFlagCancel final : public CWaitCancel {
public:
    explicit CFlagCancel(const std::atomic<int>& iStop) : m_iStop(iStop) {}
    bool IsCancelled() const override { return m_iStop != 0; }

private:
    const std::atomic<int>& m_iStop;
};

// A socket bound to [host]:port of the given type; -1 with strError. An empty
// host is every address: IPv6 and IPv4 where the system has IPv6, else IPv4.
int BindSocket(const std::string& strHost, uint16_t usPort, int iType, std::string& strListening,
               std::string& strError) {
    const std::string strWhere = JoinHostPort(strHost.empty() ? "*" : strHost, usPort);
    sockaddr_storage stAddress{};
    socklen_t nLength = 0;
    int hSocket = -1;
    if (strHost.empty()) {
        hSocket = ::socket(AF_INET6, iType | SOCK_CLOEXEC, 0);
        if (hSocket >= 0) {
            const int iOff = 0;
            ::setsockopt(hSocket, IPPROTO_IPV6, IPV6_V6ONLY, &iOff, sizeof(iOff));
            auto* pst6 = reinterpret_cast<sockaddr_in6*>(&stAddress);
            pst6->sin6_family = AF_INET6;
            pst6->sin6_addr = in6addr_any;
            pst6->sin6_port = htons(usPort);
            nLength = sizeof(sockaddr_in6);
        } else {
            hSocket = ::socket(AF_INET, iType | SOCK_CLOEXEC, 0);
            auto* pst4 = reinterpret_cast<sockaddr_in*>(&stAddress);
            pst4->sin_family = AF_INET;
            pst4->sin_addr.s_addr = htonl(INADDR_ANY);
            pst4->sin_port = htons(usPort);
            nLength = sizeof(sockaddr_in);
        }
    } else {
        CResolved oResolved;
        if (!oResolved.Resolve(strHost, usPort, iType, true, strError)) {
            return -1;
        }
        std::memcpy(&stAddress, oResolved.First()->ai_addr, oResolved.First()->ai_addrlen);
        nLength = oResolved.First()->ai_addrlen;
        hSocket = ::socket(oResolved.First()->ai_family, iType | SOCK_CLOEXEC, 0);
    }
    if (hSocket < 0) {
        strError = "cannot listen on " + strWhere + ": " + std::strerror(errno);
        return -1;
    }
    const int iOn = 1;
    ::setsockopt(hSocket, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof(iOn));
    if (::bind(hSocket, reinterpret_cast<const sockaddr*>(&stAddress), nLength) != 0 ||
        (iType == SOCK_STREAM && ::listen(hSocket, 4) != 0)) {
        strError = "cannot listen on " + strWhere + ": " + std::strerror(errno);
        ::close(hSocket);
        return -1;
    }
    sockaddr_storage stBound{};
    socklen_t nBound = sizeof(stBound);
    ::getsockname(hSocket, reinterpret_cast<sockaddr*>(&stBound), &nBound);
    strListening = AddressText(reinterpret_cast<const sockaddr*>(&stBound));
    return hSocket;
}

}  // namespace

// --- TCP client, plain or NTRIP ---------------------------------------------

void CTcpClientSource::CClient::Prepare(CRingbuffer* pRingbuffer, bool bNtrip) {
    m_pRingbuffer = pRingbuffer;
    m_bNtrip = bNtrip;
    m_oReader.Reset();
    m_iReply = static_cast<int>(ENtripReply::Pending);
    m_bBroken = false;
    std::lock_guard<std::mutex> oLock(m_oLock);
    m_strStatus.clear();
}

std::string CTcpClientSource::CClient::StatusLine() const {
    std::lock_guard<std::mutex> oLock(m_oLock);
    return m_strStatus;
}

void CTcpClientSource::CClient::Write(const uint8_t* pbyData, size_t nLength) {
    class CStopCancel final : public CWaitCancel {
    public:
        bool IsCancelled() const override { return IsStopRequested(); }
    };
    if (m_pRingbuffer != nullptr && nLength > 0 && !IsStopRequested()) {
        m_pRingbuffer->WriteChunkWait(pbyData, static_cast<uint32_t>(nLength), CStopCancel());
        m_oOwner.CountBytes(nLength);
    }
}

void CTcpClientSource::CClient::OnReceive(const uint8_t* pbyBlock, int iLength) {
    if (!m_bNtrip) {
        Write(pbyBlock, static_cast<size_t>(iLength));
        return;
    }
    if (m_bBroken) {
        return;
    }
    size_t nOut = 0;
    const bool bFine = m_oReader.Feed(pbyBlock, static_cast<size_t>(iLength), m_abyOut, nOut);
    if (m_iReply == static_cast<int>(ENtripReply::Pending) &&
        m_oReader.Reply() != ENtripReply::Pending) {
        {
            std::lock_guard<std::mutex> oLock(m_oLock);
            m_strStatus = m_oReader.StatusLine();
        }
        m_iReply = static_cast<int>(m_oReader.Reply());
    }
    Write(m_abyOut, nOut);
    if (!bFine) {
        m_bBroken = true;
    }
}

CTcpClientSource::CTcpClientSource(const STcpClientOptions& stOptions) : m_stOptions(stOptions) {}

CTcpClientSource::~CTcpClientSource() {
    Stop();
}

std::string CTcpClientSource::Peer() const {
    return m_stOptions.bNtrip ? ShownUrl(m_stOptions.stNtrip)
                              : JoinHostPort(m_stOptions.strHost, m_stOptions.usPort);
}

bool CTcpClientSource::Start(CRingbuffer& oRingbuffer, const std::atomic<int>* pbCancel,
                             std::string& strError) {
    m_pRingbuffer = &oRingbuffer;
    if (!ConnectOnce(pbCancel, strError)) {
        SetState(ESourceState::Failed, 0, strError);
        return false;
    }
    if (m_stOptions.bNtrip) {
        Notice("receiving " + Peer());
    }
    m_oSupervisor = std::thread([this] { Supervise(); });
    return true;
}

bool CTcpClientSource::ConnectOnce(const std::atomic<int>* pbCancel, std::string& strError) {
    SetState(ESourceState::Connecting);
    CResolved oResolved;
    if (!oResolved.Resolve(m_stOptions.strHost, m_stOptions.usPort, SOCK_STREAM, false, strError)) {
        return false;
    }
    m_oClient.SetConnectCancel(pbCancel);
    std::string strAddress;
    int iError = EHOSTUNREACH;
    bool bConnected = false;
    // Every address of the name in turn, e.g. ::1 and then 127.0.0.1 for localhost.
    for (const addrinfo* p = oResolved.First(); p != nullptr && !bConnected; p = p->ai_next) {
        m_oClient.Prepare(m_pRingbuffer, m_stOptions.bNtrip);
        strAddress = NumericHost(p->ai_addr);
        bConnected = m_oClient.Connect(p->ai_addr, p->ai_addrlen);
        iError = m_oClient.GetLastError();
        if (iError == ECANCELED) {
            break;
        }
    }
    if (!bConnected) {
        strError = "cannot connect to " + Peer();
        if (strAddress != m_stOptions.strHost) {
            strError += " (" + strAddress + ")";
        }
        strError += std::string(": ") + std::strerror(iError);
        return false;
    }
    if (m_stOptions.bNtrip) {
        const std::string strRequest = NtripRequest(
            m_stOptions.stNtrip, m_stOptions.stNtrip.strMount, m_stOptions.iNtripVersion);
        bool bAnswered = m_oClient.Send(reinterpret_cast<const uint8_t*>(strRequest.data()),
                                        static_cast<int>(strRequest.size()));
        const auto tDeadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kNtripReplyMs);
        while (bAnswered && m_oClient.Reply() == ENtripReply::Pending &&
               !m_oClient.HasConnectionEnded() && !m_oClient.IsBroken() &&
               std::chrono::steady_clock::now() < tDeadline &&
               (pbCancel == nullptr || *pbCancel == 0)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const ENtripReply eReply = m_oClient.Reply();
        if (eReply != ENtripReply::Data) {
            if (eReply != ENtripReply::Pending) {
                m_bRefused = true;
                strError =
                    Peer() + ": " +
                    ReplyProblem(eReply, m_oClient.StatusLine(), m_stOptions.stNtrip.strMount);
            } else {
                strError = Peer() + ": " +
                           (m_oClient.IsBroken()             ? "the caster's answer cannot be read"
                            : m_oClient.HasConnectionEnded() ? "the caster closed the connection "
                                                               "without an answer"
                                                             : "the caster gave no answer in time");
            }
            m_oClient.Disconnect(true, 0);
            m_oClient.WaitForReceiveThreads();
            return false;
        }
        if (m_stOptions.bGga) {
            SendGga();
        }
    }
    CountConnect();
    SetState(ESourceState::Connected);
    return true;
}

void CTcpClientSource::SendGga() {
    const std::string strGga =
        GgaSentence(m_stOptions.dLatitude, m_stOptions.dLongitude, m_stOptions.dHeight,
                    static_cast<int64_t>(std::time(nullptr)));
    m_oClient.Send(reinterpret_cast<const uint8_t*>(strGga.data()),
                   static_cast<int>(strGga.size()));
    m_tLastGga = std::chrono::steady_clock::now();
}

bool CTcpClientSource::WaitToReconnect(int iSeconds) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
    while (m_iStop == 0) {
        const auto oLeft = tEnd - std::chrono::steady_clock::now();
        if (oLeft.count() <= 0) {
            return true;
        }
        const auto iLeft =
            std::chrono::duration_cast<std::chrono::seconds>(oLeft + std::chrono::milliseconds(999))
                .count();
        SetState(ESourceState::Reconnecting, static_cast<int>(iLeft));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void CTcpClientSource::Supervise() {
    const int iDelay = m_stOptions.iReconnectSeconds;
    const std::string strAgain = "; reconnecting in " + std::to_string(iDelay) + " s";
    while (m_iStop == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (m_stOptions.bGga && m_oClient.Reply() == ENtripReply::Data &&
            std::chrono::steady_clock::now() - m_tLastGga >=
                std::chrono::seconds(kGgaRepeatSeconds)) {
            SendGga();
        }
        const bool bBroken = m_oClient.IsBroken();
        if (!bBroken && !m_oClient.HasConnectionEnded()) {
            continue;
        }
        const int iError = m_oClient.GetReceiveError();
        std::string strProblem;
        if (bBroken) {
            strProblem = "the stream from " + Peer() + " is broken (bad chunked framing)";
        } else if (iError != 0) {
            strProblem = "the connection to " + Peer() + " failed: " + std::strerror(iError);
        }
        if (!m_stOptions.bReconnect) {
            m_strFailure = strProblem;
            SetState(strProblem.empty() ? ESourceState::ClosedByPeer : ESourceState::Failed, 0,
                     strProblem);
            m_bEnded = true;
            return;
        }
        SetState(ESourceState::ClosedByPeer);
        Notice((strProblem.empty() ? Peer() + " closed the connection" : strProblem) + strAgain);
        m_oClient.Disconnect(true, 0);
        m_oClient.WaitForReceiveThreads();
        while (true) {
            if (!WaitToReconnect(iDelay)) {
                return;
            }
            std::string strError;
            if (ConnectOnce(&m_iStop, strError)) {
                Notice("reconnected to " + Peer());
                break;
            }
            if (m_iStop != 0) {
                return;
            }
            if (m_bRefused) {
                m_strFailure = strError;
                SetState(ESourceState::Failed, 0, strError);
                m_bEnded = true;
                return;
            }
            Notice(strError + strAgain);
        }
    }
}

bool CTcpClientSource::EndedInFailure(std::string& strError) {
    if (!m_bEnded || m_strFailure.empty()) {
        return false;
    }
    strError = m_strFailure;
    return true;
}

void CTcpClientSource::Stop() {
    m_iStop = 1;
    if (m_oSupervisor.joinable()) {
        m_oSupervisor.join();
    }
    m_oClient.Disconnect(false, 0);
    m_oClient.WaitForReceiveThreads();
    if (Status().eState != ESourceState::Failed) {
        SetState(ESourceState::Stopped);
    }
}

// --- Listening sources --------------------------------------------------------

CListeningSource::CListeningSource(std::string strHost, uint16_t usPort)
    : m_strHost(std::move(strHost)), m_usPort(usPort) {}

bool CListeningSource::Bind(int iType, CRingbuffer& oRingbuffer, std::string& strError) {
    m_pRingbuffer = &oRingbuffer;
    m_hSocket = BindSocket(m_strHost, m_usPort, iType, m_strListening, strError);
    if (m_hSocket < 0) {
        SetState(ESourceState::Failed, 0, strError);
        return false;
    }
    return true;
}

void CListeningSource::StartServing() {
    m_oThread = std::thread([this] { Serve(); });
}

void CListeningSource::Stop() {
    m_iStop = 1;
    if (m_oThread.joinable()) {
        m_oThread.join();
    }
    if (m_hSocket >= 0) {
        ::close(m_hSocket);
        m_hSocket = -1;
        SetState(ESourceState::Stopped);
    }
}

// --- TCP server ---------------------------------------------------------------

bool CTcpServerSource::Start(CRingbuffer& oRingbuffer, const std::atomic<int>* /*pbCancel*/,
                             std::string& strError) {
    if (!Bind(SOCK_STREAM, oRingbuffer, strError)) {
        return false;
    }
    SetState(ESourceState::WaitingForClient);
    Notice("waiting for a receiver on " + m_strListening);
    StartServing();
    return true;
}

void CTcpServerSource::Serve() {
    static constexpr char kBusy[] =
        "korvalin: another receiver is connected; this connection is refused\r\n";
    const CFlagCancel oCancel(m_iStop);
    int hClient = -1;
    std::string strClient;
    uint8_t abyBlock[kServerBlockSize];
    while (m_iStop == 0) {
        pollfd astPoll[2] = {{m_hSocket, POLLIN, 0}, {hClient, POLLIN, 0}};
        if (::poll(astPoll, hClient >= 0 ? 2 : 1, kPollMs) <= 0) {
            continue;
        }
        if ((astPoll[0].revents & POLLIN) != 0) {
            sockaddr_storage stPeer{};
            socklen_t nPeer = sizeof(stPeer);
            const int hNew =
                ::accept4(m_hSocket, reinterpret_cast<sockaddr*>(&stPeer), &nPeer, SOCK_CLOEXEC);
            if (hNew >= 0) {
                const std::string strWho = AddressText(reinterpret_cast<const sockaddr*>(&stPeer));
                if (hClient >= 0) {
                    // One receiver at a time: the second is told so and let go.
                    ::send(hNew, kBusy, sizeof(kBusy) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    ::close(hNew);
                    std::string strNotice = "refused a second connection from " + strWho;
                    strNotice += ": " + strClient + " is connected";
                    Notice(strNotice);
                } else {
                    hClient = hNew;
                    strClient = strWho;
                    CountConnect();
                    SetState(ESourceState::Connected);
                    Notice("connected: " + strWho);
                }
            }
        }
        if (hClient >= 0 && (astPoll[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            const ssize_t nRead = ::recv(hClient, abyBlock, sizeof(abyBlock), 0);
            if (nRead > 0) {
                m_pRingbuffer->WriteChunkWait(abyBlock, static_cast<uint32_t>(nRead), oCancel);
                CountBytes(static_cast<uint64_t>(nRead));
            } else if (nRead == 0 || (errno != EINTR && errno != EAGAIN)) {
                const std::string strHow = nRead == 0
                                               ? " closed the connection"
                                               : std::string(" failed: ") + std::strerror(errno);
                ::close(hClient);
                hClient = -1;
                SetState(ESourceState::WaitingForClient);
                Notice(strClient + strHow + "; waiting for a receiver on " + m_strListening);
            }
        }
    }
    if (hClient >= 0) {
        ::close(hClient);
    }
}

// --- UDP ----------------------------------------------------------------------

bool CUdpSource::Start(CRingbuffer& oRingbuffer, const std::atomic<int>* /*pbCancel*/,
                       std::string& strError) {
    if (!Bind(SOCK_DGRAM, oRingbuffer, strError)) {
        return false;
    }
    // Room for a burst while the decoder is busy.
    const int iBuffer = 4 * 1024 * 1024;
    ::setsockopt(m_hSocket, SOL_SOCKET, SO_RCVBUF, &iBuffer, sizeof(iBuffer));
    SetState(ESourceState::Connected);
    Notice("receiving datagrams on " + m_strListening);
    StartServing();
    return true;
}

void CUdpSource::Serve() {
    const CFlagCancel oCancel(m_iStop);
    std::string strLastSender;
    while (m_iStop == 0) {
        pollfd stPoll{m_hSocket, POLLIN, 0};
        if (::poll(&stPoll, 1, kPollMs) <= 0) {
            continue;
        }
        sockaddr_storage stPeer{};
        socklen_t nPeer = sizeof(stPeer);
        const ssize_t nRead = ::recvfrom(m_hSocket, m_abyDatagram, sizeof(m_abyDatagram), 0,
                                         reinterpret_cast<sockaddr*>(&stPeer), &nPeer);
        if (nRead <= 0) {
            continue;
        }
        const std::string strSender = AddressText(reinterpret_cast<const sockaddr*>(&stPeer));
        if (strSender != strLastSender) {
            CountConnect();
            Notice("datagrams from " + strSender);
            strLastSender = strSender;
        }
        m_pRingbuffer->WriteChunkWait(m_abyDatagram, static_cast<uint32_t>(nRead), oCancel);
        CountBytes(static_cast<uint64_t>(nRead));
    }
}
