// SPDX-License-Identifier: BSD-2-Clause
// The views beside the list on a multi-GNSS recording of the simulator: what
// they show equals what korvalin-decode reports of the same file, and the
// window keeps their layout.
#include <QAbstractButton>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "AppTestSupport.h"
#include "ChildProcess.h"

namespace {

using binex_test::CChildProcess;

// Both sides of every comparison read this one path: the child decoder gets it as an argument and
// the dialog as its source file. The macro has to expand to something std::string can be built
// from, such as a string literal.
const std::string kRecording = std::string(KORVALIN_SAMPLES) + "/station-gnss-be.bnx";

// Records per kind ("0x7f-05") as korvalin-decode's JSON Lines give them.
std::map<std::string, uint64_t> DecodedKinds(const std::string& strFile) {
    // The expected counts come from a separate process, so the window's own counting is not
    // checked against itself.
    CChildProcess oDecode({KORVALIN_DECODE_PATH, "--json", strFile});
    const std::string strJson = oDecode.ReadStdout(std::chrono::seconds(60));
    std::map<std::string, uint64_t> mapKinds;
    // The lazy gap ends at the first "kind" after the type, and since a dot does not match a line
    // break, a match stays within one JSON line. The type has to stand before the kind in that
    // line. Static, so the pattern is compiled once.
    static const std::regex oKind("\"type\":\"record\".*?\"kind\":\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(strJson.begin(), strJson.end(), oKind);
         it != std::sregex_iterator(); ++it) {
        ++mapKinds[(*it)[1].str()];
    }
    return mapKinds;
}

}  // namespace

// Each test opens its own dialog, loads the recording where it needs one, polls until the views
// have caught up and closes the dialog again. The settings directory is shared by all dialogs of
// the run, which is what lets a test reopen the window and find its earlier layout.
class CViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CReaderDlg> OpenDialog() {
        auto pDialog = std::make_unique<CReaderDlg>(m_oDir.filePath("Kvrln.cfg").toStdString());
        SetMainWindow(pDialog.get());
        if (!pDialog->Create()) {
            return nullptr;
        }
        return pDialog;
    }
    // Takes the pointer by reference, so the caller's is null afterwards and can take the next
    // dialog. The main window is unset before the object is destroyed, so that no pointer to a
    // dead dialog stays registered.
    static void CloseDialog(std::unique_ptr<CReaderDlg>& pDialog) {
        pDialog->EndDialog(IDCANCEL);
        pDialog->Shutdown();
        SetMainWindow(nullptr);
        pDialog.reset();
    }
    // Decodes the recording through the File source until its last line is in.
    static bool LoadRecording(CReaderDlg& oDialog) {
        oDialog.m_strSourceFile = kRecording;
        oDialog.LoadSourceFile();
        // The wait keeps the event loop running between polls, so queued work of the window can go
        // on while the recording loads.
        return QTest::qWaitFor(
            [&oDialog] {
                // Only the last two rows are looked at: with 100 rows these are 99 and 98. An
                // empty list starts at row -1, skips the loop and counts as not loaded yet.
                const QAbstractItemModel& oModel = oDialog.m_oOutput.Model();
                // The stream's end line, and at most a blank line after it.
                for (int iRow = oModel.rowCount() - 1; iRow >= 0 && iRow >= oModel.rowCount() - 2;
                     --iRow) {
                    if (oModel.index(iRow, 0).data().toString().contains(
                            QStringLiteral("end of stream"))) {
                        return true;
                    }
                }
                return false;
            },
            app_test::kPatienceMs);
    }
    // The label has to match exactly; a name that no tab carries gives -1.
    static int TabOf(QTabWidget* pTabs, const QString& strName) {
        for (int i = 0; i < pTabs->count(); ++i) {
            if (pTabs->tabText(i) == strName) {
                return i;
            }
        }
        return -1;
    }

    QTemporaryDir m_oDir;

private slots:
    // Runs before each test, so a layout saved by one test does not reach the next. Dialogs
    // reopened within a test still find what the previous one saved.
    void init() { QFile::remove(m_oDir.filePath("window.cfg")); }

    // Every record kind with its count, as korvalin-decode counts the same file.
    void streamsCountEveryKind() {
        const std::map<std::string, uint64_t> mapExpected = DecodedKinds(kRecording);
        // Without this, a decoder that printed nothing would give an empty map, and an empty table
        // would then match it.
        QVERIFY(mapExpected.size() >= 5);
        auto pDialog = OpenDialog();
        QVERIFY(pDialog);
        QTabWidget* pTabs = pDialog->m_oViews.Tabs();
        QVERIFY(pTabs != nullptr);
        pTabs->setCurrentIndex(TabOf(pTabs, QStringLiteral("Streams")));
        QVERIFY(LoadRecording(*pDialog));
        std::map<std::string, uint64_t> mapShown;
        QVERIFY(QTest::qWaitFor(
            [&] {
                pDialog->m_oViews.Refresh();
                const QTableWidget* pTable = pDialog->m_oViews.Streams()->Records();
                // Filled anew at each poll, so that a kind or count from an earlier, half-loaded
                // state cannot linger. A count cell that is not a plain number reads as 0 and
                // fails the comparison.
                mapShown.clear();
                for (int iRow = 0; iRow < pTable->rowCount(); ++iRow) {
                    mapShown[pTable->item(iRow, 0)->text().toStdString()] =
                        pTable->item(iRow, 2)->text().toULongLong();
                }
                return mapShown == mapExpected;
            },
            app_test::kPatienceMs));
        // The file source shows what it read; the clear button starts the counts again.
        const QTableWidget* pSources = pDialog->m_oViews.Streams()->Sources();
        QCOMPARE(pSources->item(2, 0)->text(), QStringLiteral("File"));
        const auto ullSize =
            static_cast<qulonglong>(QFileInfo(QString::fromStdString(kRecording)).size());
        // The comma expression refreshes the view at each retry and then yields the byte count.
        // Its own parentheses keep the macro from taking the comma as an argument separator.
        QTRY_COMPARE_WITH_TIMEOUT(
            (pDialog->m_oViews.Refresh(), pSources->item(2, 3)->text().toULongLong()), ullSize,
            app_test::kPatienceMs);
        qobject_cast<QPushButton*>(pDialog->GetDlgItem(IDC_CLEAR_BUFFER))->click();
        QCOMPARE(pDialog->m_oViews.Streams()->Records()->rowCount(), 0);
        CloseDialog(pDialog);
    }

    // In the window, the satellite views show the recording's last epoch: as many
    // rows and bars as korvalin-decode's last 0x7f-05 record has signals.
    void satelliteViewsShowTheLastEpoch() {
        CChildProcess oDecode({KORVALIN_DECODE_PATH, "--json", "--select", "0x7f-05", kRecording});
        const std::string strJson = oDecode.ReadStdout(std::chrono::seconds(60));
        const size_t nLast = strJson.rfind("\"kind\":\"0x7f-05\"");
        QVERIFY(nLast != std::string::npos);
        // Cuts from the last matching kind to the end of its line. If no line break follows,
        // find() gives npos and the huge length is clamped to the end of the text.
        const std::string strEpoch = strJson.substr(nLast, strJson.find('\n', nLast) - nLast);
        int iSignals = 0;
        // Counts the "code" keys after the kind, one per signal; going on from n + 1 keeps the
        // search from finding the same key again.
        for (size_t n = strEpoch.find("\"code\":"); n != std::string::npos;
             n = strEpoch.find("\"code\":", n + 1)) {
            ++iSignals;
        }
        // Guards against a nearly empty epoch, with which the comparisons below would prove
        // little.
        QVERIFY(iSignals > 20);

        auto pDialog = OpenDialog();
        QVERIFY(pDialog);
        CViewPanel& oViews = pDialog->m_oViews;
        oViews.Tabs()->setCurrentWidget(oViews.Satellites());
        QVERIFY(LoadRecording(*pDialog));
        QTRY_COMPARE_WITH_TIMEOUT((oViews.Refresh(), oViews.Satellites()->Model().rowCount()),
                                  iSignals, app_test::kPatienceMs);
        oViews.Tabs()->setCurrentWidget(oViews.SignalStrength());
        // repaint() paints at once where update() would only queue it, so the bars are read after
        // a paint with the current data.
        oViews.SignalStrength()->repaint();
        QCOMPARE(static_cast<int>(oViews.SignalStrength()->Bars().size()), iSignals);
        // Cleared, the views start again.
        qobject_cast<QPushButton*>(pDialog->GetDlgItem(IDC_CLEAR_BUFFER))->click();
        oViews.Tabs()->setCurrentWidget(oViews.Satellites());
        oViews.Refresh();
        QCOMPARE(oViews.Satellites()->Model().rowCount(), 0);
        CloseDialog(pDialog);
    }

    // With "Value" off the list shows no values, but the views still get them.
    void viewsDoNotNeedTheValuesShown() {
        auto pDialog = OpenDialog();
        QVERIFY(pDialog);
        // click() toggles the box, so the check after it also shows that the box was on at the
        // start.
        qobject_cast<QAbstractButton*>(pDialog->GetDlgItem(IDC_CHECK_VALUE))->click();
        QVERIFY(!pDialog->IsDlgButtonChecked(IDC_CHECK_VALUE));
        CViewPanel& oViews = pDialog->m_oViews;
        oViews.Tabs()->setCurrentWidget(oViews.Satellites());
        QVERIFY(LoadRecording(*pDialog));
        QTRY_VERIFY_WITH_TIMEOUT((oViews.Refresh(), oViews.Satellites()->Model().rowCount() > 20),
                                 app_test::kPatienceMs);
        oViews.Tabs()->setCurrentWidget(oViews.Sky());
        oViews.Refresh();
        oViews.Sky()->repaint();
        QVERIFY(oViews.Sky()->DrawnLabels().size() > 10);
        const QAbstractItemModel& oModel = pDialog->m_oOutput.Model();
        // Goes through the rows still in the list, once loading is done. The search is
        // case-sensitive.
        for (int iRow = 0; iRow < oModel.rowCount(); ++iRow) {
            const QString strLine = oModel.index(iRow, 0).data().toString();
            QVERIFY2(!strLine.contains(QStringLiteral("C/No")) &&
                         !strLine.contains(QStringLiteral("range")),
                     qPrintable(strLine));
        }
        CloseDialog(pDialog);
    }

    // The split and the view shown come back with the next start.
    void layoutIsKept() {
        auto pDialog = OpenDialog();
        QVERIFY(pDialog);
        QSplitter* pSplitter = pDialog->m_oViews.Splitter();
        QVERIFY(pSplitter != nullptr);
        const QList<int> lstDefault = pSplitter->sizes();
        QCOMPARE(lstDefault.size(), 2);
        QVERIFY(lstDefault[0] > lstDefault[1] && lstDefault[1] > 0);
        const int iTotal = lstDefault[0] + lstDefault[1];
        pSplitter->setSizes({iTotal - 150, 150});
        QTabWidget* pTabs = pDialog->m_oViews.Tabs();
        const int iLast = pTabs->count() - 1;
        pTabs->setCurrentIndex(iLast);
        // Read back rather than assumed: the splitter may adjust the requested sizes to the
        // minimum sizes of its panes, and the restored layout has to equal what it really took.
        const QList<int> lstSet = pSplitter->sizes();
        // The dialog is closed and destroyed before the next one opens, so the layout can only
        // come back through what was saved in the shared directory.
        CloseDialog(pDialog);

        pDialog = OpenDialog();
        QVERIFY(pDialog);
        QCOMPARE(pDialog->m_oViews.Splitter()->sizes(), lstSet);
        QCOMPARE(pDialog->m_oViews.Tabs()->currentIndex(), iLast);
        // Folded away, the views stay folded.
        pDialog->m_oViews.Splitter()->setSizes({iTotal, 0});
        CloseDialog(pDialog);
        pDialog = OpenDialog();
        QVERIFY(pDialog);
        QCOMPARE(pDialog->m_oViews.Splitter()->sizes().value(1), 0);
        // A view in a window of its own comes back in it; closing the window puts it back.
        const int iTabs = pDialog->m_oViews.Tabs()->count();
        pDialog->m_oViews.SetFloating(QStringLiteral("streams"), true);
        // A floating view gives up its tab, so the count drops by one until it is put back.
        QCOMPARE(pDialog->m_oViews.Tabs()->count(), iTabs - 1);
        QVERIFY(pDialog->m_oViews.Streams()->window()->isVisible());
        CloseDialog(pDialog);
        pDialog = OpenDialog();
        QVERIFY(pDialog);
        QVERIFY(pDialog->m_oViews.IsFloating(QStringLiteral("streams")));
        // window() gives the top-level widget around the view: its own window while floating, the
        // main window once it is back in the tabs.
        QWidget* pWindow = pDialog->m_oViews.Streams()->window();
        QVERIFY(pWindow != pDialog->GetSafeHwnd());
        pWindow->close();
        QVERIFY(!pDialog->m_oViews.IsFloating(QStringLiteral("streams")));
        QCOMPARE(pDialog->m_oViews.Tabs()->count(), iTabs);
        QCOMPARE(pDialog->m_oViews.Streams()->window(), pDialog->GetSafeHwnd());
        CloseDialog(pDialog);
    }
};

// Supplies main() with a QApplication and runs the private slots as tests, init() before each. The
// moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(CViewsTest)
#include "ViewsTest.moc"
