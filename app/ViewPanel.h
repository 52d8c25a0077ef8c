// SPDX-License-Identifier: BSD-2-Clause
// The views beside the list of decoded lines: Satellites, Signal strength, Sky
// and Streams, in tabs on the list's right, behind a splitter the user drags.
// Each view is fed from the decoder's record events, read a few times a second
// on the window's thread; the layout is kept in window.cfg.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <vector>

#include "StreamsView.h"

class CDialog;
class COutputPanel;
struct SWindowSettings;

class CViewPanel : public QObject {
    Q_OBJECT
public:
    // How often the shown view is brought up to date.
    static constexpr int kRefreshMs = 500;

    // Adds the views' listeners to the panel's; before the decoder runs.
    explicit CViewPanel(COutputPanel& oOutput);
    ~CViewPanel() override;

    // Puts the splitter where the list control iListId is, the list on its left.
    void Attach(CDialog& oDialog, int iListId, const SWindowSettings& stSettings);
    void Detach();
    // The layout as window.cfg keeps it.
    void Save(SWindowSettings& stSettings) const;
    // After the user cleared: the views start again.
    void Clear();
    // Asked at each refresh for the sources' rows of the Streams view.
    void SetSourceRows(std::function<std::vector<SSourceRow>()> fnRows) {
        m_fnSourceRows = std::move(fnRows);
    }
    // Brings the shown view up to date now.
    void Refresh();

    QSplitter* Splitter() const { return m_pSplitter; }
    QTabWidget* Tabs() const { return m_pTabs; }
    CStreamsView* Streams() const { return m_pStreams; }

private:
    CStreamTracker m_oStreamTracker;
    CStreamTracker::SSnapshot m_stStreams;
    std::function<std::vector<SSourceRow>()> m_fnSourceRows;
    QPointer<QSplitter> m_pSplitter;
    QPointer<QTabWidget> m_pTabs;
    QPointer<CStreamsView> m_pStreams;
    QPointer<QTimer> m_pTimer;
};
