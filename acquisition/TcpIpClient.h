// SPDX-License-Identifier: BSD-2-Clause
// The TCP/IP source: one outgoing stream connection (IPv4, or IPv6 by address)
// whose receive thread hands every block it receives to OnReceive.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class CRingbuffer;

// The platform's value of a socket that does not exist.
constexpr int kInvalidSocket = -1;
// The most one receive takes, and so the longest block OnReceive gets.
constexpr int kReceiveBlockSize = 5000;
// How long each pass of the receive thread waits for data before it looks at its queue.
constexpr uint32_t kSelectTimeoutMs = 500;
// A quit request's linger counts down in passes of this length.
constexpr int kLingerPassMs = 500;
// The longest Connect waits for the peer; the system's own limit is about two minutes.
constexpr uint32_t kConnectTimeoutMs = 21000;
// Receive threads one client keeps: the current connection's and those still lingering.
constexpr uint32_t kMaxReceiveThreads = 4;

// The thread message that asks a receive thread to end; wParam carries the linger in ms.
constexpr uint32_t kWmQuit = 0x0012;

struct SThreadMessage {
    uint32_t ulMessage;
    intptr_t iWParam;
    intptr_t iLParam;
};

// A receive thread's message queue: others post, the thread takes what waits
// at the top of each pass without blocking.
class CThreadMessageQueue {
public:
    // False when the queue is full; the message is then lost.
    bool PostThreadMessage(uint32_t ulMessage, intptr_t iWParam, intptr_t iLParam);
    // Takes the oldest message; false when none waits.
    bool PeekMessage(SThreadMessage& stMsg);
    void Clear();

private:
    static constexpr uint32_t kCapacity = 8;
    std::mutex m_oLock;
    SThreadMessage m_astMessages[kCapacity] = {};
    uint32_t m_ulFirst = 0;
    uint32_t m_ulCount = 0;
};

// What one receive thread did; kept once the thread has been waited for.
struct SReceiveSummary {
    uint32_t ulPasses = 0;    // passes run
    uint32_t ulQuitPass = 0;  // the pass that took the first quit request; 0 when none came
    int iCountdown = 0;       // the countdown the last quit request set
    bool bPeerClosed = false;
    uint64_t ui64Bytes = 0;  // handed to OnReceive
};

class CTcpIpClient;

// One receive thread. It serves a descriptor of its own, a duplicate of its
// connection's socket that it closes when it ends: closing or replacing the
// client's socket can never leave it reading another connection or a reused number.
class CReceiveThread {
public:
    CReceiveThread() = default;
    CReceiveThread(const CReceiveThread&) = delete;
    CReceiveThread& operator=(const CReceiveThread&) = delete;

private:
    friend class CTcpIpClient;

    CTcpIpClient* m_pClient = nullptr;
    int m_hSocket = kInvalidSocket;
    std::thread m_oThread;
    CThreadMessageQueue m_oQueue;
    std::atomic<bool> m_bEnded{false};
    std::atomic<bool> m_bPeerClosed{false};
    // Its owner asked it to end: what it receives from now on is no longer wanted.
    std::atomic<bool> m_bStopRequested{false};
    // The system's error number of a receive that failed and ended the connection.
    std::atomic<int> m_iReceiveError{0};
    uint64_t m_ui64Started = 0;   // orders the threads, oldest first
    SReceiveSummary m_stSummary;  // the thread's own until it has been waited for
};

class CTcpIpClient {
public:
    // The two time-outs are the pass wait and the connect limit; tests shorten them.
    explicit CTcpIpClient(uint32_t ulSelectTimeoutMs = kSelectTimeoutMs,
                          uint32_t ulConnectTimeoutMs = kConnectTimeoutMs);
    CTcpIpClient(const CTcpIpClient&) = delete;
    CTcpIpClient& operator=(const CTcpIpClient&) = delete;
    // Ends every receive thread and waits for it, then closes the socket. A derived
    // class whose OnReceive uses its own members calls EndReceiveThreads first.
    ~CTcpIpClient();

    // Connects to the dotted-decimal address and starts the receive thread. Blocks
    // until the peer answers or the attempt fails, at most the connect limit.
    bool Connect(const std::string& strAddress, uint16_t usPort);
    // The same for an address of either family, e.g. one getaddrinfo gave.
    bool Connect(const sockaddr* pstAddress, socklen_t nLength);
    // Shuts down sending, asks the receive thread to end after iLingerMs and closes
    // the socket; with bRecreate a fresh socket is ready for the next Connect.
    // True when a socket was closed.
    bool Disconnect(bool bRecreate, int iLingerMs);
    bool CloseConnection(int iLingerMs);
    bool ShutdownConnection(int iLingerMs);
    // True when the platform took exactly iLength bytes.
    bool Send(const uint8_t* pbyBlock, int iLength);

    // True once the peer of the current connection has closed it and its receive
    // thread has ended; Disconnect then makes the client connectable again.
    bool IsClosedByPeer() const;
    // True once the current connection's receive thread has ended by itself: the
    // peer closed, or a receive failed (GetReceiveError then tells why).
    bool HasConnectionEnded() const;
    int GetReceiveError() const;
    // A connect in progress gives up (ECANCELED) soon after *pbCancel becomes non-zero.
    void SetConnectCancel(const std::atomic<int>* pbCancel) { m_pbConnectCancel = pbCancel; }
    // Waits for every receive thread that has been told to end or has ended by
    // itself; the current connection's thread is left running.
    void WaitForReceiveThreads();
    // Asks every receive thread to end at once and waits for all of them.
    void EndReceiveThreads();
    // The thread most recently waited for.
    const SReceiveSummary& GetLastSummary() const { return m_stLastSummary; }
    // The system's error number of the last failed Connect.
    int GetLastError() const { return m_iLastError; }

protected:
    // Runs on the receive thread with each block received.
    virtual void OnReceive(const uint8_t* pbyBlock, int iLength);
    // On the receive thread: true once its owner has asked it to end.
    static bool IsStopRequested();

private:
    void CreateSocket();
    // Replaces a socket whose connect attempt failed: a failed or abandoned attempt
    // can leave it refusing the next one.
    void ReplaceSocket();
    bool ConnectSocket();
    bool StartReceiveThread();
    CReceiveThread* FreeReceiveThread();
    void Join(CReceiveThread& oThread);
    static uint32_t ReceiveThreadProc(void* pParam);
    uint32_t ReceiveLoop(CReceiveThread& oThread);
    bool IsReadable(int hSocket) const;

    sockaddr_storage m_stAddress{};
    socklen_t m_nAddressLength = 0;
    // The family of the socket held; a connect to the other family replaces it.
    int m_iFamily = AF_INET;
    int m_hSocket = kInvalidSocket;
    // The current connection's receive thread; null when none. Both belong to the
    // thread that connects and disconnects.
    CReceiveThread* m_pReceiveThread = nullptr;
    std::thread::id m_hReceiveThread;

    CReceiveThread m_aoReceiveThreads[kMaxReceiveThreads];
    uint64_t m_ui64ThreadsStarted = 0;
    SReceiveSummary m_stLastSummary;
    int m_iLastError = 0;
    const std::atomic<int>* m_pbConnectCancel = nullptr;
    const uint32_t m_ulSelectTimeoutMs;
    const uint32_t m_ulConnectTimeoutMs;
};

// The program's TCP/IP source: every block received becomes one ring-buffer chunk.
// A full ring buffer makes the receive thread wait, so TCP's flow control slows
// the peer; once the source is stopped, what still arrives is not wanted.
class CTcpIpSourceClient : public CTcpIpClient {
public:
    using CTcpIpClient::CTcpIpClient;
    ~CTcpIpSourceClient() { EndReceiveThreads(); }

    void SetRingbuffer(CRingbuffer* pRingbuffer) { m_pRingbuffer = pRingbuffer; }

protected:
    void OnReceive(const uint8_t* pbyBlock, int iLength) override;

private:
    std::atomic<CRingbuffer*> m_pRingbuffer{nullptr};
};
