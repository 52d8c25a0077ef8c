// SPDX-License-Identifier: BSD-2-Clause
// The state of each live source beside its button and in the list: TCP/IP
// refused, connected, closed by the peer and connected again after the peer
// restarts; a serial device on a pseudo-terminal that goes away and comes back;
// the COM source without a port.
#include <unistd.h>

#include <csignal>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "AppTestSupport.h"
#include "ChildProcess.h"

using app_test::CTcpPeer;
using app_test::kPatienceMs;
using app_test::ListLines;
using app_test::SPty;
using app_test::WhenShown;

namespace {

QString StateOf(const CDialog& oDialog, int iId) {
    return ControlText(oDialog.GetDlgItem(iId));
}

}  // namespace

class CSourcesTest : public QObject {
    Q_OBJECT

private:
    void ConfirmTcpIp(uint16_t usPort) {
        CTcpIpSettingsDlg& oTcpIp = m_pDialog->m_oTcpIpSettingsDlg;
        WhenShown([&oTcpIp, usPort](QWidget*) {
            auto* pIp = qobject_cast<CIpAddressEdit*>(oTcpIp.GetDlgItem(IDC_IPADDRESS));
            pIp->PasteText(0, QStringLiteral("127.0.0.1"));
            qobject_cast<QLineEdit*>(oTcpIp.GetDlgItem(IDC_EDIT_PORT))
                ->setText(QString::number(usPort));
            qobject_cast<QAbstractButton*>(oTcpIp.GetDlgItem(IDOK))->click();
        });
        qobject_cast<QAbstractButton*>(m_pDialog->GetDlgItem(IDC_TCPIP_SETTINGS))->click();
    }
    void ConfirmComPort(const QString& strPort) {
        CComSettingsDlg& oCom = m_pDialog->m_oComSettingsDlg;
        WhenShown([&oCom, strPort](QWidget*) {
            qobject_cast<QComboBox*>(oCom.GetDlgItem(IDC_COMBO_PORT))->setEditText(strPort);
            qobject_cast<QAbstractButton*>(oCom.GetDlgItem(IDOK))->click();
        });
        qobject_cast<QAbstractButton*>(m_pDialog->GetDlgItem(IDC_COM_SETTINGS))->click();
    }

    QTemporaryDir m_oDir;
    std::unique_ptr<CReaderDlg> m_pDialog;

private slots:
    void initTestCase() { g_oDecoder.SetLocalTimeSource(&app_test::FixedLocalTime); }

    void init() {
        // Each case starts from the defaults: a case before may have switched reconnecting off.
        QFile::remove(m_oDir.filePath("window.cfg"));
        m_pDialog = std::make_unique<CReaderDlg>(m_oDir.filePath("Kvrln.cfg").toStdString());
        SetMainWindow(m_pDialog.get());
        QVERIFY(m_pDialog->Create());
    }

    void cleanup() {
        app_test::CheckAllAnswered();
        m_pDialog->EndDialog(IDCANCEL);
        m_pDialog->Shutdown();
        SetMainWindow(nullptr);
        m_pDialog.reset();
        g_oDecoder.CloseTextLog();
    }

    // Nothing listens: refused, and without reconnecting it stays so.
    void tcpIpRefused() {
        uint16_t usPort = 0;
        {
            CTcpPeer oGone;
            usPort = oGone.Port();
        }
        qobject_cast<QAbstractButton*>(m_pDialog->GetDlgItem(IDC_CHECK_RECONNECT))->click();
        QVERIFY(!m_pDialog->m_oSourceMonitor.IsReconnecting());
        ConfirmTcpIp(usPort);
        // The window goes on at once; the connect runs beside it.
        QCOMPARE(StateOf(*m_pDialog, IDC_STATE_TCPIP), QStringLiteral("connecting"));
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(*m_pDialog, IDC_STATE_TCPIP), QStringLiteral("refused"),
                                  kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            ListLines(*m_pDialog)
                .contains(QStringLiteral("*** TCP/IP 127.0.0.1 : %1: refused").arg(usPort)),
            kPatienceMs);
        QTest::qWait(1500);
        QCOMPARE(m_pDialog->m_oSourceMonitor.TcpIpPhase(), CSourceMonitor::EPhase::Idle);
        QCOMPARE(m_pDialog->m_bTcpIpActive, 1);
    }

    // Nothing listens, and reconnecting is on: the state counts down to the next
    // attempt, each wait longer than the one before; the list says each failure once.
    void tcpIpRefusedCountsDown() {
        uint16_t usPort = 0;
        {
            CTcpPeer oGone;
            usPort = oGone.Port();
        }
        ConfirmTcpIp(usPort);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(*m_pDialog, IDC_STATE_TCPIP),
                                  QStringLiteral("refused; next attempt in 1 s"), kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(*m_pDialog, IDC_STATE_TCPIP),
                                  QStringLiteral("refused; next attempt in 2 s"), kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(*m_pDialog, IDC_STATE_TCPIP),
                                  QStringLiteral("refused; next attempt in 1 s"), kPatienceMs);
        const QString strSource = QStringLiteral("*** TCP/IP 127.0.0.1 : %1: ").arg(usPort);
        QStringList vStates;
        for (const QString& strLine : ListLines(*m_pDialog)) {
            if (strLine.startsWith(strSource)) {
                vStates << strLine.mid(strSource.size());
            }
        }
        QCOMPARE(vStates.mid(0, 4),
                 QStringList({"connecting", "refused", "connecting", "refused"}));
    }

    // Connected, the peer closes, comes back on the same port: connected again
    // on its own, and the new data decodes. The changes are in the text log too.
    void tcpIpReconnectsAfterPeerRestarts() {
        const QString strLog = m_oDir.filePath("states.txt");
        m_pDialog->SetDlgItemText(IDC_EDIT_TEXTLOG, strLog.toUtf8().constData());
        qobject_cast<QAbstractButton*>(m_pDialog->GetDlgItem(IDC_CHECK_TEXTLOG))->click();
        auto pPeer = std::make_unique<CTcpPeer>();
        const uint16_t usPort = pPeer->Port();
        ConfirmTcpIp(usPort);
        QTRY_VERIFY_WITH_TIMEOUT(pPeer->Accept(), kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(*m_pDialog, IDC_STATE_TCPIP), QStringLiteral("connected"),
                                  kPatienceMs);
        QVERIFY(pPeer->Send(app_test::TemperatureRecord(51)));
        QTRY_VERIFY_WITH_TIMEOUT(
            ListLines(*m_pDialog)
                .contains(QString::fromUtf8("  receiver internal temperature °C = 51")),
            kPatienceMs);

        pPeer.reset();
        QTRY_VERIFY_WITH_TIMEOUT(
            StateOf(*m_pDialog, IDC_STATE_TCPIP).startsWith(QStringLiteral("closed by the peer")),
            kPatienceMs);
        pPeer = std::make_unique<CTcpPeer>(usPort);
        QCOMPARE(pPeer->Port(), usPort);
        QTRY_VERIFY_WITH_TIMEOUT(pPeer->Accept(), kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(*m_pDialog, IDC_STATE_TCPIP), QStringLiteral("connected"),
                                  kPatienceMs);
        QVERIFY(pPeer->Send(app_test::TemperatureRecord(52)));
        QTRY_VERIFY_WITH_TIMEOUT(
            ListLines(*m_pDialog)
                .contains(QString::fromUtf8("  receiver internal temperature °C = 52")),
            kPatienceMs);
        const QString strSource = QStringLiteral("*** TCP/IP 127.0.0.1 : %1: ").arg(usPort);
        QStringList vStates;
        for (const QString& strLine : ListLines(*m_pDialog)) {
            if (strLine.startsWith(strSource)) {
                vStates << strLine.mid(strSource.size());
            }
        }
        QCOMPARE(vStates, QStringList({"connecting", "connected", "closed by the peer",
                                       "connecting", "connected"}));
        const QByteArray abyLog = app_test::ReadBytes(strLog);
        QVERIFY(abyLog.contains((strSource + QStringLiteral("closed by the peer\r\n")).toLatin1()));

        // Stopped by the user: no state, no more attempts.
        qobject_cast<QAbstractButton*>(m_pDialog->GetDlgItem(IDC_RADIO_NONE))->click();
        QCOMPARE(StateOf(*m_pDialog, IDC_STATE_TCPIP), QString());
        QCOMPARE(m_pDialog->m_oSourceMonitor.TcpIpPhase(), CSourceMonitor::EPhase::Idle);
    }

    // korvalin-sim as the receiver: its stream decodes and is counted; when it
    // stops and starts again on its port, the window connects again by itself.
    void simulatorRestarts() {
        uint16_t usPort = 0;
        {
            CTcpPeer oFree;
            usPort = oFree.Port();
        }
        // Started once it announces its server.
        const std::string strErr = m_oDir.filePath("sim-err.txt").toStdString();
        auto fnStart = [usPort, &strErr] {
            auto pSim = std::make_unique<binex_test::CChildProcess>(
                std::vector<std::string>{KORVALIN_SIM, "--tcp-listen", std::to_string(usPort),
                                         "--duration", "600"},
                binex_test::SStreams{"/dev/null", "", strErr});
            if (pSim->ReadStdoutUntil([](const std::string& str) { return !str.empty(); },
                                      std::chrono::milliseconds(kPatienceMs))
                    .empty()) {
                pSim.reset();
            }
            return pSim;
        };
        auto pSim = fnStart();
        QVERIFY(pSim != nullptr);
        ConfirmTcpIp(usPort);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(*m_pDialog, IDC_STATE_TCPIP), QStringLiteral("connected"),
                                  kPatienceMs);
        // A new client gets the metadata and the ephemerides, then an epoch a second.
        QTRY_VERIFY_WITH_TIMEOUT(m_pDialog->m_oOutput.Counts().mapRecords.count({0x7f, 0x03}) > 0,
                                 kPatienceMs);
        const SStreamCounts& stCounts = m_pDialog->m_oOutput.Counts();
        QVERIFY(stCounts.mapRecords.count({0x00, kNoSubrecord}) > 0 ||
                stCounts.mapRecords.count({0x01, 0x01}) > 0);
        QCOMPARE(stCounts.ui64CheckFailures, uint64_t{0});

        pSim->Signal(SIGKILL);
        pSim->Wait(std::chrono::milliseconds(kPatienceMs));
        QTRY_VERIFY_WITH_TIMEOUT(
            StateOf(*m_pDialog, IDC_STATE_TCPIP).startsWith(QStringLiteral("closed by the peer")),
            kPatienceMs);
        const uint64_t ui64Epochs = m_pDialog->m_oOutput.Counts().mapRecords.at({0x7f, 0x03});
        pSim = fnStart();
        QVERIFY(pSim != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(*m_pDialog, IDC_STATE_TCPIP), QStringLiteral("connected"),
                                  kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_pDialog->m_oOutput.Counts().mapRecords.at({0x7f, 0x03}) > ui64Epochs, kPatienceMs);
        pSim->Signal(SIGKILL);
        pSim->Wait(std::chrono::milliseconds(kPatienceMs));
    }

    // The device goes away (its node too), is reported, and reopened when it is back.
    void comDeviceGoneAndBack() {
        auto pPty = std::make_unique<SPty>();
        QVERIFY(pPty->Open());
        const QString strLink = m_oDir.filePath("ttyGPS");
        QVERIFY(QFile::link(QString::fromLocal8Bit(pPty->szSlave), strLink));
        ConfirmComPort(strLink);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(*m_pDialog, IDC_STATE_COM), QStringLiteral("open"),
                                  kPatienceMs);

        QVERIFY(QFile::remove(strLink));
        pPty->Close();
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(*m_pDialog, IDC_STATE_COM), QStringLiteral("device gone"),
                                  kPatienceMs);
        QVERIFY(
            ListLines(*m_pDialog).contains(QStringLiteral("*** COM %1: device gone").arg(strLink)));

        pPty = std::make_unique<SPty>();
        QVERIFY(pPty->Open());
        QVERIFY(QFile::link(QString::fromLocal8Bit(pPty->szSlave), strLink));
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(*m_pDialog, IDC_STATE_COM), QStringLiteral("open"),
                                  kPatienceMs);
        const binex_test::Bytes abyRecord = app_test::TemperatureRecord(61);
        QCOMPARE(::write(pPty->hMaster, abyRecord.data(), abyRecord.size()),
                 static_cast<ssize_t>(abyRecord.size()));
        QTRY_VERIFY_WITH_TIMEOUT(
            ListLines(*m_pDialog)
                .contains(QString::fromUtf8("  receiver internal temperature °C = 61")),
            kPatienceMs);
        qobject_cast<QAbstractButton*>(m_pDialog->GetDlgItem(IDC_RADIO_NONE))->click();
        QCOMPARE(StateOf(*m_pDialog, IDC_STATE_COM), QString());
    }

    void comWithoutPortSaysSo() {
        ConfirmComPort(QString());
        QCOMPARE(StateOf(*m_pDialog, IDC_STATE_COM), QStringLiteral("no port"));
        QTRY_VERIFY_WITH_TIMEOUT(ListLines(*m_pDialog).contains(QStringLiteral("*** COM: no port")),
                                 kPatienceMs);
    }
};

QTEST_MAIN(CSourcesTest)
#include "SourcesTest.moc"
