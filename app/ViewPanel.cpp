// SPDX-License-Identifier: BSD-2-Clause
#include "ViewPanel.h"

#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

#include "AppSettings.h"
#include "Dialog.h"
#include "OutputPanel.h"

namespace {

// The names window.cfg keeps for the views, in tab order.
constexpr const char* kViewKeys[] = {"streams"};
// The list's share of the content area when nothing is kept.
constexpr double kDefaultListShare = 0.6;

}  // namespace

CViewPanel::CViewPanel(COutputPanel& oOutput) {
    oOutput.AddListener(&m_oStreamTracker);
}

CViewPanel::~CViewPanel() {
    Detach();
}

void CViewPanel::Attach(CDialog& oDialog, int iListId, const SWindowSettings& stSettings) {
    QWidget* const pList = oDialog.GetDlgItem(iListId);
    if (pList == nullptr) {
        return;
    }
    m_pSplitter = new QSplitter(Qt::Horizontal);
    m_pSplitter->setObjectName(QStringLiteral("views"));
    m_pSplitter->setChildrenCollapsible(true);
    if (!oDialog.HoldControl(iListId, m_pSplitter)) {
        delete m_pSplitter;
        return;
    }
    m_pSplitter->addWidget(pList);
    m_pSplitter->setCollapsible(0, false);
    m_pTabs = new QTabWidget(m_pSplitter);
    m_pTabs->setDocumentMode(true);
    m_pStreams = new CStreamsView(m_pTabs);
    m_pTabs->addTab(m_pStreams, QStringLiteral("Streams"));
    m_pSplitter->addWidget(m_pTabs);
    m_pSplitter->setStretchFactor(0, 3);
    m_pSplitter->setStretchFactor(1, 2);

    for (int i = 0; i < m_pTabs->count(); ++i) {
        if (stSettings.strView == kViewKeys[i]) {
            m_pTabs->setCurrentIndex(i);
        }
    }
    const int iWidth = m_pSplitter->width();
    if (stSettings.iListWidth > 0) {
        m_pSplitter->setSizes({stSettings.iListWidth, stSettings.iViewsWidth});
    } else {
        const int iList = static_cast<int>(iWidth * kDefaultListShare);
        m_pSplitter->setSizes({iList, iWidth - iList});
    }
    QObject::connect(m_pTabs, &QTabWidget::currentChanged, this, [this] { Refresh(); });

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

void CViewPanel::Save(SWindowSettings& stSettings) const {
    if (m_pSplitter == nullptr || m_pTabs == nullptr) {
        return;
    }
    const QList<int> lstSizes = m_pSplitter->sizes();
    if (lstSizes.size() == 2) {
        stSettings.iListWidth = lstSizes[0];
        stSettings.iViewsWidth = lstSizes[1];
    }
    const int iView = m_pTabs->currentIndex();
    if (iView >= 0 && iView < static_cast<int>(std::size(kViewKeys))) {
        stSettings.strView = kViewKeys[iView];
    }
}

void CViewPanel::Clear() {
    m_oStreamTracker.Reset();
    if (m_pStreams != nullptr) {
        m_pStreams->Clear();
    }
    Refresh();
}

void CViewPanel::Refresh() {
    if (m_pTabs == nullptr || m_pSplitter == nullptr) {
        return;
    }
    // Folded away or hidden: nothing to draw.
    const QList<int> lstSizes = m_pSplitter->sizes();
    if (lstSizes.size() == 2 && lstSizes[1] == 0) {
        return;
    }
    QWidget* const pShown = m_pTabs->currentWidget();
    if (pShown == m_pStreams) {
        m_oStreamTracker.Read(m_stStreams);
        m_pStreams->Update(m_stStreams,
                           m_fnSourceRows ? m_fnSourceRows() : std::vector<SSourceRow>());
    }
}
