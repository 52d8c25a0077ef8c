// SPDX-License-Identifier: BSD-2-Clause
// What became of the live sources: the TCP/IP connection is made on a helper
// thread (a connect may take 21 s) and made again after the peer closes or an
// attempt fails, with a growing delay; a serial device that goes away is
// reported and reopened when it comes back. Each change shows beside the
// source's button and as a line in the list and the text log.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

class CDialog;
class CComSource;
class CTcpIpClient;
class QTimer;

// Reconnect delays: the first wait, doubled after each failure up to the longest.
constexpr int kReconnectFirstMs = 1000;
constexpr int kReconnectLongestMs = 30000;
// How often the states are looked at.
constexpr int kMonitorPassMs = 100;

class CSourceMonitor : public QObject {
    Q_OBJECT
public:
    enum class EPhase { Idle, Connecting, Connected, Waiting };

    CSourceMonitor(CTcpIpClient& oClient, CComSource& oComSource);
    ~CSourceMonitor() override;

    void Attach(CDialog& oDialog);
    void Detach();

    // Starts connecting on the helper thread and returns at once.
    void StartTcpIp(const std::string& strAddress, uint16_t usPort);
    // Gives up a connect in progress and any further attempt, and waits for the
    // helper; the caller then disconnects the client.
    void StopTcpIp();
    void SetReconnect(bool bReconnect) { m_bReconnect = bReconnect; }
    bool IsReconnecting() const { return m_bReconnect; }
    EPhase TcpIpPhase() const { return m_eTcpPhase; }
    // The delay before the next attempt.
    int NextDelayMs() const { return m_iDelayMs; }

    // Watches the COM reader that was just started for pszPort; fnReopen starts
    // it again once a device that went away is back.
    void WatchCom(const char* pszPort, std::function<void()> fnReopen);
    void StopCom();

    QString TcpIpState() const { return m_strTcpState; }
    QString ComState() const { return m_strComState; }

    // Looks at both sources; the timer runs it every kMonitorPassMs.
    void Poll();

signals:
    void StateChanged();

private:
    void BeginConnect();
    void JoinConnect();
    void SetTcpState(const QString& strState, bool bLine = true);
    void SetComState(const QString& strState, bool bLine = true);
    void Retry();
    // While waiting to connect again: the last failure and the seconds left.
    void ShowCountdown();

    CTcpIpClient& m_oClient;
    CComSource& m_oComSource;
    CDialog* m_pDialog = nullptr;
    QPointer<QTimer> m_pTimer;

    bool m_bReconnect = true;
    EPhase m_eTcpPhase = EPhase::Idle;
    std::string m_strAddress;
    uint16_t m_usPort = 0;
    std::thread m_oConnectThread;
    std::atomic<int> m_bCancel{0};
    std::atomic<bool> m_bConnectDone{false};
    std::atomic<bool> m_bConnected{false};
    std::atomic<int> m_iConnectError{0};
    int m_iDelayMs = kReconnectFirstMs;
    std::chrono::steady_clock::time_point m_tRetry;
    QString m_strTcpState;
    QString m_strTcpFailure;  // what ended the last attempt, while waiting for the next

    bool m_bWatchCom = false;
    bool m_bComGone = false;
    bool m_bComStartKnown = false;
    std::string m_strComPort;
    std::function<void()> m_fnReopen;
    QString m_strComState;
};
