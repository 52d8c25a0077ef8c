// SPDX-License-Identifier: BSD-2-Clause
// Nothing a receiver sends is lost in the window either: its COM and TCP/IP
// sources on korvalin-sim write every record of the simulator's own recording
// of the run to the text log, each with a verified check.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "ChildProcess.h"
#include "SimRecording.h"

using app_test::Click;

namespace {

using binex_test::CChildProcess;
using binex_test::SShownRecords;
using std::chrono::milliseconds;

const std::string kSim = KORVALIN_SIM_PATH;
const std::string kDecode = KORVALIN_DECODE_PATH;
const std::string kStart = "2026-12-15T09:58:30";
constexpr int kRunPatienceMs = 120000;

// Where the records shown part from the records sent.
std::string Mismatch(const std::vector<std::string>& astrShown,
                     const std::vector<std::string>& astrSent) {
    size_t i = 0;
    while (i < astrShown.size() && i < astrSent.size() && astrShown[i] == astrSent[i]) {
        ++i;
    }
    return std::to_string(astrShown.size()) + " records shown, " + std::to_string(astrSent.size()) +
           " sent; the first difference at record " + std::to_string(i) + ": '" +
           (i < astrShown.size() ? astrShown[i] : "") + "' for '" +
           (i < astrSent.size() ? astrSent[i] : "") + "'";
}

// Records per kind, keyed as the window's counters are, from korvalin-decode --stats
// ("  0x7f-03       1800  GPS L1/L2 observables").
std::map<std::pair<uint32_t, int>, uint64_t> StatsPerKind(const std::string& strErr) {
    std::map<std::pair<uint32_t, int>, uint64_t> mapKinds;
    const QRegularExpression oKind(QStringLiteral("^  0x([0-9a-f]+)(?:-([0-9a-f]+))? +([0-9]+)"));
    for (const QString& strLine : QString::fromStdString(strErr).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch oMatch = oKind.match(strLine);
        if (oMatch.hasMatch()) {
            const int iSubrecord =
                oMatch.captured(2).isEmpty() ? kNoSubrecord : oMatch.captured(2).toInt(nullptr, 16);
            mapKinds[{oMatch.captured(1).toUInt(nullptr, 16), iSubrecord}] =
                oMatch.captured(3).toULongLong();
        }
    }
    return mapKinds;
}

}  // namespace

class CLosslessWindowTest : public QObject {
    Q_OBJECT

private:
    QString Path(const char* pszName) const { return m_oDir.filePath(QString::fromUtf8(pszName)); }
    std::string PathOf(const char* pszName) const { return Path(pszName).toStdString(); }

    // The window with its text log on, into a file of its own (an existing one would be asked
    // about).
    void Open() {
        m_strLog = QStringLiteral("log-%1.txt").arg(++m_iRun);
        m_pDialog = std::make_unique<CReaderDlg>(Path("Kvrln.cfg").toStdString());
        SetMainWindow(m_pDialog.get());
        QVERIFY(m_pDialog->Create());
        m_pDialog->SetDlgItemText(IDC_EDIT_TEXTLOG, m_oDir.filePath(m_strLog).toUtf8().constData());
        Click(*m_pDialog, IDC_CHECK_TEXTLOG);
        QVERIFY(m_pDialog->IsDlgButtonChecked(IDC_CHECK_TEXTLOG) != 0);
    }
    void Close() {
        if (!m_pDialog->IsEnded()) {
            QTest::keyClick(m_pDialog->GetSafeHwnd(), Qt::Key_Escape);
        }
        m_pDialog->Shutdown();
        SetMainWindow(nullptr);
        m_pDialog.reset();
    }

    // A fast run of the simulator into the recording; strSent, its bytes.
    bool Record(const char* pszDuration, const char* pszRecording, std::string& strSent) const {
        const binex_test::SRunResult stRun =
            binex_test::RunProgram({kSim, "--fast", "--duration", pszDuration, "--start", kStart,
                                    "--out", PathOf(pszRecording)},
                                   milliseconds(60000));
        strSent = app_test::ReadBytes(Path(pszRecording)).toStdString();
        return stRun.iStatus == 0;
    }

    SShownRecords Logged() const {
        return binex_test::ShownRecords(
            app_test::ReadBytes(m_oDir.filePath(m_strLog)).toStdString());
    }

    // The text log comes to show every record of the recording (more than nAtLeast), in
    // order, each with a verified check; fnSent runs once the window has all of them.
    void VerifyLogShowsEveryRecordOf(
        const char* pszRecording, size_t nAtLeast, const std::function<void()>& fnSent = [] {}) {
        const SShownRecords stSent = binex_test::RecordingRecords(kDecode, PathOf(pszRecording));
        QVERIFY(stSent.astrBanners.size() > nAtLeast);
        QCOMPARE(stSent.nVerified, stSent.astrBanners.size());
        QTRY_VERIFY_WITH_TIMEOUT(Logged().astrBanners.size() >= stSent.astrBanners.size(),
                                 kRunPatienceMs);
        fnSent();
        QTest::qWait(300);
        const SShownRecords stLogged = Logged();
        QVERIFY2(stLogged.astrBanners == stSent.astrBanners,
                 Mismatch(stLogged.astrBanners, stSent.astrBanners).c_str());
        QCOMPARE(stLogged.nVerified, stSent.astrBanners.size());
    }

    QTemporaryDir m_oDir;
    std::unique_ptr<CReaderDlg> m_pDialog;
    QString m_strLog;
    int m_iRun = 0;

private slots:
    // The simulator's stream from a loopback peer of the test's own that sends it
    // as fast as the connection takes it, to the first connection only.
    void tcpIpSourceAtFullSpeed() {
        std::string strSent;
        QVERIFY(Record("900", "sent-tcp.bnx", strSent));
        const int hListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in stAddress{};
        stAddress.sin_family = AF_INET;
        stAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof stAddress;
        QVERIFY(::bind(hListen, reinterpret_cast<const sockaddr*>(&stAddress), sizeof stAddress) ==
                0);
        QVERIFY(::listen(hListen, 1) == 0);
        QVERIFY(::getsockname(hListen, reinterpret_cast<sockaddr*>(&stAddress), &nLength) == 0);
        std::thread oPeer([&] {
            const int hClient = ::accept4(hListen, nullptr, nullptr, SOCK_CLOEXEC);
            ::close(hListen);
            for (size_t nDone = 0; hClient >= 0 && nDone < strSent.size();) {
                const ssize_t n =
                    ::send(hClient, strSent.data() + nDone, strSent.size() - nDone, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                nDone += static_cast<size_t>(n);
            }
            if (hClient >= 0) {
                ::close(hClient);
            }
        });
        Open();
        const uint8_t abyLoopback[4] = {127, 0, 0, 1};
        std::copy(abyLoopback, abyLoopback + 4, m_pDialog->m_oTcpIpSettingsDlg.m_byIpAddress);
        m_pDialog->m_oTcpIpSettingsDlg.m_usPort = ntohs(stAddress.sin_port);
        Click(*m_pDialog, IDC_RADIO_TCPIP);
        VerifyLogShowsEveryRecordOf("sent-tcp.bnx", 300, [&oPeer] { oPeer.join(); });
        if (oPeer.joinable()) {
            oPeer.join();
        }
        Close();
    }

    // korvalin-sim serving the window at full speed while the window is too busy
    // to take the lines: the list leaves lines out and says so, the counters
    // still count every record the simulator sent, per kind.
    void countersExactWhileTheViewSkipsLines() {
        CChildProcess oSim({kSim, "--fast", "--tcp-listen", "0", "--duration", "1200", "--start",
                            kStart, "--out", PathOf("ref.bnx")});
        const std::string strServer = binex_test::Announced(oSim, "TCP/IP server: ");
        const size_t nColon = strServer.rfind(':');
        QVERIFY2(nColon != std::string::npos, strServer.c_str());
        Open();
        const uint8_t abyLoopback[4] = {127, 0, 0, 1};
        std::copy(abyLoopback, abyLoopback + 4, m_pDialog->m_oTcpIpSettingsDlg.m_byIpAddress);
        m_pDialog->m_oTcpIpSettingsDlg.m_usPort =
            static_cast<uint16_t>(std::stoi(strServer.substr(nColon + 1)));
        Click(*m_pDialog, IDC_RADIO_TCPIP);
        // The window's thread is held up while the stream comes: its queue overflows.
        QTRY_VERIFY_WITH_TIMEOUT(m_pDialog->m_oOutput.Counts().ui64Records > 0, kRunPatienceMs);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        QTRY_VERIFY_WITH_TIMEOUT(oSim.HasEnded(), kRunPatienceMs);

        const binex_test::SRunResult stStats =
            binex_test::RunProgram({kDecode, "--stats", PathOf("ref.bnx")}, milliseconds(60000));
        QCOMPARE(stStats.iStatus, 0);
        const auto mapSent = StatsPerKind(stStats.strErr);
        QVERIFY2(mapSent.count({0x7f, 0x03}) > 0 && mapSent.at({0x7f, 0x03}) == 1200,
                 stStats.strErr.c_str());
        QTRY_VERIFY_WITH_TIMEOUT(m_pDialog->m_oOutput.Counts().mapRecords == mapSent,
                                 kRunPatienceMs);
        QCOMPARE(m_pDialog->m_oOutput.Counts().ui64CheckFailures, uint64_t{0});
        QVERIFY(m_pDialog->m_oOutput.LinesNotShown() > 0);
        // The status line is written once a second.
        QTRY_VERIFY_WITH_TIMEOUT(ControlText(m_pDialog->GetDlgItem(IDC_STATUS_COUNTS))
                                     .contains(QStringLiteral("\nview skipped ")),
                                 5000);
        const QString strStatus = ControlText(m_pDialog->GetDlgItem(IDC_STATUS_COUNTS));
        QVERIFY2(strStatus.contains(QStringLiteral(" lines; the log has them all")),
                 qPrintable(strStatus));
        Close();
    }

    // The simulator in real time on its own pseudo-terminal, as a receiver on a
    // serial port: 20 s, or KORVALIN_SIM_SECONDS.
    void comSourceOnTheSimulatorsPseudoTerminalInRealTime() {
        const QByteArray abySeconds = qgetenv("KORVALIN_SIM_SECONDS");
        const std::string strSeconds = abySeconds.isEmpty() ? "20" : abySeconds.toStdString();
        CChildProcess oSim({kSim, "--pty", "--duration", strSeconds, "--start", kStart, "--out",
                            PathOf("sent-rt.bnx")});
        const std::string strDevice = binex_test::Announced(oSim, "serial device: ");
        QVERIFY(strDevice.rfind("/dev/", 0) == 0);
        Open();
        CComSettingsDlg& oCom = m_pDialog->m_oComSettingsDlg;
        std::snprintf(oCom.m_szPort, sizeof oCom.m_szPort, "%s", strDevice.c_str());
        Click(*m_pDialog, IDC_RADIO_COM);
        const int iPatienceMs = std::stoi(strSeconds) * 1000 + kRunPatienceMs;
        QTRY_VERIFY_WITH_TIMEOUT(oSim.HasEnded(), iPatienceMs);
        VerifyLogShowsEveryRecordOf("sent-rt.bnx", 20);
        Close();
    }

    // The simulator's stream through a pseudo-terminal of the test's own, written
    // at full speed once the window has the port open: no line rate holds it back.
    void comSourceOnAPseudoTerminalAtFullSpeed() {
        std::string strSent;
        QVERIFY(Record("600", "sent-com.bnx", strSent));
        app_test::SPty oPty;
        QVERIFY(oPty.Open());
        Open();
        CComSettingsDlg& oCom = m_pDialog->m_oComSettingsDlg;
        std::snprintf(oCom.m_szPort, sizeof oCom.m_szPort, "%.63s", oPty.szSlave);
        oCom.m_iBaudrate = 921600;
        Click(*m_pDialog, IDC_RADIO_COM);
        SComStartResult stStart;
        QVERIFY(m_pDialog->m_oComSource.WaitForStartResult(stStart, milliseconds(20000)));
        QCOMPARE(stStart.lOpen, 0);
        oPty.CloseSlave();
        std::thread oWriter([&] {
            for (size_t nDone = 0; nDone < strSent.size();) {
                const ssize_t n = ::write(oPty.hMaster, strSent.data() + nDone,
                                          std::min<size_t>(65536, strSent.size() - nDone));
                if (n <= 0) {
                    break;
                }
                nDone += static_cast<size_t>(n);
            }
        });
        VerifyLogShowsEveryRecordOf("sent-com.bnx", 300, [&oWriter] { oWriter.join(); });
        if (oWriter.joinable()) {
            oWriter.join();
        }
        oPty.Close();
        Close();
    }
};

QTEST_MAIN(CLosslessWindowTest)
#include "LosslessWindowTest.moc"
