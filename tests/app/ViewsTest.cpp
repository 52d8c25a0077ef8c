// SPDX-License-Identifier: BSD-2-Clause
// The views beside the list on a multi-GNSS recording of the simulator: what
// they show equals what korvalin-decode reports of the same file, and the
// window keeps their layout.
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

const std::string kRecording = std::string(KORVALIN_SAMPLES) + "/station-gnss-be.bnx";

// Records per kind ("0x7f-05") as korvalin-decode's JSON Lines give them.
std::map<std::string, uint64_t> DecodedKinds(const std::string& strFile) {
    CChildProcess oDecode({KORVALIN_DECODE_PATH, "--json", strFile});
    const std::string strJson = oDecode.ReadStdout(std::chrono::seconds(60));
    std::map<std::string, uint64_t> mapKinds;
    static const std::regex oKind("\"type\":\"record\".*?\"kind\":\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(strJson.begin(), strJson.end(), oKind);
         it != std::sregex_iterator(); ++it) {
        ++mapKinds[(*it)[1].str()];
    }
    return mapKinds;
}

}  // namespace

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
        return QTest::qWaitFor(
            [&oDialog] {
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
    void init() { QFile::remove(m_oDir.filePath("window.cfg")); }

    // Every record kind with its count, as korvalin-decode counts the same file.
    void streamsCountEveryKind() {
        const std::map<std::string, uint64_t> mapExpected = DecodedKinds(kRecording);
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
        QTRY_COMPARE_WITH_TIMEOUT(
            (pDialog->m_oViews.Refresh(), pSources->item(2, 3)->text().toULongLong()), ullSize,
            app_test::kPatienceMs);
        qobject_cast<QPushButton*>(pDialog->GetDlgItem(IDC_CLEAR_BUFFER))->click();
        QCOMPARE(pDialog->m_oViews.Streams()->Records()->rowCount(), 0);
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
        const QList<int> lstSet = pSplitter->sizes();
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
        QCOMPARE(pDialog->m_oViews.Tabs()->count(), iTabs - 1);
        QVERIFY(pDialog->m_oViews.Streams()->window()->isVisible());
        CloseDialog(pDialog);
        pDialog = OpenDialog();
        QVERIFY(pDialog);
        QVERIFY(pDialog->m_oViews.IsFloating(QStringLiteral("streams")));
        QWidget* pWindow = pDialog->m_oViews.Streams()->window();
        QVERIFY(pWindow != pDialog->GetSafeHwnd());
        pWindow->close();
        QVERIFY(!pDialog->m_oViews.IsFloating(QStringLiteral("streams")));
        QCOMPARE(pDialog->m_oViews.Tabs()->count(), iTabs);
        QCOMPARE(pDialog->m_oViews.Streams()->window(), pDialog->GetSafeHwnd());
        CloseDialog(pDialog);
    }
};

QTEST_MAIN(CViewsTest)
#include "ViewsTest.moc"
