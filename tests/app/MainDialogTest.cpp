// SPDX-License-Identifier: BSD-2-Clause
// The main dialog with its decode worker: the start state, the file source,
// the list's limit, the value switch, both logs, abort-and-clear, closing, the
// about box, the COM settings and the live TCP/IP and COM sources.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "AppTestSupport.h"
#include "ReaderApp.h"
#include "Windows1252.h"

using app_test::AnswerFileDialog;
using app_test::Click;
using app_test::kPatienceMs;
using app_test::ListLines;
using app_test::WhenShown;

namespace {

// Starts no reader on the machine's own serial ports unless a test asks for it.
class CTestReaderDlg : public CReaderDlg {
public:
    using CReaderDlg::CReaderDlg;
    // Counts the request first and forwards it only when m_bRealComStart is set. A test can thus
    // prove that a click asked for the COM source, or was refused before it got that far, without
    // a port being opened.
    void StartComSource() override {
        ++m_iComStarts;
        if (m_bRealComStart) {
            CReaderDlg::StartComSource();
        }
    }
    // Starts that were asked for, whether or not a port was opened; 0 after a click on the COM
    // radio means that the window refused before it called StartComSource.
    int m_iComStarts = 0;
    // Set it before the click that starts the source: comPortOnPseudoTerminal does so before it
    // opens the COM settings, since OK there already starts the reader.
    bool m_bRealComStart = false;
};

// Turns the decoder's raw lines, which are Windows-1252 bytes, into the text the list shows. The
// text log is compared with the raw lines instead, as it holds the bytes unconverted.
QStringList Shown(const std::vector<std::string>& vLines) {
    QStringList vShown;
    for (const std::string& strLine : vLines) {
        vShown << FromWindows1252(strLine.c_str());
    }
    return vShown;
}

QString Text(const CDialog& oDialog, int iId) {
    return ControlText(oDialog.GetDlgItem(iId));
}

bool IsChecked(const CDialog& oDialog, int iId) {
    return oDialog.IsDlgButtonChecked(iId) != 0;
}

// The order COM, TCP/IP, file, none is the one the expected lists below rely on: {false, false,
// true, false} is the file source. Comparing the four together also catches a second radio left
// on.
QList<bool> Radios(const CDialog& oDialog) {
    return {IsChecked(oDialog, IDC_RADIO_COM), IsChecked(oDialog, IDC_RADIO_TCPIP),
            IsChecked(oDialog, IDC_RADIO_FILE), IsChecked(oDialog, IDC_RADIO_NONE)};
}

// The list without the window's own lines about the state of the sources.
QStringList DecodedLines(const CReaderDlg& oDialog) {
    QStringList vLines = ListLines(oDialog);
    vLines.removeIf(
        [](const QString& strLine) { return strLine.startsWith(QLatin1String("*** ")); });
    return vLines;
}

// iLine counts from 0. The tests use 1 for the TCP/IP address and port, 2 for the source file, 3
// for the binary log's name and 4 for the text log's. value() gives an empty array for a line past
// the end, so a short file fails the comparison and does not crash.
QByteArray SettingsLine(const QString& strPath, int iLine) {
    return app_test::ReadBytes(strPath).split('\n').value(iLine);
}

// The window adds it between two empty lines, so one press of the clear button gives three rows:
// {"", kClearLine, ""}. It has to match the window's text character for character.
const char* const kClearLine =
    "------------------------ clear buffer, abort decoding --------------------------";

// A control as a failure names it: its class and text.
QByteArray Describe(const QWidget* pWidget) {
    // The position and size follow the text as x,y widthxheight, in the parent's coordinates, so a
    // failed layout check shows where the control was.
    return (QString::fromLatin1(pWidget->metaObject()->className()) + QStringLiteral(" '") +
            ControlText(pWidget) + QStringLiteral("' ") +
            QStringLiteral("%1,%2 %3x%4")
                .arg(pWidget->x())
                .arg(pWidget->y())
                .arg(pWidget->width())
                .arg(pWidget->height()))
        .toUtf8();
}

// True when the control shows all of its text.
bool ShowsAllText(const QWidget* pWidget) {
    // This case has to come before the one for QAbstractButton, which a QPushButton is too: there
    // the size hint would decide, and a narrow "..." button would fail although its text fits.
    if (const auto* pPush = qobject_cast<const QPushButton*>(pWidget)) {
        // The style's smallest button is wider than a "..." button: the text and a margin.
        const QFontMetrics oMetrics(pPush->font());
        // The 8 pixels are the margin for both sides together: a text 40 pixels wide needs a
        // button of at least 48.
        return oMetrics.horizontalAdvance(pPush->text()) + 8 <= pPush->width() &&
               oMetrics.height() <= pPush->height();
    }
    // For check boxes and radio buttons the size hint counts the indicator as well as the text, so
    // the text's width alone would be too little to ask for.
    if (const auto* pButton = qobject_cast<const QAbstractButton*>(pWidget)) {
        return pButton->sizeHint().width() <= pButton->width();
    }
    // What is not a label, such as an edit field or the list, passes without a check, and so does
    // an empty label. The null test has to stand first, since the cast gives null for other
    // widgets.
    const auto* pLabel = qobject_cast<const QLabel*>(pWidget);
    if (pLabel == nullptr || pLabel->text().isEmpty()) {
        return true;
    }
    // A wrapped text has no single natural size: the height it needs follows from the width it was
    // given, so that height is compared and not the size hint.
    if (pLabel->wordWrap()) {
        return pLabel->heightForWidth(pLabel->width()) <= pLabel->height();
    }
    return pLabel->sizeHint().width() <= pLabel->width() &&
           pLabel->sizeHint().height() <= pLabel->height();
}

}  // namespace

// Qt Test runs the private slots as tests and takes the rows for a test from the slot of the same
// name ending in _data. init() and cleanup() run around each test and each row, so each starts
// with a new window and no saved settings. The expected lines are decoded once in initTestCase()
// from the same bytes that are written to the files, so the window is compared with the decoder's
// own output and not with fixed text.
class CMainDialogTest : public QObject {
    Q_OBJECT

private:
    // Whatever a test writes belongs in the temporary folder, which goes away with the test
    // object; a bare name would land in the working folder.
    QString Path(const char* pszName) const { return m_oDir.filePath(QString::fromUtf8(pszName)); }
    QString SettingsPath() const { return Path("Kvrln.cfg"); }

    // Builds the window on the settings file as it is now, so a test that wants other settings has
    // to change the file first. A failing QVERIFY here returns from this method only, not from its
    // caller.
    void Open() {
        m_pDialog = std::make_unique<CTestReaderDlg>(SettingsPath().toStdString());
        SetMainWindow(m_pDialog.get());
        QVERIFY(m_pDialog->Create());
    }

    // As the user closes it: Escape, then the shutdown that follows the dialog.
    void Close() {
        // Some tests close the window themselves to read the saved settings, and cleanup() then
        // calls this again; the null check makes the second call do nothing.
        if (m_pDialog != nullptr) {
            // A test may have ended the dialog already, as Escape in the list does in
            // enterAndEscapeInTheReadingRow.
            if (!m_pDialog->IsEnded()) {
                QTest::keyClick(m_pDialog->GetSafeHwnd(), Qt::Key_Escape);
            }
            QVERIFY(m_pDialog->IsEnded());
            // The order matters: the dialog is shut down while it is still the main window, then
            // that pointer is cleared, and only then is the object destroyed, so the pointer never
            // refers to a dead dialog.
            m_pDialog->Shutdown();
            SetMainWindow(nullptr);
            m_pDialog.reset();
        }
    }

    // Chooses strPath in the file dialog of button 1005 and waits until the list
    // holds vList.
    void LoadFile(const QString& strPath, const QStringList& vList) {
        // The answer has to be prepared before the click, because the click is what opens the file
        // dialog.
        AnswerFileDialog(strPath);
        Click(*m_pDialog, IDC_FILE_BROWSE);
        // The list is filled from the decode worker, so it is polled. The whole list is compared:
        // after an earlier load or a clear, vList must hold those rows too, followed by the new
        // ones.
        QTRY_COMPARE_WITH_TIMEOUT(ListLines(*m_pDialog), vList, kPatienceMs);
    }

    // Declared before the dialog and therefore destroyed after it: the folder is removed only when
    // the window that may still use files in it is gone.
    QTemporaryDir m_oDir;
    std::unique_ptr<CTestReaderDlg> m_pDialog;
    binex_test::Bytes m_abyThree;
    binex_test::Bytes m_abyMany;
    // The lines as the decoder gives them, kept unconverted for the comparison with the text log.
    std::vector<std::string> m_vThreeRaw;
    QStringList m_vThreeLines;
    // The same three records decoded with the value switch off.
    QStringList m_vThreeLinesNoValues;
    // The full text of the 120 records. The list holds only the last kMaxListLines of it, so tests
    // compare with a tail of this list.
    QStringList m_vManyLines;

private slots:
    void initTestCase() {
        // With a fixed local time, text that depends on the clock cannot differ from run to run.
        // The decoder is a global that each window of this test uses, so setting it once is
        // enough.
        g_oDecoder.SetLocalTimeSource(&app_test::FixedLocalTime);
        m_abyThree = app_test::Records(3);
        m_abyMany = app_test::Records(120);
        m_vThreeRaw = app_test::DecodeToLines(m_abyThree);
        m_vThreeLines = Shown(m_vThreeRaw);
        m_vManyLines = Shown(app_test::DecodeToLines(m_abyMany));
        m_vThreeLinesNoValues = Shown(app_test::DecodeToLines(m_abyThree, false));
        // Guards the tests on the list's limit: with fewer lines nothing would have to be dropped
        // and they would prove nothing.
        QVERIFY(m_vManyLines.size() > qsizetype{2} * kMaxListLines);
        QVERIFY(app_test::WriteBytes(Path("three.bnx"), m_abyThree));
        QVERIFY(app_test::WriteBytes(Path("many.bnx"), m_abyMany));
        QVERIFY(app_test::WriteBytes(Path("empty.bnx"), {}));
    }

    void init() {
        // Both files go before the window is made, so it starts from its defaults. Otherwise names
        // and ports saved by one test, such as the opened port in window.cfg, would carry over
        // into the next.
        QFile::remove(SettingsPath());
        QFile::remove(Path("window.cfg"));
        Open();
    }

    void cleanup() {
        app_test::CheckAllAnswered();
        Close();
    }

    void startState() {
        const CReaderDlg& oDialog = *m_pDialog;
        QCOMPARE(oDialog.GetSafeHwnd()->windowTitle(), QStringLiteral("Korvalin"));
        // At the start no radio is on, not even "none": a chosen "none" is a state of its own,
        // {false, false, false, true}, which other tests set by a click.
        QCOMPARE(Radios(oDialog), QList<bool>({false, false, false, false}));
        for (const int iId : {IDC_STATUS_COM, IDC_STATUS_TCPIP, IDC_STATUS_FILE}) {
            QCOMPARE(Text(oDialog, iId), QString());
        }
        QVERIFY(IsChecked(oDialog, IDC_CHECK_HEADER));
        // The header box is on and cannot be changed by the user, unlike the value box next to it.
        QVERIFY(!oDialog.GetDlgItem(IDC_CHECK_HEADER)->isEnabled());
        QVERIFY(IsChecked(oDialog, IDC_CHECK_VALUE));
        QVERIFY(!IsChecked(oDialog, IDC_CHECK_BINLOG));
        QVERIFY(!IsChecked(oDialog, IDC_CHECK_TEXTLOG));
        QCOMPARE(Text(oDialog, IDC_EDIT_BINLOG), QStringLiteral("LogFile.bin"));
        QCOMPARE(Text(oDialog, IDC_EDIT_TEXTLOG), QStringLiteral("LogFile.txt"));
        QVERIFY(oDialog.GetDlgItem(IDC_EDIT_BINLOG)->isEnabled());
        QVERIFY(oDialog.GetDlgItem(IDC_EDIT_TEXTLOG)->isEnabled());
        QCOMPARE(app_test::RowCount(oDialog), 0);
        // The decode worker runs as soon as the window exists, before a source is chosen; the COM
        // reader runs only for its source. closingSaves checks that the first flag is back to 0
        // after Shutdown().
        QCOMPARE(g_bDecodeRunning.load(), 1);
        QCOMPARE(g_bComThreadRunning.load(), 0);
    }

    // At the default size and on a large screen, with the longest texts the
    // controls take: no two visible controls overlap, none is cut, the reading
    // row keeps its order and the list with its views takes the room that grows.
    void layoutGivesEveryControlRoom() {
        CReaderDlg& oDialog = *m_pDialog;
        QWidget* pWindow = oDialog.GetSafeHwnd();
        QCOMPARE(pWindow->size(), QSize(805, 470));
        Click(oDialog, IDC_PAUSE);  // "Resume" is the wider text
        oDialog.SetDlgItemText(IDC_STATE_COM, "cannot open: No such file or directory");
        oDialog.SetDlgItemText(IDC_STATE_TCPIP, "refused; next attempt in 30 s");
        oDialog.SetDlgItemText(IDC_STATUS_COM, "/dev/ttyUSB0-115200-8-N-1.5-SW");
        oDialog.SetDlgItemText(IDC_STATUS_TCPIP, "127.100.200.255 : 65535");
        QSize oListBefore;
        for (const QSize& oSize : {QSize(805, 470), QSize(1920, 1080)}) {
            pWindow->resize(oSize);
            QCOMPARE(pWindow->size(), oSize);
            QList<QWidget*> vControls;
            // Only direct children are taken, because geometry() is relative to the parent: a
            // nested widget, such as the line edit inside a combo box, has other coordinates and
            // lies on its own parent. Group boxes are left out since they surround other controls
            // and would count as overlapping them.
            for (QWidget* pChild : pWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!pChild->isHidden() && qobject_cast<QGroupBox*>(pChild) == nullptr) {
                    vControls << pChild;
                }
            }
            for (qsizetype i = 0; i < vControls.size(); ++i) {
                const QWidget* pControl = vControls[i];
                QVERIFY2(pWindow->rect().contains(pControl->geometry()), Describe(pControl));
                QVERIFY2(ShowsAllText(pControl), Describe(pControl));
                // Starting at i + 1 compares each pair once and no control with itself: three
                // controls give the pairs 0-1, 0-2 and 1-2.
                for (qsizetype j = i + 1; j < vControls.size(); ++j) {
                    QVERIFY2(!pControl->geometry().intersects(vControls[j]->geometry()),
                             Describe(pControl) + " overlaps " + Describe(vControls[j]));
                }
            }
            // Pause, Filter:, the two filter boxes, the find field and its buttons, in a row.
            const QWidget* pFilterLabel = nullptr;
            // The label is looked up by its text, so a change of the caption "Filter:" makes the
            // check below fail rather than skip the label.
            for (const auto* pLabel : pWindow->findChildren<QLabel*>()) {
                if (pLabel->text() == QStringLiteral("Filter:")) {
                    pFilterLabel = pLabel;
                }
            }
            QVERIFY(pFilterLabel != nullptr);
            const QList<const QWidget*> vRow = {
                oDialog.GetDlgItem(IDC_PAUSE),         pFilterLabel,
                oDialog.GetDlgItem(IDC_FILTER_RECORD), oDialog.GetDlgItem(IDC_FILTER_SUBRECORD),
                oDialog.GetDlgItem(IDC_FIND_TEXT),     oDialog.GetDlgItem(IDC_FIND_PREV),
                oDialog.GetDlgItem(IDC_FIND_NEXT)};
            for (qsizetype i = 1; i < vRow.size(); ++i) {
                // right() is the last pixel column inside the control, x + width - 1. A control at
                // 10 that is 20 wide ends at 29, so a neighbour at 30 passes and one at 29 does
                // not.
                QVERIFY2(vRow[i - 1]->geometry().right() < vRow[i]->x(), Describe(vRow[i]));
                // Controls of different heights can be centred on one line only to within
                // rounding, hence the 2 pixels.
                QVERIFY2(qAbs(vRow[i - 1]->geometry().center().y() -
                              vRow[i]->geometry().center().y()) <= 2,
                         Describe(vRow[i]));
            }
            // The list and the views beside it share the content area, which grows.
            const QSize oList = oDialog.m_oViews.Splitter()->size();
            // In the first round there is no earlier size, and a default QSize is not valid, so
            // growth is checked in the second round only.
            if (oListBefore.isValid()) {
                // The window grows by 1920 - 805 = 1115 pixels in width and 1080 - 470 = 610 in
                // height. With 10 pixels of slack the content area must gain at least 1105 and
                // 600, so nearly all new room goes to it.
                QVERIFY(oList.width() - oListBefore.width() >= 1920 - 805 - 10);
                QVERIFY(oList.height() - oListBefore.height() >= 1080 - 470 - 10);
            }
            oListBefore = oList;
        }
    }

    // Enter and Escape act in the find field and the filter boxes; only where no
    // control takes them do they close the window.
    void enterAndEscapeInTheReadingRow_data() {
        // Enter leaves the typed text as it is, while Escape puts back what the control shows when
        // it is not in use: nothing in the find field, "all records" and "any sub-record" in the
        // filter boxes.
        QTest::addColumn<int>("iId");
        QTest::addColumn<int>("iKey");
        QTest::addColumn<QString>("strTextAfter");
        QTest::addColumn<bool>("bCloses");
        QTest::newRow("Enter in Find") << IDC_FIND_TEXT << int(Qt::Key_Return) << "21" << false;
        QTest::newRow("keypad Enter in Find")
            << IDC_FIND_TEXT << int(Qt::Key_Enter) << "21" << false;
        QTest::newRow("Escape in Find") << IDC_FIND_TEXT << int(Qt::Key_Escape) << "" << false;
        QTest::newRow("Enter in record box")
            << IDC_FILTER_RECORD << int(Qt::Key_Return) << "21" << false;
        QTest::newRow("Escape in record box")
            << IDC_FILTER_RECORD << int(Qt::Key_Escape) << "all records" << false;
        QTest::newRow("Enter in sub-record box")
            << IDC_FILTER_SUBRECORD << int(Qt::Key_Return) << "21" << false;
        QTest::newRow("Escape in sub-record box")
            << IDC_FILTER_SUBRECORD << int(Qt::Key_Escape) << "any sub-record" << false;
        // The text column is not used in this row: the test returns once the window has closed.
        QTest::newRow("Escape in the list") << IDC_LIST_OUTPUT << int(Qt::Key_Escape) << "" << true;
    }

    void enterAndEscapeInTheReadingRow() {
        QFETCH(int, iId);
        QFETCH(int, iKey);
        QFETCH(QString, strTextAfter);
        QFETCH(bool, bCloses);
        LoadFile(Path("three.bnx"), m_vThreeLines);
        QWidget* pControl = m_pDialog->GetDlgItem(iId);
        // The filter boxes are editable combo boxes whose typing goes to the line edit inside, so
        // the text, the focus and the key have to go there and not to the box.
        if (auto* pBox = qobject_cast<QComboBox*>(pControl)) {
            pControl = pBox->lineEdit();
        }
        SetControlText(pControl, QStringLiteral("21"));
        pControl->setFocus();
        // Loading a file selects the newest line. Without this reset the check at the end could
        // find a row that was selected before Enter was pressed.
        app_test::ListOf(*m_pDialog)->setCurrentIndex(QModelIndex());
        QTest::keyClick(pControl, static_cast<Qt::Key>(iKey));
        QCOMPARE(m_pDialog->IsEnded(), bCloses);
        if (bCloses) {
            return;
        }
        QCOMPARE(ControlText(pControl), strTextAfter);
        // Enter in the find field must also select a match, for instance the line of the receiver
        // temperature, which ends in "= 21". The filter boxes select nothing by themselves, so
        // only their text is checked.
        if (iId == IDC_FIND_TEXT && iKey != Qt::Key_Escape) {
            QVERIFY(app_test::ListOf(*m_pDialog)
                        ->currentIndex()
                        .data()
                        .toString()
                        .contains(QStringLiteral("21")));
        }
    }

    void fileSourceDecodesRecording() {
        // Choosing "none" first makes the later check mean something: it is loading the file that
        // must move the radio to the file source.
        Click(*m_pDialog, IDC_RADIO_NONE);
        LoadFile(Path("three.bnx"), m_vThreeLines);
        // The Windows-1252 degree sign shows as such.
        QVERIFY(
            m_vThreeLines.contains(QString::fromUtf8("  receiver internal temperature °C = 21")));
        QCOMPARE(Radios(*m_pDialog), QList<bool>({false, false, true, false}));
        QCOMPARE(Text(*m_pDialog, IDC_STATUS_FILE), Path("three.bnx"));
        QCOMPARE(QString::fromStdString(m_pDialog->m_strSourceFile), Path("three.bnx"));
        // The newest line is selected.
        QCOMPARE(app_test::CurrentRow(*m_pDialog), m_vThreeLines.size() - 1);
    }

    // korvalin FILE: the window decodes the file as if it had been chosen in the
    // file dialog, a relative name taken from the working folder.
    void fileFromTheCommandLine() {
        // The working folder belongs to the whole process, so it is put back right after the call.
        // The wait for the lines comes later, so the relative name must not depend on the folder
        // any more once OpenRecording() returns; the full path in the status shows that it was
        // resolved.
        const QString strWorking = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_oDir.path()));
        OpenRecording(*m_pDialog, "three.bnx");
        QVERIFY(QDir::setCurrent(strWorking));
        QTRY_COMPARE_WITH_TIMEOUT(ListLines(*m_pDialog), m_vThreeLines, kPatienceMs);
        QCOMPARE(Radios(*m_pDialog), QList<bool>({false, false, true, false}));
        QCOMPARE(Text(*m_pDialog, IDC_STATUS_FILE), Path("three.bnx"));
        QCOMPARE(QString::fromStdString(m_pDialog->m_strSourceFile), Path("three.bnx"));
    }

    void listKeepsTheNewest1000Lines() {
        LoadFile(Path("many.bnx"), m_vManyLines.mid(m_vManyLines.size() - kMaxListLines));
        QCOMPARE(app_test::CurrentRow(*m_pDialog), kMaxListLines - 1);
        // Lines that the window adds itself follow the same rule.
        Click(*m_pDialog, IDC_CLEAR_BUFFER);
        const QStringList vLines = ListLines(*m_pDialog);
        // The three rows of the clear button are added at the end of a full list, so three old
        // ones have to go and the size stays the same.
        QCOMPARE(vLines.size(), kMaxListLines);
        QCOMPARE(vLines.mid(kMaxListLines - 3), QStringList({"", kClearLine, ""}));
        QCOMPARE(vLines.first(), m_vManyLines[m_vManyLines.size() - kMaxListLines + 3]);
    }

    // A 0-byte file and a missing path decode nothing; Cancel changes nothing.
    void fileSourceEdgeCases() {
        LoadFile(Path("three.bnx"), m_vThreeLines);
        Click(*m_pDialog, IDC_CLEAR_BUFFER);

        // LoadFile() is not used here, as an empty file adds no lines to wait for. The status text
        // is already set when the click returns.
        AnswerFileDialog(Path("empty.bnx"));
        Click(*m_pDialog, IDC_FILE_BROWSE);
        QCOMPARE(Text(*m_pDialog, IDC_STATUS_FILE), Path("empty.bnx"));

        // Back to "none", so that the next check shows the radio moving to the file source even
        // for a path that does not exist.
        Click(*m_pDialog, IDC_RADIO_NONE);
        AnswerFileDialog(Path("missing.bnx"));
        Click(*m_pDialog, IDC_FILE_BROWSE);
        QCOMPARE(Radios(*m_pDialog), QList<bool>({false, false, true, false}));
        // The status keeps the last file that could be read, whereas m_strSourceFile takes the
        // path that was chosen. After a missing file the two differ.
        QCOMPARE(Text(*m_pDialog, IDC_STATUS_FILE), Path("empty.bnx"));
        QCOMPARE(QString::fromStdString(m_pDialog->m_strSourceFile), Path("missing.bnx"));

        Click(*m_pDialog, IDC_RADIO_NONE);
        // A null answer stands for Cancel: the radio stays on "none" and the chosen path stays as
        // it was.
        AnswerFileDialog(QString());
        Click(*m_pDialog, IDC_FILE_BROWSE);
        QCOMPARE(Radios(*m_pDialog), QList<bool>({false, false, false, true}));
        QCOMPARE(QString::fromStdString(m_pDialog->m_strSourceFile), Path("missing.bnx"));

        // Nothing came of the empty chunk: the next file's lines follow the clear lines.
        LoadFile(Path("three.bnx"),
                 m_vThreeLines + QStringList({"", kClearLine, ""}) + m_vThreeLines);

        // The path that was chosen last is saved, whether it could be read or not.
        AnswerFileDialog(Path("missing.bnx"));
        Click(*m_pDialog, IDC_FILE_BROWSE);
        Close();
        QCOMPARE(SettingsLine(SettingsPath(), 2), Path("missing.bnx").toUtf8());
    }

    void valueSwitch() {
        // The value box is on in a new window, so this click switches the values off, and it does
        // so before the file is decoded.
        Click(*m_pDialog, IDC_CHECK_VALUE);
        LoadFile(Path("three.bnx"), m_vThreeLinesNoValues);
        // Shows that the switch has something to leave out; if both lists were equal, the
        // comparison of the loaded lines would not depend on it.
        QVERIFY(m_vThreeLinesNoValues.size() < m_vThreeLines.size());
        // The switch acts on what is decoded from now on: the rows already in the list stay
        // without values, and only the second load shows them.
        Click(*m_pDialog, IDC_CHECK_VALUE);
        Click(*m_pDialog, IDC_CLEAR_BUFFER);
        LoadFile(Path("three.bnx"),
                 m_vThreeLinesNoValues + QStringList({"", kClearLine, ""}) + m_vThreeLines);
    }

    void logsSwitchOnAndOff() {
        CReaderDlg& oDialog = *m_pDialog;
        oDialog.SetDlgItemText(IDC_EDIT_BINLOG, Path("out.bin").toUtf8().constData());
        oDialog.SetDlgItemText(IDC_EDIT_TEXTLOG, Path("out.txt").toUtf8().constData());
        Click(oDialog, IDC_CHECK_BINLOG);
        Click(oDialog, IDC_CHECK_TEXTLOG);
        // While a log is on, its name and browse button are locked, so the name shown is the file
        // being written.
        for (const int iId :
             {IDC_EDIT_BINLOG, IDC_BINLOG_BROWSE, IDC_EDIT_TEXTLOG, IDC_TEXTLOG_BROWSE}) {
            QVERIFY(!oDialog.GetDlgItem(iId)->isEnabled());
        }
        // The logs belong to the global decoder, not to the window, so its flags are checked
        // besides the boxes.
        QCOMPARE(g_oDecoder.IsBinaryLogging(), 1);
        QCOMPARE(g_oDecoder.IsTextLogging(), 1);
        LoadFile(Path("three.bnx"), m_vThreeLines);
        // The window's own lines are not logged.
        Click(oDialog, IDC_CLEAR_BUFFER);
        // Both logs are switched off before their files are read, so that nothing is still held
        // back in an open file. LoadFile() has already waited for the last decoded line, so the
        // stream is complete.
        Click(oDialog, IDC_CHECK_BINLOG);
        Click(oDialog, IDC_CHECK_TEXTLOG);
        for (const int iId :
             {IDC_EDIT_BINLOG, IDC_BINLOG_BROWSE, IDC_EDIT_TEXTLOG, IDC_TEXTLOG_BROWSE}) {
            QVERIFY(oDialog.GetDlgItem(iId)->isEnabled());
        }
        QCOMPARE(g_oDecoder.IsTextLogging(), 0);

        // The binary log must equal the input byte for byte, with nothing added for the clear
        // button.
        QCOMPARE(app_test::ReadBytes(Path("out.bin")),
                 QByteArray(reinterpret_cast<const char*>(m_abyThree.data()),
                            static_cast<qsizetype>(m_abyThree.size())));
        // The text log holds the decoder's Windows-1252 bytes, each line ended by "\r\n". The
        // converted lines would not match: a degree sign is one byte there and two in UTF-8.
        QByteArray abyExpected;
        for (const std::string& strLine : m_vThreeRaw) {
            abyExpected += QByteArray::fromStdString(strLine) + "\r\n";
        }
        QCOMPARE(app_test::ReadBytes(Path("out.txt")), abyExpected);

        // On again with the same name and "Overwrite": the file starts anew.
        app_test::AnswerChoice(QStringLiteral("Overwrite"));
        Click(oDialog, IDC_CHECK_TEXTLOG);
        // The old content is gone as soon as the log is switched on, not only when the first line
        // is written.
        QCOMPARE(QFileInfo(Path("out.txt")).size(), 0);
        Click(oDialog, IDC_CHECK_TEXTLOG);

        // A name that cannot be made: said so, logging stays off, nothing is written.
        oDialog.SetDlgItemText(IDC_EDIT_BINLOG, Path("no/such/folder.bin").toUtf8().constData());
        app_test::AnswerChoice(QStringLiteral("OK"));
        Click(oDialog, IDC_CHECK_BINLOG);
        QCOMPARE(g_oDecoder.IsBinaryLogging(), 0);
        QVERIFY(!IsChecked(oDialog, IDC_CHECK_BINLOG));
        QVERIFY(!QFile::exists(Path("no/such/folder.bin")));
    }

    // A log file that holds something: overwrite, append, or cancel (which leaves
    // the file and logging off); an empty or missing file is not asked about.
    void logOverwriteQuestion_data() {
        QTest::addColumn<bool>("bBinary");
        QTest::addColumn<QString>("strAnswer");
        QTest::addColumn<QByteArray>("abyAfter");
        QTest::addColumn<bool>("bLogging");
        // The file starts as "old\n" and the test then writes the line "x". Overwrite leaves
        // "x\r\n", Append "old\nx\r\n", and Cancel the old four bytes.
        QTest::newRow("text, overwrite") << false << "Overwrite" << QByteArray("x\r\n") << true;
        QTest::newRow("text, append") << false << "Append" << QByteArray("old\nx\r\n") << true;
        QTest::newRow("text, cancel") << false << "Cancel" << QByteArray("old\n") << false;
        // Enter keeps what the log holds.
        QTest::newRow("text, Enter") << false << "" << QByteArray("old\nx\r\n") << true;
        // The binary rows decode nothing, so an appended log keeps just what it had.
        QTest::newRow("binary, append") << true << "Append" << QByteArray("old\n") << true;
        QTest::newRow("binary, cancel") << true << "Cancel" << QByteArray("old\n") << false;
    }

    void logOverwriteQuestion() {
        QFETCH(bool, bBinary);
        QFETCH(QString, strAnswer);
        QFETCH(QByteArray, abyAfter);
        QFETCH(bool, bLogging);
        CReaderDlg& oDialog = *m_pDialog;
        const int iCheck = bBinary ? IDC_CHECK_BINLOG : IDC_CHECK_TEXTLOG;
        const int iEdit = bBinary ? IDC_EDIT_BINLOG : IDC_EDIT_TEXTLOG;
        const QString strPath = Path(bBinary ? "asked.bin" : "asked.txt");
        // These four bytes are the size the question has to name, "4 bytes", and being there at
        // all is what makes the window ask.
        QVERIFY(app_test::WriteBytes(strPath, {'o', 'l', 'd', '\n'}));
        oDialog.SetDlgItemText(iEdit, strPath.toUtf8().constData());
        QString strQuestion;
        QMessageBox::Icon eIcon = QMessageBox::NoIcon;
        // The text and icon are filled in while the click below has the question open, so both
        // variables have to be there before it and outlive it.
        app_test::AnswerChoice(strAnswer, &strQuestion, &eIcon);
        Click(oDialog, iCheck);
        QCOMPARE(eIcon, QMessageBox::Question);
        QVERIFY(strQuestion.contains(strPath));
        QVERIFY(strQuestion.contains(QStringLiteral("4 bytes")));
        QCOMPARE(IsChecked(oDialog, iCheck), bLogging);
        QCOMPARE(oDialog.GetDlgItem(iEdit)->isEnabled(), !bLogging);
        // The line goes straight to the decoder without a source. Only the text log takes lines,
        // so the binary rows skip this.
        if (!bBinary && bLogging) {
            g_oDecoder.WriteLine("x");
        }
        // Switching off closes the file before it is read. After Cancel the box is already off,
        // and a click would ask again.
        if (bLogging) {
            Click(oDialog, iCheck);
        }
        QCOMPARE(app_test::ReadBytes(strPath), abyAfter);

        // An empty file is taken without a question.
        QVERIFY(app_test::WriteBytes(strPath, {}));
        // No answer is prepared for this click, since no question may come.
        Click(oDialog, iCheck);
        QVERIFY(IsChecked(oDialog, iCheck));
        Click(oDialog, iCheck);
    }

    // A log that cannot be opened is said so, and its box goes off again.
    void logThatCannotBeOpened() {
        CReaderDlg& oDialog = *m_pDialog;
        const QString strPath = Path("no-such-folder/t.txt");
        oDialog.SetDlgItemText(IDC_EDIT_TEXTLOG, strPath.toUtf8().constData());
        QString strMessage;
        QMessageBox::Icon eIcon = QMessageBox::NoIcon;
        app_test::AnswerChoice(QStringLiteral("OK"), &strMessage, &eIcon);
        Click(oDialog, IDC_CHECK_TEXTLOG);
        // A failure comes as an error, unlike the overwrite question, which has the question icon.
        QCOMPARE(eIcon, QMessageBox::Critical);
        QVERIFY(strMessage.contains(strPath));
        QVERIFY(strMessage.contains(QStringLiteral("cannot be opened")));
        QVERIFY(!IsChecked(oDialog, IDC_CHECK_TEXTLOG));
        QVERIFY(oDialog.GetDlgItem(IDC_EDIT_TEXTLOG)->isEnabled());
        QCOMPARE(g_oDecoder.IsTextLogging(), 0);
    }

    // A write that fails during a run is said so once, and the log goes off.
    void logWriteThatFailsLater() {
        CReaderDlg& oDialog = *m_pDialog;
        // On Linux this device opens without error but refuses each write as if the disk were
        // full. The log therefore goes on normally and fails only at the first line, which is the
        // case wanted here.
        oDialog.SetDlgItemText(IDC_EDIT_TEXTLOG, "/dev/full");
        Click(oDialog, IDC_CHECK_TEXTLOG);
        QCOMPARE(g_oDecoder.IsTextLogging(), 1);
        QString strMessage;
        // Prepared before the write, because the message appears on its own during the wait below
        // and not in answer to a click.
        app_test::AnswerChoice(QStringLiteral("OK"), &strMessage);
        g_oDecoder.WriteLine("a line the full device cannot take");
        // The decoder's failure reaches the window through the event loop, so the message is
        // waited for; the box and the name field are checked only after it has come.
        QTRY_VERIFY(!strMessage.isEmpty());
        QVERIFY(strMessage.contains(QStringLiteral("/dev/full")));
        QVERIFY(strMessage.contains(QStringLiteral("cannot be written")));
        QVERIFY(!IsChecked(oDialog, IDC_CHECK_TEXTLOG));
        QVERIFY(oDialog.GetDlgItem(IDC_EDIT_TEXTLOG)->isEnabled());
        QCOMPARE(g_oDecoder.IsTextLogging(), 0);
    }

    // A log is never written into the recording being read, whichever of the two
    // comes second: the log stays off, or the recording is not read, and it does not grow.
    void logIntoTheRecordingBeingReadIsRefused() {
        CTestReaderDlg& oDialog = *m_pDialog;
        const QString strRecording = Path("kept.bnx");
        QVERIFY(app_test::WriteBytes(strRecording, m_abyMany));
        // On Unix this makes a symbolic link. The log's name then differs from the recording's, so
        // comparing names would not notice that both are one file.
        QVERIFY(QFile::link(strRecording, Path("kept-link.bnx")));
        LoadFile(strRecording, m_vManyLines.mid(m_vManyLines.size() - kMaxListLines));

        oDialog.SetDlgItemText(IDC_EDIT_BINLOG, Path("kept-link.bnx").toUtf8().constData());
        QString strMessage;
        app_test::AnswerChoice(QStringLiteral("OK"), &strMessage);
        Click(oDialog, IDC_CHECK_BINLOG);
        // The message gives the name as it was typed, the link, and not the file it leads to.
        QVERIFY(strMessage.contains(Path("kept-link.bnx")));
        QVERIFY(strMessage.contains(QStringLiteral("cannot be opened: it is the file being read")));
        QVERIFY(!IsChecked(oDialog, IDC_CHECK_BINLOG));
        QVERIFY(oDialog.GetDlgItem(IDC_EDIT_BINLOG)->isEnabled());
        QCOMPARE(g_oDecoder.IsBinaryLogging(), 0);

        // Once another source is chosen the log may go there; the recording is then not read.
        Click(oDialog, IDC_RADIO_NONE);
        // The recording is not empty, so the question comes here too. Append keeps its content,
        // which the size check at the end relies on.
        app_test::AnswerChoice(QStringLiteral("Append"));
        Click(oDialog, IDC_CHECK_BINLOG);
        QVERIFY(IsChecked(oDialog, IDC_CHECK_BINLOG));
        // The three rows serve as a mark: if they are still the last ones later, nothing was
        // decoded after them.
        Click(oDialog, IDC_CLEAR_BUFFER);
        // The variable still holds the first refusal's text; it is emptied so that the next check
        // can only see a new message.
        strMessage.clear();
        app_test::AnswerChoice(QStringLiteral("OK"), &strMessage);
        // Sets the path and loads it directly, without the file dialog, so the refusal has to come
        // from LoadSourceFile() itself.
        oDialog.m_strSourceFile = strRecording.toStdString();
        oDialog.LoadSourceFile();
        QVERIFY(strMessage.contains(
            QStringLiteral("The file %1 cannot be read: the binary log writes to it.")
                .arg(strRecording)));
        QCOMPARE(Radios(oDialog), QList<bool>({false, false, false, true}));
        // That nothing happens cannot be polled for, so the decode worker gets a fixed time in
        // which unwanted lines would show up.
        QTest::qWait(300);
        QCOMPARE(ListLines(oDialog).mid(kMaxListLines - 3), QStringList({"", kClearLine, ""}));
        Click(oDialog, IDC_CHECK_BINLOG);
        QCOMPARE(QFileInfo(strRecording).size(), static_cast<qint64>(m_abyMany.size()));
    }

    // Nor into the COM port: a log on the port is refused, and so is the port of a log.
    void logIntoTheComPortIsRefused() {
        CTestReaderDlg& oDialog = *m_pDialog;
        // A plain file name takes the port's place; no device is needed, because the COM start is
        // only counted here.
        const QString strPort = Path("port");
        // The port goes into a buffer of fixed size, and snprintf ends the text within it. The
        // check only works with a path that fits, as a cut one would no longer name the log's
        // file.
        std::snprintf(oDialog.m_oComSettingsDlg.m_szPort, sizeof oDialog.m_oComSettingsDlg.m_szPort,
                      "%s", strPort.toUtf8().constData());
        oDialog.SetDlgItemText(IDC_EDIT_TEXTLOG, strPort.toUtf8().constData());
        Click(oDialog, IDC_CHECK_TEXTLOG);
        QVERIFY(IsChecked(oDialog, IDC_CHECK_TEXTLOG));
        QString strMessage;
        app_test::AnswerChoice(QStringLiteral("OK"), &strMessage);
        Click(oDialog, IDC_RADIO_COM);
        QCOMPARE(strMessage,
                 QStringLiteral("The port %1 cannot be opened: the text log writes to it.")
                     .arg(strPort));
        // The refusal comes before StartComSource(), so the port is never touched while the log
        // has it.
        QCOMPARE(oDialog.m_iComStarts, 0);
        QVERIFY(!IsChecked(oDialog, IDC_RADIO_COM));

        // Now the other way round: with the log off the port may be started, and then the log is
        // the one refused.
        Click(oDialog, IDC_CHECK_TEXTLOG);
        Click(oDialog, IDC_RADIO_COM);
        QCOMPARE(oDialog.m_iComStarts, 1);
        strMessage.clear();
        app_test::AnswerChoice(QStringLiteral("OK"), &strMessage);
        Click(oDialog, IDC_CHECK_TEXTLOG);
        QVERIFY(strMessage.contains(QStringLiteral("it is the COM port being read")));
        QVERIFY(!IsChecked(oDialog, IDC_CHECK_TEXTLOG));
        QCOMPARE(g_oDecoder.IsTextLogging(), 0);
    }

    // The two logs are never one file, however the names are written.
    void logsAreNeverOneFile() {
        CReaderDlg& oDialog = *m_pDialog;
        oDialog.SetDlgItemText(IDC_EDIT_TEXTLOG, Path("both.log").toUtf8().constData());
        // The "/./" changes the spelling and not the file, so the two names differ as text but
        // mean the same log.
        oDialog.SetDlgItemText(
            IDC_EDIT_BINLOG, (m_oDir.path() + QStringLiteral("/./both.log")).toUtf8().constData());
        // The text log goes on first and therefore has the file; the binary log, coming second, is
        // refused and the first one must stay on.
        Click(oDialog, IDC_CHECK_TEXTLOG);
        QString strMessage;
        app_test::AnswerChoice(QStringLiteral("OK"), &strMessage);
        Click(oDialog, IDC_CHECK_BINLOG);
        QVERIFY(strMessage.contains(QStringLiteral("cannot be opened: it is the text log")));
        QVERIFY(!IsChecked(oDialog, IDC_CHECK_BINLOG));
        QVERIFY(IsChecked(oDialog, IDC_CHECK_TEXTLOG));
        // The decoder is shared by the tests, so the log is not left on.
        Click(oDialog, IDC_CHECK_TEXTLOG);
    }

    void logNameFromSaveDialog() {
        AnswerFileDialog(Path("chosen.txt"));
        Click(*m_pDialog, IDC_TEXTLOG_BROWSE);
        QCOMPARE(Text(*m_pDialog, IDC_EDIT_TEXTLOG), Path("chosen.txt"));
        // Cancel in the save dialog keeps the name that was there, here the default.
        AnswerFileDialog(QString());
        Click(*m_pDialog, IDC_BINLOG_BROWSE);
        QCOMPARE(Text(*m_pDialog, IDC_EDIT_BINLOG), QStringLiteral("LogFile.bin"));
        // The settings are written on closing, so the file is read only after it; cleanup() then
        // finds no window left to close.
        Close();
        QCOMPARE(SettingsLine(SettingsPath(), 4), Path("chosen.txt").toUtf8());
    }

    // The byte counters go on over the end of a stream and into the next one;
    // only "abort decoding and clear buffer" starts them anew.
    void countersLastUntilCleared() {
        binex_test::Bytes aby = {0x11, 0x22, 0x33};  // forms no record: skipped
        aby.insert(aby.end(), m_abyThree.begin(), m_abyThree.end());
        QVERIFY(app_test::WriteBytes(Path("junk-first.bnx"), aby));
        const COutputPanel& oPanel = m_pDialog->m_oOutput;
        // The same file is read twice without a clear in between. The second round must show the
        // sums: 2 * 3 = 6 skipped bytes, and twice the file's size received.
        for (const uint64_t ui64Times : {1, 2}) {
            AnswerFileDialog(Path("junk-first.bnx"));
            Click(*m_pDialog, IDC_FILE_BROWSE);
            QTRY_COMPARE_WITH_TIMEOUT(oPanel.Counts().ui64BytesReceived, ui64Times * aby.size(),
                                      kPatienceMs);
            QTRY_COMPARE_WITH_TIMEOUT(oPanel.Counts().ui64BytesSkipped, ui64Times * 3, kPatienceMs);
            // A tick after the stream has ended leaves them.
            QTest::qWait(1500);
            // Checked again after the wait, this time without polling, so a counter that was reset
            // or went on counting at a tick would fail here.
            QCOMPARE(oPanel.Counts().ui64BytesReceived, ui64Times * aby.size());
            QCOMPARE(oPanel.Counts().ui64BytesSkipped, ui64Times * 3);
        }
        Click(*m_pDialog, IDC_CLEAR_BUFFER);
        // The counters return to 0 some time after the click, so the first is polled; the second
        // must be back at 0 by then.
        QTRY_COMPARE_WITH_TIMEOUT(oPanel.Counts().ui64BytesReceived, uint64_t{0}, kPatienceMs);
        QCOMPARE(oPanel.Counts().ui64BytesSkipped, uint64_t{0});
    }

    void abortAndClearWithNoSource() {
        Click(*m_pDialog, IDC_CLEAR_BUFFER);
        QCOMPARE(ListLines(*m_pDialog), QStringList({"", kClearLine, ""}));
    }

    // Escape, Enter off a push button and the close box all end the program
    // and save the settings; Enter on a push button presses that button.
    void closingSaves_data() {
        // iResult is what DoModal() returns: Enter on a control that is no push button counts as
        // OK, Escape and the close box as Cancel. The settings are saved in each case.
        QTest::addColumn<QString>("strHow");
        QTest::addColumn<int>("iResult");
        QTest::newRow("Escape") << "Escape" << IDCANCEL;
        QTest::newRow("Enter on a check box") << "Enter" << IDOK;
        QTest::newRow("close box") << "close" << IDCANCEL;
        QTest::newRow("Enter on a push button, then Escape") << "button" << IDCANCEL;
    }

    void closingSaves() {
        QFETCH(QString, strHow);
        QFETCH(int, iResult);
        // This test runs its own dialog through DoModal(), so the one from init() has to go first,
        // as there is one main window at a time. cleanup() then finds nothing to close.
        Close();
        CTestReaderDlg oDialog(SettingsPath().toStdString());
        SetMainWindow(&oDialog);
        QStringList vLinesOnEnter;
        // The keys have to be arranged in advance, because DoModal() returns only when the dialog
        // has ended. The lambda uses the locals by reference, and they live until after that call.
        WhenShown([&](QWidget* pWindow) {
            oDialog.SetDlgItemText(IDC_EDIT_BINLOG, "renamed.bin");
            if (strHow == QLatin1String("Escape")) {
                QTest::keyClick(oDialog.GetDlgItem(IDC_LIST_OUTPUT), Qt::Key_Escape);
            } else if (strHow == QLatin1String("Enter")) {
                QTest::keyClick(oDialog.GetDlgItem(IDC_CHECK_VALUE), Qt::Key_Return);
            } else if (strHow == QLatin1String("close")) {
                pWindow->close();
            } else {
                // Enter presses the clear button and must not close the window: its rows are read
                // at once, and the Escape that follows is what ends the dialog.
                QTest::keyClick(oDialog.GetDlgItem(IDC_CLEAR_BUFFER), Qt::Key_Return);
                vLinesOnEnter = ListLines(oDialog);
                QTest::keyClick(oDialog.GetDlgItem(IDC_EDIT_TEXTLOG), Qt::Key_Escape);
            }
        });
        QCOMPARE(oDialog.DoModal(), iResult);
        oDialog.Shutdown();
        SetMainWindow(nullptr);
        // Shutdown() returns only when the decode worker has stopped, so the flag is read without
        // a wait.
        QCOMPARE(g_bDecodeRunning.load(), 0);
        QCOMPARE(SettingsLine(SettingsPath(), 3), QByteArray("renamed.bin"));
        if (strHow == QLatin1String("button")) {
            QCOMPARE(vLinesOnEnter, QStringList({"", kClearLine, ""}));
        }
    }

    // F1 and the context menu's entry each open a fresh about box.
    void aboutBoxFromF1AndContextMenu() {
        QWidget* pWindow = m_pDialog->GetSafeHwnd();
        QStringList vCaptions;
        // Each about box adds its title, so the size of vCaptions is the number of boxes opened: 1
        // after F1, 2 after the menu.
        auto fnAnswerAbout = [&vCaptions](QWidget* pAbout) {
            vCaptions << pAbout->windowTitle();
            QTest::keyClick(pAbout, Qt::Key_Escape);
        };
        QVERIFY(QTest::qWaitForWindowActive(pWindow));
        WhenShown(fnAnswerAbout, "about box");
        QTest::keyClick(pWindow, Qt::Key_F1);
        QTRY_COMPARE_WITH_TIMEOUT(vCaptions.size(), 1, kPatienceMs);

        QString strEntry;
        WhenShown(
            [&](QWidget* pPopup) {
                auto* pMenu = qobject_cast<QMenu*>(pPopup);
                for (const QAction* pAction : pMenu->actions()) {
                    // A separator is noted as "|". The expected "|&Info über Korvalin..." thus
                    // means a separator and then one entry, where "&" marks its access key.
                    strEntry += pAction->isSeparator() ? QStringLiteral("|") : pAction->text();
                }
                // Set up from inside the menu's handler, just before the key that opens the box:
                // the next window to answer is then the about box and not the menu itself.
                WhenShown(fnAnswerAbout, "about box");
                // Nothing is selected when the menu opens. Down goes to the first entry that can
                // be chosen, past the separator, and Return takes it.
                QTest::keyClick(pMenu, Qt::Key_Down);
                QTest::keyClick(pMenu, Qt::Key_Return);
            },
            "context menu", app_test::EWindow::Popup);
        // The event is built by hand with the same point twice, once in the window's coordinates
        // and once in the screen's, where the menu is to open.
        QContextMenuEvent oEvent(QContextMenuEvent::Mouse, QPoint(5, 5),
                                 pWindow->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(pWindow, &oEvent);
        QTRY_COMPARE_WITH_TIMEOUT(vCaptions.size(), 2, kPatienceMs);
        QCOMPARE(strEntry, QString::fromUtf8("|&Info über Korvalin..."));
        QCOMPARE(vCaptions, QStringList(2, QString::fromUtf8("Info über Korvalin")));
    }

    void comSettingsLabel_data() {
        QTest::addColumn<QList<int>>("vPick");  // port, baud, data bits, parity, stop bits, flow
        QTest::addColumn<QString>("strTypedPort");
        QTest::addColumn<QString>("strLabel");
        // Nothing is picked or typed, so OK confirms the boxes as they open. The label joins port,
        // baud rate, data bits, parity, stop bits and flow control with "-".
        QTest::newRow("defaults") << QList<int>() << QString()
                                  << QStringLiteral("/dev/ttyS0-115200-8-N-0-N");
        // The Port box lists only the devices present: the ports are typed.
        QTest::newRow("COM2 9600 7 E 2 HW")
            << QList<int>({-1, 6, 2, 1, 2, 1}) << QStringLiteral("/dev/ttyS1")
            << QStringLiteral("/dev/ttyS1-9600-7-E-2-HW");
        QTest::newRow("Odd 1.5 SW")
            << QList<int>({-1, 12, 3, 2, 1, 2}) << QStringLiteral("/dev/ttyS2")
            << QStringLiteral("/dev/ttyS2-115200-8-O-1.5-SW");
        // A parity box without a selection, index -1, shows as "?" in the label, and the first
        // entry for the stop bits as "0".
        QTest::newRow("typed port, no parity")
            << QList<int>({-1, 12, 3, -1, 0, 0}) << QStringLiteral("/dev/ttyUSB9")
            << QStringLiteral("/dev/ttyUSB9-115200-8-?-0-N");
    }

    void comSettingsLabel() {
        QFETCH(QList<int>, vPick);
        QFETCH(QString, strTypedPort);
        QFETCH(QString, strLabel);
        CComSettingsDlg& oCom = m_pDialog->m_oComSettingsDlg;
        WhenShown([&](QWidget*) {
            // Same order as the numbers in vPick. In the row for COM2, {-1, 6, 2, 1, 2, 1} clears
            // the port and picks 9600, 7, E, 2 and HW.
            const int aiBoxes[] = {IDC_COMBO_PORT,   IDC_COMBO_BAUDRATE, IDC_COMBO_DATABITS,
                                   IDC_COMBO_PARITY, IDC_COMBO_STOPBITS, IDC_COMBO_FLOWCONTROL};
            for (int i = 0; i < vPick.size(); ++i) {
                qobject_cast<QComboBox*>(oCom.GetDlgItem(aiBoxes[i]))->setCurrentIndex(vPick[i]);
            }
            // Typed after the indexes are set, because choosing an index replaces the text of an
            // editable box.
            if (!strTypedPort.isEmpty()) {
                qobject_cast<QComboBox*>(oCom.GetDlgItem(IDC_COMBO_PORT))
                    ->setEditText(strTypedPort);
            }
            Click(oCom, IDOK);
        });
        Click(*m_pDialog, IDC_COM_SETTINGS);
        QCOMPARE(Text(*m_pDialog, IDC_STATUS_COM), strLabel);
        QCOMPARE(Radios(*m_pDialog), QList<bool>({true, false, false, false}));
        // OK alone selects the COM source and starts it once; no click on the radio is needed.
        QCOMPARE(m_pDialog->m_iComStarts, 1);

        // Cancel changes nothing.
        WhenShown([&](QWidget*) { Click(oCom, IDCANCEL); });
        // With "none" chosen before, Cancel must leave it so. If the dialog selected COM as OK
        // does, the radios and the count of starts would show it.
        Click(*m_pDialog, IDC_RADIO_NONE);
        Click(*m_pDialog, IDC_COM_SETTINGS);
        QCOMPARE(Text(*m_pDialog, IDC_STATUS_COM), strLabel);
        QCOMPARE(Radios(*m_pDialog), QList<bool>({false, false, false, true}));
        QCOMPARE(m_pDialog->m_iComStarts, 1);
    }

    void comRadioStartsWithoutLabel() {
        // The radio starts the source with the settings as they are. The label stays empty, since
        // it is filled in when the settings are confirmed with OK.
        Click(*m_pDialog, IDC_RADIO_COM);
        QCOMPARE(m_pDialog->m_iComStarts, 1);
        QCOMPARE(Text(*m_pDialog, IDC_STATUS_COM), QString());
    }

    void tcpIpPeerOnLoopback() {
        app_test::CTcpPeer oPeer;
        // Port 0 would mean that the peer has no port to connect to, and the steps below could
        // then only time out.
        QVERIFY(oPeer.Port() != 0);
        CTcpIpSettingsDlg& oTcpIp = m_pDialog->m_oTcpIpSettingsDlg;
        WhenShown([&](QWidget*) {
            auto* pIp = qobject_cast<CIpAddressEdit*>(oTcpIp.GetDlgItem(IDC_IPADDRESS));
            const int aiAddress[] = {127, 0, 0, 1};
            for (int i = 0; i < 4; ++i) {
                pIp->SetField(i, aiAddress[i]);
            }
            qobject_cast<QLineEdit*>(oTcpIp.GetDlgItem(IDC_EDIT_PORT))
                ->setText(QString::number(oPeer.Port()));
            Click(oTcpIp, IDOK);
        });
        Click(*m_pDialog, IDC_TCPIP_SETTINGS);
        QCOMPARE(Text(*m_pDialog, IDC_STATUS_TCPIP),
                 QStringLiteral("127.0.0.1 : %1").arg(oPeer.Port()));
        QCOMPARE(Radios(*m_pDialog), QList<bool>({false, true, false, false}));
        QCOMPARE(m_pDialog->m_bTcpIpActive, 1);
        // The window connects in its own time, so accepting is tried again while its events go on
        // being handled.
        QTRY_VERIFY_WITH_TIMEOUT(oPeer.Accept(), kPatienceMs);
        QVERIFY(oPeer.Send(m_abyThree));
        // The lines about the connection come in among the decoded ones, so they are left out here
        // and looked for separately below.
        QTRY_COMPARE_WITH_TIMEOUT(DecodedLines(*m_pDialog), m_vThreeLines, kPatienceMs);
        QTRY_VERIFY(
            ListLines(*m_pDialog)
                .contains(
                    QStringLiteral("*** TCP/IP 127.0.0.1 : %1: connected").arg(oPeer.Port())));

        Click(*m_pDialog, IDC_RADIO_NONE);
        // Leaving the source switches it off before the click returns, so no wait is needed.
        QCOMPARE(m_pDialog->m_bTcpIpActive, 0);
        Close();
        // The address and port are saved as one line of five numbers with commas, for example
        // 127,0,0,1,5000.
        QCOMPARE(SettingsLine(SettingsPath(), 1),
                 QByteArray("127,0,0,1,") + QByteArray::number(oPeer.Port()));
    }

    void comPortOnPseudoTerminal() {
        app_test::SPty oPty;
        QVERIFY(oPty.Open());
        const char* const pszSlave = oPty.szSlave;
        // The only test that lets the real reader start. It has to be set before OK in the
        // settings, which starts it.
        m_pDialog->m_bRealComStart = true;
        CComSettingsDlg& oCom = m_pDialog->m_oComSettingsDlg;
        WhenShown([&](QWidget*) {
            qobject_cast<QComboBox*>(oCom.GetDlgItem(IDC_COMBO_PORT))
                ->setEditText(QString::fromUtf8(pszSlave));
            Click(oCom, IDOK);
        });
        Click(*m_pDialog, IDC_COM_SETTINGS);
        QCOMPARE(Text(*m_pDialog, IDC_STATUS_COM),
                 QString::fromUtf8(pszSlave) + QStringLiteral("-115200-8-N-0-N"));
        SComStartResult stStart;
        // The port is opened apart from the click, so its result is waited for. Nothing is written
        // to the terminal before lOpen has come back as 0, that is, before the reader has it open.
        QVERIFY(m_pDialog->m_oComSource.WaitForStartResult(stStart,
                                                           std::chrono::milliseconds(kPatienceMs)));
        QCOMPARE(stStart.lOpen, 0);
        // The three records must go out in one write. A short one fails here and not later as a
        // list that never fills up.
        QCOMPARE(::write(oPty.hMaster, m_abyThree.data(), m_abyThree.size()),
                 static_cast<ssize_t>(m_abyThree.size()));
        QTRY_COMPARE_WITH_TIMEOUT(DecodedLines(*m_pDialog), m_vThreeLines, kPatienceMs);
        // Typed and opened, it is offered in the Port box from now on, also after a restart.
        QCOMPARE(QByteArray::fromStdString(oCom.m_strOpenedPort), QByteArray(pszSlave));

        // Another source stops the reader.
        Click(*m_pDialog, IDC_RADIO_FILE);
        // The reader has stopped by the time the click returns, so the flag is read without a
        // wait.
        QCOMPARE(g_bComThreadRunning.load(), 0);
        Close();
        // The line breaks on both sides make sure that the whole line matches, not a longer key or
        // a longer port name.
        QVERIFY(app_test::ReadBytes(Path("window.cfg"))
                    .contains(QByteArray("\nopenedport=") + pszSlave + "\n"));
    }
};

// Supplies main() with the application object that the widgets need. The moc file is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(CMainDialogTest)
#include "MainDialogTest.moc"
