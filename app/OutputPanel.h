// SPDX-License-Identifier: BSD-2-Clause
// The Content side of the main window: the list of decoded lines over the line
// store (scrollback, follow, pause, find, filter, selection, copy, save view),
// the counters in the status bar and the hex view of the record under the cursor.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "LineOutput.h"
#include "LineStore.h"
#include "RecordCounter.h"
#include "RecordEvents.h"

class CDialog;
class QSocketNotifier;
class CHexView;

// The rows the list shows: the lines of the store that pass the filter, up to
// the last line published (publishing stops while paused).
class CLineModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CLineModel(const CLineStore& oStore) : m_oStore(oStore) {}

    int rowCount(const QModelIndex& oParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& oIndex, int iRole) const override;

    uint64_t LineAt(int iRow) const { return m_dqRows[static_cast<size_t>(iRow)]; }
    const std::deque<uint64_t>& Rows() const { return m_dqRows; }
    // The row of the line, or -1 when it is not shown.
    int RowOf(uint64_t ui64Line) const;
    // Drops rows whose lines left the store; the count dropped.
    int DropGone();
    // Adds the lines up to ui64Limit that pass the filter.
    void Publish(uint64_t ui64Limit);
    uint64_t Published() const { return m_ui64Published; }
    // kNoRecord and kNoSubrecord take every record and sub-record.
    void SetFilter(uint32_t ulRecordId, int iSubrecord);
    bool IsFiltered() const { return m_ulRecordId != kNoRecord || m_iSubrecord != kNoSubrecord; }
    // After the store was cleared or resized.
    void Reset();

private:
    bool Passes(uint64_t ui64Line) const;

    const CLineStore& m_oStore;
    std::deque<uint64_t> m_dqRows;
    uint64_t m_ui64Published = 0;
    uint32_t m_ulRecordId = kNoRecord;
    int m_iSubrecord = kNoSubrecord;
};

// Counts since the last clear.
struct SStreamCounts {
    std::map<std::pair<uint32_t, int>, uint64_t> mapRecords;  // (ID, sub-record) -> records
    uint64_t ui64Records = 0;
    uint64_t ui64CheckFailures = 0;
    uint64_t ui64BytesReceived = 0;
    uint64_t ui64BytesSkipped = 0;
    uint64_t ui64BytesLost = 0;
    double dBytesPerSecond = 0;
};

class COutputPanel : public QObject {
    Q_OBJECT
public:
    COutputPanel();
    ~COutputPanel() override;

    // Any thread: the line is copied before the call returns. True when the
    // caller is the window's thread and should drain at once. stBytes: those
    // of its record the decoder's line tells of.
    bool PostLine(const char* pszLine, size_t nLength, const SLineBytes& stBytes = SLineBytes());
    // Decode worker: the chunk whose lines follow; only its size is counted.
    void PostChunk(const uint8_t* pbyChunk, uint32_t ulLength);
    // Hears the decoder's records: the counters and, with the lines, each record's kind and bytes.
    CRecordListener* Listener() { return &m_oListeners; }
    // Another listener of the decoder's events, before the decoder runs; false when full.
    bool AddListener(CRecordListener* pListener) { return m_oListeners.Add(pListener); }

    // Window's thread. Finds its controls in the dialog's window.
    void Attach(CDialog& oDialog);
    void Detach();
    // Moves the waiting lines into the store and the list.
    void Drain();

    void SetScrollback(uint32_t ulLines);
    uint32_t Scrollback() const { return m_oStore.Capacity(); }
    void SetPaused(bool bPaused);
    bool IsPaused() const { return m_bPaused; }
    uint64_t ArrivedWhilePaused() const;
    // Of those, the lines the view dropped to keep the lines in sight.
    uint64_t DroppedWhilePaused() const { return m_ui64PausedDropped; }
    // Selects the next (or previous) row holding strText, from the current row on,
    // wrapping once around; false when none does.
    bool Find(const QString& strText, bool bForward);
    void SetFilter(uint32_t ulRecordId, int iSubrecord);
    // The selected rows, in order, one per line.
    QString SelectedText() const;
    void CopySelection() const;
    // The rows of the view as the text log writes lines; false when the file cannot be written.
    bool SaveView(const std::string& strPath) const;
    void SaveViewAs();
    void ShowHexView();
    void ClearCounts();
    // Counts so far; the byte counts of the sources are added by the caller.
    SStreamCounts Counts() const;
    void SetByteCounts(uint64_t ui64Received, uint64_t ui64Skipped, uint64_t ui64Lost);
    // Asked once a second for the bytes received, skipped and lost since the last clear.
    void SetByteCountSource(std::function<void(uint64_t&, uint64_t&, uint64_t&)> fnSource) {
        m_fnByteCounts = std::move(fnSource);
    }
    QString CountsText();
    // The hex view's text for the record of the current row, the bytes of the
    // selected lines marked; empty when none.
    QString HexText() const;
    // Selects the lines of the current row's record that tell of the bytes
    // [ulFirst, ulEnd): those within them, else the narrowest around them.
    void SelectLinesOfBytes(uint32_t ulFirst, uint32_t ulEnd);

    CLineModel& Model() { return m_oModel; }
    QListView* View() const { return m_pView; }
    const CLineStore& Store() const { return m_oStore; }
    bool IsFollowing() const;
    // Lines that found the waiting queue full while the window was busy.
    uint64_t LinesNotShown() {
        std::lock_guard<std::mutex> oLock(m_oLock);
        return m_ui64LinesLost;
    }

signals:
    void CountsChanged();

private:
    // What the decoder's events say about the record a line belongs to.
    enum class ELineEvent : uint8_t { None, RecordStart, RecordEnd };
    struct SLineEvent {
        ELineEvent eKind = ELineEvent::None;
        bool bCheckFailed = false;
        int16_t iSubrecord = kNoSubrecord;
        uint32_t ulRecordId = kNoRecord;
        // The record's bytes in m_pPendingRaw from this absolute offset; none when ulLength is 0.
        uint64_t ui64Raw = 0;
        uint32_t ulLength = 0;
        uint32_t ulMessageStart = 0;
        uint32_t ulCheckStart = 0;
    };
    struct SPendingLine {
        char szText[256];
        SLineEvent stEvent;
        SLineBytes stBytes;
    };
    // Passes the decode thread's record events to the panel.
    class CEventTap final : public CRecordListener {
    public:
        explicit CEventTap(COutputPanel& oPanel) : m_oPanel(oPanel) {}
        void OnRecordStart(const SRecordEvent& stRecord) override;
        void OnRecordEnd(const SRecordEvent& stRecord) override;

    private:
        COutputPanel& m_oPanel;
    };
    // The event goes with the next line the same thread posts (the banner or
    // the end of the record).
    void HoldEvent(const SLineEvent& stEvent, const uint8_t* pbyRecord);
    // The pending bytes of the event, or nullptr when newer records overwrote them.
    const uint8_t* PendingRaw(const SLineEvent& stEvent) const;
    // The line at the top of the list; UINT64_MAX for none.
    uint64_t TopLine() const;
    void UpdateView(bool bWasFollowing, uint64_t ui64TopLine);
    void UpdateStatus();
    // The counts in their label, each line cut to the label's width.
    void ShowCounts();
    void OnCurrentChanged();
    void ShowContextMenu(const QPoint& oPos);
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    // iEditedId: the filter box the user changed.
    void OnFilterEdited(int iEditedId);
    void Tick();

    CLineStore m_oStore;
    CLineTagger m_oTagger;
    CLineModel m_oModel{m_oStore};
    SStreamCounts m_stCounts;
    QString m_strCounts;  // the status as CountsText gave it last
    CRecordCounter m_oCounter;
    CEventTap m_oTap{*this};
    CRecordListeners m_oListeners;
    bool m_bPaused = false;
    uint64_t m_ui64PausedAt = 0;
    uint64_t m_ui64PausedDropped = 0;
    uint64_t m_ui64ViewDropped = 0;  // by earlier pauses since the last clear
    uint64_t m_ui64LinesSeen = 0;
    uint64_t m_ui64LinesLost = 0;
    uint64_t m_ui64LinesLostBase = 0;  // lines not shown before the last clear
    uint64_t m_ui64LastBytes = 0;
    uint64_t m_ui64ByteBase = 0;
    // The first line of the record being written, held back from a filtered list until it ends.
    uint64_t m_ui64OpenRecordLine = UINT64_MAX;
    uint64_t m_ui64LastRecord = 0;
    SLineTag m_stLastTag;

    // Lines and records on their way from other threads.
    std::mutex m_oLock;
    std::unique_ptr<SPendingLine[]> m_pPending;
    uint32_t m_ulPendingFirst = 0;
    uint32_t m_ulPendingCount = 0;
    uint64_t m_ui64Posted = 0;  // lines posted so far
    // The event waiting for its line, and the thread it came from.
    SLineEvent m_stHeldEvent;
    std::thread::id m_oEventThread;
    // Bytes of the newest records, a ring of kPendingRawBytes; reserved once:
    // the decode worker never allocates here.
    std::unique_ptr<uint8_t[]> m_pPendingRaw;
    uint64_t m_ui64PendingRawEnd = 0;
    std::atomic<uint64_t> m_ui64ChunkBytes{0};
    bool m_bWakeSent = false;
    int m_hWakeEvent = -1;
    std::unique_ptr<QSocketNotifier> m_pWakeNotifier;
    std::thread::id m_oWindowThread;

    CDialog* m_pDialog = nullptr;
    QPointer<QListView> m_pView;
    QPointer<QTimer> m_pTimer;
    QPointer<CHexView> m_pHexView;
    std::function<void(uint64_t&, uint64_t&, uint64_t&)> m_fnByteCounts;
};
