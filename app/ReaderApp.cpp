// SPDX-License-Identifier: BSD-2-Clause
#include "ReaderApp.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <csignal>
#include <memory>

#include "CommonDialogs.h"
#include "ReaderDlg.h"
#include "resource.h"

bool SocketInit() {
    std::signal(SIGPIPE, SIG_IGN);
    const int hProbe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (hProbe < 0) {
        return false;
    }
    ::close(hProbe);
    return true;
}

void OpenRecording(CReaderDlg& oDialog, const std::string& strPath) {
    const QString strAbsolute = QFileInfo(QFile::decodeName(strPath.c_str())).absoluteFilePath();
    oDialog.m_strSourceFile = QFile::encodeName(strAbsolute).toStdString();
    oDialog.LoadSourceFile();
}

bool CReaderApp::InitInstance() {
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    if (!SocketInit()) {
        ShowMessageBox(IDP_SOCKETS_INIT_FAILED);
        return false;
    }
    // The dialog holds large buffers: it lives on the heap, not the stack.
    const auto dlg = std::make_unique<CReaderDlg>();
    SetMainWindow(dlg.get());
    QTimer oStart;
    if (!m_strStartFile.empty()) {
        // Once the window is up, as a file chosen in it would be.
        oStart.setSingleShot(true);
        QObject::connect(&oStart, &QTimer::timeout,
                         [this, pDialog = dlg.get()] { OpenRecording(*pDialog, m_strStartFile); });
        oStart.start(0);
    }
    dlg->DoModal();
    dlg->Shutdown();
    SetMainWindow(nullptr);
    return false;
}
