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
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BinexDecoder.h"
#include "BinexEncoder.h"
#include "ReaderDlg.h"
#include "resource.h"

namespace app_test {

// How long a test waits for a window or for decoded lines.
constexpr int kPatienceMs = 20000;

// Runs fnAct on the next modal window (or, with bPopup, the next popup menu)
// once it shows; pIgnore is a modal window that is already there.
inline void WhenShown(const std::function<void(QWidget*)>& fnAct, QWidget* pIgnore = nullptr,
                      bool bPopup = false) {
    auto* pTimer = new QTimer;  // deletes itself once done
    pTimer->setInterval(5);
    QObject::connect(
        pTimer, &QTimer::timeout, [pTimer, iElapsed = 0, fnAct, pIgnore, bPopup]() mutable {
            QWidget* pWindow =
                bPopup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
            iElapsed += 5;
            const bool bShown = pWindow != nullptr && pWindow != pIgnore && pWindow->isVisible();
            if (!bShown && iElapsed < kPatienceMs) {
                return;
            }
            pTimer->stop();
            pTimer->deleteLater();
            if (bShown) {
                fnAct(pWindow);
            }
        });
    pTimer->start();
}

// Answers the next file dialog with strPath, or cancels it when strPath is empty.
inline void AnswerFileDialog(const QString& strPath) {
    WhenShown([strPath](QWidget* pWindow) {
        auto* pDialog = qobject_cast<QFileDialog*>(pWindow);
        if (pDialog == nullptr) {
            pWindow->close();
            return;
        }
        if (strPath.isEmpty()) {
            pDialog->reject();
            return;
        }
        pDialog->selectFile(strPath);
        static_cast<QDialog*>(pDialog)->accept();
    });
}

// Answers the next question box with the button of that text, or with Enter
// when strButton is empty; returns its question and its icon.
inline void AnswerChoice(const QString& strButton, QString* pstrQuestion = nullptr,
                         QMessageBox::Icon* peIcon = nullptr) {
    WhenShown([strButton, pstrQuestion, peIcon](QWidget* pWindow) {
        auto* pBox = qobject_cast<QMessageBox*>(pWindow);
        if (pBox == nullptr) {
            pWindow->close();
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
        for (QAbstractButton* pButton : pBox->buttons()) {
            if (pButton->text() == strButton) {
                pButton->click();
                return;
            }
        }
        pBox->reject();
    });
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

inline std::vector<std::string> DecodeToLines(const binex_test::Bytes& abyChunk) {
    CLineCapture oCapture;
    g_oDecoder.SetOutputDialog(&oCapture);
    g_oDecoder.Decode(abyChunk.data(), static_cast<uint32_t>(abyChunk.size()));
    g_oDecoder.SetOutputDialog(nullptr);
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
