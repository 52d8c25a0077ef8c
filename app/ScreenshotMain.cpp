// SPDX-License-Identifier: BSD-2-Clause
// korvalin-screenshot: shows the main window with a recording decoded into its
// list and saves a picture of it, and with a third name one of the hex view of
// an observation record. Usage: korvalin-screenshot <recording> <picture.png> [<hex.png>]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>

#include "ReaderDlg.h"
#include "resource.h"

int main(int argc, char** argv) {
    QApplication oApp(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: korvalin-screenshot <recording> <picture.png> [<hex.png>]\n");
        return 2;
    }
    QApplication::setWindowIcon(QIcon(QString::fromUtf8(FindImageResource(IDR_MAINFRAME))));
    // The user's own settings stay untouched.
    const QTemporaryDir oSettingsDir;
    CReaderDlg oDialog(QDir(oSettingsDir.path()).filePath("Kvrln.cfg").toStdString());
    SetMainWindow(&oDialog);
    if (!oDialog.Create()) {
        return 1;
    }
    // At the size the window first opens with.
    oDialog.GetSafeHwnd()->resize(oDialog.BaseSize());
    oDialog.m_strSourceFile = QDir(QString::fromLocal8Bit(argv[1])).absolutePath().toStdString();
    oDialog.LoadSourceFile();

    // Until the decoded lines have stopped coming.
    QElapsedTimer oTimer;
    oTimer.start();
    int iLast = -1;
    int iSteady = 0;
    while (oTimer.elapsed() < 20000 && iSteady < 10) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        const int iCount = oDialog.m_oOutput.Model().rowCount();
        iSteady = iCount > 0 && iCount == iLast ? iSteady + 1 : 0;
        iLast = iCount;
    }
    // The counters of the second that has passed.
    QElapsedTimer oTick;
    oTick.start();
    while (oTick.elapsed() < 1200) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const QPixmap oPicture = oDialog.GetSafeHwnd()->grab();
    bool bSaved = oPicture.save(QString::fromLocal8Bit(argv[2]), "PNG");
    // Each view beside the list, in a picture of its own next to the first:
    // screenshot.png gives screenshot-satellites.png and so on.
    if (QTabWidget* pTabs = oDialog.m_oViews.Tabs()) {
        // The splitter dragged to give the view most of the content area, as a user
        // does to look at it.
        QSplitter* pSplitter = oDialog.m_oViews.Splitter();
        const int iWidth = pSplitter->width();
        pSplitter->setSizes({iWidth * 3 / 10, iWidth - iWidth * 3 / 10});
        const QString strBase = QString::fromLocal8Bit(argv[2]).chopped(4);
        for (int i = 0; i < pTabs->count(); ++i) {
            pTabs->setCurrentIndex(i);
            oDialog.m_oViews.Refresh();
            QApplication::processEvents(QEventLoop::AllEvents, 100);
            const QString strKey =
                pTabs->tabText(i).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
            bSaved = oDialog.GetSafeHwnd()->grab().save(
                         strBase + QLatin1Char('-') + strKey + ".png", "PNG") &&
                     bSaved;
        }
        pTabs->setCurrentIndex(0);
    }
    if (argc == 4) {
        // The hex view of an observation record: its first satellite line selected.
        COutputPanel& oOutput = oDialog.m_oOutput;
        const QAbstractItemModel& oModel = oOutput.Model();
        for (int iRow = oModel.rowCount() - 1; iRow >= 0; --iRow) {
            if (oModel.index(iRow, 0).data().toString().startsWith(
                    QStringLiteral("record ID: 7f"))) {
                oOutput.View()->setCurrentIndex(oModel.index(iRow, 0));
                oOutput.View()->scrollTo(oModel.index(iRow, 0));
                break;
            }
        }
        oOutput.ShowHexView();
        QApplication::processEvents(QEventLoop::AllEvents, 200);
        for (QWidget* pWindow : QApplication::topLevelWidgets()) {
            if (pWindow->isVisible() && pWindow->windowTitle() == QStringLiteral("Hex view")) {
                pWindow->resize(700, 420);
                QApplication::processEvents(QEventLoop::AllEvents, 200);
                bSaved = pWindow->grab().save(QString::fromLocal8Bit(argv[3]), "PNG") && bSaved;
            }
        }
    }
    oDialog.Shutdown();
    SetMainWindow(nullptr);
    std::fprintf(stderr, "%d lines, %dx%d picture\n", iLast, oPicture.width(), oPicture.height());
    return bSaved ? 0 : 1;
}
