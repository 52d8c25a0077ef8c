// SPDX-License-Identifier: BSD-2-Clause
// Reading the stream in the main window: follow and scrollback, pause, find,
// filter, selection and copy, save view, the counters and the hex view. The
// lines come from a decoder of their own, through the same entries the decode
// worker uses (OnChunk, then AppendLine).
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>
#include <algorithm>

#include "AppTestSupport.h"
#include "HexView.h"

using app_test::CurrentRow;
using app_test::ListLines;
using app_test::ListOf;
using app_test::RowCount;

namespace {

binex_test::Bytes Ephemeris(int iPrn) {
    return binex_test::EncodeRecord(0x01,
                                    binex_test::EphemerisMessage(binex_test::TypicalEphemeris(iPrn),
                                                                 binex_test::EOrder::Little));
}

void Append(binex_test::Bytes& aby, const binex_test::Bytes& abyMore) {
    aby.insert(aby.end(), abyMore.begin(), abyMore.end());
}

// The recording the counters are checked against: five receiver-state records,
// one of them with a wrong check, and two ephemerides.
binex_test::Bytes KnownRecording() {
    binex_test::Bytes aby;
    for (int i = 0; i < 4; ++i) {
        Append(aby, app_test::TemperatureRecord(static_cast<uint8_t>(30 + i)));
    }
    binex_test::SReceiverState stState;
    stState.byFlags = 0x01;
    stState.byTemperature = 40;
    Append(aby, binex_test::EncodeRecord(
                    0x7d, binex_test::ReceiverStateMessage(stState, binex_test::EOrder::Little), {},
                    binex_test::ECheck::Wrong));
    Append(aby, Ephemeris(3));
    Append(aby, Ephemeris(7));
    return aby;
}

}  // namespace

class CStreamViewTest : public QObject {
    Q_OBJECT

private:
    // Decodes on this thread straight into the window, chunk by chunk.
    void Feed(const binex_test::Bytes& aby) {
        m_oDecoder.Decode(aby.data(), static_cast<uint32_t>(aby.size()));
    }
    COutputPanel& Panel() { return m_pDialog->m_oOutput; }
    QString Row(int iRow) { return ListOf(*m_pDialog)->model()->index(iRow, 0).data().toString(); }
    void SelectRow(int iRow) {
        QListView* pView = ListOf(*m_pDialog);
        pView->selectionModel()->setCurrentIndex(pView->model()->index(iRow, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    }

    QTemporaryDir m_oDir;
    std::unique_ptr<CReaderDlg> m_pDialog;
    CBinexDecoder m_oDecoder;

private slots:
    void init() {
        QFile::remove(m_oDir.filePath("window.cfg"));
        m_pDialog = std::make_unique<CReaderDlg>(m_oDir.filePath("Kvrln.cfg").toStdString());
        SetMainWindow(m_pDialog.get());
        QVERIFY(m_pDialog->Create());
        m_oDecoder.SetLocalTimeSource(&app_test::FixedLocalTime);
        m_oDecoder.SetShowValues(1);
        m_oDecoder.SetOutputDialog(m_pDialog.get());
        m_oDecoder.SetRecordListener(Panel().Listener());
    }

    void cleanup() {
        m_oDecoder.SetOutputDialog(nullptr);
        m_oDecoder.SetRecordListener(nullptr);
        m_oDecoder.CloseTextLog();
        m_pDialog->EndDialog(IDCANCEL);
        m_pDialog->Shutdown();
        SetMainWindow(nullptr);
        m_pDialog.reset();
    }

    // The list follows the newest line only while it shows the bottom; scrolled
    // up, the lines in sight stay in sight while old lines leave the scrollback.
    void followAndScrollback() {
        QListView* pView = ListOf(*m_pDialog);
        Feed(app_test::Records(60));
        QCOMPARE(RowCount(*m_pDialog), kMaxListLines);
        QCOMPARE(CurrentRow(*m_pDialog), kMaxListLines - 1);
        QVERIFY(Panel().IsFollowing());

        pView->scrollTo(pView->model()->index(500, 0), QAbstractItemView::PositionAtTop);
        SelectRow(510);
        const QString strTop = pView->indexAt(QPoint(2, 2)).data().toString();
        const QString strSelected = Row(510);
        Feed(app_test::Records(3));
        QCOMPARE(RowCount(*m_pDialog), kMaxListLines);
        QVERIFY(!Panel().IsFollowing());
        QCOMPARE(pView->currentIndex().data().toString(), strSelected);
        QVERIFY(CurrentRow(*m_pDialog) < 510);
        QCOMPARE(pView->indexAt(QPoint(2, 2)).data().toString(), strTop);

        // Back at the bottom, it follows again.
        QTest::keyClick(pView, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(Panel().IsFollowing());
        Feed(app_test::Records(1));
        QCOMPARE(CurrentRow(*m_pDialog), kMaxListLines - 1);
        QVERIFY(Row(kMaxListLines - 2).contains(QStringLiteral("end of stream")));

        // A larger scrollback keeps every line.
        Panel().SetScrollback(100000);
        Feed(app_test::Records(200));
        QCOMPARE(RowCount(*m_pDialog),
                 static_cast<int>(app_test::DecodeToLines(app_test::Records(200)).size()));
    }

    // Paused, the list stands still and counts what arrives; the text log goes on.
    void pauseCountsAndLogs() {
        const QString strLog = m_oDir.filePath("paused.txt");
        m_oDecoder.OpenTextLog(strLog.toLocal8Bit().constData());
        Feed(app_test::Records(2));
        const int iRows = RowCount(*m_pDialog);
        qobject_cast<QPushButton*>(m_pDialog->GetDlgItem(IDC_PAUSE))->click();
        QCOMPARE(ControlText(m_pDialog->GetDlgItem(IDC_PAUSE)), QStringLiteral("Resume"));
        const binex_test::Bytes abyMore = app_test::Records(3);
        const qint64 iLogBefore = QFileInfo(strLog).size();
        Feed(abyMore);
        const auto nNew = static_cast<qsizetype>(app_test::DecodeToLines(abyMore).size());
        QCOMPARE(RowCount(*m_pDialog), iRows);
        QCOMPARE(Panel().ArrivedWhilePaused(), static_cast<uint64_t>(nNew));
        QVERIFY(QFileInfo(strLog).size() > iLogBefore);
        QTRY_VERIFY(ControlText(m_pDialog->GetDlgItem(IDC_STATUS_COUNTS))
                        .contains(QStringLiteral("paused: %1 new lines").arg(nNew)));

        qobject_cast<QPushButton*>(m_pDialog->GetDlgItem(IDC_PAUSE))->click();
        QCOMPARE(RowCount(*m_pDialog), iRows + static_cast<int>(nNew));
        QCOMPARE(CurrentRow(*m_pDialog), iRows + static_cast<int>(nNew) - 1);
    }

    // Paused with a full scrollback's worth arriving: the lines in sight stay
    // until resumed, the newer ones fill what room is left, the rest is dropped
    // from the view and said so; the text log has every line.
    void pauseKeepsWhatWasInSight() {
        const QString strLog = m_oDir.filePath("paused-long.txt");
        m_oDecoder.OpenTextLog(strLog.toLocal8Bit().constData());
        Feed(app_test::Records(2));
        const int iRows = RowCount(*m_pDialog);
        const QStringList vSeen = ListLines(*m_pDialog);
        Panel().SetPaused(true);
        const binex_test::Bytes abyMore = app_test::Records(80);
        const auto nNew = static_cast<int>(app_test::DecodeToLines(abyMore).size());
        QVERIFY(iRows + nNew > kMaxListLines);
        Feed(abyMore);
        QCOMPARE(ListLines(*m_pDialog), vSeen);
        const int iDropped = iRows + nNew - kMaxListLines;
        QCOMPARE(Panel().DroppedWhilePaused(), static_cast<uint64_t>(iDropped));
        Panel().Drain();
        QTest::qWait(1100);  // the counters' tick
        auto* pCounts = qobject_cast<QLabel*>(m_pDialog->GetDlgItem(IDC_STATUS_COUNTS));
        const QString strNote =
            QStringLiteral("paused: %1 new lines, %2 of them dropped from the view")
                .arg(nNew)
                .arg(QLocale(QLocale::English).toString(iDropped));
        // At the window's default width the note is in sight, as are the rate and the failures.
        QCOMPARE(m_pDialog->GetSafeHwnd()->width(), 805);
        QVERIFY2(pCounts->text().contains(strNote), qPrintable(pCounts->text()));
        QVERIFY(pCounts->text().contains(QStringLiteral("check failures")));
        QVERIFY(pCounts->text().contains(QStringLiteral("B/s")));
        QVERIFY(pCounts->sizeHint().width() <= pCounts->width());
        QVERIFY(pCounts->sizeHint().height() <= pCounts->height());
        const QByteArray abyLog = app_test::ReadBytes(strLog);
        QCOMPARE(abyLog.count("\r\n"),
                 static_cast<qsizetype>(app_test::DecodeToLines(app_test::Records(2)).size() +
                                        static_cast<size_t>(nNew)));

        // Resumed, the list goes on from the lines it kept and follows again.
        Panel().SetPaused(false);
        QCOMPARE(RowCount(*m_pDialog), kMaxListLines);
        QCOMPARE(CurrentRow(*m_pDialog), kMaxListLines - 1);
        QVERIFY(
            pCounts->toolTip().contains(QStringLiteral("view skipped %1 lines")
                                            .arg(QLocale(QLocale::English).toString(iDropped))));
    }

    // Ctrl+F goes to the find field; Enter and F3 find onwards, Shift+F3 back, wrapping.
    void findNextAndPrevious() {
        Feed(app_test::Records(3));  // temperatures 20, 21, 22
        QWidget* pWindow = m_pDialog->GetSafeHwnd();
        QApplication::setActiveWindow(pWindow);
        QVERIFY(QTest::qWaitForWindowActive(pWindow));
        ListOf(*m_pDialog)->setFocus();
        SelectRow(0);
        QTest::keyClick(ListOf(*m_pDialog), Qt::Key_F, Qt::ControlModifier);
        auto* pFind = qobject_cast<QLineEdit*>(m_pDialog->GetDlgItem(IDC_FIND_TEXT));
        QCOMPARE(QApplication::focusWidget(), pFind);
        QTest::keyClicks(pFind, "TEMPERATURE");
        QTest::keyClick(pFind, Qt::Key_Return);
        QVERIFY(!m_pDialog->IsEnded());
        QVERIFY(Row(CurrentRow(*m_pDialog)).contains(QStringLiteral("temperature")));
        // The next "C = 2" lines: 20, 21, 22, then around to 20.
        pFind->setText(QStringLiteral("C = 2"));
        QStringList vFound;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(pFind, Qt::Key_F3);
            vFound << Row(CurrentRow(*m_pDialog)).right(2);
        }
        QCOMPARE(vFound, QStringList({"20", "21", "22", "20"}));
        QTest::keyClick(pFind, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(Row(CurrentRow(*m_pDialog)).right(2), QStringLiteral("22"));
        qobject_cast<QPushButton*>(m_pDialog->GetDlgItem(IDC_FIND_PREV))->click();
        QCOMPARE(Row(CurrentRow(*m_pDialog)).right(2), QStringLiteral("21"));
        QVERIFY(!Panel().Find(QStringLiteral("no such text"), true));
    }

    // Filtered by record ID (and sub-record), the list shows whole records of that kind only.
    void filterByRecordAndSubrecord() {
        binex_test::Bytes aby = app_test::Records(2);
        Append(aby, Ephemeris(5));
        Append(aby, app_test::Records(1));
        Feed(aby);
        auto* pRecord = qobject_cast<QComboBox*>(m_pDialog->GetDlgItem(IDC_FILTER_RECORD));
        auto* pSub = qobject_cast<QComboBox*>(m_pDialog->GetDlgItem(IDC_FILTER_SUBRECORD));
        pRecord->setCurrentText(QStringLiteral("0x01"));
        const QStringList vNav = ListLines(*m_pDialog);
        const QStringList vNavExpected = [&] {
            QStringList vLines;
            for (const std::string& strLine : app_test::DecodeToLines(Ephemeris(5))) {
                vLines << QString::fromLatin1(strLine.c_str());
            }
            // Without the time stamp and the end of the stream, which belong to no record.
            return vLines.mid(1, vLines.size() - 3);
        }();
        QCOMPARE(vNav, vNavExpected);
        // New records of the kind join the filtered list, others do not.
        Feed(app_test::Records(1));
        Feed(Ephemeris(6));
        QCOMPARE(ListLines(*m_pDialog).count(QStringLiteral("record ID: 1")), 2);
        QCOMPARE(ListLines(*m_pDialog).count(QStringLiteral("record ID: 7d")), 0);

        pRecord->setCurrentText(QStringLiteral("7d"));
        pSub->setCurrentText(QStringLiteral("0x00"));
        QCOMPARE(ListLines(*m_pDialog).count(QStringLiteral("record ID: 7d")), 4);
        pSub->setCurrentText(QStringLiteral("0x01"));
        QCOMPARE(RowCount(*m_pDialog), 0);
        // A kind from the record table's list names its ID too.
        pRecord->setCurrentIndex(0);
        pSub->setCurrentIndex(pSub->findText(QStringLiteral("0x7d-00 receiver state")));
        QVERIFY(pSub->currentIndex() > 0);
        QCOMPARE(pRecord->currentText(), QStringLiteral("0x7d"));
        QCOMPARE(ListLines(*m_pDialog).count(QStringLiteral("record ID: 7d")), 4);
        QVERIFY(pRecord->findText(QStringLiteral("0x00 site metadata")) > 0);
        pRecord->setCurrentIndex(0);
        pSub->setCurrentIndex(0);
        QVERIFY(ListLines(*m_pDialog)
                    .contains(QStringLiteral("Timestamp (added by Korvalin): "
                                             "12:34:56.789")));
    }

    // Several lines selected: Ctrl+C copies them in order; save view writes the list.
    void selectionCopyAndSaveView() {
        Feed(app_test::Records(2));
        QListView* pView = ListOf(*m_pDialog);
        const QAbstractItemModel* pModel = pView->model();
        pView->selectionModel()->select(QItemSelection(pModel->index(5, 0), pModel->index(7, 0)),
                                        QItemSelectionModel::ClearAndSelect);
        pView->selectionModel()->select(pModel->index(2, 0), QItemSelectionModel::Select);
        QTest::keyClick(pView, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringList({Row(2), Row(5), Row(6), Row(7)}).join(QLatin1Char('\n')) +
                     QLatin1Char('\n'));

        auto* pRecord = qobject_cast<QComboBox*>(m_pDialog->GetDlgItem(IDC_FILTER_RECORD));
        pRecord->setCurrentText(QStringLiteral("0x7d"));
        const QString strPath = m_oDir.filePath("view.txt");
        QVERIFY(Panel().SaveView(strPath.toStdString()));
        QByteArray abyExpected;
        for (const QString& strLine : ListLines(*m_pDialog)) {
            abyExpected += strLine.toLatin1() + "\r\n";
        }
        QCOMPARE(app_test::ReadBytes(strPath), abyExpected);
    }

    // The counters of a recording whose contents are known, and their clear.
    void countersOfKnownRecording() {
        Feed(KnownRecording());
        const SStreamCounts& stCounts = Panel().Counts();
        QCOMPARE(stCounts.ui64Records, uint64_t{7});
        QCOMPARE(stCounts.ui64CheckFailures, uint64_t{1});
        QCOMPARE(stCounts.mapRecords.at({0x7d, 0x00}), uint64_t{5});
        QCOMPARE(stCounts.mapRecords.at({0x01, 0x01}), uint64_t{2});
        QTRY_VERIFY(ControlText(m_pDialog->GetDlgItem(IDC_STATUS_COUNTS))
                        .startsWith(QStringLiteral("records 7 | check failures 1 | received %1 B")
                                        .arg(KnownRecording().size())));
        QVERIFY(ControlText(m_pDialog->GetDlgItem(IDC_STATUS_COUNTS))
                    .endsWith(QStringLiteral("\nby kind: 0x01/01 2, 0x7d/00 5")));
        QVERIFY(!ControlText(m_pDialog->GetDlgItem(IDC_STATUS_COUNTS))
                     .contains(QStringLiteral("view skipped")));
        qobject_cast<QPushButton*>(m_pDialog->GetDlgItem(IDC_CLEAR_BUFFER))->click();
        QCOMPARE(Panel().Counts().ui64Records, uint64_t{0});
        QVERIFY(ControlText(m_pDialog->GetDlgItem(IDC_STATUS_COUNTS))
                    .startsWith(QStringLiteral("records 0 | check failures 0")));
    }

    // The hex view shows the record under the cursor, its parts marked.
    void hexViewOfCurrentRecord() {
        const binex_test::Bytes abyFirst = app_test::TemperatureRecord(33);
        binex_test::Bytes aby = abyFirst;
        Append(aby, Ephemeris(9));
        Feed(aby);
        const auto iRow = ListLines(*m_pDialog)
                              .indexOf(QString::fromUtf8("  receiver internal "
                                                         "temperature °C = 33"));
        QVERIFY(iRow > 0);
        SelectRow(static_cast<int>(iRow));
        qobject_cast<QPushButton*>(m_pDialog->GetDlgItem(IDC_HEX_VIEW))->click();
        const QString strHex = Panel().HexText();
        QString strBytes;
        for (const uint8_t byByte : abyFirst) {
            strBytes += QStringLiteral("%1 ").arg(byByte, 2, 16, QLatin1Char('0'));
        }
        QTextDocument oDocument;
        oDocument.setHtml(strHex);
        const QString strPlain = oDocument.toPlainText();
        QVERIFY2(strPlain.contains(QStringLiteral("Record 0x7d, sub-record 0x00, %1 bytes: header "
                                                  "3, message 9, check 1")
                                       .arg(abyFirst.size())),
                 qPrintable(strPlain));
        QVERIFY2(strPlain.simplified().contains(strBytes.simplified().left(23)),
                 qPrintable(strPlain));
        // A line outside records has none.
        SelectRow(0);
        QVERIFY(Panel().HexText().contains(QStringLiteral("no record")));
        // The ephemeris is a record of its own.
        SelectRow(static_cast<int>(ListLines(*m_pDialog).indexOf(QStringLiteral("record ID: 1"))));
        oDocument.setHtml(Panel().HexText());
        QVERIFY(oDocument.toPlainText().startsWith(QStringLiteral("Record 0x01, sub-record 0x01")));
    }

    // Beside the hex, 16 bytes to a row, the characters: printable bytes as
    // themselves (markup characters too), others as dots, a short last row's
    // characters under those of the rows above.
    void hexViewCharacterColumn() {
        const binex_test::Bytes abyRecord = binex_test::EncodeRecord(
            0x00, binex_test::MetadataMessage(1000, 0, 1, {{0x04, "Graz<&>Lustbuehel", {}}},
                                              binex_test::EOrder::Little));
        Feed(abyRecord);
        SelectRow(static_cast<int>(ListLines(*m_pDialog).indexOf(QStringLiteral("record ID: 0"))));
        Panel().ShowHexView();
        QTextDocument oDocument;
        oDocument.setHtml(Panel().HexText());
        const QStringList vRows = oDocument.toPlainText().split(QLatin1Char('\n'));
        const auto iFirst = vRows.indexOf(QRegularExpression(QStringLiteral("^000000  .*")));
        QVERIFY2(iFirst > 0 && iFirst + 1 < vRows.size(), qPrintable(vRows.join('\n')));
        // Sync byte, ID, length, minutes, quarter seconds, source, field ID and
        // length: 11 bytes before the text.
        QVERIFY2(vRows[iFirst].endsWith(QStringLiteral("3c  ...........Graz<")),
                 qPrintable(vRows[iFirst]));
        QCOMPARE(vRows[iFirst].left(14), QStringLiteral("000000  c2 00 "));
        const QString strLast = vRows[iFirst + 1];
        QVERIFY2(strLast.startsWith(QStringLiteral("000010  26 3e 4c ")), qPrintable(strLast));
        const char cCheck = static_cast<char>(abyRecord.back());
        const QString strChars = QStringLiteral("&>Lustbuehel") +
                                 QLatin1Char(cCheck >= 0x20 && cCheck < 0x7f ? cCheck : '.');
        QCOMPARE(strLast.mid(vRows[iFirst].size() - 16), strChars);
    }

    // The bytes of the selected line are marked in the hex view, and clicking
    // bytes selects the lines that tell of them: the narrowest around a byte.
    void hexViewMarksLinesAndPicksThem() {
        const binex_test::Bytes abyRecord = app_test::TemperatureRecord(33);
        Feed(abyRecord);
        const QStringList vLines = ListLines(*m_pDialog);
        SelectRow(static_cast<int>(vLines.indexOf(QStringLiteral("record ID: 7d"))));
        Panel().ShowHexView();
        CHexView* pHex = nullptr;
        for (QWidget* pWindow : QApplication::topLevelWidgets()) {
            if (pWindow->windowTitle() == QStringLiteral("Hex view")) {
                pHex = static_cast<CHexView*>(pWindow);
            }
        }
        QVERIFY(pHex != nullptr);
        const QString strTemperature = QString::fromUtf8("  receiver internal temperature °C = 33");
        const uint32_t ulEnd = static_cast<uint32_t>(abyRecord.size());
        // The line, and the bytes of the record it tells of.
        const struct {
            QString strLine;
            uint32_t ulFirst;
            uint32_t ulEnd;
        } astCases[] = {
            {QStringLiteral("------------------------------------ Header "
                            "------------------------------------"),
             0, 3},
            {QStringLiteral("synchronization byte: c2"), 0, 1},
            {QStringLiteral("record ID: 7d"), 1, 2},
            {QStringLiteral("record message length: 9"), 2, 3},
            {QStringLiteral("------------------ record ID 0x7d (Receiver Internal State) "
                            "--------------------"),
             3, ulEnd - 1},
            {QStringLiteral("timestamp (number of minutes since 6.0 Jan 1980)  = 1000 "), 4, 8},
            {strTemperature, 11, 12},
            {QStringLiteral("crc/checkum ok"), ulEnd - 1, ulEnd},
            {QStringLiteral("--------------------------------- end of record "
                            "--------------------------------"),
             0, ulEnd},
        };
        const QRegularExpression oMarked(QStringLiteral("color:#fff'>([0-9a-f]{2})</span>"));
        for (const auto& stCase : astCases) {
            const auto iRow = vLines.indexOf(stCase.strLine);
            QVERIFY2(iRow >= 0, qPrintable(stCase.strLine));
            SelectRow(static_cast<int>(iRow));
            QString strMarked;
            for (const auto& oMatch : oMarked.globalMatch(Panel().HexText())) {
                strMarked += oMatch.captured(1);
            }
            QString strExpected;
            for (uint32_t i = stCase.ulFirst; i < stCase.ulEnd; ++i) {
                strExpected += QStringLiteral("%1").arg(abyRecord[i], 2, 16, QLatin1Char('0'));
            }
            QVERIFY2(strMarked == strExpected, qPrintable(stCase.strLine + ": " + strMarked));
        }

        // A click on a byte, in the hex or the character column, picks its lines.
        QTextEdit* pText = pHex->TextEdit();
        auto fnClick = [&](uint32_t ulByte, bool bCharacters) {
            const QString strPlain = pText->toPlainText();
            const auto iRowStart = strPlain.indexOf(
                QStringLiteral("%1  ").arg(ulByte / 16 * 16, 6, 16, QLatin1Char('0')));
            const int iPosition =
                static_cast<int>(iRowStart) + (bCharacters ? 57 + static_cast<int>(ulByte % 16)
                                                           : 8 + 3 * static_cast<int>(ulByte % 16));
            QTextCursor oCursor(pText->document());
            oCursor.setPosition(iPosition);
            const QRect oLeft = pText->cursorRect(oCursor);
            oCursor.setPosition(iPosition + 1);
            const QRect oRight = pText->cursorRect(oCursor);
            QTest::mouseClick(pText->viewport(), Qt::LeftButton, {},
                              QPoint((3 * oLeft.x() + oRight.x()) / 4, oLeft.center().y()));
        };
        auto fnSelected = [&] {
            QStringList vSelected;
            QModelIndexList vRows = ListOf(*m_pDialog)->selectionModel()->selectedRows();
            std::sort(vRows.begin(), vRows.end());
            for (const QModelIndex& oIndex : vRows) {
                vSelected << oIndex.data().toString();
            }
            return vSelected;
        };
        pHex->Show(Panel().HexText());
        fnClick(0, false);
        QTRY_COMPARE(fnSelected(), QStringList({QStringLiteral("synchronization byte: c2"),
                                                QStringLiteral("format: little endian"),
                                                QStringLiteral("readable: forward")}));
        fnClick(1, true);
        QTRY_COMPARE(fnSelected(), QStringList({QStringLiteral("record ID: 7d")}));
        fnClick(11, false);
        QTRY_COMPARE(fnSelected(), QStringList({strTemperature}));
        // The minutes take four bytes and two lines.
        fnClick(6, true);
        QTRY_COMPARE(fnSelected(),
                     QStringList({QStringLiteral(
                                      "timestamp (number of minutes since 6.0 Jan 1980)  = 1000 "),
                                  QStringLiteral("(= year: 1980, +0 days)")}));
        fnClick(ulEnd - 1, false);
        QTRY_COMPARE(fnSelected(), QStringList({QStringLiteral("checking crc/checksum ... "),
                                                QStringLiteral("crc/checkum ok")}));
        // Picking keeps the record in the view, its picked bytes marked.
        QVERIFY(Panel().HexText().contains(QStringLiteral("color:#fff'>%1</span>")
                                               .arg(abyRecord.back(), 2, 16, QLatin1Char('0'))));
    }
};

QTEST_MAIN(CStreamViewTest)
#include "StreamViewTest.moc"
