// SPDX-License-Identifier: BSD-2-Clause
#include "OutputPanel.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "BinexDecoder.h"
#include "CommonDialogs.h"
#include "Dialog.h"
#include "HexView.h"
#include "RecordTable.h"
#include "Windows1252.h"
#include "resource.h"

namespace {

// Lines that may wait for the window; more than this while the window is busy
// and the oldest waiting lines are not shown (the text log still has them).
constexpr uint32_t kPendingLines = 65536;
// Raw bytes of the newest records that may wait for their lines.
constexpr size_t kPendingRawBytes = 2u << 20;
// The window writes this line when the user clears; the counts start anew with it.
constexpr const char* kClearLine =
    "------------------------ clear buffer, abort decoding --------------------------";
// Lines of the window's own about its sources start so.
constexpr const char* kStatePrefix = "*** ";
constexpr int kTickMs = 1000;

const uint32_t kScrollbackChoices[] = {1000, 10000, 100000, 1000000};

QString Hex2(uint32_t ulValue) {
    return QStringLiteral("0x%1").arg(ulValue, 2, 16, QLatin1Char('0'));
}

QString ByteCount(uint64_t ui64Bytes) {
    if (ui64Bytes < 10000) {
        return QStringLiteral("%1 B").arg(ui64Bytes);
    }
    if (ui64Bytes < 10000000) {
        return QStringLiteral("%1 kB").arg(static_cast<double>(ui64Bytes) / 1000.0, 0, 'f', 1);
    }
    return QStringLiteral("%1 MB").arg(static_cast<double>(ui64Bytes) / 1e6, 0, 'f', 1);
}

// Case-insensitive search of an ASCII needle in a single-byte line.
bool Contains(const char* pszLine, const QByteArray& abyNeedle) {
    const size_t nNeedle = static_cast<size_t>(abyNeedle.size());
    const size_t nLine = std::strlen(pszLine);
    if (nNeedle == 0 || nNeedle > nLine) {
        return nNeedle == 0;
    }
    for (size_t i = 0; i + nNeedle <= nLine; ++i) {
        size_t j = 0;
        while (j < nNeedle &&
               std::tolower(static_cast<unsigned char>(pszLine[i + j])) ==
                   static_cast<unsigned char>(abyNeedle[static_cast<qsizetype>(j)])) {
            ++j;
        }
        if (j == nNeedle) {
            return true;
        }
    }
    return false;
}

// Parses "0x7f", "7f" or "127"-as-hex, up to the first space (the kind's name
// follows it); -1 for anything else.
int64_t ParseHexChoice(const QString& strText) {
    QString strValue = strText.trimmed().section(QLatin1Char(' '), 0, 0);
    if (strValue.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        strValue = strValue.mid(2);
    }
    bool bOk = false;
    const uint64_t ui64Value = strValue.toULongLong(&bOk, 16);
    return bOk && ui64Value < 0xFFFFFFFFull ? static_cast<int64_t>(ui64Value) : -1;
}

// "0x7f-05 multi-GNSS observables": the kind's ID and sub-record; false for other text.
bool ParseKindChoice(const QString& strText, int64_t& i64Record, int64_t& i64Subrecord) {
    const QString strLabel = strText.trimmed().section(QLatin1Char(' '), 0, 0);
    if (!strLabel.contains(QLatin1Char('-'))) {
        return false;
    }
    i64Record = ParseHexChoice(strLabel.section(QLatin1Char('-'), 0, 0));
    i64Subrecord = ParseHexChoice(strLabel.section(QLatin1Char('-'), 1, 1));
    return i64Record >= 0 && i64Subrecord >= 0;
}

QString KindLabel(uint32_t ulRecordId, int iSubrecord) {
    char szLabel[16];
    RecordKindLabel(ulRecordId, iSubrecord, szLabel, sizeof szLabel);
    return QString::fromLatin1(szLabel);
}

}  // namespace

// Model.

int CLineModel::rowCount(const QModelIndex& oParent) const {
    return oParent.isValid() ? 0 : static_cast<int>(m_dqRows.size());
}

QVariant CLineModel::data(const QModelIndex& oIndex, int iRole) const {
    if (!oIndex.isValid() || oIndex.row() >= static_cast<int>(m_dqRows.size())) {
        return {};
    }
    const uint64_t ui64Line = m_dqRows[static_cast<size_t>(oIndex.row())];
    if (iRole == Qt::DisplayRole) {
        return FromWindows1252(m_oStore.Text(ui64Line));
    }
    if (iRole == Qt::ForegroundRole) {
        const uint8_t byFlags = m_oStore.Tag(ui64Line).byFlags;
        if (byFlags & kLineCheckFailed) {
            return QColor(Qt::red);
        }
        if (byFlags & kLineState) {
            return QColor(Qt::darkBlue);
        }
    }
    return {};
}

int CLineModel::RowOf(uint64_t ui64Line) const {
    const auto it = std::lower_bound(m_dqRows.begin(), m_dqRows.end(), ui64Line);
    return it != m_dqRows.end() && *it == ui64Line ? static_cast<int>(it - m_dqRows.begin()) : -1;
}

bool CLineModel::Passes(uint64_t ui64Line) const {
    if (!IsFiltered()) {
        return true;
    }
    const SLineTag stTag = m_oStore.Tag(ui64Line);
    return (m_ulRecordId == kNoRecord || stTag.ulRecordId == m_ulRecordId) &&
           (m_iSubrecord == kNoSubrecord || stTag.iSubrecord == m_iSubrecord) &&
           stTag.ulRecordId != kNoRecord;
}

int CLineModel::DropGone() {
    size_t nGone = 0;
    while (nGone < m_dqRows.size() && !m_oStore.Holds(m_dqRows[nGone])) {
        ++nGone;
    }
    if (nGone > 0) {
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(nGone) - 1);
        m_dqRows.erase(m_dqRows.begin(), m_dqRows.begin() + static_cast<std::ptrdiff_t>(nGone));
        endRemoveRows();
    }
    return static_cast<int>(nGone);
}

void CLineModel::Publish(uint64_t ui64Limit) {
    uint64_t ui64Line = std::max(m_ui64Published, m_oStore.First());
    ui64Limit = std::min(ui64Limit, m_oStore.End());
    if (ui64Line >= ui64Limit) {
        return;
    }
    std::vector<uint64_t> vNew;
    if (!IsFiltered()) {
        vNew.reserve(static_cast<size_t>(ui64Limit - ui64Line));
    }
    for (; ui64Line < ui64Limit; ++ui64Line) {
        if (Passes(ui64Line)) {
            vNew.push_back(ui64Line);
        }
    }
    m_ui64Published = ui64Limit;
    if (vNew.empty()) {
        return;
    }
    const int iFirst = static_cast<int>(m_dqRows.size());
    beginInsertRows(QModelIndex(), iFirst, iFirst + static_cast<int>(vNew.size()) - 1);
    m_dqRows.insert(m_dqRows.end(), vNew.begin(), vNew.end());
    endInsertRows();
}

void CLineModel::SetFilter(uint32_t ulRecordId, int iSubrecord) {
    beginResetModel();
    m_ulRecordId = ulRecordId;
    m_iSubrecord = iSubrecord;
    m_dqRows.clear();
    for (uint64_t ui64Line = m_oStore.First(); ui64Line < m_ui64Published; ++ui64Line) {
        if (Passes(ui64Line)) {
            m_dqRows.push_back(ui64Line);
        }
    }
    endResetModel();
}

void CLineModel::Reset() {
    beginResetModel();
    m_dqRows.clear();
    m_ui64Published = m_oStore.End();
    endResetModel();
}

// Panel.

COutputPanel::COutputPanel()
    : m_pPending(std::make_unique<SPendingLine[]>(kPendingLines)),
      m_pPendingRaw(std::make_unique<uint8_t[]>(kPendingRawBytes)),
      m_oWindowThread(std::this_thread::get_id()) {
    m_oListeners.Add(&m_oCounter);
    m_oListeners.Add(&m_oTap);
    m_hWakeEvent = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_hWakeEvent >= 0) {
        m_pWakeNotifier = std::make_unique<QSocketNotifier>(m_hWakeEvent, QSocketNotifier::Read);
        QObject::connect(m_pWakeNotifier.get(), &QSocketNotifier::activated, this, [this] {
            uint64_t ui64Count = 0;
            // Only empties the counter; the lines are in the queue.
            if (::read(m_hWakeEvent, &ui64Count, sizeof ui64Count) < 0) {
                ui64Count = 0;
            }
            Drain();
        });
    }
}

COutputPanel::~COutputPanel() {
    m_pWakeNotifier.reset();
    if (m_hWakeEvent >= 0) {
        ::close(m_hWakeEvent);
    }
}

bool COutputPanel::PostLine(const char* pszLine, size_t nLength, const SLineBytes& stBytes) {
    bool bWake = false;
    {
        std::lock_guard<std::mutex> oLock(m_oLock);
        const uint32_t ulSlot = (m_ulPendingFirst + m_ulPendingCount) % kPendingLines;
        if (m_ulPendingCount == kPendingLines) {
            m_ulPendingFirst = (m_ulPendingFirst + 1) % kPendingLines;
            ++m_ui64LinesLost;
        } else {
            ++m_ulPendingCount;
        }
        if (nLength > sizeof(SPendingLine::szText) - 1) {
            nLength = sizeof(SPendingLine::szText) - 1;
        }
        std::memcpy(m_pPending[ulSlot].szText, pszLine, nLength);
        m_pPending[ulSlot].szText[nLength] = '\0';
        m_pPending[ulSlot].stEvent = SLineEvent();
        m_pPending[ulSlot].stBytes = stBytes;
        if (m_stHeldEvent.eKind != ELineEvent::None &&
            std::this_thread::get_id() == m_oEventThread) {
            m_pPending[ulSlot].stEvent = m_stHeldEvent;
            m_stHeldEvent = SLineEvent();
        }
        ++m_ui64Posted;
        bWake = !m_bWakeSent;
        m_bWakeSent = true;
    }
    if (std::this_thread::get_id() == m_oWindowThread) {
        return true;
    }
    if (bWake && m_hWakeEvent >= 0) {
        const uint64_t ui64One = 1;
        // Cannot fail short of a full counter, which would still wake the window.
        if (::write(m_hWakeEvent, &ui64One, sizeof ui64One) < 0) {
            return false;
        }
    }
    return false;
}

void COutputPanel::PostChunk(const uint8_t* /*pbyChunk*/, uint32_t ulLength) {
    m_ui64ChunkBytes += ulLength;
}

void COutputPanel::CEventTap::OnRecordStart(const SRecordEvent& stRecord) {
    SLineEvent stEvent;
    stEvent.eKind = ELineEvent::RecordStart;
    stEvent.ulRecordId = stRecord.ulRecordID;
    m_oPanel.HoldEvent(stEvent, nullptr);
}

void COutputPanel::CEventTap::OnRecordEnd(const SRecordEvent& stRecord) {
    if (stRecord.eVerdict == ECheckVerdict::Incomplete) {
        // Its lines end without the end of the record: the start told all there is.
        return;
    }
    SLineEvent stEvent;
    stEvent.eKind = ELineEvent::RecordEnd;
    stEvent.ulRecordId = stRecord.ulRecordID;
    stEvent.iSubrecord = static_cast<int16_t>(stRecord.iSubrecord);
    stEvent.bCheckFailed = stRecord.eVerdict == ECheckVerdict::Failed;
    stEvent.ulLength = stRecord.ulLength;
    stEvent.ulMessageStart = stRecord.ulMessageStart;
    stEvent.ulCheckStart = stRecord.ulMessageStart + stRecord.ulMessageLength;
    m_oPanel.HoldEvent(stEvent, stRecord.pbyRecord);
}

void COutputPanel::HoldEvent(const SLineEvent& stEvent, const uint8_t* pbyRecord) {
    std::lock_guard<std::mutex> oLock(m_oLock);
    m_stHeldEvent = stEvent;
    m_oEventThread = std::this_thread::get_id();
    if (pbyRecord == nullptr || stEvent.ulLength == 0 || stEvent.ulLength > kPendingRawBytes) {
        m_stHeldEvent.ulLength = 0;
        return;
    }
    // A record never wraps: it starts again at the ring's beginning.
    uint64_t ui64Raw = m_ui64PendingRawEnd;
    if (ui64Raw % kPendingRawBytes + stEvent.ulLength > kPendingRawBytes) {
        ui64Raw += kPendingRawBytes - ui64Raw % kPendingRawBytes;
    }
    std::memcpy(m_pPendingRaw.get() + ui64Raw % kPendingRawBytes, pbyRecord, stEvent.ulLength);
    m_stHeldEvent.ui64Raw = ui64Raw;
    m_ui64PendingRawEnd = ui64Raw + stEvent.ulLength;
}

const uint8_t* COutputPanel::PendingRaw(const SLineEvent& stEvent) const {
    if (stEvent.ulLength == 0 || m_ui64PendingRawEnd - stEvent.ui64Raw > kPendingRawBytes) {
        return nullptr;
    }
    return m_pPendingRaw.get() + stEvent.ui64Raw % kPendingRawBytes;
}

void COutputPanel::Attach(CDialog& oDialog) {
    m_pDialog = &oDialog;
    m_pView = qobject_cast<QListView*>(oDialog.GetDlgItem(IDC_LIST_OUTPUT));
    if (m_pView == nullptr) {
        return;
    }
    m_pView->setModel(&m_oModel);
    m_pView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pView->setUniformItemSizes(true);
    m_pView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pView->installEventFilter(this);
    QObject::connect(m_pView, &QWidget::customContextMenuRequested, this,
                     &COutputPanel::ShowContextMenu);
    QObject::connect(m_pView->selectionModel(), &QItemSelectionModel::currentChanged, this,
                     &COutputPanel::OnCurrentChanged);
    QObject::connect(m_pView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     &COutputPanel::OnCurrentChanged);
    QObject::connect(m_pView, &QAbstractItemView::doubleClicked, this, &COutputPanel::ShowHexView);

    QWidget* pWindow = oDialog.GetSafeHwnd();
    auto fnShortcut = [this, pWindow](const QKeySequence& oKey, auto fnAction) {
        auto* pShortcut = new QShortcut(oKey, pWindow);
        QObject::connect(pShortcut, &QShortcut::activated, this, fnAction);
    };
    auto* pFind = qobject_cast<QLineEdit*>(oDialog.GetDlgItem(IDC_FIND_TEXT));
    if (pFind != nullptr) {
        pFind->setPlaceholderText(QStringLiteral("Find (Ctrl+F)"));
        pFind->setClearButtonEnabled(true);
        pFind->installEventFilter(this);
        fnShortcut(QKeySequence::Find, [pFind] {
            pFind->setFocus(Qt::ShortcutFocusReason);
            pFind->selectAll();
        });
        fnShortcut(QKeySequence::FindNext, [this, pFind] { Find(pFind->text(), true); });
        fnShortcut(QKeySequence::FindPrevious, [this, pFind] { Find(pFind->text(), false); });
    }
    fnShortcut(QKeySequence::Save, [this] { SaveViewAs(); });
    fnShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), [this] { ShowHexView(); });
    fnShortcut(QKeySequence(Qt::Key_Pause), [this] { SetPaused(!m_bPaused); });

    for (const int iId : {IDC_FILTER_RECORD, IDC_FILTER_SUBRECORD}) {
        auto* pBox = qobject_cast<QComboBox*>(oDialog.GetDlgItem(iId));
        if (pBox == nullptr) {
            continue;
        }
        pBox->clear();
        if (iId == IDC_FILTER_RECORD) {
            pBox->addItem(QStringLiteral("all records"));
            // Each ID once; one without sub-records is a kind of its own and has its name.
            for (size_t i = 0; i < g_nSubrecordKinds; ++i) {
                const SSubrecordKind& stKind = g_astSubrecordKinds[i];
                if (i > 0 && g_astSubrecordKinds[i - 1].ulRecordID == stKind.ulRecordID) {
                    continue;
                }
                QString strItem = KindLabel(stKind.ulRecordID, -1);
                if (stKind.iSubrecord < 0) {
                    strItem += QLatin1Char(' ') + QString::fromLatin1(stKind.pszName);
                }
                pBox->addItem(strItem);
            }
        } else {
            pBox->addItem(QStringLiteral("any sub-record"));
            for (size_t i = 0; i < g_nSubrecordKinds; ++i) {
                const SSubrecordKind& stKind = g_astSubrecordKinds[i];
                if (stKind.iSubrecord >= 0) {
                    pBox->addItem(KindLabel(stKind.ulRecordID, stKind.iSubrecord) +
                                  QLatin1Char(' ') + QString::fromLatin1(stKind.pszName));
                }
            }
        }
        pBox->setCurrentIndex(0);
        // Enter and Escape act in the box, not on the window: the box hears them
        // after its line edit.
        pBox->installEventFilter(this);
        QObject::connect(pBox, &QComboBox::currentTextChanged, this,
                         [this, iId] { OnFilterEdited(iId); });
    }

    if (QWidget* pCounts = oDialog.GetDlgItem(IDC_STATUS_COUNTS)) {
        pCounts->installEventFilter(this);
    }
    m_pTimer = new QTimer(pWindow);
    m_pTimer->setInterval(kTickMs);
    QObject::connect(m_pTimer, &QTimer::timeout, this, &COutputPanel::Tick);
    m_pTimer->start();
    UpdateStatus();
    Drain();
}

void COutputPanel::Detach() {
    if (m_pHexView != nullptr) {
        delete m_pHexView.data();
    }
    if (m_pView != nullptr) {
        m_pView->removeEventFilter(this);
        m_pView->setModel(nullptr);
    }
    m_pView = nullptr;
    m_pDialog = nullptr;
}

bool COutputPanel::IsFollowing() const {
    if (m_pView == nullptr) {
        return true;
    }
    const QScrollBar* pBar = m_pView->verticalScrollBar();
    const int iRows = m_oModel.rowCount();
    const int iCurrent = m_pView->currentIndex().row();
    const bool bAtBottom = pBar->value() >= pBar->maximum();
    return bAtBottom && (iCurrent < 0 || iCurrent >= iRows - 1);
}

void COutputPanel::Drain() {
    if (m_pView == nullptr) {
        // The lines wait for the window.
        return;
    }
    bool bCleared = false;
    uint64_t ui64OpenRecordLine = m_ui64OpenRecordLine;
    {
        std::lock_guard<std::mutex> oLock(m_oLock);
        for (uint32_t i = 0; i < m_ulPendingCount; ++i) {
            const SPendingLine& stPending = m_pPending[(m_ulPendingFirst + i) % kPendingLines];
            const char* pszLine = stPending.szText;
            const SLineEvent& stEvent = stPending.stEvent;
            SLineTag stTag;
            bool bEnded = false;
            if (std::strncmp(pszLine, kStatePrefix, std::strlen(kStatePrefix)) == 0) {
                stTag.byFlags = kLineState;
            } else {
                stTag = m_oTagger.Tag(pszLine, bEnded);
            }
            if (std::strcmp(pszLine, kClearLine) == 0) {
                bCleared = true;
                m_oTagger.Reset();
            }
            if (stEvent.eKind != ELineEvent::None && stTag.ui64Record != 0) {
                // The decoder's event names the record's kind.
                stTag = m_oTagger.SetKind(stEvent.ulRecordId, stEvent.eKind == ELineEvent::RecordEnd
                                                                  ? stEvent.iSubrecord
                                                                  : stTag.iSubrecord);
            }
            const bool bOpens = stTag.ui64Record != 0 && stTag.ui64Record != m_ui64LastRecord;
            if (m_bPaused && !m_oStore.HasRoomFor(pszLine)) {
                // Paused, the lines in sight stay: a newer line that would push one
                // out is dropped from the view (the text log has it).
                ++m_ui64PausedDropped;
                if (bOpens) {
                    ui64OpenRecordLine = m_oStore.End();
                    m_ui64LastRecord = stTag.ui64Record;
                }
                if (stTag.ui64Record != 0) {
                    m_stLastTag = stTag;
                }
                if (bEnded || (stTag.ui64Record == 0 && stTag.byFlags != kLineState)) {
                    ui64OpenRecordLine = UINT64_MAX;
                }
                continue;
            }
            if (stEvent.eKind == ELineEvent::RecordEnd && stTag.ui64Record != 0) {
                if (const uint8_t* pbyRaw = PendingRaw(stEvent)) {
                    m_oStore.AppendRawRecord(stTag.ui64Record, pbyRaw, stEvent.ulLength,
                                             stEvent.ulMessageStart, stEvent.ulCheckStart);
                }
                if (stEvent.bCheckFailed) {
                    // The check's line comes just before the end of its record.
                    m_oStore.AddFlags(m_oStore.End() - 1, stTag.ui64Record, kLineCheckFailed);
                }
            }
            stTag.ulBytesFirst = stPending.stBytes.ulFirst;
            stTag.ulBytesEnd = stPending.stBytes.ulEnd;
            const uint64_t ui64Line = m_oStore.Append(pszLine, stTag);
            if (bOpens) {
                ui64OpenRecordLine = ui64Line;
                m_ui64LastRecord = stTag.ui64Record;
            } else if (stTag.ui64Record != 0 && (stTag.ulRecordId != m_stLastTag.ulRecordId ||
                                                 stTag.iSubrecord != m_stLastTag.iSubrecord)) {
                // The record's ID or sub-record became known: its earlier lines learn it too.
                m_oStore.RetagRecord(stTag.ui64Record, stTag.ulRecordId, stTag.iSubrecord);
            }
            if (stTag.ui64Record != 0) {
                m_stLastTag = stTag;
            }
            if (bEnded || (stTag.ui64Record == 0 && stTag.byFlags != kLineState)) {
                ui64OpenRecordLine = UINT64_MAX;
            }
        }
        m_ui64LinesSeen += m_ulPendingCount;
        m_ulPendingFirst = 0;
        m_ulPendingCount = 0;
        m_bWakeSent = false;
    }
    if (bCleared) {
        ClearCounts();
    }
    m_ui64OpenRecordLine = ui64OpenRecordLine;
    const bool bWasFollowing = IsFollowing();
    const uint64_t ui64TopLine = TopLine();
    m_oModel.DropGone();
    if (!m_bPaused) {
        // A filtered list waits for the record's end: its ID may come later than its first lines.
        m_oModel.Publish(m_oModel.IsFiltered() ? std::min(m_oStore.End(), m_ui64OpenRecordLine)
                                               : m_oStore.End());
    }
    UpdateView(bWasFollowing, ui64TopLine);
}

uint64_t COutputPanel::TopLine() const {
    if (m_pView == nullptr) {
        return UINT64_MAX;
    }
    const QModelIndex oTop = m_pView->indexAt(QPoint(1, 1));
    return oTop.isValid() ? m_oModel.LineAt(oTop.row()) : UINT64_MAX;
}

void COutputPanel::UpdateView(bool bWasFollowing, uint64_t ui64TopLine) {
    if (m_pView == nullptr) {
        return;
    }
    const int iRows = m_oModel.rowCount();
    if (bWasFollowing && !m_bPaused) {
        if (iRows > 0) {
            const QModelIndex oLast = m_oModel.index(iRows - 1);
            m_pView->selectionModel()->setCurrentIndex(oLast, QItemSelectionModel::ClearAndSelect);
        }
        m_pView->scrollToBottom();
    } else if (ui64TopLine != UINT64_MAX && TopLine() != ui64TopLine) {
        // Rows left at the top: the lines in sight stay in sight while they are kept.
        const auto it =
            std::lower_bound(m_oModel.Rows().begin(), m_oModel.Rows().end(), ui64TopLine);
        const int iRow = static_cast<int>(it - m_oModel.Rows().begin());
        m_pView->scrollTo(m_oModel.index(std::min(iRow, std::max(0, iRows - 1))),
                          QAbstractItemView::PositionAtTop);
    }
}

uint64_t COutputPanel::ArrivedWhilePaused() const {
    return m_bPaused ? m_ui64LinesSeen - m_ui64PausedAt : 0;
}

void COutputPanel::SetPaused(bool bPaused) {
    if (bPaused == m_bPaused) {
        return;
    }
    m_bPaused = bPaused;
    m_ui64PausedAt = m_ui64LinesSeen;
    // What a pause dropped from the view stays counted with the lines the view skipped.
    m_ui64ViewDropped += m_ui64PausedDropped;
    m_ui64PausedDropped = 0;
    if (m_pDialog != nullptr) {
        m_pDialog->SetDlgItemText(IDC_PAUSE, bPaused ? "Resume" : "Pause");
    }
    if (!bPaused) {
        Drain();
        const bool bFollow = true;
        UpdateView(bFollow, UINT64_MAX);
    }
    UpdateStatus();
}

void COutputPanel::SetScrollback(uint32_t ulLines) {
    Drain();
    m_oStore.SetCapacity(ulLines);
    m_oModel.Reset();
    m_ui64OpenRecordLine = UINT64_MAX;
    UpdateStatus();
}

bool COutputPanel::Find(const QString& strText, bool bForward) {
    if (m_pView == nullptr || strText.isEmpty()) {
        return false;
    }
    const QByteArray abyNeedle = strText.toLower().toLatin1();
    const int iRows = m_oModel.rowCount();
    if (iRows == 0) {
        return false;
    }
    const int iCurrent = m_pView->currentIndex().row();
    int iRow = iCurrent < 0 ? (bForward ? -1 : iRows) : iCurrent;
    for (int i = 0; i < iRows; ++i) {
        iRow = bForward ? (iRow + 1) % iRows : (iRow - 1 + iRows) % iRows;
        if (Contains(m_oStore.Text(m_oModel.LineAt(iRow)), abyNeedle)) {
            const QModelIndex oIndex = m_oModel.index(iRow);
            m_pView->selectionModel()->setCurrentIndex(oIndex, QItemSelectionModel::ClearAndSelect);
            m_pView->scrollTo(oIndex, QAbstractItemView::PositionAtCenter);
            return true;
        }
    }
    return false;
}

void COutputPanel::SetFilter(uint32_t ulRecordId, int iSubrecord) {
    m_oModel.SetFilter(ulRecordId, iSubrecord);
    if (m_pView != nullptr) {
        UpdateView(true, UINT64_MAX);
    }
}

void COutputPanel::OnFilterEdited(int iEditedId) {
    if (m_pDialog == nullptr) {
        return;
    }
    auto* pRecord = qobject_cast<QComboBox*>(m_pDialog->GetDlgItem(IDC_FILTER_RECORD));
    auto* pSub = qobject_cast<QComboBox*>(m_pDialog->GetDlgItem(IDC_FILTER_SUBRECORD));
    if (pRecord == nullptr || pSub == nullptr) {
        return;
    }
    int64_t i64Record = ParseHexChoice(pRecord->currentText());
    int64_t i64Sub = ParseHexChoice(pSub->currentText());
    int64_t i64KindRecord = -1;
    if (ParseKindChoice(pSub->currentText(), i64KindRecord, i64Sub) && i64KindRecord != i64Record) {
        if (iEditedId == IDC_FILTER_SUBRECORD) {
            // A kind chosen names its record ID too: the ID's box shows it.
            const QSignalBlocker oBlock(pRecord);
            const QString strId = KindLabel(static_cast<uint32_t>(i64KindRecord), -1);
            const int iIndex = pRecord->findText(strId, Qt::MatchStartsWith);
            if (iIndex >= 0) {
                pRecord->setCurrentIndex(iIndex);
            } else {
                pRecord->setCurrentText(strId);
            }
            i64Record = i64KindRecord;
        } else {
            // Another ID chosen: the kind of the old one no longer applies.
            const QSignalBlocker oBlock(pSub);
            pSub->setCurrentIndex(0);
            i64Sub = -1;
        }
    }
    SetFilter(i64Record < 0 ? kNoRecord : static_cast<uint32_t>(i64Record),
              i64Sub < 0 || i64Sub > 0xFF ? kNoSubrecord : static_cast<int>(i64Sub));
}

QString COutputPanel::SelectedText() const {
    if (m_pView == nullptr) {
        return {};
    }
    QModelIndexList vSelected = m_pView->selectionModel()->selectedRows();
    std::sort(vSelected.begin(), vSelected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString strText;
    for (const QModelIndex& oIndex : vSelected) {
        strText += FromWindows1252(m_oStore.Text(m_oModel.LineAt(oIndex.row())));
        strText += QLatin1Char('\n');
    }
    return strText;
}

void COutputPanel::CopySelection() const {
    QApplication::clipboard()->setText(SelectedText());
}

bool COutputPanel::SaveView(const std::string& strPath) const {
    const int hFile = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (hFile < 0) {
        return false;
    }
    // The text log's form: the single-byte line and CR LF.
    std::string strBlock;
    bool bOk = true;
    const int iRows = m_oModel.rowCount();
    for (int iRow = 0; iRow < iRows && bOk; ++iRow) {
        strBlock += m_oStore.Text(m_oModel.LineAt(iRow));
        strBlock += "\r\n";
        if (strBlock.size() > 65536 || iRow == iRows - 1) {
            bOk = ::write(hFile, strBlock.data(), strBlock.size()) ==
                  static_cast<ssize_t>(strBlock.size());
            strBlock.clear();
        }
    }
    return ::close(hFile) == 0 && bOk;
}

void COutputPanel::SaveViewAs() {
    CFileDialog oDialog(false, "txt", "view.txt", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||");
    if (oDialog.DoModal() == IDOK) {
        SaveView(oDialog.GetPathName());
    }
}

QString COutputPanel::HexText() const {
    if (m_pView == nullptr || !m_pView->currentIndex().isValid()) {
        return {};
    }
    const SLineTag stTag = m_oStore.Tag(m_oModel.LineAt(m_pView->currentIndex().row()));
    // The selected lines of the record tell which of its bytes to mark.
    std::vector<SLineBytes> vMarked;
    for (const QModelIndex& oIndex : m_pView->selectionModel()->selectedRows()) {
        const SLineTag stSelected = m_oStore.Tag(m_oModel.LineAt(oIndex.row()));
        if (stSelected.ui64Record == stTag.ui64Record &&
            stSelected.ulBytesEnd > stSelected.ulBytesFirst) {
            vMarked.push_back({stSelected.ulBytesFirst, stSelected.ulBytesEnd});
        }
    }
    return HexRecordHtml(m_oStore, stTag, vMarked);
}

void COutputPanel::SelectLinesOfBytes(uint32_t ulFirst, uint32_t ulEnd) {
    if (m_pView == nullptr || !m_pView->currentIndex().isValid()) {
        return;
    }
    const int iCurrent = m_pView->currentIndex().row();
    const uint64_t ui64Record = m_oStore.Tag(m_oModel.LineAt(iCurrent)).ui64Record;
    if (ui64Record == 0) {
        return;
    }
    // A record's rows are next to each other.
    auto fnTag = [this](int iRow) { return m_oStore.Tag(m_oModel.LineAt(iRow)); };
    int iFirstRow = iCurrent;
    while (iFirstRow > 0 && fnTag(iFirstRow - 1).ui64Record == ui64Record) {
        --iFirstRow;
    }
    int iEndRow = iCurrent + 1;
    while (iEndRow < m_oModel.rowCount() && fnTag(iEndRow).ui64Record == ui64Record) {
        ++iEndRow;
    }
    QItemSelection oSelection;
    for (int iRow = iFirstRow; iRow < iEndRow; ++iRow) {
        const SLineTag stTag = fnTag(iRow);
        if (stTag.ulBytesEnd > stTag.ulBytesFirst && stTag.ulBytesFirst >= ulFirst &&
            stTag.ulBytesEnd <= ulEnd) {
            oSelection.select(m_oModel.index(iRow), m_oModel.index(iRow));
        }
    }
    if (oSelection.isEmpty()) {
        uint32_t ulNarrowest = UINT32_MAX;
        for (int iRow = iFirstRow; iRow < iEndRow; ++iRow) {
            const SLineTag stTag = fnTag(iRow);
            if (stTag.ulBytesFirst <= ulFirst && stTag.ulBytesEnd >= ulEnd) {
                ulNarrowest = std::min(ulNarrowest, stTag.ulBytesEnd - stTag.ulBytesFirst);
            }
        }
        for (int iRow = iFirstRow; iRow < iEndRow; ++iRow) {
            const SLineTag stTag = fnTag(iRow);
            if (stTag.ulBytesFirst <= ulFirst && stTag.ulBytesEnd >= ulEnd &&
                stTag.ulBytesEnd - stTag.ulBytesFirst == ulNarrowest) {
                oSelection.select(m_oModel.index(iRow), m_oModel.index(iRow));
            }
        }
    }
    if (oSelection.isEmpty()) {
        return;
    }
    const QModelIndex oFirst = oSelection.first().topLeft();
    m_pView->selectionModel()->setCurrentIndex(oFirst, QItemSelectionModel::NoUpdate);
    m_pView->selectionModel()->select(oSelection, QItemSelectionModel::ClearAndSelect);
    m_pView->scrollTo(oFirst);
}

void COutputPanel::ShowHexView() {
    if (m_pView == nullptr) {
        return;
    }
    if (m_pHexView == nullptr) {
        m_pHexView = new CHexView(m_pView->window());
        m_pHexView->SetBytesPicked(
            [this](uint32_t ulFirst, uint32_t ulEnd) { SelectLinesOfBytes(ulFirst, ulEnd); });
    }
    m_pHexView->Show(HexText());
    m_pHexView->show();
    m_pHexView->raise();
}

void COutputPanel::OnCurrentChanged() {
    if (m_pHexView != nullptr && m_pHexView->isVisible()) {
        m_pHexView->Show(HexText());
    }
}

void COutputPanel::ClearCounts() {
    m_stCounts = SStreamCounts();
    m_ui64ViewDropped = 0;
    m_oCounter.Reset();
    m_ui64ByteBase = m_ui64ChunkBytes;
    {
        std::lock_guard<std::mutex> oLock(m_oLock);
        m_ui64LinesLostBase = m_ui64LinesLost;
    }
    UpdateStatus();
}

void COutputPanel::SetByteCounts(uint64_t ui64Received, uint64_t ui64Skipped, uint64_t ui64Lost) {
    m_stCounts.ui64BytesReceived = ui64Received;
    m_stCounts.ui64BytesSkipped = ui64Skipped;
    m_stCounts.ui64BytesLost = ui64Lost;
}

SStreamCounts COutputPanel::Counts() const {
    SStreamCounts stCounts = m_stCounts;
    CRecordCounter::SSnapshot stSnapshot;
    m_oCounter.Read(stSnapshot);
    for (size_t i = 0; i < stSnapshot.nKinds; ++i) {
        const SRecordKindCounts::SKind& stKind = stSnapshot.astKinds[i];
        stCounts.mapRecords[{stKind.ulRecordID, stKind.iSubrecord}] = stKind.ui64Records;
    }
    stCounts.ui64Records = stSnapshot.ui64Records;
    stCounts.ui64CheckFailures = stSnapshot.ui64Failed;
    return stCounts;
}

QString COutputPanel::CountsText() {
    const SStreamCounts stCounts = Counts();
    // The totals first, on a line of their own; the notes and the counts per kind
    // follow on the second, whose end gives way when the window is narrow.
    QString strText =
        QStringLiteral("records %1 | check failures %2 | received %3 | skipped %4 | lost %5 | %6/s")
            .arg(stCounts.ui64Records)
            .arg(stCounts.ui64CheckFailures)
            .arg(ByteCount(stCounts.ui64BytesReceived))
            .arg(ByteCount(stCounts.ui64BytesSkipped))
            .arg(ByteCount(stCounts.ui64BytesLost))
            .arg(ByteCount(static_cast<uint64_t>(stCounts.dBytesPerSecond)));
    const QLocale oEnglish(QLocale::English);
    QStringList vNotes;
    if (m_bPaused) {
        QString strPaused = QStringLiteral("paused: %1 new lines").arg(ArrivedWhilePaused());
        if (m_ui64PausedDropped > 0) {
            strPaused += QStringLiteral(", %1 of them dropped from the view")
                             .arg(oEnglish.toString(static_cast<qulonglong>(m_ui64PausedDropped)));
        }
        vNotes << strPaused;
    }
    const uint64_t ui64Skipped = LinesNotShown() - m_ui64LinesLostBase + m_ui64ViewDropped;
    if (ui64Skipped > 0) {
        // The counts above hold all the same: they come from the decoder, not from the list.
        QString strSkipped = QStringLiteral("view skipped %1 lines")
                                 .arg(oEnglish.toString(static_cast<qulonglong>(ui64Skipped)));
        if (g_oDecoder.IsTextLogging() != 0) {
            strSkipped += QStringLiteral("; the log has them all");
        }
        vNotes << strSkipped;
    }
    QStringList vKinds;
    for (const auto& [stKey, ui64Count] : stCounts.mapRecords) {
        QString strKind = Hex2(stKey.first);
        if (stKey.second != kNoSubrecord) {
            strKind += QLatin1Char('/') + Hex2(static_cast<uint32_t>(stKey.second)).mid(2);
        }
        vKinds << strKind + QLatin1Char(' ') + QString::number(ui64Count);
    }
    if (!vKinds.isEmpty()) {
        vNotes << QStringLiteral("by kind: ") + vKinds.join(QStringLiteral(", "));
    }
    if (!vNotes.isEmpty()) {
        strText += QLatin1Char('\n') + vNotes.join(QStringLiteral(" | "));
    }
    return strText;
}

void COutputPanel::UpdateStatus() {
    if (m_pDialog == nullptr) {
        return;
    }
    m_strCounts = CountsText();
    ShowCounts();
    emit CountsChanged();
}

void COutputPanel::ShowCounts() {
    auto* pLabel = qobject_cast<QLabel*>(m_pDialog->GetDlgItem(IDC_STATUS_COUNTS));
    if (pLabel == nullptr) {
        return;
    }
    // Each line as much as fits; the whole text in the tooltip.
    const QFontMetrics oMetrics(pLabel->font());
    const int iWidth = pLabel->contentsRect().width();
    QStringList vLines = m_strCounts.split(QLatin1Char('\n'));
    for (QString& strLine : vLines) {
        strLine = oMetrics.elidedText(strLine, Qt::ElideRight, iWidth);
    }
    pLabel->setText(vLines.join(QLatin1Char('\n')));
    pLabel->setToolTip(m_strCounts);
}

void COutputPanel::Tick() {
    if (m_fnByteCounts) {
        uint64_t ui64Received = 0;
        uint64_t ui64Skipped = 0;
        uint64_t ui64Lost = 0;
        m_fnByteCounts(ui64Received, ui64Skipped, ui64Lost);
        SetByteCounts(ui64Received, ui64Skipped, ui64Lost);
    }
    // Without counts from the sources, what reached the decoder is what was received.
    const uint64_t ui64Chunked = m_ui64ChunkBytes - m_ui64ByteBase;
    if (m_stCounts.ui64BytesReceived < ui64Chunked) {
        m_stCounts.ui64BytesReceived = ui64Chunked;
    }
    const uint64_t ui64Now = m_stCounts.ui64BytesReceived;
    m_stCounts.dBytesPerSecond =
        ui64Now >= m_ui64LastBytes
            ? static_cast<double>(ui64Now - m_ui64LastBytes) * 1000.0 / static_cast<double>(kTickMs)
            : 0.0;
    m_ui64LastBytes = ui64Now;
    UpdateStatus();
}

void COutputPanel::ShowContextMenu(const QPoint& oPos) {
    if (m_pView == nullptr) {
        return;
    }
    QMenu oMenu(m_pView);
    oMenu.addAction(QStringLiteral("Copy"), QKeySequence::Copy, this, &COutputPanel::CopySelection);
    oMenu.addAction(QStringLiteral("Select all"), QKeySequence::SelectAll, m_pView.data(),
                    &QAbstractItemView::selectAll);
    oMenu.addAction(QStringLiteral("Save view as..."), QKeySequence::Save, this,
                    &COutputPanel::SaveViewAs);
    oMenu.addAction(QStringLiteral("Hex view"), QKeySequence(Qt::CTRL | Qt::Key_H), this,
                    &COutputPanel::ShowHexView);
    oMenu.addAction(m_bPaused ? QStringLiteral("Resume") : QStringLiteral("Pause"),
                    QKeySequence(Qt::Key_Pause), this, [this] { SetPaused(!m_bPaused); });
    QMenu* pScrollback = oMenu.addMenu(QStringLiteral("Scrollback"));
    for (const uint32_t ulLines : kScrollbackChoices) {
        QAction* pAction = pScrollback->addAction(QStringLiteral("%1 lines").arg(ulLines), this,
                                                  [this, ulLines] { SetScrollback(ulLines); });
        pAction->setCheckable(true);
        pAction->setChecked(ulLines == Scrollback());
    }
    oMenu.exec(m_pView->viewport()->mapToGlobal(oPos));
}

bool COutputPanel::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::Resize && m_pDialog != nullptr &&
        pWatched == m_pDialog->GetDlgItem(IDC_STATUS_COUNTS)) {
        ShowCounts();
        return false;
    }
    if (pEvent->type() != QEvent::KeyPress) {
        return QObject::eventFilter(pWatched, pEvent);
    }
    const auto* pKey = static_cast<QKeyEvent*>(pEvent);
    if (pWatched == m_pView && pKey->matches(QKeySequence::Copy)) {
        CopySelection();
        return true;
    }
    const bool bEnter = pKey->key() == Qt::Key_Return || pKey->key() == Qt::Key_Enter;
    const bool bEscape = pKey->key() == Qt::Key_Escape;
    if (m_pDialog == nullptr || (!bEnter && !bEscape)) {
        return QObject::eventFilter(pWatched, pEvent);
    }
    // Enter and Escape act in the find field and the filter boxes instead of closing the window.
    if (pWatched == m_pDialog->GetDlgItem(IDC_FIND_TEXT)) {
        auto* pFind = static_cast<QLineEdit*>(pWatched);
        if (bEnter) {
            Find(pFind->text(), (pKey->modifiers() & Qt::ShiftModifier) == 0);
        } else {
            pFind->clear();
        }
        return true;
    }
    for (const int iId : {IDC_FILTER_RECORD, IDC_FILTER_SUBRECORD}) {
        auto* pBox = qobject_cast<QComboBox*>(m_pDialog->GetDlgItem(iId));
        if (pBox == nullptr || pWatched != pBox) {
            continue;
        }
        if (bEscape) {
            // Back to the entry the box held before the typing.
            pBox->setEditText(pBox->itemText(pBox->currentIndex()));
        }
        if (pBox->lineEdit() != nullptr) {
            pBox->lineEdit()->selectAll();
        }
        return true;
    }
    return QObject::eventFilter(pWatched, pEvent);
}
