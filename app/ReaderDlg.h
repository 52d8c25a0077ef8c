// SPDX-License-Identifier: BSD-2-Clause
// The main dialog: picks the source (COM port, TCP/IP peer, file or none),
// shows the decoded lines, switches the field values and both logs, and owns
// the ring buffer, the sources and the decode worker.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppSettings.h"
#include "ComReader.h"
#include "ComSettingsDlg.h"
#include "DecodeWorker.h"
#include "Dialog.h"
#include "FileReader.h"
#include "LineOutput.h"
#include "NetSettingsDlg.h"
#include "OutputPanel.h"
#include "Ringbuffer.h"
#include "Source.h"
#include "SourceMonitor.h"
#include "TcpIpClient.h"
#include "TcpIpSettingsDlg.h"
#include "ViewPanel.h"

// Lines the list holds by default (the scrollback); the oldest goes when another comes.
constexpr int kMaxListLines = static_cast<int>(kDefaultScrollback);
// A text line with its terminating zero.
constexpr size_t kLineSize = 256;

class CReaderDlg : public CDialog, public CLineOutput {
public:
    // The settings file is read from and written to strSettingsPath.
    explicit CReaderDlg(std::string strSettingsPath = DefaultSettingsPath());
    ~CReaderDlg() override;

    // Any thread. The line is copied before the call returns; the window's
    // thread adds it to the list box in call order (at once when it is the caller).
    void AppendLine(const char* pszLine, size_t nLength) override;
    void AppendRecordLine(const char* pszLine, size_t nLength, const SLineBytes& stBytes) override;
    // Decode worker: the chunk whose lines follow, for the hex view and the counts.
    void OnChunk(const uint8_t* pbyChunk, uint32_t ulLength) override;

    void LoadSettings();
    // Writes both settings files; what to tell the user when one could not be written,
    // empty when both were.
    QString SaveSettings();
    // After the dialog has closed: saves the settings, stops the sources, closes
    // the logs, and waits until no thread of the dialog runs any more. Settings that
    // could not be saved are said so, once for both files.
    void Shutdown();

    // Virtual so that a test can confirm the COM settings without opening the
    // machine's own serial ports.
    virtual void StartComSource();
    void StopComSource();
    void StartTcpIpSource();
    void StopTcpIpSource();

    // The file source after the file dialog: m_strSourceFile becomes one chunk.
    void LoadSourceFile();
    // The NTRIP, TCP server or UDP source (its radio button's id) with the settings
    // of its dialog, in place of any other source.
    void StartNetSource(int iRadioId);
    // The owned network source's state in words, as the source's state line shows it.
    QString NetState() const;

    CRingbuffer m_oRingbuffer;
    // The values the COM reader opens the port with, taken from the COM settings at each start.
    SComSettings m_stComSettings;
    // Owns the serial port and the COM reader thread.
    CComSource m_oComSource;
    CComSettingsDlg m_oComSettingsDlg;
    CTcpIpSourceClient m_oTcpIpClient;
    CTcpIpSettingsDlg m_oTcpIpSettingsDlg;
    CNtripSettingsDlg m_oNtripSettingsDlg;
    CListenSettingsDlg m_oTcpServerSettingsDlg{false};
    CListenSettingsDlg m_oUdpSettingsDlg{true};
    int m_bTcpIpActive = 0;
    std::string m_strSourceFile;
    std::string m_strBinLogFile;
    std::string m_strTextLogFile;
    QIcon m_hIcon;
    CListBox* m_pListBox = nullptr;

protected:
    void DoDataExchange(CDataExchange& oDX) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnCommand(int iId) override;
    void OnSysCommand(uint32_t ulCommand) override;
    void OnDestroy() override;

private:
    struct SCommandEntry {
        int iId;
        void (CReaderDlg::*pfnHandler)();
    };
    static const SCommandEntry s_astCommandMap[];

    void OnFileBrowse();
    void OnValueCheck();
    void OnBinaryLogging();
    void OnTextLogging();
    void OnTextLogBrowse();
    void OnBinLogBrowse();
    void OnComSettings();
    void OnComRadio();
    void OnFileRadio();
    void OnNoneRadio();
    void OnTcpIpRadio();
    void OnTcpIpSettings();
    void OnClearBuffer();
    void OnPause();
    void OnFindNext();
    void OnFindPrevious();
    void OnHexView();
    void OnReconnectCheck();
    void OnNtripRadio();
    void OnTcpServerRadio();
    void OnUdpRadio();
    // The settings of the network source whose button is on, NTRIP's when none is.
    void OnNetSettings();
    // The NTRIP settings and password from and to their files.
    void LoadNetSettings();
    void SaveNetSettings();
    // Shows the owned network source's state and says once when it has ended.
    void WatchNetSource();
    void ShowNetState();
    // A line about the network source in the list and the text log.
    void SayNetLine(const std::string& strLine);
    // The rows of the Streams view's sources.
    std::vector<SSourceRow> SourceRows() const;
    // Has the COM reader just started watched, and started again when its device comes back.
    void WatchComSource();
    // A typed port that opened is listed in the Port box from now on.
    void NoteOpenedPort();

    // The size kept in window.cfg, bounded to the screen.
    void ApplyWindowSize();
    void SetRadioButtons(int iChecked);
    void ReadLogNames();
    void BrowseLogName(int iEditId);
    void SwitchLog(int iCheckId, int iEditId, int iBrowseId, bool bBinary);
    // Closes a log and turns its box off, its name editable again.
    void LogOff(int iCheckId, int iEditId, int iBrowseId, bool bBinary);
    // A log whose write failed during a run (a full disk, a drive gone) is said so once
    // and goes off, so that no line goes missing from it unnoticed.
    void WatchLogs();
    void StopThreads();
    // Stops the owned source; a network stream's last record is decided as at its end.
    void StopOwnedSource();
    // "binary log" or "text log" when that log writes to strName, else nullptr.
    const char* LogWritingTo(const std::string& strName) const;
    // The COM port a log writes to is not opened: says so and returns true.
    bool RefuseComSource();

    std::string m_strSettingsPath;
    // What the window keeps beside the five-line file.
    SWindowSettings m_stWindowSettings;
    CListBox m_oListBox;
    QPointer<QTimer> m_pLogWatch;
    QPointer<QTimer> m_pNetWatch;
    // The radio button of the network source that runs in the owner; 0 for none.
    int m_iNetRadio = 0;
    bool m_bNetEndSaid = false;
    // The source's last notice (who connected), and how its lines name it.
    std::string m_strNetNotice;
    QString m_strNetShown;
    // The source's notices, from its own threads, until the window's timer shows them.
    std::mutex m_oNoticeLock;
    std::vector<std::string> m_vNotices;
    // The logs that are on, and the file the File source reads until another
    // source is chosen: no log is written into a source or into the other log.
    std::string m_strBinLogOpen;
    std::string m_strTextLogOpen;
    std::string m_strReadFile;

    bool m_bShutDown = false;

public:
    // The list, its store and the counters; lines from any thread reach it.
    COutputPanel m_oOutput;
    // The state of the live sources, TCP/IP connects and reconnects.
    CSourceMonitor m_oSourceMonitor{m_oTcpIpClient, m_oComSource};
    // The views beside the list, fed by the same record events.
    CViewPanel m_oViews{m_oOutput};

private:
    // The source that runs through the one source interface (the file, a caster's
    // stream, a receiver that connects to us, UDP); stopped before the worker ends.
    CSourceOwner m_oSourceOwner;
    std::atomic<int> m_iSourceCancel{0};
    // Last: it ends first, before anything it uses.
    CDecodeWorker m_oDecodeWorker;
};
