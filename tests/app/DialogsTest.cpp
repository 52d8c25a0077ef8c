// SPDX-License-Identifier: BSD-2-Clause
// The COM and TCP/IP settings dialogs, the about box, the templates and the
// text helpers they rely on.
#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "AboutDlg.h"
#include "AppTestSupport.h"
#include "DialogUnits.h"
#include "KorvalinVersion.h"
#include "TextScan.h"
#include "Windows1252.h"

using app_test::Click;
using app_test::WhenShown;

namespace {

// Gives nullptr when the control is missing or is no combo box. The callers use the result
// unchecked, so pass it just the ids of combo boxes that the COM template holds.
QComboBox* Box(const CDialog& oDialog, int iId) {
    return qobject_cast<QComboBox*>(oDialog.GetDlgItem(iId));
}

// The order matters: comSettingsShowDefaults collects the shown texts in this order and takes
// entry 0 as the port and entries 1 to 5 as rate, data bits, parity, stop bits and flow control.
constexpr int kComBoxes[] = {IDC_COMBO_PORT,   IDC_COMBO_BAUDRATE, IDC_COMBO_DATABITS,
                             IDC_COMBO_PARITY, IDC_COMBO_STOPBITS, IDC_COMBO_FLOWCONTROL};

}  // namespace

// The dialog tests share one pattern. WhenShown() is called first, because DoModal() blocks; the
// answer then runs from a timer inside the dialog's event loop, works the controls and copies what
// it sees into locals captured by reference. The comparisons follow DoModal(), since a failing
// QCOMPARE inside the answer would leave just the lambda and not the test.
class CDialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, also after a failed one. An
    // answer left pending would hold references to locals of a test that has returned, and would
    // act on the next test's window.
    void cleanup() { app_test::CheckAllAnswered(); }

    void comSettingsShowDefaults() {
        CComSettingsDlg oDialog;
        QStringList vShown;
        QStringList vPorts;
        QStringList vBaudrates;
        WhenShown([&](QWidget*) {
            for (const int iId : kComBoxes) {
                vShown << Box(oDialog, iId)->currentText();
            }
            for (int i = 0; i < Box(oDialog, IDC_COMBO_PORT)->count(); ++i) {
                vPorts << Box(oDialog, IDC_COMBO_PORT)->itemText(i);
            }
            for (int i = 0; i < Box(oDialog, IDC_COMBO_BAUDRATE)->count(); ++i) {
                vBaudrates << Box(oDialog, IDC_COMBO_BAUDRATE)->itemText(i);
            }
            Click(oDialog, IDCANCEL);
        });
        // The lists above are still empty here; they fill while DoModal() runs its event loop. The
        // macro evaluates its argument once, so the dialog opens once.
        QCOMPARE(oDialog.DoModal(), IDCANCEL);
        // The default port shows with its description when it is present, else as its name.
        QVERIFY(vShown[0] == QStringLiteral("/dev/ttyS0") ||
                vShown[0] == QStringLiteral("/dev/ttyS0 (built-in serial port)"));
        // The port is left out because its text depends on the machine; the other five defaults
        // are fixed.
        QCOMPARE(vShown.mid(1), QStringList({"115200", "8", "None", "1", "None"}));
        QStringList vPresent;
        // The expected entries come from the same scan the dialog is compared with, so the test
        // holds on a machine with no serial port as well as on one with several. In the first case
        // the box still shows /dev/ttyS0 as text, though its list is empty.
        for (const CComSettingsDlg::SPortInfo& stPort : CComSettingsDlg::PresentPorts()) {
            vPresent << QString::fromStdString(CComSettingsDlg::PortEntryText(stPort));
        }
        QCOMPARE(vPorts, vPresent);
        // By rate, every rate once.
        QCOMPARE(vBaudrates.mid(12, 4), QStringList({"115200", "128000", "230400", "256000"}));
        // Strictly rising values prove both the order and that no rate is listed twice. An entry
        // that is no number would read as 0 and fail against the one before it.
        for (qsizetype i = 1; i < vBaudrates.size(); ++i) {
            QVERIFY2(vBaudrates[i - 1].toInt() < vBaudrates[i].toInt(), qPrintable(vBaudrates[i]));
        }
        QCOMPARE(vBaudrates.first(), QStringLiteral("110"));
        QCOMPARE(vBaudrates.last(), QStringLiteral("4000000"));
    }

    // A rate picked from the list by rate keeps the position the settings file
    // counts in: 230400 is the sixteenth of the table, though listed fourteenth.
    void comSettingsBaudrateKeepsItsPosition_data() {
        QTest::addColumn<QString>("strRate");
        QTest::addColumn<int>("iPosition");
        QTest::newRow("110") << "110" << 0;
        QTest::newRow("128000") << "128000" << 13;
        // Counted from 0, the list shows 230400 at 14 and 256000 at 15, while the stored positions
        // are 15 and 14. These two rows therefore fail if a list index is stored where the table
        // position belongs.
        QTest::newRow("230400") << "230400" << 15;
        QTest::newRow("256000") << "256000" << 14;
        QTest::newRow("4000000") << "4000000" << 24;
    }

    void comSettingsBaudrateKeepsItsPosition() {
        QFETCH(QString, strRate);
        QFETCH(int, iPosition);
        CComSettingsDlg oDialog;
        WhenShown([&](QWidget*) {
            Box(oDialog, IDC_COMBO_BAUDRATE)->setCurrentText(strRate);
            Click(oDialog, IDOK);
        });
        QCOMPARE(oDialog.DoModal(), IDOK);
        QCOMPARE(oDialog.m_iBaudrateSel, iPosition);
        QCOMPARE(oDialog.m_iBaudrate, strRate.toInt());
        QString strShown;
        // The second run on the same object checks the way back from stored position to shown
        // entry. For 230400 the stored 15, taken as a plain list index, would show 256000.
        WhenShown([&](QWidget*) {
            strShown = Box(oDialog, IDC_COMBO_BAUDRATE)->currentText();
            Click(oDialog, IDCANCEL);
        });
        oDialog.DoModal();
        QCOMPARE(strShown, strRate);
    }

    // A typed port that opened before (a pseudo-terminal no scan finds) is listed
    // while it exists; the drop-down list is wide enough for its longest entry.
    void comSettingsListsTheOpenedPort() {
        // The pseudo-terminal has to stay open through the first run: its slave name exists in the
        // file system just as long as it does, and the destructor closes it at the end of the
        // test.
        app_test::SPty oPty;
        QVERIFY(oPty.Open());
        CComSettingsDlg oDialog;
        oDialog.m_strOpenedPort = oPty.szSlave;
        QStringList vPorts;
        int iListWidth = 0;
        int iLongest = 0;
        WhenShown([&](QWidget*) {
            QComboBox* pBox = Box(oDialog, IDC_COMBO_PORT);
            for (int i = 0; i < pBox->count(); ++i) {
                vPorts << pBox->itemText(i);
                // Measured with the font of the drop-down view, not of the box, because the view
                // is what draws the entries.
                iLongest = std::max(
                    iLongest, pBox->view()->fontMetrics().horizontalAdvance(pBox->itemText(i)));
            }
            // The list opens at least as wide as the box, and wider when its view asks for more,
            // so the larger of the two is the width to hold against the longest entry.
            iListWidth = std::max(pBox->width(), pBox->view()->minimumWidth());
            // The opened port is expected as the last entry, after those the scan found. Picking
            // it by index and pressing OK also shows that its text reaches m_szPort as a plain
            // device name.
            pBox->setCurrentIndex(static_cast<int>(vPorts.size()) - 1);
            Click(oDialog, IDOK);
        });
        QCOMPARE(oDialog.DoModal(), IDOK);
        QCOMPARE(vPorts.last(), QString::fromUtf8(oPty.szSlave));
        QCOMPARE(QByteArray(oDialog.m_szPort), QByteArray(oPty.szSlave));
        QVERIFY2(iListWidth > iLongest, qPrintable(QString::number(iLongest)));

        // Gone, it is no longer offered.
        const std::string strGone = std::string(oPty.szSlave) + "-gone";
        // The real pseudo-terminal is still open; it is this name that has no file behind it. That
        // tests the check for existence without depending on how fast the system removes a closed
        // terminal.
        oDialog.m_strOpenedPort = strGone;
        // The answers append to the list, so entries of the first run would otherwise be searched
        // too.
        vPorts.clear();
        WhenShown([&](QWidget*) {
            QComboBox* pBox = Box(oDialog, IDC_COMBO_PORT);
            for (int i = 0; i < pBox->count(); ++i) {
                vPorts << pBox->itemText(i);
            }
            Click(oDialog, IDCANCEL);
        });
        oDialog.DoModal();
        QVERIFY(!vPorts.contains(QString::fromStdString(strGone)));
    }

    // Only ports that exist are listed, each with what sysfs says it is.
    void presentPortsFromSysfs() {
        QTemporaryDir oDir;
        const QString strSys = oDir.filePath("sys/class/tty");
        const QString strDev = oDir.filePath("dev");
        const QString strUsb = oDir.filePath("sys/devices/usb1/1-1");
        // Mirrors the sysfs layout of a USB adapter: the tty directory lies in an interface
        // directory (1-1:1.0), which lies in the device directory (1-1). The texts written below
        // sit in the device directory, two levels above the tty, so the scan has to climb to find
        // them.
        QVERIFY(QDir().mkpath(strUsb + "/1-1:1.0/ttyUSB0"));
        QVERIFY(QDir().mkpath(strDev));
        // Creates the file but not its folder, so the mkpath() calls must come first. Empty text
        // also counts as success, 0 bytes written of 0, which is how the device nodes are made
        // below.
        auto fnWrite = [](const QString& strPath, const QByteArray& abyText) {
            QFile oFile(strPath);
            return oFile.open(QIODevice::WriteOnly) && oFile.write(abyText) == abyText.size();
        };
        // The values end in a newline, as sysfs writes them; the expected entry text shows that it
        // must be cut off.
        QVERIFY(fnWrite(strUsb + "/product", "FT232R USB UART\n"));
        QVERIFY(fnWrite(strUsb + "/manufacturer", "FTDI\n"));
        QVERIFY(fnWrite(strUsb + "/serial", "A1B2\n"));
        // Five names are known to this sysfs, and two are expected in the result. ttyS1 drops out
        // by its type 0, ttyACM3 for want of a node, and tty0 although it has both a directory and
        // a node.
        for (const char* pszName : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM3", "tty0"}) {
            QVERIFY(QDir().mkpath(strSys + "/" + pszName));
        }
        QVERIFY(fnWrite(strSys + "/ttyS0/type", "4\n"));  // a 16550A
        QVERIFY(fnWrite(strSys + "/ttyS1/type", "0\n"));  // no UART behind it
        // The first argument is the target, the second the link created. The scan gets from the
        // port's name to the USB device through this link; ttyS0 has none and is described by its
        // type instead.
        QVERIFY(QFile::link(strUsb + "/1-1:1.0/ttyUSB0", strSys + "/ttyUSB0/device"));
        // ttyACM3 is known to sysfs but has no node: unplugged meanwhile.
        for (const char* pszName : {"ttyS0", "ttyS1", "ttyUSB0", "tty0"}) {
            // Plain empty files stand in for the device nodes, so the scan must go by existence
            // here and must not demand a character device or open the port.
            QVERIFY(fnWrite(strDev + "/" + pszName, ""));
        }
        QStringList vPorts;
        for (const CComSettingsDlg::SPortInfo& stPort : CComSettingsDlg::PresentPorts(
                 strSys.toLocal8Bit().constData(), strDev.toLocal8Bit().constData())) {
            // The temporary folder has a different name in each run; putting /dev in its place
            // lets the entries be compared with fixed texts.
            vPorts << QString::fromStdString(CComSettingsDlg::PortEntryText(stPort))
                          .replace(strDev, QStringLiteral("/dev"));
        }
        QCOMPARE(vPorts, QStringList({"/dev/ttyS0 (built-in serial port)",
                                      "/dev/ttyUSB0 (FTDI FT232R USB UART, serial A1B2)"}));
    }

    // Picking entries stores their positions and what they stand for.
    void comSettingsOk_data() {
        QTest::addColumn<QString>("strParity");
        QTest::addColumn<QString>("strStopbits");
        QTest::addColumn<QString>("strFlow");
        QTest::addColumn<QList<int>>("vExpected");  // positions, then parity, stop and flow codes
        // Position and code differ for parity: Odd is third in its list, position 2, but has code
        // 1, while Even has position 1 and code 2. Storing one in place of the other fails in
        // these two rows; the Mark row, 3 and 3, would not notice.
        QTest::newRow("Odd 1 None") << "Odd"
                                    << "1"
                                    << "None" << QList<int>({2, 0, 0, 1, 0, 0});
        QTest::newRow("Even 1.5 Hardware") << "Even"
                                           << "1.5"
                                           << "Hardware" << QList<int>({1, 1, 1, 2, 1, 1});
        QTest::newRow("Mark 2 Software") << "Mark"
                                         << "2"
                                         << "Software" << QList<int>({3, 2, 2, 3, 2, 2});
    }

    void comSettingsOk() {
        QFETCH(QString, strParity);
        QFETCH(QString, strStopbits);
        QFETCH(QString, strFlow);
        QFETCH(QList<int>, vExpected);
        CComSettingsDlg oDialog;
        WhenShown([&](QWidget*) {
            // Named as typed: the settings file keeps its position in the classic list.
            Box(oDialog, IDC_COMBO_PORT)->setEditText("/dev/ttyS1");
            Box(oDialog, IDC_COMBO_BAUDRATE)->setCurrentText("9600");
            Box(oDialog, IDC_COMBO_DATABITS)->setCurrentText("7");
            Box(oDialog, IDC_COMBO_PARITY)->setCurrentText(strParity);
            Box(oDialog, IDC_COMBO_STOPBITS)->setCurrentText(strStopbits);
            Box(oDialog, IDC_COMBO_FLOWCONTROL)->setCurrentText(strFlow);
            Click(oDialog, IDOK);
        });
        QCOMPARE(oDialog.DoModal(), IDOK);
        // Position 1 is expected whether or not this machine has a ttyS1, so it cannot be an index
        // into the list shown, which holds the ports present.
        QCOMPARE(oDialog.m_iPortSel, 1);
        QCOMPARE(QByteArray(oDialog.m_szPort), QByteArray("/dev/ttyS1"));
        QCOMPARE(oDialog.m_iBaudrateSel, 6);
        QCOMPARE(oDialog.m_iBaudrate, 9600);
        QCOMPARE(oDialog.m_iDatabitsSel, 2);
        QCOMPARE(oDialog.m_iDatabits, 7);
        // The six values go into one list in the order of the data column, so a failure points at
        // the first one that differs.
        QCOMPARE(
            QList<int>({oDialog.m_iParitySel, oDialog.m_iStopbitsSel, oDialog.m_iFlowcontrolSel,
                        oDialog.m_iParity, oDialog.m_iStopbits, oDialog.m_iFlowcontrol}),
            vExpected);
        // The next run shows what was confirmed.
        QString strShown;
        WhenShown([&](QWidget*) {
            strShown = Box(oDialog, IDC_COMBO_PARITY)->currentText();
            Click(oDialog, IDCANCEL);
        });
        oDialog.DoModal();
        QCOMPARE(strShown, strParity);
    }

    // A typed port name is used for this run; no entry is selected for the file.
    void comSettingsTypedPort() {
        CComSettingsDlg oDialog;
        WhenShown([&](QWidget*) {
            Box(oDialog, IDC_COMBO_PORT)->setEditText("/dev/ttyUSB7");
            Click(oDialog, IDOK);
        });
        QCOMPARE(oDialog.DoModal(), IDOK);
        QCOMPARE(QByteArray(oDialog.m_szPort), QByteArray("/dev/ttyUSB7"));
        // Here -1 means that the name is in no fixed position; the name itself is still in
        // m_szPort. Code that reads the position must expect -1 after an OK.
        QCOMPARE(oDialog.m_iPortSel, -1);
        // The rate box was not touched: OK reads all boxes, and an untouched one gives back its
        // default.
        QCOMPARE(oDialog.m_iBaudrate, 115200);
    }

    void comSettingsCancelKeepsAll_data() {
        QTest::addColumn<bool>("bEscape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Escape") << true;
    }

    void comSettingsCancelKeepsAll() {
        QFETCH(bool, bEscape);
        CComSettingsDlg oDialog;
        // The boxes are changed before leaving, to a rate of 110 and to parity Odd, so that a
        // cancel that stored anything would show in the members compared below.
        WhenShown([&](QWidget* pWindow) {
            Box(oDialog, IDC_COMBO_PORT)->setEditText("/dev/ttyACM3");
            Box(oDialog, IDC_COMBO_BAUDRATE)->setCurrentIndex(0);
            Box(oDialog, IDC_COMBO_PARITY)->setCurrentIndex(2);
            if (bEscape) {
                QTest::keyClick(pWindow, Qt::Key_Escape);
            } else {
                Click(oDialog, IDCANCEL);
            }
        });
        QCOMPARE(oDialog.DoModal(), IDCANCEL);
        QCOMPARE(oDialog.m_iPortSel, 0);
        QCOMPARE(QByteArray(oDialog.m_szPort), QByteArray("/dev/ttyS0"));
        // Position and value have to stay a pair: 12 is the place of 115200. A cancel that put
        // back one without the other would leave a dialog showing one rate and a port opened at
        // another.
        QCOMPARE(oDialog.m_iBaudrateSel, 12);
        QCOMPARE(oDialog.m_iBaudrate, 115200);
        QCOMPARE(oDialog.m_iParitySel, 0);
        QCOMPARE(oDialog.m_iParity, 0);
    }

    // A stored position outside its list leaves its box without a selection.
    void comSettingsIndexOutsideList() {
        CComSettingsDlg oDialog;
        // The highest position the rate tests use is 24, for 4000000, so 40 lies well past the
        // end, as a damaged settings file might have it.
        oDialog.m_iBaudrateSel = 40;
        int iShown = 0;
        WhenShown([&](QWidget*) {
            iShown = Box(oDialog, IDC_COMBO_BAUDRATE)->currentIndex();
            Click(oDialog, IDOK);
        });
        QCOMPARE(oDialog.DoModal(), IDOK);
        QCOMPARE(iShown, -1);
        // OK with nothing selected stores -1 both as position and as rate. It does not fall back
        // to 115200, so whoever uses m_iBaudrate after an OK can meet -1.
        QCOMPARE(oDialog.m_iBaudrateSel, -1);
        QCOMPARE(oDialog.m_iBaudrate, -1);
    }

    void tcpIpPort_data() {
        QTest::addColumn<QString>("strPort");
        QTest::addColumn<int>("iExpected");
        QTest::newRow("5000") << "5000" << 5000;
        // The port keeps the low 16 bits of the number: 70000 - 65536 = 4464, and in the next row
        // -1 becomes 65535. Reading stops at the first character that is no digit, so 80x gives
        // 80.
        QTest::newRow("70000") << "70000" << 4464;
        QTest::newRow("-1") << "-1" << 65535;
        QTest::newRow("80x") << "80x" << 80;
        QTest::newRow("blank first") << " 42" << 42;
        // No number can be read at the start, so the port set before the dialog ran, 1234, stays.
        QTest::newRow("letter") << "x80" << 1234;
        QTest::newRow("empty") << "" << 1234;
    }

    void tcpIpPort() {
        QFETCH(QString, strPort);
        QFETCH(int, iExpected);
        CTcpIpSettingsDlg oDialog;
        // A start value that no other row expects tells a port left alone from one that was set to
        // 0.
        oDialog.m_usPort = 1234;
        WhenShown([&](QWidget*) {
            auto* pEdit = qobject_cast<QLineEdit*>(oDialog.GetDlgItem(IDC_EDIT_PORT));
            pEdit->clear();
            // Typed key by key and not set with setText(), so that a character the field refuses
            // is refused here as well.
            QTest::keyClicks(pEdit, strPort);
            Click(oDialog, IDOK);
        });
        QCOMPARE(oDialog.DoModal(), IDOK);
        QCOMPARE(static_cast<int>(oDialog.m_usPort), iExpected);
    }

    void tcpIpAddress() {
        CTcpIpSettingsDlg oDialog;
        QString strShownAddress;
        QString strShownPort;
        WhenShown([&](QWidget*) {
            auto* pIp = qobject_cast<CIpAddressEdit*>(oDialog.GetDlgItem(IDC_IPADDRESS));
            strShownAddress = ControlText(pIp);
            strShownPort = ControlText(oDialog.GetDlgItem(IDC_EDIT_PORT));
            // 10.1.blank.blank, typed as a user types it.
            for (int i = 0; i < 4; ++i) {
                pIp->FieldEdit(i)->clear();
            }
            QTest::keyClicks(pIp->FieldEdit(0), "10");
            // Each key goes straight to the named field, so moving the focus plays no part here;
            // ipAddressTyping covers that. The 999 is limited to 255.
            QTest::keyClicks(pIp->FieldEdit(1), "999");
            Click(oDialog, IDOK);
        });
        QCOMPARE(oDialog.DoModal(), IDOK);
        QCOMPARE(strShownAddress, QStringLiteral("0.0.0.0"));
        QCOMPARE(strShownPort, QStringLiteral("0"));
        const QList<int> vAddress = {oDialog.m_byIpAddress[0], oDialog.m_byIpAddress[1],
                                     oDialog.m_byIpAddress[2], oDialog.m_byIpAddress[3]};
        // Each field keeps within 0 to 255; blank fields read as 0.
        QCOMPARE(vAddress, QList<int>({10, 255, 0, 0}));

        // The second run shows the address confirmed in the first and then changes a field and the
        // port. Closing the window has to count as Cancel, so neither the 7 nor the 99 may reach
        // the members.
        WhenShown([&](QWidget* pWindow) {
            auto* pIp = qobject_cast<CIpAddressEdit*>(oDialog.GetDlgItem(IDC_IPADDRESS));
            strShownAddress = ControlText(pIp);
            pIp->FieldEdit(3)->setText("7");
            qobject_cast<QLineEdit*>(oDialog.GetDlgItem(IDC_EDIT_PORT))->setText("99");
            pWindow->close();
        });
        QCOMPARE(oDialog.DoModal(), IDCANCEL);
        QCOMPARE(strShownAddress, QStringLiteral("10.255.0.0"));
        QCOMPARE(oDialog.m_byIpAddress[3], 0);
        QCOMPARE(oDialog.m_usPort, 0);
    }

    // Keys as the user presses them, each to the widget with the focus: 'A' is
    // Ctrl+A, 'V' Ctrl+V, 'R' the right arrow, '\b' Backspace; the focus first
    // arrives by a click on a field ("click N"), by Tab ("tab") or is put into a
    // field with the cursor at its end ("in N").
    void ipAddressTyping_data() {
        QTest::addColumn<QString>("strStart");
        QTest::addColumn<QString>("strHow");
        QTest::addColumn<QString>("strKeys");
        QTest::addColumn<QString>("strClipboard");
        QTest::addColumn<QString>("strExpected");
        const QString strZero = QStringLiteral("0.0.0.0");
        QTest::newRow("Ctrl+A in the first field") << strZero << "in 0"
                                                   << "A192.168.1.10"
                                                   << ""
                                                   << "192.168.1.10";
        QTest::newRow("click, then type") << strZero << "click 0"
                                          << "127.0.0.1"
                                          << ""
                                          << "127.0.0.1";
        // A click that brings the focus into the control starts the whole address anew, whichever
        // field it hits: typing begins in the first field, not in the third.
        QTest::newRow("click in the middle") << "10.20.30.40"
                                             << "click 2"
                                             << "127.0.0.1"
                                             << ""
                                             << "127.0.0.1";
        QTest::newRow("Tab in") << strZero << "tab"
                                << "10.1.2.3"
                                << ""
                                << "10.1.2.3";
        // The third digit fills a field and moves on by itself. The dot typed next must then do
        // nothing; if it moved on again, the second 255 would land in the third field.
        QTest::newRow("full octets absorb the dot") << strZero << "click 0"
                                                    << "255.255.255.255"
                                                    << ""
                                                    << "255.255.255.255";
        QTest::newRow("full octets without dots") << strZero << "click 0"
                                                  << "255255255255"
                                                  << ""
                                                  << "255.255.255.255";
        // Traced: two dots in the empty first field do nothing, 1 goes in, a dot moves on, the
        // next dot finds the second field empty and stays, and 2 goes in there. The last two
        // fields end blank, no longer 0.
        QTest::newRow("dot in an empty field stays") << strZero << "click 0"
                                                     << "..1..2"
                                                     << ""
                                                     << "1.2..";
        QTest::newRow("above 255") << strZero << "click 0"
                                   << "999.1.1.1"
                                   << ""
                                   << "255.1.1.1";
        QTest::newRow("leading zeros") << strZero << "click 0"
                                       << "010.001.000.7"
                                       << ""
                                       << "10.1.0.7";
        QTest::newRow("letters are refused") << strZero << "click 0"
                                             << "1a2.3"
                                             << ""
                                             << "12.3..";
        QTest::newRow("edit the last octet") << "192.168.1.10"
                                             << "in 3"
                                             << "\b\b5"
                                             << ""
                                             << "192.168.1.5";
        // Two Backspaces erase the 10, the third only moves to the end of the third field, and the
        // fourth erases its 1 before the 7 is typed. If the third erased as well, the 168 would
        // lose a digit.
        QTest::newRow("Backspace goes back a field") << "192.168.1.10"
                                                     << "in 3"
                                                     << "\b\b\b\b7"
                                                     << ""
                                                     << "192.168.7.";
        // The first arrow leaves the end of 192 for the start of 168, and three more pass its
        // digits. Backspace then takes the 8 and 9 follows, giving 169.
        QTest::newRow("arrows across fields") << "192.168.1.10"
                                              << "in 0"
                                              << "RRRR\b9"
                                              << ""
                                              << "192.169.1.10";
        QTest::newRow("paste an address") << strZero << "click 0"
                                          << "V"
                                          << "10.20.30.40"
                                          << "10.20.30.40";
        QTest::newRow("paste digits") << strZero << "click 0"
                                      << "V.5"
                                      << "172"
                                      << "172.5..";
        // Starting in the third field shows that Ctrl+A spans all four fields, and that after
        // erasing them typing goes on in the first.
        QTest::newRow("Ctrl+A, erase, type") << "1.2.3.4"
                                             << "in 2"
                                             << "A\b8.8.4.4"
                                             << ""
                                             << "8.8.4.4";
    }

    void ipAddressTyping() {
        QFETCH(QString, strStart);
        QFETCH(QString, strHow);
        QFETCH(QString, strKeys);
        QFETCH(QString, strClipboard);
        QFETCH(QString, strExpected);
        QWidget oWindow;
        // Created before the address control because Qt's tab order follows creation: Tab from
        // here must lead into the address. It also holds the focus at the start, so that the click
        // or Tab really is an arrival.
        auto* pOther = new QLineEdit(&oWindow);
        auto* pIp = new CIpAddressEdit(&oWindow);
        pOther->setGeometry(0, 0, 100, 24);
        pIp->setGeometry(0, 40, 200, 24);
        QVERIFY(pIp->PasteText(0, strStart));
        oWindow.show();
        QApplication::setActiveWindow(&oWindow);
        // Until the window is active there is no focus widget, and the keys below would have no
        // receiver.
        QVERIFY(QTest::qWaitForWindowActive(&oWindow));
        pOther->setFocus();
        QApplication::clipboard()->setText(strClipboard);
        const QStringList vHow = strHow.split(QLatin1Char(' '));
        if (vHow[0] == QLatin1String("click")) {
            QTest::mouseClick(pIp->FieldEdit(vHow[1].toInt()), Qt::LeftButton);
        } else if (vHow[0] == QLatin1String("tab")) {
            QTest::keyClick(pOther, Qt::Key_Tab);
        } else {
            QLineEdit* pField = pIp->FieldEdit(vHow[1].toInt());
            pField->setFocus();
            // Moves the cursor to the end without selecting; a selection left in the field would
            // be replaced by the first key.
            pField->end(false);
        }
        QVERIFY(pIp->isAncestorOf(QApplication::focusWidget()));
        for (const QChar cKey : strKeys) {
            // Asked anew for each key, because a full field, a dot, an arrow or Backspace may have
            // moved the focus to another field since the last one.
            QWidget* pFocus = QApplication::focusWidget();
            if (cKey == QLatin1Char('A')) {
                QTest::keyClick(pFocus, Qt::Key_A, Qt::ControlModifier);
            } else if (cKey == QLatin1Char('V')) {
                QTest::keyClick(pFocus, Qt::Key_V, Qt::ControlModifier);
            } else if (cKey == QLatin1Char('R')) {
                QTest::keyClick(pFocus, Qt::Key_Right);
            } else if (cKey == QLatin1Char('\b')) {
                QTest::keyClick(pFocus, Qt::Key_Backspace);
            } else {
                // The capitals A, V and R are taken as commands above, so a row that wants to type
                // a letter has to use another one, as the lower-case a in "1a2.3" does.
                QTest::keyClick(pFocus, cKey.toLatin1());
            }
        }
        QCOMPARE(pIp->Text(), strExpected);
    }

    void aboutBox() {
        CAboutDlg oDialog;
        QString strCaption;
        QStringList vTexts;
        bool bIcon = false;
        WhenShown([&](QWidget* pWindow) {
            strCaption = pWindow->windowTitle();
            for (const QLabel* pLabel : pWindow->findChildren<QLabel*>()) {
                // The label that carries the icon has no text; skipping empty ones leaves the
                // version line as the sole entry to compare.
                if (!pLabel->text().isEmpty()) {
                    vTexts << pLabel->text();
                }
                bIcon = bIcon || !pLabel->pixmap().isNull();
            }
            // Enter presses the default button, OK.
            QTest::keyClick(pWindow, Qt::Key_Return);
        });
        QCOMPARE(oDialog.DoModal(), IDOK);
        QCOMPARE(strCaption, QString::fromUtf8("Info über Korvalin"));
        // KORVALIN_VERSION must be a string literal, since the compiler joins it to the text
        // before it.
        QCOMPARE(vTexts, QStringList({"Korvalin Version " KORVALIN_VERSION}));
        QVERIFY(bIcon);
    }

    // Every control of every template lies inside its dialog, in the font's units.
    void templatesFitTheirDialogs() {
        for (const unsigned ulId :
             {IDD_ABOUTBOX, IDD_KORVALIN_DIALOG, IDD_COM_SETTINGS, IDD_TCPIP_SETTINGS}) {
            const SDialogTemplate* pTemplate = FindDialogTemplate(ulId);
            QVERIFY(pTemplate != nullptr);
            for (size_t i = 0; i < pTemplate->nControls; ++i) {
                const SDialogControl& stControl = pTemplate->pControls[i];
                // Checks the right and bottom edges in dialog units, before any conversion to
                // pixels. The OK button of the about box, for one, ends at 174 + 50 = 224 of 235
                // and at 12 + 16 = 28 of 60.
                QVERIFY2(stControl.x + stControl.cx <= pTemplate->cx &&
                             stControl.y + stControl.cy <= pTemplate->cy,
                         stControl.pszText);
            }
        }
        const SDialogBaseUnits stUnits = DialogBaseUnits(DialogFont(*FindDialogTemplate(102)));
        // With units of 0 the expected sizes below would shrink to nothing and prove little.
        QVERIFY(stUnits.iX > 0 && stUnits.iY > 0);
        CAboutDlg oDialog;
        // Create() returns without running a modal loop, so this test needs no WhenShown() and has
        // to destroy the window itself.
        QVERIFY(oDialog.Create());
        // A horizontal dialog unit is a quarter of the base unit, a vertical one an eighth. With
        // base units of 8 and 16, 235 by 60 would become 470 by 120 pixels.
        QCOMPARE(oDialog.GetSafeHwnd()->size(),
                 QSize(MulDiv(235, stUnits.iX, 4), MulDiv(60, stUnits.iY, 8)));
        QCOMPARE(oDialog.GetDlgItem(IDOK)->geometry(),
                 DialogUnitsToPixels(stUnits, 174, 12, 50, 16));
        oDialog.DestroyWindow();
    }

    void scanDecimals_data() {
        QTest::addColumn<QByteArray>("abyText");
        QTest::addColumn<QList<int>>("vExpected");
        QTest::newRow("six") << QByteArray("0,12,0,3,0,0") << QList<int>({0, 12, 0, 3, 0, 0});
        QTest::newRow("signs and blanks") << QByteArray(" -5,\t+7, 8") << QList<int>({-5, 7, 8});
        QTest::newRow("stops at a letter") << QByteArray("1,2x,3") << QList<int>({1, 2});
        // Blanks are skipped before a number but not after it: the blank behind the 1 stands where
        // the comma must be, so the scan ends with one value.
        QTest::newRow("comma must follow") << QByteArray("1 ,2") << QList<int>({1});
        QTest::newRow("sign alone") << QByteArray("1,-") << QList<int>({1});
        // Values wrap at 32 bits: 4294967296 is 2 to the 32nd and leaves 0, and -4294967295 is one
        // more than its negative and leaves 1.
        QTest::newRow("wraps") << QByteArray("4294967296,-4294967295") << QList<int>({0, 1});
        QTest::newRow("empty") << QByteArray("") << QList<int>();
    }

    void scanDecimals() {
        QFETCH(QByteArray, abyText);
        QFETCH(QList<int>, vExpected);
        int aiValues[6] = {};
        const int iCount = ScanDecimals(abyText.constData(), aiValues, 6);
        // Just the first iCount values are taken, so count and contents are checked together and
        // the zeros of unused places do not pass for results.
        QCOMPARE(QList<int>(aiValues, aiValues + iCount), vExpected);
    }

    void windows1252() {
        // The literal is split after \xb0 because a hex escape takes in every hex digit that
        // follows, and the C would become part of it. Byte 0x81 has no character in Windows-1252
        // and is expected as U+0081, which is C2 81 in UTF-8.
        QCOMPARE(FromWindows1252("temperature \xb0"
                                 "C, \x80, \x93q\x94, \xe4, \x81"),
                 QString::fromUtf8("temperature °C, €, “q”, ä, \xc2\x81"));
    }
};

// Supplies main() with an application object and runs the private slots as tests. The moc include
// after it is needed because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(CDialogsTest)
#include "DialogsTest.moc"
