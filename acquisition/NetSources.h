// SPDX-License-Identifier: BSD-2-Clause
// The network sources: a TCP client (plain, or an NTRIP caster's stream) that may
// reconnect, a TCP server for one receiver that connects to us, and UDP.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "NtripClient.h"
#include "Source.h"
#include "TcpIpClient.h"

// The wait before a reconnect, unless set otherwise.
constexpr int kDefaultReconnectSeconds = 2;
// How often a caster that asked for our position is sent it again.
constexpr int kGgaRepeatSeconds = 10;
// The longest a caster may take to answer a request.
constexpr int kNtripReplyMs = 20000;

struct STcpClientOptions {
    std::string strHost;  // a name, an IPv4 or an IPv6 address (no brackets)
    uint16_t usPort = 0;
    // A connection that ends is made again after iReconnectSeconds, until stopped.
    bool bReconnect = false;
    int iReconnectSeconds = kDefaultReconnectSeconds;
    // Read a caster's mountpoint instead of a plain stream.
    bool bNtrip = false;
    SNtripUrl stNtrip;
    int iNtripVersion = 2;
    // A GGA sentence of this position goes to the caster after its OK and every
    // kGgaRepeatSeconds; the caller sets it only for a mountpoint that asks for it.
    bool bGga = false;
    double dLatitude = 0;
    double dLongitude = 0;
    double dHeight = 0;
};

class CTcpClientSource final : public CSource {
public:
    explicit CTcpClientSource(const STcpClientOptions& stOptions);
    ~CTcpClientSource() override;

    bool Start(CRingbuffer& oRingbuffer, const std::atomic<int>* pbCancel,
               std::string& strError) override;
    bool HasEnded() override { return m_bEnded; }
    bool EndedInFailure(std::string& strError) override;
    void Stop() override;

    // The NTRIP reply refused the stream (401, not found, another status).
    bool WasRefused() const override { return m_bRefused; }

private:
    // Hands what it receives, through the NTRIP reply reader if asked, to the ring buffer.
    class CClient final : public CTcpIpClient {
    public:
        explicit CClient(CTcpClientSource& oOwner) : m_oOwner(oOwner) {}
        ~CClient() { EndReceiveThreads(); }
        // Before each connect, while no receive thread runs.
        void Prepare(CRingbuffer* pRingbuffer, bool bNtrip);
        ENtripReply Reply() const { return static_cast<ENtripReply>(m_iReply.load()); }
        std::string StatusLine() const;
        bool IsBroken() const { return m_bBroken; }

    protected:
        void OnReceive(const uint8_t* pbyBlock, int iLength) override;

    private:
        void Write(const uint8_t* pbyData, size_t nLength);

        CTcpClientSource& m_oOwner;
        CRingbuffer* m_pRingbuffer = nullptr;
        bool m_bNtrip = false;
        CNtripReplyReader m_oReader;   // the receive thread's
        uint8_t m_abyOut[16384] = {};  // the receive thread's
        std::atomic<int> m_iReply{0};
        std::atomic<bool> m_bBroken{false};
        mutable std::mutex m_oLock;
        std::string m_strStatus;
    };

    // One connect (and NTRIP request); false with strError in words.
    bool ConnectOnce(const std::atomic<int>* pbCancel, std::string& strError);
    void Supervise();
    void SendGga();
    // Waits iSeconds, saying the seconds left; false when stopped meanwhile.
    bool WaitToReconnect(int iSeconds);
    std::string Peer() const;

    STcpClientOptions m_stOptions;
    CRingbuffer* m_pRingbuffer = nullptr;
    CClient m_oClient{*this};
    std::thread m_oSupervisor;
    std::atomic<int> m_iStop{0};
    std::atomic<bool> m_bEnded{false};
    std::atomic<bool> m_bRefused{false};
    std::string m_strFailure;  // set before m_bEnded
    std::chrono::steady_clock::time_point m_tLastGga;
};

// A source that binds [ADDR:]PORT and serves it on a thread of its own until
// stopped; it never ends by itself.
class CListeningSource : public CSource {
public:
    bool HasEnded() override { return false; }
    bool EndedInFailure(std::string& /*strError*/) override { return false; }
    void Stop() override;
    // The address and port listened on, e.g. "127.0.0.1:5018".
    const std::string& Listening() const { return m_strListening; }

protected:
    // An empty host listens on every address, IPv6 and IPv4.
    CListeningSource(std::string strHost, uint16_t usPort);
    ~CListeningSource() override = default;
    // Binds a socket of iType for the ring buffer's input; false (and the state
    // Failed) when that fails.
    bool Bind(int iType, CRingbuffer& oRingbuffer, std::string& strError);
    // Starts Serve on the source's thread.
    void StartServing();
    virtual void Serve() = 0;

    int m_hSocket = -1;
    CRingbuffer* m_pRingbuffer = nullptr;
    std::atomic<int> m_iStop{0};
    std::string m_strListening;

private:
    std::string m_strHost;
    uint16_t m_usPort;
    std::thread m_oThread;
};

// Listens on [ADDR:]PORT for one receiver at a time; a second one is told it is
// refused and closed. After a receiver leaves, the next may connect.
class CTcpServerSource final : public CListeningSource {
public:
    CTcpServerSource(std::string strHost, uint16_t usPort)
        : CListeningSource(std::move(strHost), usPort) {}
    ~CTcpServerSource() override { Stop(); }

    bool Start(CRingbuffer& oRingbuffer, const std::atomic<int>* pbCancel,
               std::string& strError) override;

private:
    void Serve() override;
};

// Every datagram on [ADDR:]PORT becomes one chunk.
class CUdpSource final : public CListeningSource {
public:
    CUdpSource(std::string strHost, uint16_t usPort)
        : CListeningSource(std::move(strHost), usPort) {}
    ~CUdpSource() override { Stop(); }

    bool Start(CRingbuffer& oRingbuffer, const std::atomic<int>* pbCancel,
               std::string& strError) override;

private:
    void Serve() override;

    // The largest datagram UDP carries; the thread's.
    static constexpr size_t kDatagramSize = 65536;
    uint8_t m_abyDatagram[kDatagramSize] = {};
};
