// SPDX-License-Identifier: BSD-2-Clause
// The settings file: defaults, the file of an unchanged run, the round trip,
// hand-edited and damaged files, and where the file lives.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>

#include "AppTestSupport.h"
#include "DialogUnits.h"

using app_test::ReadBytes;

namespace {

struct SExpected {
    QList<int> vComSelections;  // port, baud, parity, data bits, stop bits, flow control
    QList<int> vIpAddress;      // four octets and the port
    QByteArray abySourceFile;
    QByteArray abyBinLogFile;
    QByteArray abyTextLogFile;
};

const QList<int> kDefaultSelections = {0, 12, 0, 3, 0, 0};
const QList<int> kDefaultAddress = {0, 0, 0, 0, 0};

QList<int> Selections(const CComSettingsDlg& oCom) {
    return {oCom.m_iPortSel,     oCom.m_iBaudrateSel, oCom.m_iParitySel,
            oCom.m_iDatabitsSel, oCom.m_iStopbitsSel, oCom.m_iFlowcontrolSel};
}

QList<int> Address(const CTcpIpSettingsDlg& oTcpIp) {
    return {oTcpIp.m_byIpAddress[0], oTcpIp.m_byIpAddress[1], oTcpIp.m_byIpAddress[2],
            oTcpIp.m_byIpAddress[3], oTcpIp.m_usPort};
}

}  // namespace

class CSettingsTest : public QObject {
    Q_OBJECT

private:
    QString SettingsPath() const { return m_oDir.filePath(QStringLiteral("Kvrln.cfg")); }
    std::unique_ptr<CReaderDlg> Loaded(const QString& strPath) {
        auto pDialog = std::make_unique<CReaderDlg>(strPath.toStdString());
        pDialog->LoadSettings();
        return pDialog;
    }

    QTemporaryDir m_oDir;

private slots:
    void init() {
        QFile::remove(SettingsPath());
        QFile::remove(m_oDir.filePath(QStringLiteral("window.cfg")));
    }

    void cleanup() { app_test::CheckAllAnswered(); }

    // A typed port is kept in window.cfg beside the five-line file, which stays
    // as earlier versions read it; a port an earlier version picked since wins.
    void typedPortSurvivesRestart() {
        {
            const auto pDialog = Loaded(SettingsPath());
            CComSettingsDlg& oCom = pDialog->m_oComSettingsDlg;
            std::snprintf(oCom.m_szPort, sizeof oCom.m_szPort, "%s", "/dev/pts/3");
            oCom.m_iPortSel = -1;
            pDialog->SaveSettings();
        }
        const QList<QByteArray> vLines = app_test::ReadBytes(SettingsPath()).split('\n');
        QCOMPARE(vLines.size(), qsizetype{6});  // five lines, each ended by LF
        QCOMPARE(vLines[0], QByteArray("-1,12,0,3,0,0"));
        QVERIFY(app_test::ReadBytes(m_oDir.filePath("window.cfg")).contains("port=/dev/pts/3\n"));
        QCOMPARE(QByteArray(Loaded(SettingsPath())->m_oComSettingsDlg.m_szPort),
                 QByteArray("/dev/pts/3"));

        QByteArray abyEdited = app_test::ReadBytes(SettingsPath());
        abyEdited.replace("-1,12,", "1,12,");
        QVERIFY(app_test::WriteBytes(SettingsPath(),
                                     binex_test::Bytes(abyEdited.begin(), abyEdited.end())));
        QCOMPARE(QByteArray(Loaded(SettingsPath())->m_oComSettingsDlg.m_szPort),
                 QByteArray("/dev/ttyS1"));
    }

    // The window's size, the scrollback and the reconnect switch come back.
    void windowSettingsSurviveRestart() {
        {
            CReaderDlg oDialog(SettingsPath().toStdString());
            QVERIFY(oDialog.Create());
            QVERIFY(oDialog.GetSafeHwnd()->minimumSize() == oDialog.BaseSize());
            // Taller only: the offscreen screen is no wider than the template.
            oDialog.GetSafeHwnd()->resize(oDialog.BaseSize() + QSize(0, 200));
            oDialog.m_oOutput.SetScrollback(100000);
            oDialog.CheckDlgButton(IDC_CHECK_RECONNECT, 0);
            oDialog.m_oSourceMonitor.SetReconnect(false);
            // The list grows with the window.
            QCOMPARE(oDialog.GetDlgItem(IDC_LIST_OUTPUT)->height(),
                     DialogUnitsToPixels(DialogBaseUnits(DialogFont(*FindDialogTemplate(102))), 162,
                                         82, 276, 178)
                             .height() +
                         200);
            oDialog.EndDialog(IDCANCEL);
            oDialog.Shutdown();
        }
        CReaderDlg oDialog(SettingsPath().toStdString());
        QVERIFY(oDialog.Create());
        QCOMPARE(oDialog.GetSafeHwnd()->size(), oDialog.BaseSize() + QSize(0, 200));
        QCOMPARE(oDialog.m_oOutput.Scrollback(), 100000u);
        QVERIFY(!oDialog.IsDlgButtonChecked(IDC_CHECK_RECONNECT));
        oDialog.EndDialog(IDCANCEL);
        oDialog.Shutdown();
        QCOMPARE(app_test::ReadBytes(SettingsPath()).size(), 55);
    }

    // Only a regular file is read, and only its start: the rest falls back to defaults.
    void filesThatAreNoSettingsFileGiveDefaults() {
        const QByteArray abyPath = QFile::encodeName(SettingsPath());
        struct {
            const char* pszName;
            std::function<void()> fnMake;
        } const astCases[] = {
            {"a link to /dev/zero", [&] { QVERIFY(::symlink("/dev/zero", abyPath.data()) == 0); }},
            {"a FIFO", [&] { QVERIFY(::mkfifo(abyPath.data(), 0600) == 0); }},
            {"a folder", [&] { QVERIFY(QDir().mkpath(SettingsPath())); }},
            {"a huge first line",
             [&] {
                 QFile oFile(SettingsPath());
                 QVERIFY(oFile.open(QIODevice::WriteOnly));
                 oFile.write(QByteArray(4 << 20, '7'));
             }},
        };
        for (const auto& stCase : astCases) {
            QFile::remove(SettingsPath());
            QDir(SettingsPath()).removeRecursively();
            stCase.fnMake();
            const auto pDialog = Loaded(SettingsPath());
            QVERIFY2(Selections(pDialog->m_oComSettingsDlg) == kDefaultSelections, stCase.pszName);
            QVERIFY2(pDialog->m_strTextLogFile == "LogFile.txt", stCase.pszName);
        }
        QFile::remove(SettingsPath());
    }

    // A log name that is no UTF-8 survives opening and closing the window byte for byte.
    void logNamesKeepTheirBytes() {
        {
            QFile oFile(SettingsPath());
            QVERIFY(oFile.open(QIODevice::WriteOnly));
            oFile.write("0,12,0,3,0,0\n0,0,0,0,0\n/data/r\xe4.bnx\n/logs/b\xe4.bin\nt\xff.txt\n");
        }
        CReaderDlg oDialog(SettingsPath().toStdString());
        SetMainWindow(&oDialog);
        app_test::WhenShown([&](QWidget*) {
            QTest::keyClick(oDialog.GetDlgItem(IDC_LIST_OUTPUT), Qt::Key_Escape);
        });
        oDialog.DoModal();
        oDialog.Shutdown();
        SetMainWindow(nullptr);
        QCOMPARE(
            ReadBytes(SettingsPath()),
            QByteArray("0,12,0,3,0,0\n0,0,0,0,0\n/data/r\xe4.bnx\n/logs/b\xe4.bin\nt\xff.txt\n"));
    }

    void noFileGivesDefaults() {
        const auto pDialog = Loaded(SettingsPath());
        const CComSettingsDlg& oCom = pDialog->m_oComSettingsDlg;
        QCOMPARE(Selections(oCom), kDefaultSelections);
        QCOMPARE(QByteArray(oCom.m_szPort), QByteArray("/dev/ttyS0"));
        QCOMPARE(oCom.m_iBaudrate, 115200);
        QCOMPARE(oCom.m_iParity, 0);
        QCOMPARE(oCom.m_iDatabits, 8);
        QCOMPARE(oCom.m_iStopbits, 0);
        QCOMPARE(oCom.m_iFlowcontrol, 0);
        QCOMPARE(Address(pDialog->m_oTcpIpSettingsDlg), kDefaultAddress);
        QCOMPARE(pDialog->m_strSourceFile, std::string());
        QCOMPARE(pDialog->m_strBinLogFile, std::string("LogFile.bin"));
        QCOMPARE(pDialog->m_strTextLogFile, std::string("LogFile.txt"));
    }

    // An unchanged run writes the 55-byte file, into a folder it makes, and
    // reading that file back gives the same settings.
    void unchangedRunWrites55Bytes() {
        const QString strPath = m_oDir.filePath(QStringLiteral("config/korvalin/Kvrln.cfg"));
        Loaded(strPath)->SaveSettings();
        const QByteArray abyFile = ReadBytes(strPath);
        QCOMPARE(abyFile,
                 QByteArray("0,12,0,3,0,0\n0,0,0,0,0\nNoValue\nLogFile.bin\nLogFile.txt\n"));
        QCOMPARE(abyFile.size(), 55);

        const auto pAgain = Loaded(strPath);
        QCOMPARE(Selections(pAgain->m_oComSettingsDlg), kDefaultSelections);
        QCOMPARE(Address(pAgain->m_oTcpIpSettingsDlg), kDefaultAddress);
        pAgain->SaveSettings();
        QCOMPARE(ReadBytes(strPath), abyFile);
    }

    void roundTrip() {
        {
            CReaderDlg oDialog(SettingsPath().toStdString());
            CComSettingsDlg& oCom = oDialog.m_oComSettingsDlg;
            oCom.m_iPortSel = 1;
            oCom.m_iBaudrateSel = 6;
            oCom.m_iParitySel = 1;
            oCom.m_iDatabitsSel = 2;
            oCom.m_iStopbitsSel = 2;
            oCom.m_iFlowcontrolSel = 1;
            const uint8_t abyAddress[4] = {192, 168, 7, 255};
            std::copy(abyAddress, abyAddress + 4, oDialog.m_oTcpIpSettingsDlg.m_byIpAddress);
            oDialog.m_oTcpIpSettingsDlg.m_usPort = 65535;
            oDialog.m_strSourceFile = "/data/rec \xc3\xa4.bnx";
            oDialog.m_strBinLogFile = "/logs/a.bin";
            oDialog.m_strTextLogFile = "b.txt";
            oDialog.SaveSettings();
        }
        QCOMPARE(ReadBytes(SettingsPath()),
                 QByteArray("1,6,1,2,2,1\n192,168,7,255,65535\n/data/rec \xc3\xa4.bnx\n"
                            "/logs/a.bin\nb.txt\n"));
        const auto pDialog = Loaded(SettingsPath());
        const CComSettingsDlg& oCom = pDialog->m_oComSettingsDlg;
        QCOMPARE(Selections(oCom), QList<int>({1, 6, 1, 2, 2, 1}));
        // The values follow the loaded positions.
        QCOMPARE(QByteArray(oCom.m_szPort), QByteArray("/dev/ttyS1"));
        QCOMPARE(oCom.m_iBaudrate, 9600);
        QCOMPARE(oCom.m_iParity, 2);
        QCOMPARE(oCom.m_iDatabits, 7);
        QCOMPARE(oCom.m_iStopbits, 2);
        QCOMPARE(oCom.m_iFlowcontrol, 1);
        QCOMPARE(Address(pDialog->m_oTcpIpSettingsDlg), QList<int>({192, 168, 7, 255, 65535}));
        QCOMPARE(pDialog->m_strSourceFile, std::string("/data/rec \xc3\xa4.bnx"));
        QCOMPARE(pDialog->m_strBinLogFile, std::string("/logs/a.bin"));
        QCOMPARE(pDialog->m_strTextLogFile, std::string("b.txt"));
    }

    void editedFiles_data() {
        QTest::addColumn<QByteArray>("abyFile");
        QTest::addColumn<QList<int>>("vComSelections");
        QTest::addColumn<QList<int>>("vIpAddress");
        QTest::addColumn<QByteArray>("abySource");
        QTest::addColumn<QByteArray>("abyBinLog");
        QTest::addColumn<QByteArray>("abyTextLog");
        const QByteArray abyNone;
        const QByteArray abyBin("LogFile.bin");
        const QByteArray abyText("LogFile.txt");
        QTest::newRow("0 bytes") << QByteArray() << kDefaultSelections << kDefaultAddress << abyNone
                                 << abyBin << abyText;
        QTest::newRow("only LF") << QByteArray("\n\n\n\n\n\n") << kDefaultSelections
                                 << kDefaultAddress << abyNone << abyBin << abyText;
        // Runs of LF are one separator: the later lines move up.
        QTest::newRow("empty line 3")
            << QByteArray("0,12,0,3,0,0\n0,0,0,0,0\n\nmy.bin\nmy.txt\n") << kDefaultSelections
            << kDefaultAddress << QByteArray("my.bin") << QByteArray("my.txt") << abyText;
        QTest::newRow("log named NoValue")
            << QByteArray("0,12,0,3,0,0\n0,0,0,0,0\nNoValue\nNoValue\nNoValue\n")
            << kDefaultSelections << kDefaultAddress << abyNone << abyBin << abyText;
        QTest::newRow("CR LF") << QByteArray("1,6,2,2,1,1\r\n10,1,2,3,4000\r\nin.bnx\r\nb\r\nt\r\n")
                               << QList<int>({1, 6, 2, 2, 1, 1}) << QList<int>({10, 1, 2, 3, 4000})
                               << QByteArray("in.bnx\r") << QByteArray("b\r") << QByteArray("t\r");
        QTest::newRow("two numbers") << QByteArray("1,6\n") << QList<int>({1, 6, 0, 3, 0, 0})
                                     << kDefaultAddress << abyNone << abyBin << abyText;
        QTest::newRow("space before comma")
            << QByteArray("2 ,6\n") << QList<int>({2, 12, 0, 3, 0, 0}) << kDefaultAddress << abyNone
            << abyBin << abyText;
        QTest::newRow("letter first") << QByteArray("x1,6,1,1,1,1\nx\n") << kDefaultSelections
                                      << kDefaultAddress << abyNone << abyBin << abyText;
        QTest::newRow("beyond the ranges")
            << QByteArray("0,12,0,3,0,0\n300,-1,2,3,70000\n") << kDefaultSelections
            << QList<int>({44, 255, 2, 3, 4464}) << abyNone << abyBin << abyText;
        QTest::newRow("beyond int")
            << QByteArray("0,12,0,3,0,0\n4294967297,0,0,0,4294967297\n") << kDefaultSelections
            << QList<int>({1, 0, 0, 0, 1}) << abyNone << abyBin << abyText;
        QTest::newRow("baud index 20")
            << QByteArray("0,20,0,3,0,0\n") << QList<int>({0, 20, 0, 3, 0, 0}) << kDefaultAddress
            << abyNone << abyBin << abyText;
        QTest::newRow("line too long")
            << QByteArray("0,12,0,3,0,0\n0,0,0,0,0\n/" + QByteArray(300, 'a') + "\nx.bin\n")
            << kDefaultSelections << kDefaultAddress << abyNone << QByteArray("x.bin") << abyText;
        QTest::newRow("more than five lines")
            << QByteArray("0,12,0,3,0,0\n0,0,0,0,0\na\nb\nc\nd\n") << kDefaultSelections
            << kDefaultAddress << QByteArray("a") << QByteArray("b") << QByteArray("c");
        QTest::newRow("no last LF")
            << QByteArray("0,12,0,3,0,0\n0,0,0,0,0\na\nb\nc") << kDefaultSelections
            << kDefaultAddress << QByteArray("a") << QByteArray("b") << QByteArray("c");
    }

    void editedFiles() {
        QFETCH(QByteArray, abyFile);
        QFETCH(QList<int>, vComSelections);
        QFETCH(QList<int>, vIpAddress);
        QFETCH(QByteArray, abySource);
        QFETCH(QByteArray, abyBinLog);
        QFETCH(QByteArray, abyTextLog);
        QVERIFY(app_test::WriteBytes(SettingsPath(),
                                     binex_test::Bytes(abyFile.begin(), abyFile.end())));
        const auto pDialog = Loaded(SettingsPath());
        QCOMPARE(Selections(pDialog->m_oComSettingsDlg), vComSelections);
        QCOMPARE(Address(pDialog->m_oTcpIpSettingsDlg), vIpAddress);
        QCOMPARE(QByteArray::fromStdString(pDialog->m_strSourceFile), abySource);
        QCOMPARE(QByteArray::fromStdString(pDialog->m_strBinLogFile), abyBinLog);
        QCOMPARE(QByteArray::fromStdString(pDialog->m_strTextLogFile), abyTextLog);
    }

    // Positions outside their lists give what boxes without a selection give.
    void outOfRangeSelections() {
        QVERIFY(app_test::WriteBytes(SettingsPath(), {'-', '1', ',', '4', '0', ',', '9', '\n'}));
        const auto pDialog = Loaded(SettingsPath());
        const CComSettingsDlg& oCom = pDialog->m_oComSettingsDlg;
        QCOMPARE(QByteArray(oCom.m_szPort), QByteArray());
        QCOMPARE(oCom.m_iBaudrate, -1);
        QCOMPARE(oCom.m_iParity, -1);
        QCOMPARE(oCom.m_iDatabits, 8);
        // A stored baud position of 13 is 128000 baud without the dialog being opened.
        QVERIFY(app_test::WriteBytes(SettingsPath(), {'0', ',', '1', '3', '\n'}));
        QCOMPARE(Loaded(SettingsPath())->m_oComSettingsDlg.m_iBaudrate, 128000);
    }

    // A name that does not fit a line is not saved cut: it would name another file.
    void overlongNameIsNotSaved() {
        CReaderDlg oDialog(SettingsPath().toStdString());
        oDialog.LoadSettings();
        oDialog.m_strSourceFile = "/" + std::string(255, 'a');
        oDialog.m_strTextLogFile = std::string(255, 'b');
        oDialog.SaveSettings();
        QCOMPARE(ReadBytes(SettingsPath()),
                 QByteArray("0,12,0,3,0,0\n0,0,0,0,0\nNoValue\nLogFile.bin\n" +
                            QByteArray(255, 'b') + "\n"));
    }

    // Settings that cannot be saved are said so once for both files, at close, and close
    // still returns; what stands in a file's place is left as it is.
    void unsavedSettingsAreSaidOnce_data() {
        QTest::addColumn<QString>("strPath");
        QTest::addColumn<QString>("strFifo");  // made in place of this file
        QTest::addColumn<bool>("bReadOnlyFolder");
        QTest::addColumn<QString>("strSaid");
        const QString strKvrln = SettingsPath();
        const QString strWindow = m_oDir.filePath(QStringLiteral("window.cfg"));
        QTest::newRow("FIFO as Kvrln.cfg")
            << strKvrln << strKvrln << false << strKvrln + ": it is no regular file";
        QTest::newRow("FIFO as window.cfg")
            << strKvrln << strWindow << false << strWindow + ": it is no regular file";
        QTest::newRow("read-only folder")
            << m_oDir.filePath(QStringLiteral("ro/Kvrln.cfg")) << QString() << true
            << m_oDir.filePath(QStringLiteral("ro/Kvrln.cfg")) + ": Permission denied";
        QTest::newRow("a file as the folder")
            << m_oDir.filePath(QStringLiteral("file/Kvrln.cfg")) << QString() << false
            << m_oDir.filePath(QStringLiteral("file/Kvrln.cfg")) + ": Not a directory";
    }
    void unsavedSettingsAreSaidOnce() {
        QFETCH(QString, strPath);
        QFETCH(QString, strFifo);
        QFETCH(bool, bReadOnlyFolder);
        QFETCH(QString, strSaid);
        const QString strFolder = QFileInfo(strPath).path();
        if (bReadOnlyFolder && ::geteuid() == 0) {
            QSKIP("root writes into a read-only folder");
        }
        QFile::remove(m_oDir.filePath(QStringLiteral("file")));
        if (strFolder.endsWith(QStringLiteral("/file"))) {
            QVERIFY(app_test::WriteBytes(strFolder, {'x'}));
        } else {
            QVERIFY(QDir().mkpath(strFolder));
        }
        const QByteArray abyFifo = QFile::encodeName(strFifo);
        if (!strFifo.isEmpty()) {
            QVERIFY(::mkfifo(abyFifo.data(), 0600) == 0);
        }
        if (bReadOnlyFolder) {
            QVERIFY(::chmod(QFile::encodeName(strFolder).data(), 0555) == 0);
        }
        QStringList vSaid;
        QTimer oAnswer;  // answers every message box, noting what it said
        QPointer<QMessageBox> pLast;
        oAnswer.setInterval(5);
        QObject::connect(&oAnswer, &QTimer::timeout, [&] {
            auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (pBox != nullptr && pBox->isVisible() && pBox != pLast) {
                pLast = pBox;
                vSaid << pBox->text();
                pBox->reject();
            }
        });
        oAnswer.start();
        ::alarm(60);  // a close that hangs ends the test instead of running on for ever
        {
            CReaderDlg oDialog(strPath.toStdString());
            QVERIFY(oDialog.Create());
            oDialog.EndDialog(IDCANCEL);
            oDialog.Shutdown();
        }
        ::alarm(0);
        oAnswer.stop();
        if (bReadOnlyFolder) {
            ::chmod(QFile::encodeName(strFolder).data(), 0755);
        }
        QCOMPARE(vSaid.size(), qsizetype{1});
        QCOMPARE(vSaid[0], QStringLiteral("The settings cannot be saved to ") + strSaid);
        if (!strFifo.isEmpty()) {
            struct stat stFifo {};
            QVERIFY(::stat(abyFifo.data(), &stFifo) == 0 && S_ISFIFO(stFifo.st_mode));
            QVERIFY(::unlink(abyFifo.data()) == 0);
        }
        // No temporary file is left behind.
        QCOMPARE(QDir(strFolder).entryList({QStringLiteral("*.new*")}, QDir::Files), QStringList());
        QFile::remove(strPath);
        QFile::remove(m_oDir.filePath(QStringLiteral("file")));
    }

    // A link to a settings file elsewhere stays a link; the file it names gets the settings.
    void linkedSettingsFileIsWrittenThrough() {
        const QString strTarget = m_oDir.filePath(QStringLiteral("elsewhere.cfg"));
        QVERIFY(app_test::WriteBytes(strTarget, {'x', '\n'}));
        QVERIFY(::symlink(QFile::encodeName(strTarget).data(),
                          QFile::encodeName(SettingsPath()).data()) == 0);
        QVERIFY(Loaded(SettingsPath())->SaveSettings().isEmpty());
        QVERIFY(QFileInfo(SettingsPath()).isSymLink());
        QCOMPARE(ReadBytes(strTarget),
                 QByteArray("0,12,0,3,0,0\n0,0,0,0,0\nNoValue\nLogFile.bin\nLogFile.txt\n"));
        QFile::remove(strTarget);
    }

    // A kept size fits the screen and is no smaller than the template; an unusable
    // one gives the template's. The size saved back is the one the window had.
    void windowSizeIsBoundedToTheScreen_data() {
        QTest::addColumn<QByteArray>("abyWidth");
        QTest::addColumn<QByteArray>("abyHeight");
        for (const char* psz : {"2147483647", "100000", "99999999999", "-5", "0", "abc", "1"}) {
            QTest::newRow(psz) << QByteArray(psz) << QByteArray(psz);
        }
        QTest::newRow("huge width, no height") << QByteArray("100000") << QByteArray("");
    }
    void windowSizeIsBoundedToTheScreen() {
        QFETCH(QByteArray, abyWidth);
        QFETCH(QByteArray, abyHeight);
        const QString strWindow = m_oDir.filePath(QStringLiteral("window.cfg"));
        const QByteArray abyFile = "width=" + abyWidth + "\nheight=" + abyHeight + "\n";
        QVERIFY(app_test::WriteBytes(strWindow, binex_test::Bytes(abyFile.begin(), abyFile.end())));
        QSize oSize;
        QSize oBase;
        {
            CReaderDlg oDialog(SettingsPath().toStdString());
            QVERIFY(oDialog.Create());
            const QSize oScreen = oDialog.GetSafeHwnd()->screen()->availableGeometry().size();
            oBase = oDialog.BaseSize();
            oSize = oDialog.GetSafeHwnd()->size();
            QVERIFY2(oSize.width() <= std::max(oScreen.width(), oBase.width()) &&
                         oSize.height() <= std::max(oScreen.height(), oBase.height()),
                     qPrintable(QStringLiteral("%1x%2").arg(oSize.width()).arg(oSize.height())));
            QVERIFY(oSize.width() >= oBase.width() && oSize.height() >= oBase.height());
            const long lWidth = abyWidth.toLong();
            if (lWidth <= 0 || lWidth > 100000) {
                // Unusable or beyond any screen.
                QVERIFY(oSize.width() == oBase.width() || oSize.width() == oScreen.width());
            }
            oDialog.EndDialog(IDCANCEL);
            oDialog.Shutdown();
        }
        const QByteArray abySaved = ReadBytes(strWindow);
        QVERIFY2(abySaved.contains("\nwidth=" + QByteArray::number(oSize.width()) + "\n"),
                 abySaved.constData());
        QVERIFY2(abySaved.contains("\nheight=" + QByteArray::number(oSize.height()) + "\n"),
                 abySaved.constData());
    }

    void defaultPathFollowsXdg() {
        const QByteArray abyOldConfig = qgetenv("XDG_CONFIG_HOME");
        const QByteArray abyHome = qgetenv("HOME");
        qputenv("XDG_CONFIG_HOME", "/srv/conf");
        QCOMPARE(DefaultSettingsPath(), std::string("/srv/conf/korvalin/Kvrln.cfg"));
        // Relative and empty folders do not count.
        qputenv("XDG_CONFIG_HOME", "conf");
        QCOMPARE(QByteArray::fromStdString(DefaultSettingsPath()),
                 abyHome + "/.config/korvalin/Kvrln.cfg");
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(QByteArray::fromStdString(DefaultSettingsPath()),
                 abyHome + "/.config/korvalin/Kvrln.cfg");
        if (!abyOldConfig.isNull()) {
            qputenv("XDG_CONFIG_HOME", abyOldConfig);
        }
    }
};

QTEST_MAIN(CSettingsTest)
#include "SettingsTest.moc"
