// Nothing a receiver sends is lost in the window either: its COM and TCP/IP
// sources on korvalin-sim write every record of the simulator's own recording
// of the run to the text log, each with a verified check.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>

#include <QTemporaryDir>
#include <QtTest>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "SimTestSupport.h"

namespace {

using std::chrono::milliseconds;

const std::string kSim = KORVALIN_SIM_PATH;
const std::string kDecode = KORVALIN_DECODE_PATH;
const std::string kStart = "2026-12-15T09:58:30";
constexpr int kRunPatienceMs = 120000;

// The banners of the records in decoder lines, and how many checks verified.
std::vector<std::string> Banners(const std::string& strText, size_t& nVerified) {
    std::string strLines = strText;
    strLines.erase(std::remove(strLines.begin(), strLines.end(), '\r'), strLines.end());
    std::vector<std::string> astr;
    nVerified = 0;
    for (const sim_test::SDecodedRecord& stRecord :
         sim_test::SplitRecords(sim_test::SplitLines(strLines))) {
        astr.push_back(stRecord.strBanner);
        nVerified += stRecord.strVerdict == sim_test::kCheckOk;
    }
    return astr;
}

std::vector<std::string> ReferenceBanners(const std::string& strRecording) {
    binex_test::CChildProcess oDecode({kDecode, strRecording});
    const std::string strOut = oDecode.ReadStdout(milliseconds(60000));
    oDecode.Wait(milliseconds(10000));
    size_t nVerified = 0;
    return Banners(strOut, nVerified);
}

std::string ReadText(const QString& strPath) {
    return app_test::ReadBytes(strPath).toStdString();
}

void Click(const CDialog& oDialog, int iId) {
    qobject_cast<QAbstractButton*>(oDialog.GetDlgItem(iId))->click();
}

}  // namespace

class CLosslessWindowTest : public QObject {
    Q_OBJECT

private:
    QString Path(const char* pszName) const { return m_oDir.filePath(QString::fromUtf8(pszName)); }

    // The window with its text log on, into a file of its own (an existing one would be asked
    // about).
    void Open() {
        m_strLog = QStringLiteral("log-%1.txt").arg(++m_iRun);
        m_pDialog = std::make_unique<CReaderDlg>(Path("Kvrln.cfg").toStdString());
        SetMainWindow(m_pDialog.get());
        QVERIFY(m_pDialog->Create());
        m_pDialog->SetDlgItemText(IDC_EDIT_TEXTLOG,
                                  Path(m_strLog.toUtf8().constData()).toUtf8().constData());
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
    QTemporaryDir m_oDir;
    std::unique_ptr<CReaderDlg> m_pDialog;
    QString m_strLog;
    int m_iRun = 0;

private slots:
    // The simulator's stream from a loopback peer of the test's own that sends it
    // as fast as the connection takes it, to the first connection only.
    void tcpIpSourceAtFullSpeed() {
        binex_test::CChildProcess oSim(
            {kSim, "--fast", "--duration", "900", "--start", kStart, "--out", "-"});
        const std::string strSent = oSim.ReadStdout(milliseconds(60000));
        QVERIFY(oSim.HasEnded() || oSim.Wait(milliseconds(10000)) == 0);
        {
            QFile oFile(Path("sent-tcp.bnx"));
            QVERIFY(oFile.open(QIODevice::WriteOnly));
            oFile.write(strSent.data(), static_cast<qint64>(strSent.size()));
        }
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
        const std::vector<std::string> astrSent =
            ReferenceBanners(Path("sent-tcp.bnx").toStdString());
        QVERIFY(astrSent.size() > 300);
        size_t nVerified = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            Banners(ReadText(Path(m_strLog.toUtf8().constData())), nVerified).size() >=
                astrSent.size(),
            kRunPatienceMs);
        oPeer.join();
        QTest::qWait(300);
        QVERIFY(Banners(ReadText(Path(m_strLog.toUtf8().constData())), nVerified) == astrSent);
        QCOMPARE(nVerified, astrSent.size());
        Close();
    }

    // The simulator in real time on its own pseudo-terminal, as a receiver on a
    // serial port: 20 s, or KORVALIN_SIM_SECONDS.
    void comSourceOnTheSimulatorsPseudoTerminalInRealTime() {
        const QByteArray abySeconds = qgetenv("KORVALIN_SIM_SECONDS");
        const std::string strSeconds = abySeconds.isEmpty() ? "20" : abySeconds.toStdString();
        binex_test::CChildProcess oSim({kSim, "--pty", "--duration", strSeconds, "--start", kStart,
                                        "--out", Path("sent-rt.bnx").toStdString()});
        const std::string strDevice = sim_test::Announced(oSim, "serial device: ");
        QVERIFY(strDevice.rfind("/dev/", 0) == 0);
        Open();
        CComSettingsDlg& oCom = m_pDialog->m_oComSettingsDlg;
        std::snprintf(oCom.m_szPort, sizeof oCom.m_szPort, "%s", strDevice.c_str());
        Click(*m_pDialog, IDC_RADIO_COM);
        const int iPatienceMs = std::stoi(strSeconds) * 1000 + kRunPatienceMs;
        QTRY_VERIFY_WITH_TIMEOUT(oSim.HasEnded(), iPatienceMs);
        const std::vector<std::string> astrSent =
            ReferenceBanners(Path("sent-rt.bnx").toStdString());
        QVERIFY(astrSent.size() > 20);
        size_t nVerified = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            Banners(ReadText(Path(m_strLog.toUtf8().constData())), nVerified).size() >=
                astrSent.size(),
            kRunPatienceMs);
        QTest::qWait(300);
        QVERIFY(Banners(ReadText(Path(m_strLog.toUtf8().constData())), nVerified) == astrSent);
        QCOMPARE(nVerified, astrSent.size());
        Close();
    }

    // The simulator's stream through a pseudo-terminal of the test's own, written
    // at full speed once the window has the port open: no line rate holds it back.
    void comSourceOnAPseudoTerminalAtFullSpeed() {
        binex_test::CChildProcess oSim(
            {kSim, "--fast", "--duration", "600", "--start", kStart, "--out", "-"});
        const std::string strSent = oSim.ReadStdout(milliseconds(60000));
        QVERIFY(oSim.HasEnded() || oSim.Wait(milliseconds(10000)) == 0);
        {
            QFile oFile(Path("sent-com.bnx"));
            QVERIFY(oFile.open(QIODevice::WriteOnly));
            oFile.write(strSent.data(), static_cast<qint64>(strSent.size()));
        }
        int hMaster = -1;
        int hSlave = -1;
        char szSlave[128] = {};
        QVERIFY(::openpty(&hMaster, &hSlave, szSlave, nullptr, nullptr) == 0);
        termios stRaw{};
        ::tcgetattr(hSlave, &stRaw);
        ::cfmakeraw(&stRaw);
        ::tcsetattr(hSlave, TCSANOW, &stRaw);
        Open();
        CComSettingsDlg& oCom = m_pDialog->m_oComSettingsDlg;
        std::snprintf(oCom.m_szPort, sizeof oCom.m_szPort, "%.63s", szSlave);
        oCom.m_iBaudrate = 921600;
        Click(*m_pDialog, IDC_RADIO_COM);
        SComStartResult stStart;
        QVERIFY(m_pDialog->m_oComSource.WaitForStartResult(stStart, milliseconds(20000)));
        QCOMPARE(stStart.lOpen, 0);
        ::close(hSlave);
        std::thread oWriter([&] {
            for (size_t nDone = 0; nDone < strSent.size();) {
                const ssize_t n = ::write(hMaster, strSent.data() + nDone,
                                          std::min<size_t>(65536, strSent.size() - nDone));
                if (n <= 0) {
                    break;
                }
                nDone += static_cast<size_t>(n);
            }
        });
        const std::vector<std::string> astrSent =
            ReferenceBanners(Path("sent-com.bnx").toStdString());
        QVERIFY(astrSent.size() > 300);
        size_t nVerified = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            Banners(ReadText(Path(m_strLog.toUtf8().constData())), nVerified).size() >=
                astrSent.size(),
            kRunPatienceMs);
        oWriter.join();
        QTest::qWait(300);
        QVERIFY(Banners(ReadText(Path(m_strLog.toUtf8().constData())), nVerified) == astrSent);
        QCOMPARE(nVerified, astrSent.size());
        ::close(hMaster);
        Close();
    }
};

QTEST_MAIN(CLosslessWindowTest)
#include "LosslessWindowTest.moc"
