// SPDX-License-Identifier: BSD-2-Clause
#include "Application.h"

#include <QApplication>
#include <QIcon>

#include "DialogTemplate.h"
#include "resource.h"

// Creates the QApplication before InitInstance runs, as widgets need one, and enters the event
// loop only if InitInstance returns true; otherwise the exit code is 0.
int CApplication::Run(int& argc, char** argv) {
    QApplication oApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvalin"));
    QApplication::setDesktopFileName(QStringLiteral("korvalin"));
    if (const char* pszIcon = FindImageResource(IDR_MAINFRAME)) {
        QApplication::setWindowIcon(QIcon(QString::fromUtf8(pszIcon)));
    }
    if (InitInstance()) {
        return QApplication::exec();
    }
    return 0;
}
