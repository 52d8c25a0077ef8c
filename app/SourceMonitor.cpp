// SPDX-License-Identifier: BSD-2-Clause
#include "SourceMonitor.h"

#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "BinexDecoder.h"
#include "ComReader.h"
#include "DecodeWorker.h"
#include "Dialog.h"
#include "TcpIpClient.h"
#include "resource.h"

namespace {

// The state of a failed connect or receive, by the system's error number.
QString FailureText(int iError) {
    switch (iError) {
        case ECONNREFUSED:
            return QStringLiteral("refused");
        case ETIMEDOUT:
            return QStringLiteral("timed out");
        case EHOSTUNREACH:
        case ENETUNREACH:
            return QStringLiteral("unreachable");
        case ECONNRESET:
            return QStringLiteral("reset by the peer");
        default:
            return QStringLiteral("failed: ") + QString::fromLocal8Bit(std::strerror(iError));
    }
}

// A line of the window's own in the list and the text log.
void WriteStateLine(const QString& strSource, const QString& strState) {
    // Latin-1 holds no other characters, so those in a port name or an error text may come out
    // replaced. The array is a named local so that its bytes live until WriteLine returns.
    const QByteArray abyLine =
        (QStringLiteral("*** ") + strSource + QStringLiteral(": ") + strState).toLatin1();
    g_oDecoder.WriteLine(abyLine.constData());
}

}  // namespace

// The client gets the address of m_bCancel, not a copy, so a later store to it can reach a connect
// that is running on the helper thread. The destructor takes the address back.
CSourceMonitor::CSourceMonitor(CTcpIpClient& oClient, CComSource& oComSource)
    : m_oClient(oClient), m_oComSource(oComSource) {
    m_oClient.SetConnectCancel(&m_bCancel);
}

// The order matters: cancel first so that the join need not sit out a whole connect, join next
// because destroying a joinable std::thread ends the program, and take the flag from the client
// last, when no helper can be using it.
CSourceMonitor::~CSourceMonitor() {
    m_bCancel = 1;
    JoinConnect();
    m_oClient.SetConnectCancel(nullptr);
}

// The dialog's window must exist by now, since it becomes the timer's parent and deletes it.
// m_pTimer is a QPointer and turns null when that happens, which Detach relies on.
void CSourceMonitor::Attach(CDialog& oDialog) {
    m_pDialog = &oDialog;
    m_pTimer = new QTimer(oDialog.GetSafeHwnd());
    m_pTimer->setInterval(kMonitorPassMs);
    QObject::connect(m_pTimer, &QTimer::timeout, this, &CSourceMonitor::Poll);
    m_pTimer->start();
    m_pDialog->CheckDlgButton(IDC_CHECK_RECONNECT, m_bReconnect ? 1 : 0);
}

// State changes after this are still stored, written as lines and signalled; only the dialog's
// controls are left alone.
void CSourceMonitor::Detach() {
    if (m_pTimer != nullptr) {
        m_pTimer->stop();
    }
    m_pDialog = nullptr;
}

void CSourceMonitor::SetTcpState(const QString& strState, bool bLine) {
    // ShowCountdown comes here on each pass of a wait, ten times a second, so equal text has to
    // stop here. The label and the signal then change about once a second.
    if (strState == m_strTcpState) {
        return;
    }
    m_strTcpState = strState;
    if (m_pDialog != nullptr) {
        SetControlText(m_pDialog->GetDlgItem(IDC_STATE_TCPIP), strState);
    }
    if (bLine && !strState.isEmpty()) {
        WriteStateLine(QStringLiteral("TCP/IP %1 : %2")
                           .arg(QString::fromStdString(m_strAddress))
                           .arg(m_usPort),
                       strState);
    }
    emit StateChanged();
}

void CSourceMonitor::SetComState(const QString& strState, bool bLine) {
    if (strState == m_strComState) {
        return;
    }
    m_strComState = strState;
    if (m_pDialog != nullptr) {
        SetControlText(m_pDialog->GetDlgItem(IDC_STATE_COM), strState);
    }
    if (bLine && !strState.isEmpty()) {
        WriteStateLine(m_strComPort.empty()
                           ? QStringLiteral("COM")
                           : QStringLiteral("COM ") + QString::fromLocal8Bit(m_strComPort.c_str()),
                       strState);
    }
    emit StateChanged();
}

// TCP/IP.

void CSourceMonitor::StartTcpIp(const std::string& strAddress, uint16_t usPort) {
    // The old helper is joined and the old state blanked before the address changes, because state
    // lines are worded with m_strAddress and m_usPort.
    StopTcpIp();
    m_strAddress = strAddress;
    m_usPort = usPort;
    m_iDelayMs = kReconnectFirstMs;
    BeginConnect();
}

void CSourceMonitor::BeginConnect() {
    // Assigning to a std::thread that is still joinable would end the program, so the previous
    // helper is joined first. The flags are then cleared before the new one starts, or Poll could
    // take the old result for the new attempt.
    JoinConnect();
    m_bCancel = 0;
    m_bConnectDone = false;
    m_eTcpPhase = EPhase::Connecting;
    // Forgetting the old text makes SetTcpState report this attempt even if the state already read
    // "connecting".
    m_strTcpState.clear();
    SetTcpState(QStringLiteral("connecting"));
    // The helper works on its own copies, so it never reads the members that the window's thread
    // may change.
    const std::string strAddress = m_strAddress;
    const uint16_t usPort = m_usPort;
    m_oConnectThread = std::thread([this, strAddress, usPort] {
        const bool bConnected = m_oClient.Connect(strAddress, usPort);
        m_iConnectError = bConnected ? 0 : m_oClient.GetLastError();
        m_bConnected = bConnected;
        // Stored last: Poll reads m_bConnected and m_iConnectError only once this is true, so it
        // finds both already set.
        m_bConnectDone = true;
    });
}

void CSourceMonitor::JoinConnect() {
    if (m_oConnectThread.joinable()) {
        m_oConnectThread.join();
    }
}

void CSourceMonitor::StopTcpIp() {
    m_bCancel = 1;
    JoinConnect();
    m_eTcpPhase = EPhase::Idle;
    SetTcpState(QString(), false);
}

// Call this after SetTcpState has set the failure, since that text is kept here for the countdown.
// With reconnecting off, the failure simply stays on show.
void CSourceMonitor::Retry() {
    if (!m_bReconnect) {
        m_eTcpPhase = EPhase::Idle;
        return;
    }
    m_eTcpPhase = EPhase::Waiting;
    m_strTcpFailure = m_strTcpState;
    // This wait uses the present delay and the doubled one is for the next: 1, 2, 4, 8, 16, then
    // 30 s, because 32 s is over the limit.
    m_tRetry = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_iDelayMs);
    m_iDelayMs = std::min(m_iDelayMs * 2, kReconnectLongestMs);
    ShowCountdown();
}

void CSourceMonitor::ShowCountdown() {
    // Whole seconds, rounded up: "in 0 s" never shows while the wait goes on.
    const auto tLeft = m_tRetry - std::chrono::steady_clock::now();
    const auto llMs = std::chrono::duration_cast<std::chrono::milliseconds>(tLeft).count();
    // With 3001 ms left this gives 4, with 3000 ms it gives 3. A wait just overrun still gives 1.
    const long long llSeconds = std::max<long long>(1, (llMs + 999) / 1000);
    // Only beside the button: the list and the log have the failure already.
    SetTcpState(QStringLiteral("%1; next attempt in %2 s").arg(m_strTcpFailure).arg(llSeconds),
                false);
}

void CSourceMonitor::Poll() {
    switch (m_eTcpPhase) {
        case EPhase::Connecting:
            if (m_bConnectDone) {
                // The helper sets the done flag as its last act, so this join returns almost at
                // once and does not hold up the window.
                JoinConnect();
                if (m_bConnected) {
                    m_eTcpPhase = EPhase::Connected;
                    // A connection that drops later starts again from the shortest wait.
                    m_iDelayMs = kReconnectFirstMs;
                    SetTcpState(QStringLiteral("connected"));
                } else if (m_iConnectError != ECANCELED) {
                    SetTcpState(FailureText(m_iConnectError));
                    // The failed attempt's socket is replaced before the next.
                    m_oClient.Disconnect(true, 0);
                    Retry();
                } else {
                    // ECANCELED ends the attempt quietly, with no state line and no retry.
                    m_eTcpPhase = EPhase::Idle;
                }
            }
            break;
        case EPhase::Connected:
            if (m_oClient.HasConnectionEnded()) {
                // The reason is read before Disconnect replaces the socket it belongs to.
                const int iError = m_oClient.GetReceiveError();
                SetTcpState(m_oClient.IsClosedByPeer() || iError == 0
                                ? QStringLiteral("closed by the peer")
                                : FailureText(iError));
                m_oClient.Disconnect(true, 0);
                Retry();
            }
            break;
        case EPhase::Waiting:
            if (!m_bReconnect) {
                m_eTcpPhase = EPhase::Idle;
            } else if (std::chrono::steady_clock::now() >= m_tRetry) {
                BeginConnect();
            } else {
                ShowCountdown();
            }
            break;
        case EPhase::Idle:
            break;
    }

    // From here on the serial device is looked at, whatever the TCP/IP phase. It is in one of
    // three stages, tried in this order: gone, started with the result unknown, or running.
    if (!m_bWatchCom) {
        return;
    }
    if (m_bComGone) {
        // The device is back when its name exists again.
        if (::access(m_strComPort.c_str(), F_OK) == 0 && g_bComThreadRunning == 0) {
            // Reopening needs both the name and the end of the old reader thread, so that two
            // readers never run together. Clearing m_bComStartKnown lets the result of the new
            // start be reported.
            m_bComGone = false;
            m_bComStartKnown = false;
            SetComState(QStringLiteral("reopening"));
            if (m_fnReopen) {
                m_fnReopen();
            }
        }
        return;
    }
    if (!m_bComStartKnown) {
        SComStartResult stStart;
        // A zero timeout only asks, so the window never blocks; without a result the next pass
        // asks again.
        if (m_oComSource.WaitForStartResult(stStart, std::chrono::milliseconds(0))) {
            m_bComStartKnown = true;
            SetComState(stStart.lOpen == 0
                            ? QStringLiteral("open")
                            : QStringLiteral("cannot open: ") +
                                  QString::fromLocal8Bit(std::strerror(stStart.lOpen)));
        }
        return;
    }
    // A reader that ended for another reason, such as being stopped, is not reported as a lost
    // device.
    if (g_bComThreadRunning == 0 && m_oComSource.HasDeviceGone()) {
        m_bComGone = true;
        SetComState(QStringLiteral("device gone"));
    }
}

// COM.

void CSourceMonitor::WatchCom(const char* pszPort, std::function<void()> fnReopen) {
    // A null or empty name ends in "no port" with the watch off. The old state is cleared so that
    // a repeated start is reported again.
    m_strComPort = pszPort != nullptr ? pszPort : "";
    m_fnReopen = std::move(fnReopen);
    m_bWatchCom = true;
    m_bComGone = false;
    m_bComStartKnown = false;
    m_strComState.clear();
    if (m_strComPort.empty()) {
        m_bWatchCom = false;
        SetComState(QStringLiteral("no port"));
        return;
    }
    // No line for this one: the list and the log get the outcome once Poll has it.
    SetComState(QStringLiteral("opening"), false);
}

// This ends the watch only and does not stop the reader. With m_bWatchCom off, Poll cannot reach
// the reopen callback.
void CSourceMonitor::StopCom() {
    m_bWatchCom = false;
    m_bComGone = false;
    SetComState(QString(), false);
}
