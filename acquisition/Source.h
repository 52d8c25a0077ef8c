// SPDX-License-Identifier: BSD-2-Clause
// What every live source offers its user, the window or korvalin-decode: it is
// started into the ring buffer and stopped, says its state in words, and counts
// what it received. One owner keeps at most one of them running.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CRingbuffer;

enum class ESourceState {
    Stopped,
    Connecting,
    Connected,
    WaitingForClient,
    ClosedByPeer,
    Reconnecting,  // SSourceStatus::iSeconds until the next attempt
    DeviceGone,
    Failed,  // SSourceStatus::strReason says why
};

struct SSourceStatus {
    ESourceState eState = ESourceState::Stopped;
    int iSeconds = 0;
    std::string strReason;
    uint64_t ui64Bytes = 0;     // received and handed to the ring buffer
    uint64_t ui64Connects = 0;  // connections made (or clients taken, or the device opened)
};

// The state in a few words, e.g. "reconnecting in 2 s" or "error: connection refused".
std::string DescribeState(const SSourceStatus& stStatus);

class CSource {
public:
    // Called on a source's own threads with a line worth showing its user (a client
    // connected, a reconnect ahead); never with a password.
    using FNotice = std::function<void(const std::string&)>;

    CSource() = default;
    virtual ~CSource() = default;
    CSource(const CSource&) = delete;
    CSource& operator=(const CSource&) = delete;

    // Starts writing chunks into oRingbuffer; on failure fills strError with one
    // line. A connect in progress gives up once *pbCancel is non-zero.
    virtual bool Start(CRingbuffer& oRingbuffer, const std::atomic<int>* pbCancel,
                       std::string& strError) = 0;
    // True once the source can deliver nothing more: a peer closed the
    // connection, the connection failed, or the device went away.
    virtual bool HasEnded() = 0;
    // After the end: true when it was a failure, described in strError.
    virtual bool EndedInFailure(std::string& strError) = 0;
    // Stops the source at once and waits until it no longer touches the ring buffer.
    virtual void Stop() = 0;
    // The peer refused the request itself (an NTRIP caster's 401 or unknown
    // mountpoint), at the start or at a reconnect: trying again will not help.
    virtual bool WasRefused() const { return false; }

    // Safe from any thread while the source runs.
    SSourceStatus Status() const;
    // Set before Start.
    void SetNoticeHandler(FNotice fnNotice) { m_fnNotice = std::move(fnNotice); }

protected:
    void SetState(ESourceState eState, int iSeconds = 0, const std::string& strReason = {});
    void CountBytes(uint64_t ui64Bytes) { m_ui64Bytes += ui64Bytes; }
    void CountConnect() { ++m_ui64Connects; }
    void Notice(const std::string& strLine) const;

private:
    mutable std::mutex m_oLock;
    ESourceState m_eState = ESourceState::Stopped;
    int m_iSeconds = 0;
    std::string m_strReason;
    std::atomic<uint64_t> m_ui64Bytes{0};
    std::atomic<uint64_t> m_ui64Connects{0};
    FNotice m_fnNotice;
};

// Holds the running source: starting one stops and waits for the one before, so
// two never write into the ring buffer at once.
class CSourceOwner {
public:
    CSourceOwner() = default;
    ~CSourceOwner() { Stop(); }
    CSourceOwner(const CSourceOwner&) = delete;
    CSourceOwner& operator=(const CSourceOwner&) = delete;

    // Takes pSource over whether or not it starts; false with strError when it did not.
    bool Start(std::unique_ptr<CSource> pSource, CRingbuffer& oRingbuffer,
               const std::atomic<int>* pbCancel, std::string& strError);
    // Stops the running source, if any; it stays readable through Current.
    void Stop();
    bool IsRunning() const { return m_bRunning; }
    // The source last started; null before the first.
    CSource* Current() const { return m_pSource.get(); }

private:
    std::unique_ptr<CSource> m_pSource;
    bool m_bRunning = false;
};
