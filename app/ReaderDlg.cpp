// SPDX-License-Identifier: BSD-2-Clause
#include "ReaderDlg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QScreen>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "AboutDlg.h"
#include "BinexDecoder.h"
#include "CommonDialogs.h"
#include "SameFile.h"
#include "TextScan.h"
#include "Windows1252.h"
#include "resource.h"

namespace {

constexpr const char* kDefaultBinLogFile = "LogFile.bin";
constexpr const char* kDefaultTextLogFile = "LogFile.txt";
// How long the TCP/IP receive thread may go on after a stop.
constexpr int kTcpIpLingerMs = 2000;
// How often the logs are checked for a write that failed.
constexpr int kLogWatchMs = 500;

QString FileNameText(const std::string& strName) {
    return QFile::decodeName(QByteArray::fromStdString(strName));
}

}  // namespace

const CReaderDlg::SCommandEntry CReaderDlg::s_astCommandMap[] = {
    {IDC_FILE_BROWSE, &CReaderDlg::OnFileBrowse},
    {IDC_CHECK_VALUE, &CReaderDlg::OnValueCheck},
    {IDC_CHECK_BINLOG, &CReaderDlg::OnBinaryLogging},
    {IDC_CHECK_TEXTLOG, &CReaderDlg::OnTextLogging},
    {IDC_TEXTLOG_BROWSE, &CReaderDlg::OnTextLogBrowse},
    {IDC_BINLOG_BROWSE, &CReaderDlg::OnBinLogBrowse},
    {IDC_COM_SETTINGS, &CReaderDlg::OnComSettings},
    {IDC_RADIO_COM, &CReaderDlg::OnComRadio},
    {IDC_RADIO_FILE, &CReaderDlg::OnFileRadio},
    {IDC_RADIO_NONE, &CReaderDlg::OnNoneRadio},
    {IDC_RADIO_TCPIP, &CReaderDlg::OnTcpIpRadio},
    {IDC_TCPIP_SETTINGS, &CReaderDlg::OnTcpIpSettings},
    {IDC_CLEAR_BUFFER, &CReaderDlg::OnClearBuffer},
    {IDC_PAUSE, &CReaderDlg::OnPause},
    {IDC_FIND_NEXT, &CReaderDlg::OnFindNext},
    {IDC_FIND_PREV, &CReaderDlg::OnFindPrevious},
    {IDC_HEX_VIEW, &CReaderDlg::OnHexView},
    {IDC_CHECK_RECONNECT, &CReaderDlg::OnReconnectCheck},
    {IDC_RADIO_NTRIP, &CReaderDlg::OnNtripRadio},
    {IDC_RADIO_TCPSERVER, &CReaderDlg::OnTcpServerRadio},
    {IDC_RADIO_UDP, &CReaderDlg::OnUdpRadio},
    {IDC_NET_SETTINGS, &CReaderDlg::OnNetSettings},
};

CReaderDlg::CReaderDlg(std::string strSettingsPath)
    : CDialog(IDD_KORVALIN_DIALOG),
      CLineOutput(/*bTakesLineBytes=*/true),
      m_oComSource(m_oRingbuffer, this, m_stComSettings),
      m_strSettingsPath(std::move(strSettingsPath)) {
    const char* pszIcon = FindImageResource(IDR_MAINFRAME);
    if (pszIcon != nullptr) {
        m_hIcon = QIcon(QString::fromUtf8(pszIcon));
    }
    m_oTcpIpClient.SetRingbuffer(&m_oRingbuffer);
}

CReaderDlg::~CReaderDlg() {
    StopThreads();
    DestroyWindow();
}

// Output.

void CReaderDlg::AppendLine(const char* pszLine, size_t nLength) {
    if (m_oOutput.PostLine(pszLine, nLength)) {
        // The window's own line shows at once.
        m_oOutput.Drain();
    }
}

void CReaderDlg::AppendRecordLine(const char* pszLine, size_t nLength, const SLineBytes& stBytes) {
    if (m_oOutput.PostLine(pszLine, nLength, stBytes)) {
        m_oOutput.Drain();
    }
}

void CReaderDlg::OnChunk(const uint8_t* pbyChunk, uint32_t ulLength) {
    m_oOutput.PostChunk(pbyChunk, ulLength);
}

// Settings.

void CReaderDlg::LoadSettings() {
    AppSettings oAppSettings;
    oAppSettings.ReadFromFile(m_strSettingsPath.c_str());
    if (oAppSettings.szComSelections[0] != '\0') {
        int aiValues[6];
        const int iScanned = ScanDecimals(oAppSettings.szComSelections, aiValues, 6);
        int* apiMembers[6] = {
            &m_oComSettingsDlg.m_iPortSel,     &m_oComSettingsDlg.m_iBaudrateSel,
            &m_oComSettingsDlg.m_iParitySel,   &m_oComSettingsDlg.m_iDatabitsSel,
            &m_oComSettingsDlg.m_iStopbitsSel, &m_oComSettingsDlg.m_iFlowcontrolSel,
        };
        for (int i = 0; i < iScanned; ++i) {
            *apiMembers[i] = aiValues[i];
        }
    }
    if (oAppSettings.szTcpIpAddress[0] != '\0') {
        int aiValues[5];
        const int iScanned = ScanDecimals(oAppSettings.szTcpIpAddress, aiValues, 5);
        for (int i = 0; i < iScanned && i < 4; ++i) {
            m_oTcpIpSettingsDlg.m_byIpAddress[i] =
                static_cast<uint8_t>(static_cast<unsigned>(aiValues[i]) & 0xFFu);
        }
        if (iScanned == 5) {
            m_oTcpIpSettingsDlg.m_usPort =
                static_cast<uint16_t>(static_cast<unsigned>(aiValues[4]) & 0xFFFFu);
        }
    }
    if (oAppSettings.szSourceFile[0] != '\0') {
        m_strSourceFile = oAppSettings.szSourceFile;
    }
    m_strBinLogFile =
        oAppSettings.szBinLogFile[0] != '\0' ? oAppSettings.szBinLogFile : kDefaultBinLogFile;
    m_strTextLogFile =
        oAppSettings.szTextLogFile[0] != '\0' ? oAppSettings.szTextLogFile : kDefaultTextLogFile;
    m_oComSettingsDlg.ApplySelections();

    m_stWindowSettings = SWindowSettings();
    m_stWindowSettings.ReadFromFile(WindowSettingsPath(m_strSettingsPath).c_str());
    // The kept name applies while the five-line file still points at it or at
    // no listed port: an earlier version that picked another port since wins.
    CComSettingsDlg& oCom = m_oComSettingsDlg;
    const std::string& strKept = m_stWindowSettings.strPort;
    if (!strKept.empty() &&
        (oCom.m_iPortSel == -1 || CComSettingsDlg::PortIndex(strKept.c_str()) == oCom.m_iPortSel)) {
        std::snprintf(oCom.m_szPort, sizeof oCom.m_szPort, "%s", strKept.c_str());
    }
    oCom.m_strOpenedPort = m_stWindowSettings.strOpenedPort;
    LoadNetSettings();
}

QString CReaderDlg::SaveSettings() {
    AppSettings oAppSettings;
    const CComSettingsDlg& oCom = m_oComSettingsDlg;
    std::snprintf(oAppSettings.szComSelections, kSettingsLineSize, "%d,%d,%d,%d,%d,%d",
                  oCom.m_iPortSel, oCom.m_iBaudrateSel, oCom.m_iParitySel, oCom.m_iDatabitsSel,
                  oCom.m_iStopbitsSel, oCom.m_iFlowcontrolSel);
    const CTcpIpSettingsDlg& oTcpIp = m_oTcpIpSettingsDlg;
    std::snprintf(oAppSettings.szTcpIpAddress, kSettingsLineSize, "%d,%d,%d,%d,%d",
                  oTcpIp.m_byIpAddress[0], oTcpIp.m_byIpAddress[1], oTcpIp.m_byIpAddress[2],
                  oTcpIp.m_byIpAddress[3], oTcpIp.m_usPort);
    SetSettingsLine(oAppSettings.szSourceFile, m_strSourceFile.c_str());
    SetSettingsLine(oAppSettings.szBinLogFile, m_strBinLogFile.c_str());
    SetSettingsLine(oAppSettings.szTextLogFile, m_strTextLogFile.c_str());
    // The configuration folder may not exist yet.
    std::error_code oError;
    const std::filesystem::path oFolder = std::filesystem::path(m_strSettingsPath).parent_path();
    if (!oFolder.empty()) {
        std::filesystem::create_directories(oFolder, oError);
    }
    const std::string strWindowPath = WindowSettingsPath(m_strSettingsPath);
    int iError = oAppSettings.WriteToFile(m_strSettingsPath.c_str());
    const std::string& strFailed = iError != 0 ? m_strSettingsPath : strWindowPath;

    if (const QWidget* pWindow = GetSafeHwnd()) {
        m_stWindowSettings.iWidth = pWindow->width();
        m_stWindowSettings.iHeight = pWindow->height();
    }
    m_stWindowSettings.strPort = m_oComSettingsDlg.m_szPort;
    m_stWindowSettings.strOpenedPort = m_oComSettingsDlg.m_strOpenedPort;
    m_stWindowSettings.ulScrollback = m_oOutput.Scrollback();
    m_stWindowSettings.bReconnect = m_oSourceMonitor.IsReconnecting();
    m_oViews.Save(m_stWindowSettings);
    SaveNetSettings();
    const int iWindowError = m_stWindowSettings.WriteToFile(strWindowPath.c_str());
    if (iError == 0) {
        iError = iWindowError;
    }
    if (iError == 0) {
        return {};
    }
    return QStringLiteral("The settings cannot be saved to %1: %2")
        .arg(FileNameText(strFailed), iError == kNotRegularFile
                                          ? QStringLiteral("it is no regular file")
                                          : QString::fromUtf8(std::strerror(iError)));
}

// Window life.

void CReaderDlg::DoDataExchange(CDataExchange& oDX) {
    CDialog::DoDataExchange(oDX);
}

bool CReaderDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    LoadSettings();

    if (CSystemMenu* pSysMenu = GetSystemMenu()) {
        const QString strAboutMenu = LoadResourceString(IDS_ABOUTBOX);
        if (!strAboutMenu.isEmpty()) {
            pSysMenu->AppendSeparator();
            pSysMenu->AppendItem(IDM_ABOUTBOX, strAboutMenu);
            pSysMenu->SetItemKey(IDM_ABOUTBOX, QKeySequence(Qt::Key_F1));
        }
    }
    SetIcon(m_hIcon);

    CheckDlgButton(IDC_CHECK_HEADER, 1);
    CheckDlgButton(IDC_CHECK_VALUE, 1);
    CheckDlgButton(IDC_CHECK_BINLOG, 0);
    CheckDlgButton(IDC_CHECK_TEXTLOG, 0);
    // The decoder starts as the box shows.
    g_oDecoder.SetShowValues(1);

    EnableDlgItem(IDC_EDIT_BINLOG, true);
    SetControlText(GetDlgItem(IDC_EDIT_BINLOG), FileNameText(m_strBinLogFile));
    EnableDlgItem(IDC_EDIT_TEXTLOG, true);
    SetControlText(GetDlgItem(IDC_EDIT_TEXTLOG), FileNameText(m_strTextLogFile));

    if (m_stWindowSettings.ulScrollback != 0) {
        m_oOutput.SetScrollback(m_stWindowSettings.ulScrollback);
    }
    m_oOutput.Attach(*this);
    m_oOutput.SetByteCountSource(
        [this](uint64_t& ui64Received, uint64_t& ui64Skipped, uint64_t& ui64Lost) {
            const SStreamCounters stCounters = m_oDecodeWorker.GetCounters();
            ui64Received = stCounters.ui64BytesIn;
            ui64Skipped = stCounters.ui64SkippedBytes;
            ui64Lost = stCounters.ui64LostBytes;
        });
    m_oSourceMonitor.SetReconnect(m_stWindowSettings.bReconnect);
    m_oSourceMonitor.Attach(*this);
    QObject::connect(&m_oSourceMonitor, &CSourceMonitor::StateChanged, GetSafeHwnd(),
                     [this] { NoteOpenedPort(); });
    ApplyWindowSize();
    m_oViews.Attach(*this, IDC_LIST_OUTPUT, m_stWindowSettings);
    m_oViews.SetSourceRows([this] { return SourceRows(); });
    m_oListBox.Attach(GetDlgItem(IDC_LIST_OUTPUT));
    m_pListBox = &m_oListBox;
    // The counters and the list learn each record's kind from the decoder's events.
    g_oDecoder.SetRecordListener(m_oOutput.Listener());
    m_oDecodeWorker.Start(m_oRingbuffer, this);
    m_pLogWatch = new QTimer(GetSafeHwnd());
    m_pLogWatch->setInterval(kLogWatchMs);
    QObject::connect(m_pLogWatch, &QTimer::timeout, m_pLogWatch, [this] { WatchLogs(); });
    m_pLogWatch->start();
    m_pNetWatch = new QTimer(GetSafeHwnd());
    m_pNetWatch->setInterval(kMonitorPassMs);
    QObject::connect(m_pNetWatch, &QTimer::timeout, m_pNetWatch, [this] { WatchNetSource(); });
    m_pNetWatch->start();
    return true;
}

void CReaderDlg::ApplyWindowSize() {
    // A kept size fits the screen and is no smaller than the template; a missing or
    // unusable one keeps the template's.
    QWidget* pWindow = GetSafeHwnd();
    QSize oSize = pWindow->size();
    if (m_stWindowSettings.iWidth > 0) {
        oSize.setWidth(m_stWindowSettings.iWidth);
    }
    if (m_stWindowSettings.iHeight > 0) {
        oSize.setHeight(m_stWindowSettings.iHeight);
    }
    if (const QScreen* pScreen = pWindow->screen()) {
        oSize = oSize.boundedTo(pScreen->availableGeometry().size());
    }
    pWindow->resize(oSize.expandedTo(pWindow->minimumSize()));
}

void CReaderDlg::ReadLogNames() {
    // A name the user did not edit keeps its bytes, also those that are no UTF-8.
    const auto ReadName = [this](int iEditId, std::string& strName) {
        const QString strText = ControlText(GetDlgItem(iEditId));
        if (strText != FileNameText(strName)) {
            strName = QFile::encodeName(strText).toStdString();
        }
    };
    ReadName(IDC_EDIT_BINLOG, m_strBinLogFile);
    ReadName(IDC_EDIT_TEXTLOG, m_strTextLogFile);
}

void CReaderDlg::OnOK() {
    ReadLogNames();
    CDialog::OnOK();
}

void CReaderDlg::OnCancel() {
    ReadLogNames();
    CDialog::OnCancel();
}

void CReaderDlg::OnDestroy() {
    // The size is saved with the settings, after the window has gone.
    m_stWindowSettings.iWidth = GetSafeHwnd()->width();
    m_stWindowSettings.iHeight = GetSafeHwnd()->height();
    m_oSourceMonitor.Detach();
    m_oOutput.Detach();
    m_oListBox.Detach();
    m_pListBox = nullptr;
}

void CReaderDlg::OnCommand(int iId) {
    for (const SCommandEntry& stEntry : s_astCommandMap) {
        if (stEntry.iId == iId) {
            (this->*stEntry.pfnHandler)();
            return;
        }
    }
    CDialog::OnCommand(iId);
}

void CReaderDlg::OnSysCommand(uint32_t ulCommand) {
    if ((ulCommand & 0xFFF0u) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    }
}

void CReaderDlg::Shutdown() {
    if (m_bShutDown) {
        return;
    }
    m_bShutDown = true;
    const QString strNotSaved = SaveSettings();
    StopComSource();
    StopTcpIpSource();
    g_oDecoder.CloseBinaryLog();
    g_oDecoder.CloseTextLog();
    StopThreads();
    if (!strNotSaved.isEmpty()) {
        ShowError(strNotSaved);
    }
}

void CReaderDlg::StopThreads() {
    g_bComThreadRunning = 0;
    // Waits for every thread instead of a fixed time: after this nothing runs
    // that could use the dialog's members or write a line to it.
    m_oSourceOwner.Stop();
    m_oComSource.WaitForReader();
    m_oTcpIpClient.EndReceiveThreads();
    m_oDecodeWorker.Stop();
    if (g_oDecoder.GetRecordListener() == m_oOutput.Listener()) {
        g_oDecoder.SetRecordListener(nullptr);
    }
}

// Sources.

void CReaderDlg::SetRadioButtons(int iChecked) {
    for (const int iId : {IDC_RADIO_COM, IDC_RADIO_TCPIP, IDC_RADIO_FILE, IDC_RADIO_NONE,
                          IDC_RADIO_NTRIP, IDC_RADIO_TCPSERVER, IDC_RADIO_UDP}) {
        CheckDlgButton(iId, iId == iChecked ? 1 : 0);
    }
}

void CReaderDlg::StartComSource() {
    const CComSettingsDlg& oCom = m_oComSettingsDlg;
    std::snprintf(m_stComSettings.m_szPort, sizeof m_stComSettings.m_szPort, "%s", oCom.m_szPort);
    m_stComSettings.m_iBaudrate = oCom.m_iBaudrate;
    m_stComSettings.m_iParity = oCom.m_iParity;
    m_stComSettings.m_iDatabits = oCom.m_iDatabits;
    m_stComSettings.m_iStopbits = oCom.m_iStopbits;
    m_stComSettings.m_iFlowcontrol = oCom.m_iFlowcontrol;
    // Does nothing while a reader runs.
    m_oComSource.StartComSource();
}

void CReaderDlg::WatchComSource() {
    m_oSourceMonitor.WatchCom(m_oComSettingsDlg.m_szPort, [this] { StartComSource(); });
}

void CReaderDlg::NoteOpenedPort() {
    if (m_oSourceMonitor.ComState() != QLatin1String("open")) {
        return;
    }
    const std::string strPort = m_oComSettingsDlg.m_szPort;
    const std::vector<CComSettingsDlg::SPortInfo> vPresent = CComSettingsDlg::PresentPorts();
    const bool bFound = std::any_of(
        vPresent.begin(), vPresent.end(),
        [&strPort](const CComSettingsDlg::SPortInfo& stPort) { return stPort.strName == strPort; });
    if (!bFound) {
        m_oComSettingsDlg.m_strOpenedPort = strPort;
    }
}

void CReaderDlg::StopComSource() {
    m_oSourceMonitor.StopCom();
    // Every action that stops one source starts another or none: a file being read stops too.
    StopOwnedSource();
    if (g_bComThreadRunning == 1) {
        m_oComSource.StopComSource();
        // What the port delivered is decided as at the end of a stream, for a
        // moment at most; a backlog left then goes raw to the binary log.
        m_oDecodeWorker.RequestEndOfStream(kStopDecodeMs);
    }
}

void CReaderDlg::StopOwnedSource() {
    const bool bLive = m_oSourceOwner.IsRunning() && m_strReadFile.empty();
    m_iSourceCancel = 1;
    m_oSourceOwner.Stop();
    if (bLive) {
        // What the stream delivered is decided as at its end.
        m_oDecodeWorker.RequestEndOfStream(kStopDecodeMs);
    }
    m_strReadFile.clear();
    m_iNetRadio = 0;
}

void CReaderDlg::StartTcpIpSource() {
    const uint8_t* pbyIp = m_oTcpIpSettingsDlg.m_byIpAddress;
    char szIpAddr[32];
    std::snprintf(szIpAddr, sizeof szIpAddr, "%d.%d.%d.%d", pbyIp[0], pbyIp[1], pbyIp[2], pbyIp[3]);
    // The connect runs on a helper thread: it may take up to the connect limit.
    m_oSourceMonitor.StartTcpIp(szIpAddr, m_oTcpIpSettingsDlg.m_usPort);
    char szTcpIpSettings[256];
    std::snprintf(szTcpIpSettings, sizeof szTcpIpSettings, "%s : %d", szIpAddr,
                  m_oTcpIpSettingsDlg.m_usPort);
    SetDlgItemText(IDC_STATUS_TCPIP, szTcpIpSettings);
    m_bTcpIpActive = 1;
}

void CReaderDlg::StopTcpIpSource() {
    StopOwnedSource();
    if (m_bTcpIpActive == 1) {
        m_oDecodeWorker.RequestEndOfStream(kStopDecodeMs);
    }
    m_oSourceMonitor.StopTcpIp();
    m_oTcpIpClient.Disconnect(true, kTcpIpLingerMs);
    m_bTcpIpActive = 0;
}

void CReaderDlg::OnComSettings() {
    if (m_oComSettingsDlg.DoModal() != IDOK || RefuseComSource()) {
        return;
    }
    SetRadioButtons(IDC_RADIO_COM);
    StopTcpIpSource();
    if (g_bComThreadRunning == 1) {
        StopComSource();
        // The old reader lets go of the port before the new one opens it.
        m_oComSource.WaitForReader();
    }
    StartComSource();
    WatchComSource();

    const CComSettingsDlg& oCom = m_oComSettingsDlg;
    char szComSettings[256];
    int iLength = std::snprintf(szComSettings, sizeof szComSettings, "%s-%d-%d", oCom.m_szPort,
                                oCom.m_iBaudrate, oCom.m_iDatabits);
    static const char* const kParity[] = {"-N", "-E", "-O", "-M"};
    static const char* const kStopbits[] = {"-0", "-1.5", "-2"};
    static const char* const kFlow[] = {"-N", "-HW", "-SW"};
    auto fnSuffix = [](const char* const* ppszSuffixes, int iCount, int iSel) {
        return iSel >= 0 && iSel < iCount ? ppszSuffixes[iSel] : "-?";
    };
    std::snprintf(szComSettings + iLength, sizeof szComSettings - static_cast<size_t>(iLength),
                  "%s%s%s", fnSuffix(kParity, 4, oCom.m_iParitySel),
                  fnSuffix(kStopbits, 3, oCom.m_iStopbitsSel),
                  fnSuffix(kFlow, 3, oCom.m_iFlowcontrolSel));
    SetDlgItemText(IDC_STATUS_COM, szComSettings);
}

bool CReaderDlg::RefuseComSource() {
    const char* pszLog = LogWritingTo(m_oComSettingsDlg.m_szPort);
    if (pszLog == nullptr) {
        return false;
    }
    ShowError(QStringLiteral("The port %1 cannot be opened: the %2 writes to it.")
                  .arg(FileNameText(m_oComSettingsDlg.m_szPort), QString::fromUtf8(pszLog)));
    return true;
}

void CReaderDlg::OnComRadio() {
    if (IsDlgButtonChecked(IDC_RADIO_COM) && RefuseComSource()) {
        // The sources that run go on; no button stands for none running.
        int iRunning = 0;
        if (m_bTcpIpActive == 1) {
            iRunning = IDC_RADIO_TCPIP;
        } else if (!m_strReadFile.empty()) {
            iRunning = IDC_RADIO_FILE;
        } else if (m_iNetRadio != 0) {
            iRunning = m_iNetRadio;
        }
        SetRadioButtons(iRunning);
        return;
    }
    StopTcpIpSource();
    if (IsDlgButtonChecked(IDC_RADIO_COM)) {
        StartComSource();
        WatchComSource();
    } else {
        StopComSource();
    }
}

void CReaderDlg::OnTcpIpSettings() {
    if (m_oTcpIpSettingsDlg.DoModal() != IDOK) {
        return;
    }
    SetRadioButtons(IDC_RADIO_TCPIP);
    StopComSource();
    if (m_bTcpIpActive == 1) {
        StopTcpIpSource();
    }
    StartTcpIpSource();
}

void CReaderDlg::OnTcpIpRadio() {
    StopComSource();
    if (m_bTcpIpActive == 1) {
        StopTcpIpSource();
    }
    StartTcpIpSource();
}

void CReaderDlg::OnFileRadio() {
    StopComSource();
    StopTcpIpSource();
}

void CReaderDlg::OnNoneRadio() {
    StopComSource();
    StopTcpIpSource();
}

// Output and logging.

void CReaderDlg::OnPause() {
    m_oOutput.SetPaused(!m_oOutput.IsPaused());
}

void CReaderDlg::OnFindNext() {
    m_oOutput.Find(ControlText(GetDlgItem(IDC_FIND_TEXT)), true);
}

void CReaderDlg::OnFindPrevious() {
    m_oOutput.Find(ControlText(GetDlgItem(IDC_FIND_TEXT)), false);
}

void CReaderDlg::OnReconnectCheck() {
    m_oSourceMonitor.SetReconnect(IsDlgButtonChecked(IDC_CHECK_RECONNECT) != 0);
}

void CReaderDlg::OnHexView() {
    m_oOutput.ShowHexView();
}

void CReaderDlg::OnValueCheck() {
    g_oDecoder.SetShowValues(IsDlgButtonChecked(IDC_CHECK_VALUE) ? 1 : 0);
}

void CReaderDlg::SwitchLog(int iCheckId, int iEditId, int iBrowseId, bool bBinary) {
    if (IsDlgButtonChecked(iCheckId)) {
        EnableDlgItem(iEditId, false);
        EnableDlgItem(iBrowseId, false);
        CEdit oEdit;
        oEdit.Attach(GetDlgItem(iEditId));
        char szFilename[kLineSize];
        oEdit.GetLine(0, szFilename, kLineSize - 1);
        const std::string strName = QFile::encodeName(QString::fromUtf8(szFilename)).toStdString();
        // Never into a source, which would grow as it is read, nor into the other log.
        const std::string& strOtherLog = bBinary ? m_strTextLogOpen : m_strBinLogOpen;
        const char* pszClash = nullptr;
        if (!strOtherLog.empty() && IsSameFile(strName, strOtherLog)) {
            pszClash = bBinary ? "it is the text log" : "it is the binary log";
        } else if (!m_strReadFile.empty() && IsSameFile(strName, m_strReadFile)) {
            pszClash = "it is the file being read";
        } else if (IsDlgButtonChecked(IDC_RADIO_COM) &&
                   IsSameFile(strName, m_oComSettingsDlg.m_szPort)) {
            pszClash = "it is the COM port being read";
        }
        if (pszClash != nullptr) {
            LogOff(iCheckId, iEditId, iBrowseId, bBinary);
            ShowError(QStringLiteral("The log file %1 cannot be opened: %2.")
                          .arg(QString::fromUtf8(szFilename), QString::fromUtf8(pszClash)));
            return;
        }
        // A log that holds something is not emptied without asking.
        bool bAppend = false;
        struct stat stFile {};
        if (::stat(strName.c_str(), &stFile) == 0 && S_ISREG(stFile.st_mode) &&
            stFile.st_size > 0) {
            const int iChoice = AskChoice(
                QStringLiteral("The log file %1 already holds %2 bytes.\n\nOverwrite it, append "
                               "to it, or cancel?")
                    .arg(QString::fromUtf8(szFilename))
                    .arg(static_cast<qlonglong>(stFile.st_size)),
                {QStringLiteral("Overwrite"), QStringLiteral("Append"), QStringLiteral("Cancel")},
                // Enter keeps what the log holds.
                1);
            if (iChoice != 0 && iChoice != 1) {
                CheckDlgButton(iCheckId, 0);
                EnableDlgItem(iEditId, true);
                EnableDlgItem(iBrowseId, true);
                return;
            }
            bAppend = iChoice == 1;
        }
        if (bBinary) {
            g_oDecoder.OpenBinaryLog(strName.c_str(), bAppend);
        } else {
            g_oDecoder.OpenTextLog(strName.c_str(), bAppend);
        }
        // A log that cannot be made is said so, and its box goes off again.
        const int iError = bBinary ? g_oDecoder.BinaryLogError() : g_oDecoder.TextLogError();
        (bBinary ? m_strBinLogOpen : m_strTextLogOpen) = strName;
        if (iError != 0) {
            LogOff(iCheckId, iEditId, iBrowseId, bBinary);
            ShowError(QStringLiteral("The log file %1 cannot be opened: %2")
                          .arg(QString::fromUtf8(szFilename),
                               QString::fromUtf8(CBinexDecoder::LogErrorText(iError))));
        }
    } else {
        LogOff(iCheckId, iEditId, iBrowseId, bBinary);
    }
}

void CReaderDlg::LogOff(int iCheckId, int iEditId, int iBrowseId, bool bBinary) {
    if (bBinary) {
        g_oDecoder.CloseBinaryLog();
        m_strBinLogOpen.clear();
    } else {
        g_oDecoder.CloseTextLog();
        m_strTextLogOpen.clear();
    }
    CheckDlgButton(iCheckId, 0);
    EnableDlgItem(iEditId, true);
    EnableDlgItem(iBrowseId, true);
}

void CReaderDlg::WatchLogs() {
    struct SLogControls {
        int iCheckId;
        int iEditId;
        int iBrowseId;
        bool bBinary;
    };
    constexpr SLogControls astLogs[] = {
        {IDC_CHECK_BINLOG, IDC_EDIT_BINLOG, IDC_BINLOG_BROWSE, true},
        {IDC_CHECK_TEXTLOG, IDC_EDIT_TEXTLOG, IDC_TEXTLOG_BROWSE, false},
    };
    for (const SLogControls& stLog : astLogs) {
        const bool bOn =
            stLog.bBinary ? g_oDecoder.IsBinaryLogging() != 0 : g_oDecoder.IsTextLogging() != 0;
        const int iError = stLog.bBinary ? g_oDecoder.BinaryLogError() : g_oDecoder.TextLogError();
        if (!bOn || iError == 0) {
            continue;
        }
        // Closed before the message, so the next tick does not say it again.
        LogOff(stLog.iCheckId, stLog.iEditId, stLog.iBrowseId, stLog.bBinary);
        ShowError(QStringLiteral("The log file %1 cannot be written: %2\n\nLogging to it is off.")
                      .arg(ControlText(GetDlgItem(stLog.iEditId)),
                           QString::fromUtf8(std::strerror(iError))));
    }
}

const char* CReaderDlg::LogWritingTo(const std::string& strName) const {
    if (!m_strBinLogOpen.empty() && IsSameFile(strName, m_strBinLogOpen)) {
        return "binary log";
    }
    if (!m_strTextLogOpen.empty() && IsSameFile(strName, m_strTextLogOpen)) {
        return "text log";
    }
    return nullptr;
}

void CReaderDlg::OnBinaryLogging() {
    SwitchLog(IDC_CHECK_BINLOG, IDC_EDIT_BINLOG, IDC_BINLOG_BROWSE, true);
}

void CReaderDlg::OnTextLogging() {
    SwitchLog(IDC_CHECK_TEXTLOG, IDC_EDIT_TEXTLOG, IDC_TEXTLOG_BROWSE, false);
}

void CReaderDlg::BrowseLogName(int iEditId) {
    const std::string strFile = QFile::encodeName(ControlText(GetDlgItem(iEditId))).toStdString();
    CFileDialog oDialog(false, nullptr, strFile.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        nullptr);
    if (oDialog.DoModal() == IDOK) {
        SetControlText(GetDlgItem(iEditId), FileNameText(oDialog.GetPathName()));
    }
}

void CReaderDlg::OnBinLogBrowse() {
    BrowseLogName(IDC_EDIT_BINLOG);
}

void CReaderDlg::OnTextLogBrowse() {
    BrowseLogName(IDC_EDIT_TEXTLOG);
}

void CReaderDlg::OnClearBuffer() {
    // A file still being read would refill what is cleared.
    if (!m_strReadFile.empty()) {
        m_oSourceOwner.Stop();
    }
    m_oRingbuffer.ClearBuffer();
    g_oDecoder.AbortDecoding();
    constexpr char szClear[] =
        "------------------------ clear buffer, abort decoding --------------------------";
    AppendLine("", 0);
    AppendLine(szClear, sizeof szClear - 1);
    AppendLine("", 0);
    m_oViews.Clear();
}

std::vector<SSourceRow> CReaderDlg::SourceRows() const {
    const uint64_t ui64Bytes = m_oOutput.Counts().ui64BytesReceived;
    std::vector<SSourceRow> vRows(3);
    vRows[0].strName = QStringLiteral("COM");
    vRows[1].strName = QStringLiteral("TCP/IP");
    vRows[2].strName = QStringLiteral("File");
    if (IsDlgButtonChecked(IDC_RADIO_COM)) {
        vRows[0].strState = m_oSourceMonitor.ComState();
        vRows[0].bConnected = g_bComThreadRunning != 0;
        vRows[0].ui64Bytes = ui64Bytes;
    } else if (IsDlgButtonChecked(IDC_RADIO_TCPIP)) {
        vRows[1].strState = m_oSourceMonitor.TcpIpState();
        vRows[1].bConnected = m_oSourceMonitor.TcpIpPhase() == CSourceMonitor::EPhase::Connected;
        vRows[1].ui64Bytes = ui64Bytes;
    } else if (IsDlgButtonChecked(IDC_RADIO_FILE)) {
        vRows[2].strState =
            QString::fromStdString(m_strReadFile.empty() ? m_strSourceFile : m_strReadFile);
        vRows[2].ui64Bytes = ui64Bytes;
    }
    return vRows;
}
