// SPDX-License-Identifier: BSD-2-Clause
// The views beside the list of decoded lines: Satellites, Signal strength, Sky
// and Streams, in tabs on the list's right, behind a splitter the user drags.
// A view can also be opened in a window of its own (double-click its tab), so
// that several are in sight at once; closing that window puts it back. Each view
// is fed from the decoder's record events, read a few times a second on the
// window's thread; the layout is kept in window.cfg.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "ObservationTracker.h"
#include "SatellitesView.h"
#include "SignalStrengthView.h"
#include "SkyTracker.h"
#include "SkyView.h"
#include "StreamsView.h"

class CDialog;
class COutputPanel;
struct SWindowSettings;

class CViewPanel : public QObject {
    Q_OBJECT
public:
    // How often the views in sight are brought up to date.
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
    // Brings the views in sight up to date now.
    void Refresh();
    // Opens the view of that key ("streams") in a window of its own, or puts it back.
    void SetFloating(const QString& strKey, bool bFloating);
    bool IsFloating(const QString& strKey) const;

    QSplitter* Splitter() const { return m_pSplitter; }
    QTabWidget* Tabs() const { return m_pTabs; }
    CStreamsView* Streams() const { return m_pStreams; }
    CSatellitesView* Satellites() const { return m_pSatellites; }
    CSignalStrengthView* SignalStrength() const { return m_pSignals; }
    CSkyView* Sky() const { return m_pSky; }

private:
    struct SView {
        QString strKey;    // as window.cfg names it
        QString strTitle;  // the tab's text
        QPointer<QWidget> pWidget;
        QPointer<QWidget> pWindow;  // its own window while it floats
        std::function<void()> fnUpdate;
    };
    void AddView(const QString& strKey, const QString& strTitle, QWidget* pWidget,
                 std::function<void()> fnUpdate);
    SView* FindView(const QString& strKey);
    const SView* FindView(const QString& strKey) const;
    bool InSight(const SView& stView) const;

    // The latest epoch is large: both live on the heap.
    std::unique_ptr<CObservationTracker> m_pObservations = std::make_unique<CObservationTracker>();
    std::unique_ptr<SObservationSnapshot> m_pEpoch = std::make_unique<SObservationSnapshot>();
    // The epoch is read once per refresh for every view in sight that shows it.
    void ReadEpoch();
    bool m_bEpochRead = false;
    std::unique_ptr<CSkyTracker> m_pSkyTracker = std::make_unique<CSkyTracker>();
    SSkySnapshot m_stSky;
    CStreamTracker m_oStreamTracker;
    CStreamTracker::SSnapshot m_stStreams;
    std::function<std::vector<SSourceRow>()> m_fnSourceRows;
    std::vector<SView> m_vViews;
    QPointer<QSplitter> m_pSplitter;
    QPointer<QTabWidget> m_pTabs;
    QPointer<CStreamsView> m_pStreams;
    QPointer<CSatellitesView> m_pSatellites;
    QPointer<CSignalStrengthView> m_pSignals;
    QPointer<CSkyView> m_pSky;
    QPointer<QTimer> m_pTimer;
};
