// SPDX-License-Identifier: BSD-2-Clause
#include "Dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

#include "DialogUnits.h"
#include "DialogWindow.h"
#include "resource.h"

namespace {

CDialog* g_pMainWnd = nullptr;

// The size the window system draws icons at in dialogs.
constexpr int kSystemIconSize = 32;

QPixmap ImagePixmap(uint32_t ulImageId) {
    const char* pszPath = FindImageResource(ulImageId);
    return pszPath != nullptr ? QPixmap(QString::fromUtf8(pszPath)) : QPixmap();
}

}  // namespace

void SetMainWindow(CDialog* pDialog) {
    g_pMainWnd = pDialog;
}

CDialog* GetMainWindow() {
    return g_pMainWnd;
}

QWidget* MainWindowWidget() {
    return g_pMainWnd != nullptr ? g_pMainWnd->GetSafeHwnd() : nullptr;
}

// Data exchange.

void CDataExchange::Control(int iId, CControl& oControl) {
    oControl.Attach(m_oDialog.GetDlgItem(iId));
    m_oDialog.m_vBound.push_back(&oControl);
}

// System menu.

void CSystemMenu::AppendSeparator() {
    m_vEntries.push_back({0, QString(), QKeySequence()});
}

void CSystemMenu::AppendItem(uint32_t ulCommand, const QString& strText) {
    m_vEntries.push_back({ulCommand, strText, QKeySequence()});
}

void CSystemMenu::SetItemKey(uint32_t ulCommand, const QKeySequence& oKey) {
    for (SEntry& stEntry : m_vEntries) {
        if (stEntry.ulCommand == ulCommand) {
            stEntry.oKey = oKey;
        }
    }
    if (QWidget* pWindow = m_oDialog.GetSafeHwnd()) {
        auto* pShortcut = new QShortcut(oKey, pWindow);
        CDialog& oDialog = m_oDialog;
        QObject::connect(pShortcut, &QShortcut::activated, pWindow,
                         [&oDialog, ulCommand] { oDialog.OnSysCommand(ulCommand); });
    }
}

// The window.

CDialogWindow::CDialogWindow(CDialog& oOwner, QWidget* pParent, Qt::WindowFlags eFlags)
    : QDialog(pParent, eFlags), m_oOwner(oOwner) {}

void CDialogWindow::End(int iResult) {
    m_bEnding = true;
    done(iResult);
    m_bEnding = false;
}

void CDialogWindow::reject() {
    m_oOwner.OnCommand(IDCANCEL);
}

void CDialogWindow::keyPressEvent(QKeyEvent* pEvent) {
    const bool bPlain = (pEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (bPlain && pEvent->key() == Qt::Key_Escape) {
        QWidget* pCancel = m_oOwner.GetDlgItem(IDCANCEL);
        if (pCancel == nullptr || pCancel->isEnabled()) {
            m_oOwner.OnCommand(IDCANCEL);
        }
        return;
    }
    if (bPlain && (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter)) {
        m_oOwner.PressEnter();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

void CDialogWindow::closeEvent(QCloseEvent* pEvent) {
    if (m_bEnding) {
        QDialog::closeEvent(pEvent);
        return;
    }
    // The close box is Cancel; the dialog decides whether it ends.
    pEvent->ignore();
    m_oOwner.OnCommand(IDCANCEL);
}

void CDialogWindow::resizeEvent(QResizeEvent* pEvent) {
    QDialog::resizeEvent(pEvent);
    m_oOwner.LayoutControls();
}

void CDialogWindow::contextMenuEvent(QContextMenuEvent* pEvent) {
    const CSystemMenu& oMenu = m_oOwner.m_oSystemMenu;
    if (oMenu.IsEmpty()) {
        QDialog::contextMenuEvent(pEvent);
        return;
    }
    QMenu oPopup(this);
    for (const CSystemMenu::SEntry& stEntry : oMenu.m_vEntries) {
        if (stEntry.ulCommand == 0) {
            oPopup.addSeparator();
            continue;
        }
        QAction* pAction = oPopup.addAction(stEntry.strText);
        pAction->setShortcut(stEntry.oKey);
        pAction->setData(static_cast<uint>(stEntry.ulCommand));
    }
    const QAction* pChosen = oPopup.exec(pEvent->globalPos());
    if (pChosen != nullptr) {
        m_oOwner.OnSysCommand(pChosen->data().toUInt());
    }
}

// The dialog.

CDialog::CDialog(uint32_t ulTemplateId)
    : m_pTemplate(FindDialogTemplate(ulTemplateId)), m_oSystemMenu(*this) {}

CDialog::~CDialog() {
    if (g_pMainWnd == this) {
        g_pMainWnd = nullptr;
    }
    if (m_pWindow != nullptr) {
        // A derived dialog has gone already: only the window is left to remove.
        for (CControl* pControl : m_vBound) {
            pControl->Detach();
        }
        delete m_pWindow.data();
    }
}

bool CDialog::BuildWindow() {
    if (m_pTemplate == nullptr) {
        return false;
    }
    DestroyWindow();
    m_bEnded = false;
    m_iResult = 0;
    QWidget* pParent = g_pMainWnd != this ? MainWindowWidget() : nullptr;
    Qt::WindowFlags eFlags = (m_pTemplate->ulStyle & kDialogAppWindow) ? Qt::Window : Qt::Dialog;
    eFlags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (m_pTemplate->ulStyle & kDialogSystemMenu) {
        eFlags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    m_pWindow = new CDialogWindow(*this, pParent, eFlags);
    const QFont oFont = DialogFont(*m_pTemplate);
    m_pWindow->setFont(oFont);
    const SDialogBaseUnits stUnits = DialogBaseUnits(oFont);
    m_pWindow->setWindowTitle(QString::fromUtf8(m_pTemplate->pszCaption));
    m_oBaseSize =
        QSize(MulDiv(m_pTemplate->cx, stUnits.iX, 4), MulDiv(m_pTemplate->cy, stUnits.iY, 8));
    m_vAnchored.clear();
    if (m_pTemplate->ulStyle & kDialogResizable) {
        eFlags |= Qt::WindowMinMaxButtonsHint;
        m_pWindow->setWindowFlags(eFlags);
        m_pWindow->setMinimumSize(m_oBaseSize);
        m_pWindow->resize(m_oBaseSize);
    } else {
        m_pWindow->setFixedSize(m_oBaseSize);
    }
    if (!m_oIcon.isNull()) {
        m_pWindow->setWindowIcon(m_oIcon);
    }
    for (size_t i = 0; i < m_pTemplate->nControls; ++i) {
        BuildControl(m_pTemplate->pControls[i], stUnits);
    }
    CDataExchange oDX(*this);
    DoDataExchange(oDX);
    return true;
}

void CDialog::BuildControl(const SDialogControl& stControl, const SDialogBaseUnits& stUnits) {
    QWidget* pParent = m_pWindow;
    const QRect oRect =
        DialogUnitsToPixels(stUnits, stControl.x, stControl.y, stControl.cx, stControl.cy);
    const QString strText = QString::fromUtf8(stControl.pszText);
    const int iId = stControl.iId;
    QWidget* pWidget = nullptr;
    switch (stControl.eKind) {
        case EControlKind::GroupBox:
            pWidget = new QGroupBox(strText, pParent);
            break;
        case EControlKind::RadioButton:
        case EControlKind::CheckBox:
        case EControlKind::PushButton:
        case EControlKind::DefPushButton: {
            QAbstractButton* pButton = nullptr;
            if (stControl.eKind == EControlKind::RadioButton) {
                pButton = new QRadioButton(strText, pParent);
            } else if (stControl.eKind == EControlKind::CheckBox) {
                pButton = new QCheckBox(strText, pParent);
            } else {
                auto* pPush = new QPushButton(strText, pParent);
                // A push button with the focus takes Enter; elsewhere the dialog routes it.
                pPush->setAutoDefault(true);
                pPush->setDefault(stControl.eKind == EControlKind::DefPushButton);
                pButton = pPush;
            }
            QObject::connect(pButton, &QAbstractButton::clicked, m_pWindow,
                             [this, iId] { OnCommand(iId); });
            pWidget = pButton;
            break;
        }
        case EControlKind::Edit: {
            auto* pEdit = new QLineEdit(strText, pParent);
            if ((stControl.ulStyle & kStylePassword) != 0) {
                pEdit->setEchoMode(QLineEdit::Password);
            }
            pWidget = pEdit;
            break;
        }
        case EControlKind::ListBox: {
            auto* pList = new QListWidget(pParent);
            pList->setSelectionMode(QAbstractItemView::SingleSelection);
            pList->setUniformItemSizes(true);
            pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            pWidget = pList;
            break;
        }
        case EControlKind::ComboBox: {
            auto* pBox = new QComboBox(pParent);
            pBox->setEditable(true);
            pBox->setInsertPolicy(QComboBox::NoInsert);
            pBox->setCompleter(nullptr);
            pBox->setProperty("dialogkitSort", (stControl.ulStyle & kStyleSort) != 0);
            // The template's height includes the dropped-down list.
            const int iClosed = pBox->sizeHint().height();
            const int iItem = pBox->fontMetrics().height() + 2;
            pBox->setMaxVisibleItems(std::max(1, (oRect.height() - iClosed) / iItem));
            pBox->setGeometry(oRect.x(), oRect.y(), oRect.width(), iClosed);
            pBox->setCurrentIndex(-1);
            m_vControls.emplace_back(iId, pBox);
            return;
        }
        case EControlKind::Static: {
            auto* pLabel = new QLabel(strText, pParent);
            pLabel->setTextFormat(Qt::PlainText);
            if (stControl.ulStyle & kStyleCenterVertically) {
                pLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            } else {
                pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                pLabel->setWordWrap(true);
            }
            pWidget = pLabel;
            break;
        }
        case EControlKind::Picture:
        case EControlKind::Icon: {
            auto* pLabel = new QLabel(pParent);
            QPixmap oPixmap = ImagePixmap(stControl.ulImageId);
            if (stControl.eKind == EControlKind::Icon && !oPixmap.isNull()) {
                oPixmap = oPixmap.scaled(kSystemIconSize, kSystemIconSize, Qt::KeepAspectRatio,
                                         Qt::SmoothTransformation);
            }
            pLabel->setPixmap(oPixmap);
            // The picture sets the control's size, as the window system does.
            pLabel->setGeometry(QRect(oRect.topLeft(), oPixmap.size()));
            if (stControl.ulStyle & (kStyleMoveRight | kStyleMoveDown)) {
                m_vAnchored.push_back({pLabel, pLabel->geometry(), stControl.ulStyle});
            }
            m_vControls.emplace_back(iId, pLabel);
            return;
        }
        case EControlKind::IpAddress:
            pWidget = new CIpAddressEdit(pParent);
            break;
        case EControlKind::LineView: {
            auto* pView = new QListView(pParent);
            pView->setSelectionMode(QAbstractItemView::ExtendedSelection);
            pView->setUniformItemSizes(true);
            pView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            pView->setEditTriggers(QAbstractItemView::NoEditTriggers);
            pWidget = pView;
            break;
        }
    }
    if (pWidget == nullptr) {
        return;
    }
    pWidget->setGeometry(oRect);
    constexpr uint32_t kAnchors =
        kStyleMoveRight | kStyleMoveDown | kStyleGrowRight | kStyleGrowDown;
    if (stControl.ulStyle & kAnchors) {
        m_vAnchored.push_back({pWidget, oRect, stControl.ulStyle});
    }
    if (stControl.ulStyle & kStyleDisabled) {
        pWidget->setEnabled(false);
    }
    m_vControls.emplace_back(iId, pWidget);
}

bool CDialog::HoldControl(int iId, QWidget* pHolder) {
    QWidget* const pControl = GetDlgItem(iId);
    if (pControl == nullptr || pHolder == nullptr) {
        return false;
    }
    pHolder->setParent(pControl->parentWidget());
    pHolder->setGeometry(pControl->geometry());
    for (SAnchored& stAnchored : m_vAnchored) {
        if (stAnchored.pWidget == pControl) {
            stAnchored.pWidget = pHolder;
        }
    }
    pHolder->show();
    return true;
}

void CDialog::LayoutControls() {
    if (m_pWindow == nullptr || m_oBaseSize.isEmpty()) {
        return;
    }
    const int iGrowX = std::max(0, m_pWindow->width() - m_oBaseSize.width());
    const int iGrowY = std::max(0, m_pWindow->height() - m_oBaseSize.height());
    for (const SAnchored& stAnchored : m_vAnchored) {
        if (stAnchored.pWidget == nullptr) {
            continue;
        }
        QRect oRect = stAnchored.oBase;
        const uint32_t ulStyle = stAnchored.ulStyle;
        oRect.translate((ulStyle & kStyleMoveRight) ? iGrowX : 0,
                        (ulStyle & kStyleMoveDown) ? iGrowY : 0);
        oRect.setWidth(oRect.width() + ((ulStyle & kStyleGrowRight) ? iGrowX : 0));
        oRect.setHeight(oRect.height() + ((ulStyle & kStyleGrowDown) ? iGrowY : 0));
        stAnchored.pWidget->setGeometry(oRect);
    }
}

int CDialog::DoModal() {
    if (!BuildWindow()) {
        return -1;
    }
    OnInitDialog();
    if (!m_bEnded) {
        m_pWindow->exec();
    }
    const int iResult = m_iResult;
    DestroyWindow();
    return iResult;
}

bool CDialog::Create() {
    if (!BuildWindow()) {
        return false;
    }
    OnInitDialog();
    if (!m_bEnded) {
        m_pWindow->show();
    }
    return true;
}

void CDialog::DestroyWindow() {
    if (m_pWindow == nullptr) {
        return;
    }
    OnDestroy();
    for (CControl* pControl : m_vBound) {
        pControl->Detach();
    }
    m_vBound.clear();
    m_vControls.clear();
    m_vAnchored.clear();
    m_oSystemMenu.m_vEntries.clear();
    delete m_pWindow.data();
    m_pWindow = nullptr;
}

void CDialog::EndDialog(int iResult) {
    m_iResult = iResult;
    m_bEnded = true;
    if (m_pWindow != nullptr) {
        m_pWindow->End(iResult);
    }
}

QWidget* CDialog::GetSafeHwnd() const {
    return m_pWindow.data();
}

QWidget* CDialog::GetDlgItem(int iId) const {
    if (iId == kNoControlId) {
        return nullptr;
    }
    for (const auto& [iControlId, pWidget] : m_vControls) {
        if (iControlId == iId) {
            return pWidget;
        }
    }
    return nullptr;
}

void CDialog::CheckDlgButton(int iId, int bCheck) {
    auto* pButton = qobject_cast<QAbstractButton*>(GetDlgItem(iId));
    if (pButton == nullptr) {
        return;
    }
    // A radio button of a group can only be unchecked from outside its group.
    const bool bExclusive = pButton->autoExclusive();
    pButton->setAutoExclusive(bExclusive && bCheck != 0);
    pButton->setChecked(bCheck != 0);
    pButton->setAutoExclusive(bExclusive);
}

int CDialog::IsDlgButtonChecked(int iId) const {
    const auto* pButton = qobject_cast<const QAbstractButton*>(GetDlgItem(iId));
    return pButton != nullptr && pButton->isChecked() ? 1 : 0;
}

void CDialog::SetDlgItemText(int iId, const char* pszText) {
    SetControlText(GetDlgItem(iId), QString::fromUtf8(pszText != nullptr ? pszText : ""));
}

std::string CDialog::GetDlgItemText(int iId) const {
    return ControlText(GetDlgItem(iId)).toStdString();
}

void CDialog::EnableDlgItem(int iId, bool bEnable) {
    if (QWidget* pWidget = GetDlgItem(iId)) {
        pWidget->setEnabled(bEnable);
    }
}

void CDialog::SetIcon(const QIcon& oIcon) {
    m_oIcon = oIcon;
    if (m_pWindow != nullptr) {
        m_pWindow->setWindowIcon(oIcon);
    }
}

void CDialog::DoDataExchange(CDataExchange& /*oDX*/) {}

bool CDialog::OnInitDialog() {
    return true;
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnCommand(int iId) {
    if (iId == IDOK) {
        OnOK();
    } else if (iId == IDCANCEL) {
        OnCancel();
    }
}

void CDialog::OnSysCommand(uint32_t /*ulCommand*/) {}

void CDialog::OnDestroy() {}

void CDialog::PressEnter() {
    // A push button with the focus has taken Enter itself; this is Enter anywhere else.
    int iDefault = IDOK;
    for (size_t i = 0; i < m_pTemplate->nControls; ++i) {
        if (m_pTemplate->pControls[i].eKind == EControlKind::DefPushButton) {
            iDefault = m_pTemplate->pControls[i].iId;
            break;
        }
    }
    if (auto* pButton = qobject_cast<QAbstractButton*>(GetDlgItem(iDefault))) {
        if (pButton->isEnabled()) {
            pButton->click();
        }
        return;
    }
    OnCommand(iDefault);
}
