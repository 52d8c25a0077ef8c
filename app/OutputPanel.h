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

#include "LineStore.h"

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
    // caller is the window's thread and should drain at once.
    bool PostLine(const char* pszLine);
    // Decode worker: the chunk whose lines follow; its records are kept for the hex view.
    void PostChunk(const uint8_t* pbyChunk, uint32_t ulLength);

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
    const SStreamCounts& Counts() const { return m_stCounts; }
    void SetByteCounts(uint64_t ui64Received, uint64_t ui64Skipped, uint64_t ui64Lost);
    // Asked once a second for the bytes received, skipped and lost since the last clear.
    void SetByteCountSource(std::function<void(uint64_t&, uint64_t&, uint64_t&)> fnSource) {
        m_fnByteCounts = std::move(fnSource);
    }
    QString CountsText() const;
    // The hex view's text for the record of the current row; empty when none.
    QString HexText() const;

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
    struct SPendingLine {
        char szText[256];
    };
    // The line at the top of the list; UINT64_MAX for none.
    uint64_t TopLine() const;
    void UpdateView(bool bWasFollowing, uint64_t ui64TopLine);
    void UpdateStatus();
    void OnCurrentChanged();
    void ShowContextMenu(const QPoint& oPos);
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void OnFilterEdited();
    void Tick();

    CLineStore m_oStore;
    CLineTagger m_oTagger;
    CLineModel m_oModel{m_oStore};
    SStreamCounts m_stCounts;
    bool m_bPaused = false;
    uint64_t m_ui64PausedAt = 0;
    uint64_t m_ui64LinesSeen = 0;
    uint64_t m_ui64LinesLost = 0;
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
    struct SPendingRecord {
        uint64_t ui64Chunk;
        uint64_t ui64AfterLines;  // lines posted before its chunk
        uint32_t ulOffset;        // in m_vPendingRaw
        uint32_t ulLength;
        uint32_t ulMessageStart;
        uint32_t ulCheckStart;
    };
    // Both reserved once: the decode worker never allocates here.
    std::vector<SPendingRecord> m_dqPendingRecords;
    // More records came than the window took: their lines get no bytes until the next chunk.
    bool m_bRecordsOverflow = false;
    std::vector<uint8_t> m_vPendingRaw;
    std::atomic<uint64_t> m_ui64ChunkBytes{0};
    uint64_t m_ui64Chunks = 0;
    // Records of the newest chunk that wait for their header lines.
    std::deque<SPendingRecord> m_dqWaitingRecords;
    std::vector<uint8_t> m_vWaitingRaw;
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
