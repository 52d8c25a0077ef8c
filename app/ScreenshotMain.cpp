// SPDX-License-Identifier: BSD-2-Clause
// korvalin-screenshot: shows the main window with a recording decoded into its
// list and saves a picture of it, and with a third name one of the hex view of
// an observation record. Usage: korvalin-screenshot <recording> <picture.png> [<hex.png>]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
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
    // Wider than the template, as a user makes it for reading.
    oDialog.GetSafeHwnd()->resize(oDialog.BaseSize() + QSize(240, 160));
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
