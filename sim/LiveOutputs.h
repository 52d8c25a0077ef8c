// SPDX-License-Identifier: BSD-2-Clause
// Where korvalin-sim sends its records: a file or standard output, TCP/IP and
// NTRIP clients, a server it connects to, and a pseudo-terminal that stands for
// the receiver's serial port.
// All of them run on the one thread of the simulator; the TCP/IP and serial
// outputs never block it.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "NtripCaster.h"

class CSimStream;
struct addrinfo;
struct SSimBlock;

// A file or standard output, written with blocking writes.
class CFileOutput {
public:
    CFileOutput() = default;
    CFileOutput(const CFileOutput&) = delete;
    CFileOutput& operator=(const CFileOutput&) = delete;
    ~CFileOutput();

    bool Open(const std::string& strPath, std::string& strError);  // "-": standard output
    bool IsOpen() const { return m_hFile >= 0; }
    // False on a write error; a reader that went away (EPIPE) closes the output quietly.
    bool Write(const uint8_t* pbyData, size_t nLength, std::string& strError);
    bool IsStandardOutput() const { return m_bStandardOutput; }
    void Close();

private:
    int m_hFile = -1;
    bool m_bStandardOutput = false;
};

// One connection's outgoing bytes. A connection that falls behind by more than its
// queue loses whole records, never parts of one, and never holds up the others.
struct SConnection {
    static constexpr size_t kQueue = 65536;
    enum class EState {
        kClosed,
        kRequest,   // an NTRIP client that has not sent its whole request yet
        kStream,    // receives the records
        kReply,     // sends what is queued, then says goodbye
        kDraining,  // half-closed; waits for the peer to close its side
    };
    int hSocket = -1;
    EState eState = EState::kClosed;
    bool bChunked = false;      // the stream goes out in HTTP chunks (NTRIP 2.0)
    uint64_t ui64Streamed = 0;  // stream bytes queued so far, what --drop-after counts
    int64_t i64DeadlineNs = 0;  // for the request or the goodbye
    size_t nRequest = 0;
    size_t nQueued = 0;
    char achRequest[2048];
    uint8_t abyQueue[kQueue];
};

// A TCP/IP server for several clients at once: plain, every client gets the stream
// from the moment it connects; as an NTRIP caster, a client asks first.
class CTcpServer {
public:
    static constexpr int kDefaultMaxClients = 256;
    static constexpr int kLargestMaxClients = 10000;
    // NTRIP clients beyond the limit are answered in these extra slots.
    static constexpr int kRefusalSlots = 4;
    static constexpr size_t kClientQueue = SConnection::kQueue;

    CTcpServer() = default;
    CTcpServer(const CTcpServer&) = delete;
    CTcpServer& operator=(const CTcpServer&) = delete;
    ~CTcpServer();

    // Before Listen: answer NTRIP requests with this setup.
    void ServeNtrip(const SCasterSetup& stSetup) {
        m_pCaster = std::make_unique<SCasterSetup>(stSetup);
    }
    // Cuts every client off after this many bytes of the stream (0: never).
    void DropAfter(uint64_t ui64Bytes) { m_ui64DropAfter = ui64Bytes; }
    // Before Listen: how many clients receive the stream at once. A plain client beyond
    // them is closed at once, an NTRIP client is told the caster is full; both are
    // reported on standard error.
    void MaxClients(int iMax) { m_iMaxClients = iMax; }

    // Makes the connection slots, once: nothing is allocated while serving.
    bool Listen(const std::string& strAddress, unsigned uPort, std::string& strError);
    bool IsListening() const { return m_hListen >= 0; }
    unsigned Port() const { return m_uPort; }
    // The most descriptors AddPollFds may add.
    int MaxPollFds() const { return m_iSlots + 1; }

    // Queues one record for every client that receives the stream.
    void Broadcast(const uint8_t* pbyRecord, size_t nLength);
    // Sends what the clients' sockets take now; one second's records leave together,
    // so a client mostly receives them in one piece.
    void Flush();
    // Clients that receive the stream.
    int ClientCount() const;
    // The fullest queue of those clients, in bytes.
    size_t LargestQueue() const;
    uint64_t DroppedRecords() const { return m_ui64Dropped; }

    // Poll descriptors: the listening socket and every client.
    int AddPollFds(pollfd* astFds, int iFree);
    // Accepts, answers, sends and reads what the descriptors allow; pStream (may be
    // null) greets a client that joins a running stream with metadata and ephemerides.
    void HandlePoll(const pollfd* astFds, int iCount, CSimStream* pStream, SSimBlock* pScratch);
    // Stops accepting and sends each client the end of the stream.
    void Shutdown();

private:
    struct SSlots {
        SConnection* pBegin;
        SConnection* pEnd;
        SConnection* begin() const { return pBegin; }
        SConnection* end() const { return pEnd; }
    };
    SSlots Slots() const { return {m_pastClients.get(), m_pastClients.get() + m_iSlots}; }
    void Accept(CSimStream* pStream, SSimBlock* pScratch);
    void Request(SConnection& stClient, CSimStream* pStream, SSimBlock* pScratch);
    int OpenCount() const;
    bool HasFreeSlot() const;

    int m_hListen = -1;
    unsigned m_uPort = 0;
    int m_iMaxClients = kDefaultMaxClients;
    int m_iSlots = 0;
    uint64_t m_ui64Dropped = 0;
    uint64_t m_ui64DropAfter = 0;
    std::unique_ptr<SCasterSetup> m_pCaster;
    // Left uninitialised on purpose: a slot's queue costs memory only once it is used.
    std::unique_ptr<SConnection[]> m_pastClients;
    std::unique_ptr<pollfd[]> m_pastShutdownFds;
};

// A receiver that connects out to a server and pushes its stream: it tries every
// second until the server accepts, and again after the server has closed the link.
// Connecting never blocks; looking a name up does, for as long as the resolver takes
// (addresses and names of /etc/hosts answer at once).
class CTcpConnector {
public:
    CTcpConnector() = default;
    CTcpConnector(const CTcpConnector&) = delete;
    CTcpConnector& operator=(const CTcpConnector&) = delete;
    ~CTcpConnector();

    // HOST:PORT or [IPv6]:PORT; the name is resolved now so that a wrong one shows at once.
    bool Open(const std::string& strTarget, std::string& strError);
    void DropAfter(uint64_t ui64Bytes) { m_ui64DropAfter = ui64Bytes; }
    bool IsConnected() const { return m_stLink.eState == SConnection::EState::kStream; }

    void Queue(const uint8_t* pbyRecord, size_t nLength);
    void Flush();
    size_t Queued() const { return IsConnected() ? m_stLink.nQueued : 0; }
    uint64_t DroppedRecords() const { return m_ui64Dropped; }

    // Starts a connection attempt when one is due and ends one that takes too long;
    // returns the milliseconds until it wants to be called again (-1: no hurry).
    int Service();
    int AddPollFds(pollfd* astFds, int iFree);
    // Completes a connection (greeting it from pStream, which may be null), sends and
    // reads what the descriptor allows.
    void HandlePoll(const pollfd* astFds, int iCount, CSimStream* pStream, SSimBlock* pScratch);
    // Sends what is queued and ends the connection.
    void Shutdown();
    const std::string& Target() const { return m_strTarget; }

private:
    void Attempt();
    void TryNextAddress();
    void Connected(int hSocket, CSimStream* pStream, SSimBlock* pScratch);
    void Lost(const char* pszWhy);

    std::string m_strTarget;
    std::string m_strHost;
    std::string m_strPort;
    addrinfo* m_pAddresses = nullptr;
    addrinfo* m_pNext = nullptr;
    int m_hConnecting = -1;
    int64_t m_i64AttemptNs = 0;
    int64_t m_i64NextAttemptNs = 0;
    int64_t m_i64ConnectDeadlineNs = 0;
    uint64_t m_ui64Dropped = 0;
    uint64_t m_ui64DropAfter = 0;
    SConnection m_stLink;
};

// A pseudo-terminal in the place of the receiver's serial port. Bytes leave at
// the line rate (10 bits a byte); what the reader's input buffer has no room for
// is lost, as on a real line. The transmit buffer holds about two seconds of the
// line; records that do not fit into it are left out whole, as a receiver does
// when its port is too slow for what it is asked to send.
class CPtyPort {
public:
    static constexpr size_t kTransmitBuffer = 16384;

    CPtyPort() = default;
    CPtyPort(const CPtyPort&) = delete;
    CPtyPort& operator=(const CPtyPort&) = delete;
    ~CPtyPort();

    bool Open(long lBaudrate, std::string& strError);
    bool IsOpen() const { return m_hMaster >= 0; }
    // A fast run waits for its reader instead of overrunning the terminal's buffer:
    // as fast as the output takes it, with nothing lost.
    void WaitForReader(bool bWait) { m_bWaitForReader = bWait; }
    const char* DeviceName() const { return m_szName; }

    void Queue(const uint8_t* pbyRecord, size_t nLength);
    size_t Queued() const { return m_nQueued; }
    size_t Capacity() const { return m_nCapacity; }
    // Seconds the line needs for what is queued.
    double SecondsQueued() const { return static_cast<double>(m_nQueued) / m_dBytesPerSecond; }
    // Bytes written to the line that the reader has not taken yet.
    int Unread() const;
    uint64_t LostBytes() const { return m_ui64Lost; }
    uint64_t DroppedRecords() const { return m_ui64Dropped; }

    int AddPollFds(pollfd* astFds, int iFree);
    void HandlePoll(const pollfd* astFds, int iCount);
    // Sends what the line rate allows since the last call; returns the milliseconds
    // until more may go (-1: nothing queued).
    int Pump();
    void Close();

private:
    int m_hMaster = -1;
    int m_hSlave = -1;  // kept open so the device stays up between readers
    char m_szName[128] = {};
    double m_dBytesPerSecond = 11520.0;
    double m_dCredit = 0.0;
    int64_t m_i64LastPumpNs = 0;
    size_t m_nQueued = 0;
    size_t m_nCapacity = kTransmitBuffer;
    uint64_t m_ui64Lost = 0;
    uint64_t m_ui64Dropped = 0;
    bool m_bWaitForReader = false;
    uint8_t m_abyQueue[kTransmitBuffer];
};

int64_t MonotonicNs();
