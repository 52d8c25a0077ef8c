#include "Controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpressionValidator>
#include <cstring>

namespace {
// Marks a combo box whose added entries are sorted.
constexpr const char* kSortProperty = "dialogkitSort";
}  // namespace

int CopyUtf8(const QString& strText, char* pszBuffer, int iSize) {
    if (pszBuffer == nullptr || iSize <= 0) {
        return 0;
    }
    const QByteArray abyText = strText.toUtf8();
    int iCount = static_cast<int>(abyText.size());
    if (iCount > iSize - 1) {
        iCount = iSize - 1;
        // Back off over continuation bytes to the start of the cut character.
        while (iCount > 0 && (static_cast<unsigned char>(abyText[iCount]) & 0xC0) == 0x80) {
            --iCount;
        }
    }
    std::memcpy(pszBuffer, abyText.constData(), static_cast<size_t>(iCount));
    pszBuffer[iCount] = '\0';
    return iCount;
}

QString ControlText(const QWidget* pWidget) {
    if (const auto* pEdit = qobject_cast<const QLineEdit*>(pWidget)) {
        return pEdit->text();
    }
    if (const auto* pLabel = qobject_cast<const QLabel*>(pWidget)) {
        return pLabel->text();
    }
    if (const auto* pButton = qobject_cast<const QAbstractButton*>(pWidget)) {
        return pButton->text();
    }
    if (const auto* pBox = qobject_cast<const QComboBox*>(pWidget)) {
        return pBox->currentText();
    }
    if (const auto* pGroup = qobject_cast<const QGroupBox*>(pWidget)) {
        return pGroup->title();
    }
    if (const auto* pIp = qobject_cast<const CIpAddressEdit*>(pWidget)) {
        return pIp->Text();
    }
    if (pWidget != nullptr && pWidget->isWindow()) {
        return pWidget->windowTitle();
    }
    return {};
}

void SetControlText(QWidget* pWidget, const QString& strText) {
    if (auto* pEdit = qobject_cast<QLineEdit*>(pWidget)) {
        pEdit->setText(strText);
    } else if (auto* pLabel = qobject_cast<QLabel*>(pWidget)) {
        pLabel->setText(strText);
    } else if (auto* pButton = qobject_cast<QAbstractButton*>(pWidget)) {
        pButton->setText(strText);
    } else if (auto* pBox = qobject_cast<QComboBox*>(pWidget)) {
        pBox->setEditText(strText);
    } else if (auto* pGroup = qobject_cast<QGroupBox*>(pWidget)) {
        pGroup->setTitle(strText);
    } else if (pWidget != nullptr && pWidget->isWindow()) {
        pWidget->setWindowTitle(strText);
    }
}

void CControl::SetWindowText(const char* pszText) {
    SetControlText(m_pWidget, QString::fromUtf8(pszText != nullptr ? pszText : ""));
}

std::string CControl::GetWindowText() const {
    return ControlText(m_pWidget).toStdString();
}

void CControl::EnableWindow(bool bEnable) {
    if (m_pWidget != nullptr) {
        m_pWidget->setEnabled(bEnable);
    }
}

// Combo box.

QComboBox* CComboBox::Box() const {
    return qobject_cast<QComboBox*>(m_pWidget);
}

int CComboBox::AddString(const QString& strText) {
    QComboBox* pBox = Box();
    if (pBox == nullptr) {
        return CB_ERR;
    }
    int iIndex = pBox->count();
    if (pBox->property(kSortProperty).toBool()) {
        // After every entry that sorts before or equal to the new one.
        iIndex = 0;
        while (iIndex < pBox->count() &&
               QString::compare(pBox->itemText(iIndex), strText, Qt::CaseInsensitive) <= 0) {
            ++iIndex;
        }
    }
    return InsertString(iIndex, strText);
}

int CComboBox::InsertString(int iIndex, const QString& strText) {
    QComboBox* pBox = Box();
    if (pBox == nullptr || iIndex < -1 || iIndex > pBox->count()) {
        return CB_ERR;
    }
    if (iIndex == -1) {
        iIndex = pBox->count();
    }
    // Inserting must not change what the box shows.
    const int iSelected = pBox->currentIndex();
    const QString strShown = pBox->currentText();
    pBox->insertItem(iIndex, strText);
    if (iSelected < 0) {
        pBox->setCurrentIndex(-1);
        pBox->setEditText(strShown);
    }
    return iIndex;
}

int CComboBox::GetCount() const {
    const QComboBox* pBox = Box();
    return pBox != nullptr ? pBox->count() : 0;
}

int CComboBox::SetItemData(int iIndex, intptr_t iData) {
    QComboBox* pBox = Box();
    if (pBox == nullptr || iIndex < 0 || iIndex >= pBox->count()) {
        return CB_ERR;
    }
    pBox->setItemData(iIndex, QVariant::fromValue<qlonglong>(iData));
    return 0;
}

intptr_t CComboBox::GetItemData(int iIndex) const {
    const QComboBox* pBox = Box();
    if (pBox == nullptr || iIndex < 0 || iIndex >= pBox->count()) {
        return CB_ERR;
    }
    return static_cast<intptr_t>(pBox->itemData(iIndex).toLongLong());
}

int CComboBox::SetCurSel(int iIndex) {
    QComboBox* pBox = Box();
    if (pBox == nullptr) {
        return CB_ERR;
    }
    if (iIndex < 0 || iIndex >= pBox->count()) {
        pBox->setCurrentIndex(-1);
        return CB_ERR;
    }
    pBox->setCurrentIndex(iIndex);
    return iIndex;
}

int CComboBox::GetCurSel() const {
    const QComboBox* pBox = Box();
    if (pBox == nullptr) {
        return CB_ERR;
    }
    const int iIndex = pBox->currentIndex();
    if (!pBox->isEditable()) {
        return iIndex;
    }
    // Typing into the edit field leaves the entry selected only while the text still names it.
    const QString strShown = pBox->currentText();
    if (iIndex >= 0 && pBox->itemText(iIndex) == strShown) {
        return iIndex;
    }
    for (int i = 0; i < pBox->count(); ++i) {
        if (QString::compare(pBox->itemText(i), strShown, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return CB_ERR;
}

QString CComboBox::GetLBText(int iIndex) const {
    const QComboBox* pBox = Box();
    if (pBox == nullptr || iIndex < 0 || iIndex >= pBox->count()) {
        return {};
    }
    return pBox->itemText(iIndex);
}

// Edit.

int CEdit::GetLine(int iLine, char* pszBuffer, int iMaxBytes) const {
    if (pszBuffer == nullptr || iMaxBytes <= 0) {
        return 0;
    }
    const QString strLine = iLine == 0 ? ControlText(m_pWidget) : QString();
    return CopyUtf8(strLine, pszBuffer, iMaxBytes + 1);
}

// List box.

QListWidget* CListBox::List() const {
    return qobject_cast<QListWidget*>(m_pWidget);
}

int CListBox::GetCount() const {
    const QListWidget* pList = List();
    return pList != nullptr ? pList->count() : 0;
}

int CListBox::DeleteString(int iIndex) {
    QListWidget* pList = List();
    if (pList == nullptr || iIndex < 0 || iIndex >= pList->count()) {
        return LB_ERR;
    }
    delete pList->takeItem(iIndex);
    return pList->count();
}

int CListBox::AddString(const QString& strText) {
    QListWidget* pList = List();
    if (pList == nullptr) {
        return LB_ERR;
    }
    pList->addItem(strText);
    return pList->count() - 1;
}

int CListBox::SetCurSel(int iIndex) {
    QListWidget* pList = List();
    if (pList == nullptr || iIndex < -1 || iIndex >= pList->count()) {
        return LB_ERR;
    }
    pList->setCurrentRow(iIndex);
    if (iIndex >= 0) {
        pList->scrollToItem(pList->item(iIndex));
    }
    return iIndex;
}

int CListBox::GetCurSel() const {
    const QListWidget* pList = List();
    return pList != nullptr ? pList->currentRow() : LB_ERR;
}

QString CListBox::GetText(int iIndex) const {
    const QListWidget* pList = List();
    if (pList == nullptr || iIndex < 0 || iIndex >= pList->count()) {
        return {};
    }
    return pList->item(iIndex)->text();
}

// IP address control.

void CIPAddressCtrl::SetAddress(uint8_t byField0, uint8_t byField1, uint8_t byField2,
                                uint8_t byField3) {
    auto* pIp = qobject_cast<CIpAddressEdit*>(m_pWidget);
    if (pIp == nullptr) {
        return;
    }
    const uint8_t abyFields[4] = {byField0, byField1, byField2, byField3};
    for (int i = 0; i < 4; ++i) {
        pIp->SetField(i, abyFields[i]);
    }
}

int CIPAddressCtrl::GetAddress(uint8_t& byField0, uint8_t& byField1, uint8_t& byField2,
                               uint8_t& byField3) const {
    const auto* pIp = qobject_cast<const CIpAddressEdit*>(m_pWidget);
    uint8_t* apbyFields[4] = {&byField0, &byField1, &byField2, &byField3};
    int iFilled = 0;
    for (int i = 0; i < 4; ++i) {
        const int iValue = pIp != nullptr ? pIp->Field(i) : -1;
        *apbyFields[i] = static_cast<uint8_t>(iValue < 0 ? 0 : iValue);
        iFilled += iValue < 0 ? 0 : 1;
    }
    return iFilled;
}

CIpAddressEdit::CIpAddressEdit(QWidget* pParent) : QFrame(pParent) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(2, 0, 2, 0);
    pLayout->setSpacing(0);
    const auto* pDigits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto* pDot = new QLabel(QStringLiteral("."), this);
            pDot->setAlignment(Qt::AlignCenter);
            pLayout->addWidget(pDot);
        }
        auto* pField = new QLineEdit(this);
        pField->setFrame(false);
        pField->setAlignment(Qt::AlignCenter);
        pField->setMaxLength(3);
        pField->setValidator(pDigits);
        pField->installEventFilter(this);
        connect(pField, &QLineEdit::textEdited, this, [this, i] { OnEdited(i); });
        pLayout->addWidget(pField, 1);
        m_apFields[i] = pField;
    }
    setFocusProxy(m_apFields[0]);
}

void CIpAddressEdit::SetField(int iField, int iValue) {
    if (iField < 0 || iField > 3) {
        return;
    }
    m_apFields[iField]->setText(iValue < 0 ? QString()
                                           : QString::number(iValue > 255 ? 255 : iValue));
}

int CIpAddressEdit::Field(int iField) const {
    if (iField < 0 || iField > 3 || m_apFields[iField]->text().isEmpty()) {
        return -1;
    }
    const int iValue = m_apFields[iField]->text().toInt();
    return iValue > 255 ? 255 : iValue;
}

QString CIpAddressEdit::Text() const {
    QString strText;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            strText += QLatin1Char('.');
        }
        strText += m_apFields[i]->text();
    }
    return strText;
}

void CIpAddressEdit::OnEdited(int iField) {
    QLineEdit* pField = m_apFields[iField];
    if (!pField->text().isEmpty() && pField->text().toInt() > 255) {
        pField->setText(QStringLiteral("255"));
    }
    if (pField->text().size() == 3 && iField < 3) {
        m_apFields[iField + 1]->setFocus();
        m_apFields[iField + 1]->selectAll();
    }
}

bool CIpAddressEdit::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::KeyPress) {
        const auto* pKey = static_cast<QKeyEvent*>(pEvent);
        for (int i = 0; i < 3; ++i) {
            if (pWatched == m_apFields[i] &&
                (pKey->key() == Qt::Key_Period || pKey->key() == Qt::Key_Space) &&
                !m_apFields[i]->text().isEmpty()) {
                m_apFields[i + 1]->setFocus();
                m_apFields[i + 1]->selectAll();
                return true;
            }
        }
    }
    return QFrame::eventFilter(pWatched, pEvent);
}
