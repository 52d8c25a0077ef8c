// SPDX-License-Identifier: BSD-2-Clause
#include "ViewPanel.h"

#include <QCloseEvent>
#include <QStringList>
#include <QTabBar>
#include <QVBoxLayout>

#include "AppSettings.h"
#include "Dialog.h"
#include "OutputPanel.h"

namespace {

// The list's share of the content area when nothing is kept.
constexpr double kDefaultListShare = 0.6;

// A view's own window: closing it hands the view back.
class CViewWindow : public QWidget {
public:
    CViewWindow(QWidget* pParent, std::function<void()> fnClosed)
        : QWidget(pParent, Qt::Window), m_fnClosed(std::move(fnClosed)) {
        // Given this as parent, the layout is installed at once; SetFloating reaches it through
        // layout() to put the view in.
        new QVBoxLayout(this);
        layout()->setContentsMargins(2, 2, 2, 2);
    }

protected:
    void closeEvent(QCloseEvent* pEvent) override {
        pEvent->accept();
        if (m_fnClosed) {
            // Once: the window goes with the view handed back.
            auto fnClosed = std::move(m_fnClosed);
            // A moved-from std::function need not be empty, hence the explicit null. The callback
            // runs SetFloating, which may call close() on this window again; a second close event
            // must find nothing to call.
            m_fnClosed = nullptr;
            fnClosed();
        }
    }

private:
    std::function<void()> m_fnClosed;
};

}  // namespace

// The trackers gather record events as they arrive; the views read copies of their state at each
// refresh. The panel hands out plain pointers to its own members, so it must outlive the delivery
// of events.
CViewPanel::CViewPanel(COutputPanel& oOutput) {
    oOutput.AddListener(m_pObservations.get());
    oOutput.AddListener(m_pSkyTracker.get());
    oOutput.AddListener(&m_oStreamTracker);
}

// Copies the latest epoch into m_pEpoch unless this refresh has done so already. Refresh clears
// the flag first, so the views updated in one pass show the same epoch.
void CViewPanel::ReadEpoch() {
    if (!m_bEpochRead) {
        m_pObservations->Snapshot(*m_pEpoch);
        m_bEpochRead = true;
    }
}

CViewPanel::~CViewPanel() {
    Detach();
}

// Appends the tab and the entry together, so entry i of m_vViews is tab i as long as no view
// floats. Attach relies on that when it selects the kept tab.
void CViewPanel::AddView(const QString& strKey, const QString& strTitle, QWidget* pWidget,
                         std::function<void()> fnUpdate) {
    m_pTabs->addTab(pWidget, strTitle);
    m_vViews.push_back({strKey, strTitle, pWidget, nullptr, std::move(fnUpdate)});
}

// The pointer leads into m_vViews, so a later AddView can invalidate it. Null for an unknown key.
CViewPanel::SView* CViewPanel::FindView(const QString& strKey) {
    for (SView& stView : m_vViews) {
        if (stView.strKey == strKey) {
            return &stView;
        }
    }
    return nullptr;
}

const CViewPanel::SView* CViewPanel::FindView(const QString& strKey) const {
    return const_cast<CViewPanel*>(this)->FindView(strKey);
}

// Builds the splitter, the four views and the timer. Without the list control it does nothing and
// the widget pointers stay null, which Save, Refresh and SetFloating test for.
void CViewPanel::Attach(CDialog& oDialog, int iListId, const SWindowSettings& stSettings) {
    QWidget* const pList = oDialog.GetDlgItem(iListId);
    if (pList == nullptr) {
        return;
    }
    m_pSplitter = new QSplitter(Qt::Horizontal);
    m_pSplitter->setObjectName(QStringLiteral("views"));
    m_pSplitter->setChildrenCollapsible(true);
    if (!oDialog.HoldControl(iListId, m_pSplitter)) {
        // m_pSplitter is a QPointer and turns null with this delete, so the panel counts as not
        // attached.
        delete m_pSplitter;
        return;
    }
    m_pSplitter->addWidget(pList);
    // The user can fold the views away with the handle, but not the list.
    m_pSplitter->setCollapsible(0, false);
    m_pTabs = new QTabWidget(m_pSplitter);
    m_pTabs->setDocumentMode(true);
    m_pTabs->setUsesScrollButtons(true);
    m_pTabs->tabBar()->setToolTip(
        QStringLiteral("Double-click a tab to open the view in a window of its own"));

    m_pSatellites = new CSatellitesView(m_pTabs);
    AddView(QStringLiteral("satellites"), QStringLiteral("Satellites"), m_pSatellites, [this] {
        ReadEpoch();
        m_pSatellites->Update(*m_pEpoch);
    });
    m_pSignals = new CSignalStrengthView(m_pTabs);
    AddView(QStringLiteral("signals"), QStringLiteral("Signal strength"), m_pSignals, [this] {
        ReadEpoch();
        m_pSignals->Update(*m_pEpoch);
    });
    m_pSky = new CSkyView(*m_pSkyTracker, m_pTabs);
    AddView(QStringLiteral("sky"), QStringLiteral("Sky"), m_pSky, [this] {
        // Satellites in the latest epoch are the tracked ones.
        ReadEpoch();
        CSkyView::TrackedList vTracked;
        for (size_t i = 0; i < m_pEpoch->nRows; ++i) {
            const SObservationRow& stRow = m_pEpoch->astRows[i];
            const std::pair<char, int> stKey{stRow.cSystem, stRow.byPrn};
            // Comparing with the last entry merges neighbouring rows of one satellite: ('G', 5),
            // ('G', 5), ('G', 7) gives two entries.
            if (!stRow.bDropped && (vTracked.empty() || vTracked.back() != stKey)) {
                vTracked.push_back(stKey);
            }
        }
        m_pSkyTracker->Snapshot(m_stSky);
        m_pSky->Update(m_stSky, vTracked);
    });
    m_pStreams = new CStreamsView(m_pTabs);
    AddView(QStringLiteral("streams"), QStringLiteral("Streams"), m_pStreams, [this] {
        m_oStreamTracker.Read(m_stStreams);
        m_pStreams->Update(m_stStreams,
                           m_fnSourceRows ? m_fnSourceRows() : std::vector<SSourceRow>());
    });
    m_pSplitter->addWidget(m_pTabs);
    m_pSplitter->setStretchFactor(0, 3);
    m_pSplitter->setStretchFactor(1, 2);

    // Must come before the loop that floats views, while tab and entry positions still agree. An
    // unknown key leaves the current tab as it is.
    for (int i = 0; i < m_pTabs->count(); ++i) {
        if (stSettings.strView == m_vViews[static_cast<size_t>(i)].strKey.toStdString()) {
            m_pTabs->setCurrentIndex(i);
        }
    }
    const int iWidth = m_pSplitter->width();
    if (stSettings.iListWidth > 0) {
        m_pSplitter->setSizes({stSettings.iListWidth, stSettings.iViewsWidth});
    } else {
        // With a width of 1000 the list gets 600 and the views 400.
        const int iList = static_cast<int>(iWidth * kDefaultListShare);
        m_pSplitter->setSizes({iList, iWidth - iList});
    }
    // Keys are separated by commas as Save joins them; SetFloating ignores those it does not know.
    for (const QString& strKey : QString::fromStdString(stSettings.strFloating)
                                     .split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        SetFloating(strKey, true);
    }
    // Connected only now, so that choosing the kept tab above does not set off a refresh in the
    // middle of the setup.
    QObject::connect(m_pTabs, &QTabWidget::currentChanged, this, [this] { Refresh(); });
    QObject::connect(m_pTabs, &QTabWidget::tabBarDoubleClicked, this, [this](int iTab) {
        for (const SView& stView : m_vViews) {
            // Qt reports -1 for a double-click beside the tabs. The loop must end after
            // SetFloating, since removing the tab shifts the numbers that iTab refers to.
            if (iTab >= 0 && stView.pWidget == m_pTabs->widget(iTab)) {
                SetFloating(stView.strKey, true);
                return;
            }
        }
    });

    // The splitter owns the timer; the QPointer turns null when the splitter takes it along.
    m_pTimer = new QTimer(m_pSplitter);
    m_pTimer->setInterval(kRefreshMs);
    QObject::connect(m_pTimer, &QTimer::timeout, this, [this] { Refresh(); });
    m_pTimer->start();
}

void CViewPanel::Detach() {
    if (m_pTimer != nullptr) {
        m_pTimer->stop();
    }
}

// Moves a view between its tab and a window of its own. A call that asks for the present state
// returns early, which also ends the recursion when closing the window calls back here.
void CViewPanel::SetFloating(const QString& strKey, bool bFloating) {
    SView* const pView = FindView(strKey);
    if (pView == nullptr || pView->pWidget == nullptr || m_pTabs == nullptr ||
        (pView->pWindow != nullptr) == bFloating) {
        return;
    }
    if (bFloating) {
        // removeTab does not delete the page; the window's layout adopts it below.
        m_pTabs->removeTab(m_pTabs->indexOf(pView->pWidget));
        auto* pWindow =
            new CViewWindow(m_pSplitter->window(), [this, strKey] { SetFloating(strKey, false); });
        pWindow->setAttribute(Qt::WA_DeleteOnClose);
        pWindow->setWindowTitle(pView->strTitle + QStringLiteral(" - Korvalin"));
        pWindow->layout()->addWidget(pView->pWidget);
        pWindow->resize(std::max(480, pView->pWidget->sizeHint().width()),
                        std::max(320, pView->pWidget->sizeHint().height()));
        // A page that was not the current tab is hidden explicitly and would stay so in its new
        // window.
        pView->pWidget->show();
        pView->pWindow = pWindow;
        pWindow->show();
    } else {
        // Back in its place among the tabs.
        QWidget* const pWindow = pView->pWindow;
        // Cleared before the window is closed: its close callback comes back with bFloating false,
        // finds the view already docked and returns.
        pView->pWindow = nullptr;
        // The place is the number of docked views ahead of this one. If Satellites floats and
        // Signal strength does not, Sky goes back to index 1.
        int iIndex = 0;
        for (const SView& stOther : m_vViews) {
            if (&stOther == pView) {
                break;
            }
            iIndex += stOther.pWindow == nullptr ? 1 : 0;
        }
        // Inserting takes the view out of the window, so it is not deleted together with the
        // window.
        m_pTabs->insertTab(iIndex, pView->pWidget, pView->strTitle);
        m_pTabs->setCurrentIndex(iIndex);
        if (pWindow != nullptr && pWindow->isVisible()) {
            pWindow->close();
        }
    }
    Refresh();
}

bool CViewPanel::IsFloating(const QString& strKey) const {
    const SView* const pView = FindView(strKey);
    return pView != nullptr && pView->pWindow != nullptr;
}

// Leaves stSettings untouched before Attach has succeeded. strView is written only for a docked
// current view, so with every view floating the earlier value stays.
void CViewPanel::Save(SWindowSettings& stSettings) const {
    if (m_pSplitter == nullptr || m_pTabs == nullptr) {
        return;
    }
    const QList<int> lstSizes = m_pSplitter->sizes();
    if (lstSizes.size() == 2) {
        stSettings.iListWidth = lstSizes[0];
        stSettings.iViewsWidth = lstSizes[1];
    }
    QStringList lstFloating;
    for (const SView& stView : m_vViews) {
        if (stView.pWindow != nullptr) {
            lstFloating.append(stView.strKey);
        } else if (stView.pWidget == m_pTabs->currentWidget()) {
            stSettings.strView = stView.strKey.toStdString();
        }
    }
    stSettings.strFloating = lstFloating.join(QLatin1Char(',')).toStdString();
}

// The trackers are emptied before the refresh; otherwise the views would draw the old data once
// more.
void CViewPanel::Clear() {
    m_pObservations->Reset();
    m_pSkyTracker->Reset();
    m_oStreamTracker.Reset();
    if (m_pStreams != nullptr) {
        m_pStreams->Clear();
    }
    Refresh();
}

// A floating view counts while its window is visible and not minimized; a docked one needs both
// the current tab and a views pane wider than 0.
bool CViewPanel::InSight(const SView& stView) const {
    if (stView.pWidget == nullptr) {
        return false;
    }
    if (stView.pWindow != nullptr) {
        return stView.pWindow->isVisible() && !stView.pWindow->isMinimized();
    }
    // In the tabs: the one shown, unless the views are folded away.
    const QList<int> lstSizes = m_pSplitter->sizes();
    return m_pTabs->currentWidget() == stView.pWidget &&
           !(lstSizes.size() == 2 && lstSizes[1] == 0);
}

void CViewPanel::Refresh() {
    if (m_pTabs == nullptr || m_pSplitter == nullptr) {
        return;
    }
    // Makes the first view that needs the epoch fetch it anew. Views out of sight are skipped and
    // catch up at the first refresh after they come into sight.
    m_bEpochRead = false;
    for (const SView& stView : m_vViews) {
        if (InSight(stView) && stView.fnUpdate) {
            stView.fnUpdate();
        }
    }
}
