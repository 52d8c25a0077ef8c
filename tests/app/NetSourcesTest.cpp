// SPDX-License-Identifier: BSD-2-Clause
// The window's network sources on loopback: korvalin-sim as an NTRIP caster whose
// source table the dialog shows and whose stream arrives whole, korvalin-sim as a
// receiver that connects to the window's TCP server, and UDP datagrams. The NTRIP
// password is kept only on request, readable by the user alone, and never reaches
// the text log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <string>

#include "AppTestSupport.h"
#include "ChildProcess.h"
#include "SimRecording.h"

using app_test::Click;

namespace {

using binex_test::CChildProcess;
using std::chrono::milliseconds;

const std::string kSim = KORVALIN_SIM_PATH;
const std::string kDecode = KORVALIN_DECODE_PATH;
const std::string kStart = "2026-12-15T09:58:30";
constexpr int kRunPatienceMs = 120000;
const QString kPassword = QStringLiteral("Tr0ub4dor-pw");

void Type(const CDialog& oDialog, int iId, const QString& strText) {
    QWidget* pField = oDialog.GetDlgItem(iId);
    SetControlText(pField, QString());
    QTest::keyClicks(pField, strText);
}

}  // namespace

class CNetSourcesTest : public QObject {
    Q_OBJECT

private:
    QString Path(const char* pszName) const { return m_oDir.filePath(QString::fromUtf8(pszName)); }
    std::string PathOf(const char* pszName) const { return Path(pszName).toStdString(); }

    void Open() {
        m_pDialog = std::make_unique<CReaderDlg>(PathOf("Kvrln.cfg"));
        SetMainWindow(m_pDialog.get());
        QVERIFY(m_pDialog->Create());
        // A log of its own for each run: an existing one would be asked about.
        m_strLog = m_oDir.filePath(QStringLiteral("log-%1.txt").arg(++m_iRun));
        m_pDialog->SetDlgItemText(IDC_EDIT_TEXTLOG, m_strLog.toUtf8().constData());
        Click(*m_pDialog, IDC_CHECK_TEXTLOG);
        QVERIFY(m_pDialog->IsDlgButtonChecked(IDC_CHECK_TEXTLOG) != 0);
        // An ended stream stays ended, so that its end shows.
        if (m_pDialog->IsDlgButtonChecked(IDC_CHECK_RECONNECT) != 0) {
            Click(*m_pDialog, IDC_CHECK_RECONNECT);
        }
    }
    void Close() {
        if (!m_pDialog->IsEnded()) {
            QTest::keyClick(m_pDialog->GetSafeHwnd(), Qt::Key_Escape);
        }
        m_pDialog->Shutdown();
        SetMainWindow(nullptr);
        m_pDialog.reset();
    }
    QString StateLine() const { return ControlText(m_pDialog->GetDlgItem(IDC_STATE_NET)); }
    // The state with the source it is about, e.g. "UDP 127.0.0.1:5018: connected".
    QString StateTip() const { return m_pDialog->GetDlgItem(IDC_STATE_NET)->toolTip(); }
    // The address and port a server source took, from its state's tip.
    QString Listening(const QString& strKind) const {
        const QString strTip = StateTip();
        return strTip.startsWith(strKind)
                   ? strTip.mid(strKind.size()).section(QStringLiteral(": "), 0, 0)
                   : QString();
    }
    // Every state the line shows until fnDone holds, in order, each once.
    QStringList StatesUntil(const std::function<bool()>& fnDone) const {
        QStringList astrStates;
        QElapsedTimer oTimer;
        oTimer.start();
        while (!fnDone() && oTimer.elapsed() < kRunPatienceMs) {
            const QString strState = StateLine();
            if (astrStates.isEmpty() || astrStates.back() != strState) {
                astrStates << strState;
            }
            QTest::qWait(10);
        }
        return astrStates;
    }
    size_t ReferenceRecords(const char* pszRecording) const {
        return binex_test::RecordingRecords(kDecode, PathOf(pszRecording)).astrBanners.size();
    }

    QTemporaryDir m_oDir;
    std::unique_ptr<CReaderDlg> m_pDialog;
    QString m_strLog;
    int m_iRun = 0;

private slots:
    void cleanup() { app_test::CheckAllAnswered(); }

    void ntripCasterStream() {
        CChildProcess oSim({kSim, "--fast", "--ntrip-caster", "0/KORV", "--ntrip-user",
                            "surveyor:" + kPassword.toStdString(), "--duration", "1200", "--start",
                            kStart, "--out", PathOf("ntrip-ref.bnx")});
        const std::string strCaster = binex_test::Announced(oSim, "NTRIP caster: ");
        const size_t nColon = strCaster.rfind(':');
        const size_t nSlash = strCaster.rfind('/');
        QVERIFY2(nColon != std::string::npos && nSlash > nColon, strCaster.c_str());
        const QString strPort =
            QString::fromStdString(strCaster.substr(nColon + 1, nSlash - nColon - 1));

        Open();
        CNtripSettingsDlg& oNtrip = m_pDialog->m_oNtripSettingsDlg;
        QStringList astrRow;
        QString strMount;
        app_test::WhenShown([&](QWidget* pWindow) {
            Type(oNtrip, IDC_EDIT_HOST, QStringLiteral("127.0.0.1"));
            Type(oNtrip, IDC_EDIT_PORT, strPort);
            Type(oNtrip, IDC_EDIT_USER, QStringLiteral("surveyor"));
            Type(oNtrip, IDC_EDIT_PASSWORD, kPassword);
            Click(oNtrip, IDC_FETCH_TABLE);
            auto* pTable = pWindow->findChild<QTableWidget*>();
            if (pTable != nullptr && pTable->rowCount() == 1) {
                for (int i = 0; i < 3; ++i) {
                    astrRow << pTable->item(0, i)->text();
                }
                // Choosing the row fills in the mountpoint.
                QTest::mouseClick(pTable->viewport(), Qt::LeftButton, {},
                                  pTable->visualItemRect(pTable->item(0, 0)).center());
            }
            strMount = ControlText(oNtrip.GetDlgItem(IDC_COMBO_MOUNT));
            Click(oNtrip, IDC_CHECK_REMEMBER);
            Click(oNtrip, IDOK);
        });
        Click(*m_pDialog, IDC_NET_SETTINGS);
        QCOMPARE(astrRow.size(), 3);
        QCOMPARE(astrRow[0], QStringLiteral("KORV"));
        QCOMPARE(astrRow[1], QStringLiteral("BINEX"));
        QVERIFY2(astrRow[2].contains(QStringLiteral("Wettzell")), qPrintable(astrRow[2]));
        QCOMPARE(strMount, QStringLiteral("KORV"));
        QVERIFY(m_pDialog->IsDlgButtonChecked(IDC_RADIO_NTRIP) != 0);

        // Asked to remember it, the password sits in a file only its user can read.
        const std::string strPasswordFile = NtripPasswordPath(PathOf("Kvrln.cfg"));
        struct stat stFile {};
        QCOMPARE(::stat(strPasswordFile.c_str(), &stFile), 0);
        QCOMPARE(stFile.st_mode & 0777, static_cast<mode_t>(0600));
        QCOMPARE(app_test::ReadBytes(QString::fromStdString(strPasswordFile)), kPassword.toUtf8());

        const QStringList astrStates = StatesUntil([&] { return oSim.HasEnded(); });
        QVERIFY2(astrStates.contains(QStringLiteral("connected")),
                 qPrintable(astrStates.join(QLatin1Char('|'))));
        QTRY_COMPARE_WITH_TIMEOUT(StateLine(), QStringLiteral("closed by the peer"),
                                  app_test::kPatienceMs);
        QVERIFY2(StateTip().startsWith(QStringLiteral("ntrip://surveyor@127.0.0.1:")),
                 qPrintable(StateTip()));

        const size_t nSent = ReferenceRecords("ntrip-ref.bnx");
        QVERIFY(nSent > 1000);
        QTRY_COMPARE_WITH_TIMEOUT(m_pDialog->m_oOutput.Counts().ui64Records,
                                  static_cast<uint64_t>(nSent), kRunPatienceMs);
        QTest::qWait(300);
        QCOMPARE(m_pDialog->m_oOutput.Counts().ui64Records, static_cast<uint64_t>(nSent));
        Close();

        const QByteArray abyLog = app_test::ReadBytes(m_strLog);
        QVERIFY(abyLog.contains(": receiving ntrip://surveyor@127.0.0.1:"));
        QVERIFY(!abyLog.contains(kPassword.toUtf8()));
        // Not remembered any more: the file goes.
        Open();
        QCOMPARE(m_pDialog->m_oNtripSettingsDlg.m_strPassword, kPassword.toStdString());
        m_pDialog->m_oNtripSettingsDlg.m_bRemember = false;
        Close();
        QVERIFY(!QFile::exists(QString::fromStdString(strPasswordFile)));
    }

    void tcpServerTakesAReceiver() {
        Open();
        m_pDialog->m_oTcpServerSettingsDlg.m_strHost = "127.0.0.1";
        m_pDialog->m_oTcpServerSettingsDlg.m_usPort = 0;
        Click(*m_pDialog, IDC_RADIO_TCPSERVER);
        QTRY_VERIFY_WITH_TIMEOUT(StateLine() == QStringLiteral("waiting for a client"),
                                 app_test::kPatienceMs);
        // Port 0 listens on a free port, which the state line names.
        const QString strListening = Listening(QStringLiteral("TCP server "));
        QVERIFY2(strListening.startsWith(QStringLiteral("127.0.0.1:")), qPrintable(StateTip()));

        CChildProcess oSim({kSim, "--fast", "--tcp-connect", strListening.toStdString(),
                            "--duration", "600", "--start", kStart, "--out",
                            PathOf("server-ref.bnx")});
        QTRY_VERIFY_WITH_TIMEOUT(oSim.HasEnded(), kRunPatienceMs);
        const size_t nSent = ReferenceRecords("server-ref.bnx");
        QVERIFY(nSent > 500);
        QTRY_COMPARE_WITH_TIMEOUT(m_pDialog->m_oOutput.Counts().ui64Records,
                                  static_cast<uint64_t>(nSent), kRunPatienceMs);
        // After the receiver left, the next may come.
        QTRY_VERIFY_WITH_TIMEOUT(StateLine() == QStringLiteral("waiting for a client"),
                                 app_test::kPatienceMs);
        Close();
        // The log says who was connected.
        QVERIFY(app_test::ReadBytes(m_strLog).contains(
            QStringLiteral("*** TCP server %1: connected: 127.0.0.1:").arg(strListening).toUtf8()));
    }

    // Each datagram is a chunk: records sent one to a datagram all arrive.
    void udpDatagrams() {
        Open();
        m_pDialog->m_oUdpSettingsDlg.m_strHost = "127.0.0.1";
        m_pDialog->m_oUdpSettingsDlg.m_usPort = 0;
        Click(*m_pDialog, IDC_RADIO_UDP);
        const QString strListening = Listening(QStringLiteral("UDP "));
        const qsizetype nColon = strListening.lastIndexOf(QLatin1Char(':'));
        QVERIFY2(strListening.startsWith(QStringLiteral("127.0.0.1:")), qPrintable(StateTip()));
        sockaddr_in stTo{};
        stTo.sin_family = AF_INET;
        stTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        stTo.sin_port = htons(static_cast<uint16_t>(strListening.mid(nColon + 1).toUInt()));
        const int hSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        QVERIFY(hSocket >= 0);
        constexpr int kRecords = 40;
        for (int i = 0; i < kRecords; ++i) {
            const binex_test::Bytes abyRecord = app_test::TemperatureRecord(
                static_cast<uint8_t>(20 + i), 1000 + static_cast<uint32_t>(i));
            QCOMPARE(::sendto(hSocket, abyRecord.data(), abyRecord.size(), 0,
                              reinterpret_cast<const sockaddr*>(&stTo), sizeof stTo),
                     static_cast<ssize_t>(abyRecord.size()));
        }
        ::close(hSocket);
        QTRY_COMPARE_WITH_TIMEOUT(m_pDialog->m_oOutput.Counts().ui64Records,
                                  static_cast<uint64_t>(kRecords), app_test::kPatienceMs);
        Close();
    }
};

QTEST_MAIN(CNetSourcesTest)
#include "NetSourcesTest.moc"
