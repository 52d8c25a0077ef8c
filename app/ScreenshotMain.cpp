// korvalin-screenshot: shows the main window with a recording decoded into its
// list and saves a picture of it. Usage: korvalin-screenshot <recording> <picture.png>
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvalin-screenshot <recording> <picture.png>\n");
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
    oDialog.m_strSourceFile = QDir(QString::fromLocal8Bit(argv[1])).absolutePath().toStdString();
    oDialog.LoadSourceFile();

    // Until the decoded lines have stopped coming.
    QElapsedTimer oTimer;
    oTimer.start();
    int iLast = -1;
    int iSteady = 0;
    while (oTimer.elapsed() < 20000 && iSteady < 10) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        const int iCount = oDialog.m_pListBox != nullptr ? oDialog.m_pListBox->GetCount() : 0;
        iSteady = iCount > 0 && iCount == iLast ? iSteady + 1 : 0;
        iLast = iCount;
    }
    const QPixmap oPicture = oDialog.GetSafeHwnd()->grab();
    const bool bSaved = oPicture.save(QString::fromLocal8Bit(argv[2]), "PNG");
    oDialog.Shutdown();
    SetMainWindow(nullptr);
    std::fprintf(stderr, "%d lines, %dx%d picture\n", iLast, oPicture.width(), oPicture.height());
    return bSaved ? 0 : 1;
}
