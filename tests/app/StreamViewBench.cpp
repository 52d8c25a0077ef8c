// SPDX-License-Identifier: BSD-2-Clause
// How fast the main window's list takes decoded lines and how soon it answers
// keys while they stream in. Lines come from another thread through AppendLine,
// as the decode worker delivers them; the scrollback is a million lines.
// Run: QT_QPA_PLATFORM=offscreen build-win/tests/app/app_streamview_bench
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include "AppTestSupport.h"
#include "ChildProcess.h"
#include "SimRecording.h"

namespace {

// A decoded GPS stream: observation epochs and ephemerides, as the samples hold.
std::vector<std::string> StreamLines() {
    const QByteArray aby = app_test::ReadBytes(QStringLiteral(KORVALIN_SAMPLES "/station-le.bnx"));
    const binex_test::Bytes abyRecording(aby.begin(), aby.end());
    return app_test::DecodeToLines(abyRecording);
}

// Notes when each key press reaches the list.
class CKeyClock : public QObject {
public:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::KeyPress) {
            m_vLatencyUs.push_back(m_oTimer.nsecsElapsed() / 1000);
        }
        return QObject::eventFilter(pWatched, pEvent);
    }
    // Posts the key to pView and waits until it arrives: the time it took, in µs.
    qint64 Press(QWidget* pView, Qt::Key eKey) {
        m_vLatencyUs.clear();
        m_oTimer.start();
        QCoreApplication::postEvent(pView, new QKeyEvent(QEvent::KeyPress, eKey, Qt::NoModifier));
        while (m_vLatencyUs.empty()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return m_vLatencyUs.front();
    }
    QElapsedTimer m_oTimer;
    std::vector<qint64> m_vLatencyUs;
};

}  // namespace

class CStreamViewBench : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_oDir;
    std::vector<std::string> m_vLines;

    std::unique_ptr<CReaderDlg> Open() {
        auto pDialog = std::make_unique<CReaderDlg>(m_oDir.filePath("Kvrln.cfg").toStdString());
        SetMainWindow(pDialog.get());
        pDialog->Create();
        pDialog->GetSafeHwnd()->resize(1200, 800);
        pDialog->m_oOutput.SetScrollback(kMaxScrollback);
        return pDialog;
    }
    static void Close(std::unique_ptr<CReaderDlg>& pDialog) {
        pDialog->EndDialog(IDCANCEL);
        pDialog->Shutdown();
        SetMainWindow(nullptr);
        pDialog.reset();
    }

private slots:
    void initTestCase() {
        m_vLines = StreamLines();
        QVERIFY(m_vLines.size() > 10000);
        qInfo("one pass of the sample recording: %zu lines", m_vLines.size());
    }

    // Lines streamed from another thread at a steady rate, in the decode worker's
    // bursts, while keys are posted to the list: the time each key waits before
    // the list gets it, and whether every line reached the list.
    void keyLatencyAtRate_data() {
        QTest::addColumn<int>("iLinesPerSecond");
        QTest::newRow("20000 lines/s") << 20000;
        QTest::newRow("100000 lines/s") << 100000;
        QTest::newRow("400000 lines/s") << 400000;
        QTest::newRow("1000000 lines/s") << 1000000;
    }

    void keyLatencyAtRate() {
        QFETCH(int, iLinesPerSecond);
        auto pDialog = Open();
        COutputPanel& oOutput = pDialog->m_oOutput;
        QListView* pView = app_test::ListOf(*pDialog);
        // A full scrollback first.
        for (uint32_t i = 0; i < kMaxScrollback; ++i) {
            const std::string& strLine = m_vLines[i % m_vLines.size()];
            oOutput.PostLine(strLine.c_str(), strLine.size());
            if (i % 8000 == 7999) {
                oOutput.Drain();
            }
        }
        oOutput.Drain();
        CKeyClock oClock;
        pView->installEventFilter(&oClock);
        std::atomic<bool> bRun{true};
        std::atomic<uint64_t> ui64Posted{0};
        const uint64_t ui64Start = oOutput.Store().End();
        std::thread oProducer([&] {
            // One burst every 10 ms, as the decode worker passes.
            const auto tStart = std::chrono::steady_clock::now();
            uint64_t ui64Line = 0;
            for (int iPass = 1; bRun; ++iPass) {
                const auto ui64Due = static_cast<uint64_t>(iLinesPerSecond) * iPass / 100;
                for (; ui64Line < ui64Due; ++ui64Line) {
                    const std::string& strLine = m_vLines[ui64Line % m_vLines.size()];
                    pDialog->AppendLine(strLine.c_str(), strLine.size());
                }
                ui64Posted = ui64Line;
                std::this_thread::sleep_until(tStart + std::chrono::milliseconds(10 * iPass));
            }
        });
        std::vector<qint64> vLatencyUs;
        const Qt::Key aeKeys[] = {Qt::Key_PageUp, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_End};
        QElapsedTimer oRun;
        oRun.start();
        for (int i = 0; i < 200; ++i) {
            vLatencyUs.push_back(oClock.Press(pView, aeKeys[i % 4]));
            QTest::qWait(10);
        }
        bRun = false;
        oProducer.join();
        QTest::qWait(50);
        oOutput.Drain();
        const double dSeconds = static_cast<double>(oRun.nsecsElapsed()) / 1e9;
        const uint64_t ui64Shown = oOutput.Store().End() - ui64Start;
        std::sort(vLatencyUs.begin(), vLatencyUs.end());
        qInfo(
            "%.0f lines/s posted, %llu of %llu reached the list (%llu not shown); key to list: "
            "median %.1f ms, 95%% %.1f ms, max %.1f ms; store %zu MB",
            static_cast<double>(ui64Posted) / dSeconds, static_cast<unsigned long long>(ui64Shown),
            static_cast<unsigned long long>(ui64Posted.load()),
            static_cast<unsigned long long>(oOutput.LinesNotShown()),
            static_cast<double>(vLatencyUs[vLatencyUs.size() / 2]) / 1000.0,
            static_cast<double>(vLatencyUs[vLatencyUs.size() * 95 / 100]) / 1000.0,
            static_cast<double>(vLatencyUs.back()) / 1000.0, oOutput.Store().MemoryBytes() >> 20);
        pView->removeEventFilter(&oClock);
        Close(pDialog);
    }

    // The whole window at full speed: korvalin-sim's multi-GNSS receiver over
    // TCP/IP as fast as the window takes it, every view in a window of its own so
    // that all are drawn, and keys pressed in the list meanwhile: the process's CPU
    // and peak memory, and how soon each key is answered.
    void fullSpeedWithEveryView() {
        binex_test::CChildProcess oSim(
            {KORVALIN_SIM, "--gnss", "all", "--fast", "--tcp-listen", "0", "--duration", "86400"});
        const std::string strServer = binex_test::Announced(oSim, "TCP/IP server: ");
        const size_t nColon = strServer.rfind(':');
        QVERIFY2(nColon != std::string::npos, strServer.c_str());
        auto pDialog = Open();
        pDialog->GetSafeHwnd()->resize(pDialog->BaseSize());
        pDialog->m_oOutput.SetScrollback(kMaxListLines);
        for (const char* pszView : {"satellites", "signals", "sky", "streams"}) {
            pDialog->m_oViews.SetFloating(QString::fromLatin1(pszView), true);
        }
        const uint8_t abyLoopback[4] = {127, 0, 0, 1};
        std::copy(abyLoopback, abyLoopback + 4, pDialog->m_oTcpIpSettingsDlg.m_byIpAddress);
        pDialog->m_oTcpIpSettingsDlg.m_usPort =
            static_cast<uint16_t>(std::stoi(strServer.substr(nColon + 1)));
        QListView* pView = app_test::ListOf(*pDialog);
        qobject_cast<QAbstractButton*>(pDialog->GetDlgItem(IDC_RADIO_TCPIP))->click();
        QTRY_VERIFY_WITH_TIMEOUT(pDialog->m_oOutput.Counts().ui64Records > 0, 20000);

        CKeyClock oClock;
        pView->installEventFilter(&oClock);
        rusage stBefore{};
        ::getrusage(RUSAGE_SELF, &stBefore);
        const uint64_t ui64BytesBefore = pDialog->m_oOutput.Counts().ui64BytesReceived;
        std::vector<qint64> vLatencyUs;
        const Qt::Key aeKeys[] = {Qt::Key_PageUp, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_End};
        QElapsedTimer oRun;
        oRun.start();
        for (int i = 0; oRun.elapsed() < 15000; ++i) {
            vLatencyUs.push_back(oClock.Press(pView, aeKeys[i % 4]));
            QTest::qWait(50);
        }
        const double dSeconds = static_cast<double>(oRun.nsecsElapsed()) / 1e9;
        rusage stAfter{};
        ::getrusage(RUSAGE_SELF, &stAfter);
        const auto fnSeconds = [](const timeval& stTime) {
            return static_cast<double>(stTime.tv_sec) + static_cast<double>(stTime.tv_usec) / 1e6;
        };
        const double dCpu = fnSeconds(stAfter.ru_utime) + fnSeconds(stAfter.ru_stime) -
                            fnSeconds(stBefore.ru_utime) - fnSeconds(stBefore.ru_stime);
        const uint64_t ui64Bytes = pDialog->m_oOutput.Counts().ui64BytesReceived - ui64BytesBefore;
        std::sort(vLatencyUs.begin(), vLatencyUs.end());
        qInfo(
            "%.1f s at %.0f kB/s, %llu records in all, %llu lines not shown; CPU %.0f %% of one "
            "core; peak RSS %ld MB; key to list: median %.1f ms, 95%% %.1f ms, max %.1f ms (%zu "
            "keys)",
            dSeconds, static_cast<double>(ui64Bytes) / dSeconds / 1000.0,
            static_cast<unsigned long long>(pDialog->m_oOutput.Counts().ui64Records),
            static_cast<unsigned long long>(pDialog->m_oOutput.LinesNotShown()),
            100.0 * dCpu / dSeconds, stAfter.ru_maxrss / 1024,
            static_cast<double>(vLatencyUs[vLatencyUs.size() / 2]) / 1000.0,
            static_cast<double>(vLatencyUs[vLatencyUs.size() * 95 / 100]) / 1000.0,
            static_cast<double>(vLatencyUs.back()) / 1000.0, vLatencyUs.size());
        pView->removeEventFilter(&oClock);
        Close(pDialog);
        oSim.Signal(SIGTERM);
    }

    // Rebuilding a filtered list and a search over a full scrollback.
    void filterAndFindOverAMillionLines() {
        auto pDialog = Open();
        for (uint32_t i = 0; i < kMaxScrollback; ++i) {
            const std::string& strLine = m_vLines[i % m_vLines.size()];
            pDialog->m_oOutput.PostLine(strLine.c_str(), strLine.size());
            if (i % 8000 == 7999) {
                pDialog->m_oOutput.Drain();
            }
        }
        pDialog->m_oOutput.Drain();
        QBENCHMARK {
            pDialog->m_oOutput.SetFilter(0x7f, kNoSubrecord);
            pDialog->m_oOutput.SetFilter(kNoRecord, kNoSubrecord);
        }
        app_test::ListOf(*pDialog)->setCurrentIndex(pDialog->m_oOutput.Model().index(0, 0));
        QBENCHMARK {
            pDialog->m_oOutput.Find(QStringLiteral("no such text"), true);
        }
        Close(pDialog);
    }
};

QTEST_MAIN(CStreamViewBench)
#include "StreamViewBench.moc"
