// SPDX-License-Identifier: BSD-2-Clause
// The network sources behind the one source interface: an NTRIP caster's
// mountpoint, a TCP server for a receiver that connects to us, and UDP. The owner
// keeps at most one of them running, and stops it before any other source starts.
#include <unistd.h>

#include <QFile>
#include <cstring>

#include "BinexDecoder.h"
#include "CommonDialogs.h"
#include "NetSources.h"
#include "ReaderDlg.h"
#include "resource.h"

namespace {

QString Words(const std::string& str) {
    return QString::fromStdString(str);
}

}  // namespace

void CReaderDlg::LoadNetSettings() {
    const SWindowSettings& st = m_stWindowSettings;
    CNtripSettingsDlg& oNtrip = m_oNtripSettingsDlg;
    oNtrip.m_strHost = st.strNtripHost;
    oNtrip.m_usPort = static_cast<uint16_t>(st.iNtripPort);
    oNtrip.m_strMount = st.strNtripMount;
    oNtrip.m_strUser = st.strNtripUser;
    oNtrip.m_iVersion = st.iNtripVersion;
    oNtrip.m_bGga = st.bNtripGga;
    oNtrip.m_strPosition = st.strNtripPosition;
    oNtrip.m_strPassword.clear();
    oNtrip.m_bRemember =
        ReadPasswordFile(NtripPasswordPath(m_strSettingsPath).c_str(), oNtrip.m_strPassword);
    m_oTcpServerSettingsDlg.m_strHost = st.strServerHost;
    m_oTcpServerSettingsDlg.m_usPort = static_cast<uint16_t>(st.iServerPort);
    m_oUdpSettingsDlg.m_strHost = st.strUdpHost;
    m_oUdpSettingsDlg.m_usPort = static_cast<uint16_t>(st.iUdpPort);
}

void CReaderDlg::SaveNetSettings() {
    SWindowSettings& st = m_stWindowSettings;
    const CNtripSettingsDlg& oNtrip = m_oNtripSettingsDlg;
    st.strNtripHost = oNtrip.m_strHost;
    st.iNtripPort = oNtrip.m_usPort;
    st.strNtripMount = oNtrip.m_strMount;
    st.strNtripUser = oNtrip.m_strUser;
    st.iNtripVersion = oNtrip.m_iVersion;
    st.bNtripGga = oNtrip.m_bGga;
    st.strNtripPosition = oNtrip.m_strPosition;
    st.strServerHost = m_oTcpServerSettingsDlg.m_strHost;
    st.iServerPort = m_oTcpServerSettingsDlg.m_usPort;
    st.strUdpHost = m_oUdpSettingsDlg.m_strHost;
    st.iUdpPort = m_oUdpSettingsDlg.m_usPort;
    // The password stays on disk only while the user wants it remembered.
    const std::string strPath = NtripPasswordPath(m_strSettingsPath);
    if (oNtrip.m_bRemember && !oNtrip.m_strPassword.empty()) {
        const int iError = WritePasswordFile(strPath.c_str(), oNtrip.m_strPassword);
        if (iError != 0) {
            ShowError(QStringLiteral("The password cannot be saved to %1: %2")
                          .arg(QFile::decodeName(QByteArray::fromStdString(strPath)),
                               QString::fromUtf8(std::strerror(iError))));
        }
    } else {
        ::unlink(strPath.c_str());
    }
}

void CReaderDlg::StartNetSource(int iRadioId) {
    SetRadioButtons(iRadioId);
    // Both stop the owned source as well.
    StopComSource();
    StopTcpIpSource();

    std::unique_ptr<CSource> pSource;
    QString strShown;
    if (iRadioId == IDC_RADIO_NTRIP) {
        const CNtripSettingsDlg& oNtrip = m_oNtripSettingsDlg;
        STcpClientOptions stOptions;
        stOptions.strHost = oNtrip.m_strHost;
        stOptions.usPort = oNtrip.m_usPort;
        stOptions.bReconnect = m_oSourceMonitor.IsReconnecting();
        stOptions.bNtrip = true;
        stOptions.stNtrip.strHost = oNtrip.m_strHost;
        stOptions.stNtrip.usPort = oNtrip.m_usPort;
        stOptions.stNtrip.strMount = oNtrip.m_strMount;
        stOptions.stNtrip.strUser = oNtrip.m_strUser;
        stOptions.stNtrip.strPassword = oNtrip.m_strPassword;
        stOptions.iNtripVersion = oNtrip.m_iVersion;
        stOptions.bGga = oNtrip.m_bGga && ParsePosition(oNtrip.m_strPosition, stOptions.dLatitude,
                                                        stOptions.dLongitude, stOptions.dHeight);
        // Never the password.
        strShown = Words(ShownUrl(stOptions.stNtrip));
        pSource = std::make_unique<CTcpClientSource>(stOptions);
    } else {
        const bool bUdp = iRadioId == IDC_RADIO_UDP;
        const CListenSettingsDlg& oListen = bUdp ? m_oUdpSettingsDlg : m_oTcpServerSettingsDlg;
        strShown =
            QStringLiteral("%1 %2 : %3")
                .arg(bUdp ? QStringLiteral("UDP") : QStringLiteral("TCP server"),
                     oListen.m_strHost.empty() ? QStringLiteral("*") : Words(oListen.m_strHost))
                .arg(oListen.m_usPort);
        if (bUdp) {
            pSource = std::make_unique<CUdpSource>(oListen.m_strHost, oListen.m_usPort);
        } else {
            pSource = std::make_unique<CTcpServerSource>(oListen.m_strHost, oListen.m_usPort);
        }
    }
    // Notices of the source before are shown under its name.
    WatchNetSource();
    m_strNetNotice.clear();
    m_strNetShown = strShown;
    // Notices come on the source's threads; the window's timer shows them.
    pSource->SetNoticeHandler([this](const std::string& strLine) {
        const std::lock_guard<std::mutex> oLock(m_oNoticeLock);
        m_vNotices.push_back(strLine);
    });
    m_iNetRadio = iRadioId;
    m_bNetEndSaid = false;
    m_iSourceCancel = 0;
    std::string strError;
    CSource* pStarting = pSource.get();
    if (!m_oSourceOwner.Start(std::move(pSource), m_oRingbuffer, &m_iSourceCancel, strError)) {
        SayNetLine(strError);
        m_bNetEndSaid = true;
    } else if (iRadioId == IDC_RADIO_TCPSERVER) {
        // Port 0 takes a free port: the one taken is what a receiver needs.
        strShown = QStringLiteral("TCP server %1")
                       .arg(Words(static_cast<CTcpServerSource*>(pStarting)->Listening()));
    } else if (iRadioId == IDC_RADIO_UDP) {
        strShown =
            QStringLiteral("UDP %1").arg(Words(static_cast<CUdpSource*>(pStarting)->Listening()));
    }
    m_strNetShown = strShown;
    ShowNetState();
}

void CReaderDlg::SayNetLine(const std::string& strLine) {
    m_strNetNotice = strLine;
    // A line of the window's own, in the list and the text log.
    const QByteArray abyLine =
        (QStringLiteral("*** ") + m_strNetShown + QStringLiteral(": ") + Words(strLine)).toUtf8();
    g_oDecoder.WriteLine(abyLine.constData());
}

QString CReaderDlg::NetState() const {
    const CSource* pSource = m_oSourceOwner.Current();
    if (m_iNetRadio == 0 || pSource == nullptr) {
        return {};
    }
    const SSourceStatus stStatus = pSource->Status();
    QString strState = Words(DescribeState(stStatus));
    // A TCP server says who is connected.
    if (m_iNetRadio == IDC_RADIO_TCPSERVER && stStatus.eState == ESourceState::Connected &&
        m_strNetNotice.rfind("connected: ", 0) == 0) {
        strState = Words(m_strNetNotice);
    }
    return strState;
}

void CReaderDlg::ShowNetState() {
    QWidget* pLabel = GetDlgItem(IDC_STATE_NET);
    if (pLabel == nullptr) {
        return;
    }
    const QString strState = NetState();
    // The line is short: its tip names the source too, e.g. the port a server took.
    const QString strTip =
        strState.isEmpty() ? QString() : m_strNetShown + QStringLiteral(": ") + strState;
    if (ControlText(pLabel) != strState || pLabel->toolTip() != strTip) {
        SetControlText(pLabel, strState);
        pLabel->setToolTip(strTip);
    }
}

void CReaderDlg::WatchNetSource() {
    std::vector<std::string> vNotices;
    {
        const std::lock_guard<std::mutex> oLock(m_oNoticeLock);
        vNotices.swap(m_vNotices);
    }
    for (const std::string& strLine : vNotices) {
        SayNetLine(strLine);
    }
    ShowNetState();
    if (m_iNetRadio == 0) {
        return;
    }
    CSource* pSource = m_oSourceOwner.Current();
    if (m_bNetEndSaid || pSource == nullptr || !pSource->HasEnded()) {
        return;
    }
    m_bNetEndSaid = true;
    // What the source delivered is decided as at the end of a stream, all of it:
    // nobody asked to stop, so no backlog is cut short (a stop by the user is).
    m_oDecodeWorker.RequestEndOfStream();
    std::string strError;
    if (pSource->EndedInFailure(strError)) {
        SayNetLine(strError);
    }
}

void CReaderDlg::OnNtripRadio() {
    StartNetSource(IDC_RADIO_NTRIP);
}

void CReaderDlg::OnTcpServerRadio() {
    StartNetSource(IDC_RADIO_TCPSERVER);
}

void CReaderDlg::OnUdpRadio() {
    StartNetSource(IDC_RADIO_UDP);
}

void CReaderDlg::OnNetSettings() {
    if (IsDlgButtonChecked(IDC_RADIO_TCPSERVER) != 0) {
        if (m_oTcpServerSettingsDlg.DoModal() == IDOK) {
            StartNetSource(IDC_RADIO_TCPSERVER);
        }
    } else if (IsDlgButtonChecked(IDC_RADIO_UDP) != 0) {
        if (m_oUdpSettingsDlg.DoModal() == IDOK) {
            StartNetSource(IDC_RADIO_UDP);
        }
    } else if (m_oNtripSettingsDlg.DoModal() == IDOK) {
        // A password to remember is written at once, not only when the window closes.
        SaveNetSettings();
        StartNetSource(IDC_RADIO_NTRIP);
    }
}
