// SPDX-License-Identifier: BSD-2-Clause
// Helpers for the window tests: answering modal windows as a user would,
// BINEX recordings, reading the list box, and the loopback peer and the
// pseudo-terminal the live sources meet.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BinexDecoder.h"
#include "BinexEncoder.h"
#include "ReaderDlg.h"
#include "resource.h"

namespace app_test {

// How long a test waits for a window or for decoded lines.
constexpr int kPatienceMs = 20000;

// What a test waits for: the next modal window, or the next popup menu.
enum class EWindow { Modal, Popup };

// A window as a failure names it: its class, its caption and a box's text.
inline QString WindowName(const QWidget* pWindow) {
    QString strName = QString::fromLatin1(pWindow->metaObject()->className()) +
                      QStringLiteral(" '") + pWindow->windowTitle() + QLatin1Char('\'');
    if (const auto* pBox = qobject_cast<const QMessageBox*>(pWindow)) {
        strName += QStringLiteral(" saying '") + pBox->text() + QLatin1Char('\'');
    }
    return strName;
}

// One wait for a window: polls until it shows, answers it, and sees it close.
// What goes wrong fails the running test at the line that asked, at once, and
// closes what is still open, so that a test blocked in a window goes on.
class CWindowAnswer : public QObject {
public:
    CWindowAnswer(std::function<void(QWidget*)> fnAct, const char* pszWhat, EWindow eKind,
                  const char* pszFile, int iLine)
        : m_fnAct(std::move(fnAct)),
          m_strWhat(QString::fromUtf8(pszWhat)),
          m_eKind(eKind),
          m_pszFile(pszFile),
          m_iLine(iLine),
          m_abyTest(TestName()) {
        Pending().push_back(this);
        m_oPoll.setInterval(5);
        QObject::connect(&m_oPoll, &QTimer::timeout, this, [this] { Poll(); });
        // A timer of its own: it fires while the answer waits in a nested window.
        m_oDeadline.setSingleShot(true);
        m_oDeadline.setTimerType(Qt::PreciseTimer);
        m_oDeadline.setInterval(kPatienceMs);
        QObject::connect(&m_oDeadline, &QTimer::timeout, this, [this] { Expire(); });
        m_oPoll.start();
        m_oDeadline.start();
    }
    ~CWindowAnswer() override { Forget(); }
    CWindowAnswer(const CWindowAnswer&) = delete;
    CWindowAnswer& operator=(const CWindowAnswer&) = delete;

    // The answers still waiting for their window or for it to close.
    static std::vector<CWindowAnswer*>& Pending() {
        static std::vector<CWindowAnswer*> s_vPending;
        return s_vPending;
    }

    // At the end of a test: what it waited for and never saw fails it.
    void Abandon() {
        if (!QTest::currentTestFailed()) {
            Fail((m_bShown ? QStringLiteral("the %1 was still open when the test ended")
                           : QStringLiteral("no %1 appeared before the test ended"))
                     .arg(m_strWhat));
        }
        if (m_bShown && m_pWindow != nullptr && m_pWindow->isVisible()) {
            CloseOpenWindows();
        }
        delete this;
    }

private:
    static QByteArray TestName() {
        const char* pszTag = QTest::currentDataTag();
        return QByteArray(QTest::currentTestFunction() != nullptr ? QTest::currentTestFunction()
                                                                  : "") +
               (pszTag != nullptr ? QByteArray(":") + pszTag : QByteArray());
    }

    void Poll() {
        if (m_bDone || m_bActing) {
            return;
        }
        if (TestName() != m_abyTest) {
            Fail(QStringLiteral("no %1 appeared before %2 ended")
                     .arg(m_strWhat, QString::fromUtf8(m_abyTest)));
            Finish();
            return;
        }
        if (!m_bShown) {
            QWidget* pWindow = m_eKind == EWindow::Popup ? QApplication::activePopupWidget()
                                                         : QApplication::activeModalWidget();
            if (pWindow == nullptr || !pWindow->isVisible() || IsAnswered(pWindow)) {
                return;
            }
            m_bShown = true;
            m_pWindow = pWindow;
            m_oDeadline.start();  // from now on the patience is for it to close
            m_bActing = true;
            m_fnAct(pWindow);
            m_bActing = false;
            if (m_bDone) {  // expired while the answer waited in a nested window
                deleteLater();
                return;
            }
            // An answer that failed may have left its window open.
            if (QTest::currentTestFailed()) {
                CloseOpenWindows();
                Finish();
                return;
            }
        }
        if (m_pWindow == nullptr || !m_pWindow->isVisible()) {
            Finish();
        }
    }

    void Expire() {
        if (m_bDone) {
            return;
        }
        QString strWhy = m_bShown
                             ? QStringLiteral("the %1 was still open %2 ms after it was answered")
                             : QStringLiteral("no %1 appeared within %2 ms");
        strWhy = strWhy.arg(m_strWhat).arg(kPatienceMs);
        if (QWidget* pOpen = QApplication::activePopupWidget() != nullptr
                                 ? QApplication::activePopupWidget()
                                 : QApplication::activeModalWidget()) {
            strWhy += QStringLiteral("; open: ") + WindowName(pOpen);
        }
        Fail(strWhy);
        CloseOpenWindows();
        Finish();
    }

    void Fail(const QString& strWhy) const {
        QTest::qFail(strWhy.toUtf8().constData(), m_pszFile, m_iLine);
    }

    // Whether another answer is at this window already.
    bool IsAnswered(const QWidget* pWindow) const {
        for (const CWindowAnswer* pOther : Pending()) {
            if (pOther != this && pOther->m_bShown && pOther->m_pWindow == pWindow) {
                return true;
            }
        }
        return false;
    }

    // Popups and modal windows from the top down; hiding a dialog ends its exec().
    static void CloseOpenWindows() {
        for (int i = 0; i < 16; ++i) {
            QWidget* pWindow = QApplication::activePopupWidget();
            if (pWindow == nullptr) {
                pWindow = QApplication::activeModalWidget();
            }
            if (pWindow == nullptr) {
                return;
            }
            if (auto* pDialog = qobject_cast<QDialog*>(pWindow)) {
                pDialog->reject();
            }
            pWindow->hide();
        }
    }

    void Forget() {
        std::vector<CWindowAnswer*>& vPending = Pending();
        vPending.erase(std::remove(vPending.begin(), vPending.end(), this), vPending.end());
    }

    void Finish() {
        m_bDone = true;
        m_oPoll.stop();
        m_oDeadline.stop();
        Forget();
        if (!m_bActing) {
            deleteLater();
        }
    }

    std::function<void(QWidget*)> m_fnAct;
    QString m_strWhat;
    EWindow m_eKind;
    const char* m_pszFile;
    int m_iLine;
    QByteArray m_abyTest;
    QTimer m_oPoll;
    QTimer m_oDeadline;
    QPointer<QWidget> m_pWindow;
    bool m_bShown = false;
    bool m_bActing = false;
    bool m_bDone = false;
};

// Runs fnAct on the next modal window (or popup menu) once it shows. A window
// that does not show, or stays open after fnAct, within kPatienceMs fails the
// test; so does fnAct's own failure, which closes the window.
inline void WhenShown(std::function<void(QWidget*)> fnAct, const char* pszWhat = "modal window",
                      EWindow eKind = EWindow::Modal, const char* pszFile = __builtin_FILE(),
                      int iLine = __builtin_LINE()) {
    new CWindowAnswer(std::move(fnAct), pszWhat, eKind, pszFile, iLine);  // deletes itself
}

// Every fixture that waits for windows calls this in cleanup(): a window the
// test waited for in vain fails it, and no answer is left for a later test.
inline void CheckAllAnswered() {
    const std::vector<CWindowAnswer*> vPending = CWindowAnswer::Pending();
    for (CWindowAnswer* pAnswer : vPending) {
        pAnswer->Abandon();
    }
}

// A check inside an answer, failing the test at the line that asked for it.
inline bool Expect(bool bHolds, const QString& strWhy, const char* pszFile, int iLine) {
    if (!bHolds) {
        QTest::qFail(strWhy.toUtf8().constData(), pszFile, iLine);
    }
    return bHolds;
}

// Answers the next file dialog with strPath, or cancels it when strPath is empty.
// The dialog goes to the folder and the name field takes the name, as a user
// types it: selectFile() leaves a field that has the focus as it is, and
// accept() with no name opens the folder shown instead of closing.
inline void AnswerFileDialog(const QString& strPath, const char* pszFile = __builtin_FILE(),
                             int iLine = __builtin_LINE()) {
    WhenShown(
        [strPath, pszFile, iLine](QWidget* pWindow) {
            auto* pDialog = qobject_cast<QFileDialog*>(pWindow);
            if (!Expect(pDialog != nullptr, WindowName(pWindow) + " instead of a file dialog",
                        pszFile, iLine)) {
                return;
            }
            if (strPath.isEmpty()) {
                pDialog->reject();
                return;
            }
            auto* pName = pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!Expect(pName != nullptr, QStringLiteral("the file dialog has no name field"),
                        pszFile, iLine)) {
                return;
            }
            const QFileInfo oPath(strPath);
            pDialog->setDirectory(oPath.absolutePath());
            // A file still selected in the list would join the name typed.
            if (auto* pList = pDialog->findChild<QAbstractItemView*>(QStringLiteral("listView"))) {
                pList->selectionModel()->clearSelection();
            }
            pName->setText(oPath.fileName());
            const QStringList vChosen = pDialog->selectedFiles();
            if (!Expect(vChosen == QStringList(strPath),
                        QStringLiteral("the file dialog would choose %1, not %2")
                            .arg(vChosen.join(QStringLiteral(", ")), strPath),
                        pszFile, iLine)) {
                return;
            }
            static_cast<QDialog*>(pDialog)->accept();
            Expect(!pDialog->isVisible(),
                   QStringLiteral("the file dialog stayed open on %1, showing %2")
                       .arg(strPath, pDialog->directory().path()),
                   pszFile, iLine);
        },
        "file dialog", EWindow::Modal, pszFile, iLine);
}

// Answers the next message box with the button of that text, or with Enter
// when strButton is empty; returns its question and its icon.
inline void AnswerChoice(const QString& strButton, QString* pstrQuestion = nullptr,
                         QMessageBox::Icon* peIcon = nullptr,
                         const char* pszFile = __builtin_FILE(), int iLine = __builtin_LINE()) {
    WhenShown(
        [strButton, pstrQuestion, peIcon, pszFile, iLine](QWidget* pWindow) {
            auto* pBox = qobject_cast<QMessageBox*>(pWindow);
            if (!Expect(pBox != nullptr, WindowName(pWindow) + " instead of a message box", pszFile,
                        iLine)) {
                return;
            }
            if (pstrQuestion != nullptr) {
                *pstrQuestion = pBox->text();
            }
            if (peIcon != nullptr) {
                *peIcon = pBox->icon();
            }
            if (strButton.isEmpty()) {
                QTest::keyClick(pBox, Qt::Key_Return);
                return;
            }
            QStringList vButtons;
            for (QAbstractButton* pButton : pBox->buttons()) {
                if (pButton->text() == strButton) {
                    pButton->click();
                    return;
                }
                vButtons << pButton->text();
            }
            Expect(false,
                   QStringLiteral("%1 has no button '%2', only: %3")
                       .arg(WindowName(pBox), strButton, vButtons.join(QStringLiteral(", "))),
                   pszFile, iLine);
        },
        "message box", EWindow::Modal, pszFile, iLine);
}

// A receiver-state record with the temperature, one whole record per call.
inline binex_test::Bytes TemperatureRecord(uint8_t byTemperature, uint32_t ulMinutes = 1000) {
    binex_test::SReceiverState stState;
    stState.ulMinutes = ulMinutes;
    stState.byFlags = 0x01;
    stState.byTemperature = byTemperature;
    return binex_test::EncodeRecord(
        0x7d, binex_test::ReceiverStateMessage(stState, binex_test::EOrder::Little));
}

inline binex_test::Bytes Records(int iCount) {
    binex_test::Bytes aby;
    for (int i = 0; i < iCount; ++i) {
        const binex_test::Bytes abyRecord =
            TemperatureRecord(static_cast<uint8_t>(20 + i % 50), 1000 + static_cast<uint32_t>(i));
        aby.insert(aby.end(), abyRecord.begin(), abyRecord.end());
    }
    return aby;
}

// The timestamp lines read this fixed time, so that lines can be compared.
inline void FixedLocalTime(SLocalTime& stTime) {
    stTime = {12, 34, 56, 789};
}

// What the decoder writes for one chunk, each line as its Windows-1252 bytes.
class CLineCapture : public CLineOutput {
public:
    void AppendLine(const char* pszLine, size_t nLength) override {
        m_vLines.emplace_back(pszLine, nLength);
    }
    std::vector<std::string> m_vLines;
};

// A decoder of its own, at the fixed time: a window's decode thread may be in the
// window's decoder at any moment, and lines written beside it do not reach a capture.
inline std::vector<std::string> DecodeToLines(const binex_test::Bytes& abyChunk,
                                              bool bShowValues = true) {
    const auto pDecoder = std::make_unique<CBinexDecoder>();
    pDecoder->SetLocalTimeSource(&FixedLocalTime);
    pDecoder->SetShowValues(bShowValues ? 1 : 0);
    CLineCapture oCapture;
    pDecoder->SetOutputDialog(&oCapture);
    pDecoder->Decode(abyChunk.data(), static_cast<uint32_t>(abyChunk.size()));
    pDecoder->SetOutputDialog(nullptr);
    return oCapture.m_vLines;
}

// Clicks the button iId of a dialog as a user would.
inline void Click(const CDialog& oDialog, int iId) {
    qobject_cast<QAbstractButton*>(oDialog.GetDlgItem(iId))->click();
}

inline QListView* ListOf(const CReaderDlg& oDialog) {
    return qobject_cast<QListView*>(oDialog.GetDlgItem(IDC_LIST_OUTPUT));
}

inline int RowCount(const CReaderDlg& oDialog) {
    const QListView* pList = ListOf(oDialog);
    return pList != nullptr && pList->model() != nullptr ? pList->model()->rowCount() : 0;
}

inline int CurrentRow(const CReaderDlg& oDialog) {
    const QListView* pList = ListOf(oDialog);
    return pList != nullptr ? pList->currentIndex().row() : -1;
}

inline QStringList ListLines(const CReaderDlg& oDialog) {
    QStringList vLines;
    if (const QListView* pList = ListOf(oDialog)) {
        const QAbstractItemModel* pModel = pList->model();
        for (int i = 0; pModel != nullptr && i < pModel->rowCount(); ++i) {
            vLines << pModel->index(i, 0).data().toString();
        }
    }
    return vLines;
}

inline bool WriteBytes(const QString& strPath, const binex_test::Bytes& aby) {
    QFile oFile(strPath);
    if (!oFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return oFile.write(reinterpret_cast<const char*>(aby.data()),
                       static_cast<qint64>(aby.size())) == static_cast<qint64>(aby.size());
}

inline QByteArray ReadBytes(const QString& strPath) {
    QFile oFile(strPath);
    return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray();
}

// A TCP/IP listener on 127.0.0.1; port 0 lets the system pick one.
class CTcpPeer {
public:
    explicit CTcpPeer(uint16_t usPort = 0) {
        m_hListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int iOn = 1;
        ::setsockopt(m_hListen, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof iOn);
        sockaddr_in stAddress{};
        stAddress.sin_family = AF_INET;
        stAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        stAddress.sin_port = htons(usPort);
        socklen_t nLength = sizeof stAddress;
        if (::bind(m_hListen, reinterpret_cast<sockaddr*>(&stAddress), sizeof stAddress) == 0 &&
            ::listen(m_hListen, 4) == 0 &&
            ::getsockname(m_hListen, reinterpret_cast<sockaddr*>(&stAddress), &nLength) == 0) {
            m_usPort = ntohs(stAddress.sin_port);
        }
    }
    ~CTcpPeer() { Stop(); }
    CTcpPeer(const CTcpPeer&) = delete;
    CTcpPeer& operator=(const CTcpPeer&) = delete;

    void Stop() {
        for (int* phSocket : {&m_hPeer, &m_hListen}) {
            if (*phSocket >= 0) {
                ::close(*phSocket);
                *phSocket = -1;
            }
        }
    }
    uint16_t Port() const { return m_usPort; }
    // Does not wait: the window's thread must go on for the client to connect.
    bool Accept() {
        if (m_hPeer < 0) {
            m_hPeer = ::accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
        }
        return m_hPeer >= 0;
    }
    bool Send(const binex_test::Bytes& aby) const {
        return ::send(m_hPeer, aby.data(), aby.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(aby.size());
    }

private:
    int m_hListen = -1;
    int m_hPeer = -1;
    uint16_t m_usPort = 0;
};

// A pseudo-terminal in raw mode, as a receiver's serial line.
struct SPty {
    int hMaster = -1;
    int hSlave = -1;
    char szSlave[128] = {};

    SPty() = default;
    SPty(const SPty&) = delete;
    SPty& operator=(const SPty&) = delete;
    ~SPty() { Close(); }

    bool Open() {
        if (::openpty(&hMaster, &hSlave, szSlave, nullptr, nullptr) != 0) {
            return false;
        }
        termios stRaw{};
        ::tcgetattr(hSlave, &stRaw);
        ::cfmakeraw(&stRaw);
        ::tcsetattr(hSlave, TCSANOW, &stRaw);
        return true;
    }
    // Once the window has the port open, the test's own end of the slave can go.
    void CloseSlave() {
        if (hSlave >= 0) {
            ::close(hSlave);
            hSlave = -1;
        }
    }
    void Close() {
        CloseSlave();
        if (hMaster >= 0) {
            ::close(hMaster);
            hMaster = -1;
        }
    }
};

}  // namespace app_test
