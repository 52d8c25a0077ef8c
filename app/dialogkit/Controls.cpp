// SPDX-License-Identifier: BSD-2-Clause
#include "Controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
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

// Copies as much of the text as fits in iSize bytes, terminator included, without splitting a
// character. Returns the bytes copied, not counting the terminator; with no buffer or no room it
// writes nothing and returns 0.
int CopyUtf8(const QString& strText, char* pszBuffer, int iSize) {
    if (pszBuffer == nullptr || iSize <= 0) {
        return 0;
    }
    const QByteArray abyText = strText.toUtf8();
    int iCount = static_cast<int>(abyText.size());
    // "aé" is three bytes in UTF-8. With iSize 3 the cut falls at 2, on the second byte of "é", so
    // the loop backs off to 1 and only "a" is copied.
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

// Finds the text by the widget's kind, as each Qt class keeps it under another name. Null and
// kinds not listed give an empty string, since qobject_cast passes null through.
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

// Counterpart of ControlText, except that an address control is not handled: its fields are set
// through CIPAddressCtrl::SetAddress. On a combo box only the edit field changes, not the
// selection, so a box that is not editable stays as it is.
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
    // Null when no widget is bound or it is of another kind; the methods below test for that
    // before using it.
    return qobject_cast<QComboBox*>(m_pWidget);
}

// Appends, or in a box marked with kSortProperty finds the place by a linear scan that ignores
// case. Adding "b" to "A", "B", "C" gives index 2, behind its equal. The scan expects the entries
// to be in order already.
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

// Accepts 0 to the count, and -1 for the end; returns the position actually used.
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
    // Qt selects the first entry put into an empty box, which would also overwrite typed text. A
    // selection that existed before needs no care, as Qt moves the index along with its entry.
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
    // Stored as qlonglong, a type QVariant knows, and narrowed back in GetItemData.
    pBox->setItemData(iIndex, QVariant::fromValue<qlonglong>(iData));
    return 0;
}

intptr_t CComboBox::GetItemData(int iIndex) const {
    const QComboBox* pBox = Box();
    if (pBox == nullptr || iIndex < 0 || iIndex >= pBox->count()) {
        return CB_ERR;
    }
    // An entry that was never given data yields 0.
    return static_cast<intptr_t>(pBox->itemData(iIndex).toLongLong());
}

int CComboBox::SetCurSel(int iIndex) {
    QComboBox* pBox = Box();
    if (pBox == nullptr) {
        return CB_ERR;
    }
    // An index out of range clears the selection and still answers CB_ERR, so the result of
    // clearing with -1 is no sign that it did not work.
    if (iIndex < 0 || iIndex >= pBox->count()) {
        pBox->setCurrentIndex(-1);
        return CB_ERR;
    }
    pBox->setCurrentIndex(iIndex);
    return iIndex;
}

// For an editable box the text decides and not Qt's index, which can still point at an entry after
// the user has typed something else.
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
    // Tested first so that among entries with equal text the selected one is reported, not the
    // first.
    if (iIndex >= 0 && pBox->itemText(iIndex) == strShown) {
        return iIndex;
    }
    // Typed text selects an entry whatever its case: "com1" finds "COM1".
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
    // iMaxBytes does not count the terminator: the buffer must hold iMaxBytes + 1 bytes.
    if (pszBuffer == nullptr || iMaxBytes <= 0) {
        return 0;
    }
    // The control has a single line, so any other number reads as empty.
    const QString strLine = iLine == 0 ? ControlText(m_pWidget) : QString();
    return CopyUtf8(strLine, pszBuffer, iMaxBytes + 1);
}

// List box.

QListWidget* CListBox::List() const {
    // Null when unbound or not a list widget, as with CComboBox::Box.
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
    // takeItem hands the item over to the caller, so it must be deleted here. The result is the
    // number of entries left.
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

// -1 is a valid argument and clears the current row; a real row is also scrolled into view.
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
    // Field 0 is the leftmost, the same order that GetAddress reads.
    const uint8_t abyFields[4] = {byField0, byField1, byField2, byField3};
    for (int i = 0; i < 4; ++i) {
        pIp->SetField(i, abyFields[i]);
    }
}

int CIPAddressCtrl::GetAddress(uint8_t& byField0, uint8_t& byField1, uint8_t& byField2,
                               uint8_t& byField3) const {
    // An empty field is stored as 0 but not counted, so only the result tells the two apart:
    // "10..0.1" gives 10, 0, 0, 1 and returns 3. Without a control all four are 0 and the result
    // is 0.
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

// Puts four frameless line edits and three dots into one sunken frame, so that they look like a
// single field. The event filter sends their keys, focus and mouse events through this object,
// which makes them act as one as well.
CIpAddressEdit::CIpAddressEdit(QWidget* pParent) : QFrame(pParent) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(2, 0, 2, 0);
    pLayout->setSpacing(0);
    // Typed keys go through OnKey; the validator and the Clamp connection cover edits that reach a
    // field by another way, such as an input method.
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
        // The line edit's own menu would paste or cut in one field only, bypassing OnKey.
        pField->setContextMenuPolicy(Qt::NoContextMenu);
        pField->installEventFilter(this);
        connect(pField, &QLineEdit::textEdited, this, [this, i] { Clamp(i); });
        pLayout->addWidget(pField, 1);
        m_apFields[i] = pField;
    }
    // Focus given to the control as a whole lands in the first field.
    setFocusProxy(m_apFields[0]);
}

// A negative value empties the field and one above 255 is held at 255. Field reads both back the
// same way, with -1 for empty.
void CIpAddressEdit::SetField(int iField, int iValue) {
    if (iField < 0 || iField > 3) {
        return;
    }
    m_apFields[iField]->setText(iValue < 0 ? QString()
                                           : QString::number(iValue > 255 ? 255 : iValue));
}

// -1 keeps an empty field distinct from one that holds 0.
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

// Also serves to ask whether the focus is inside the control: -1 for null and for foreign widgets.
int CIpAddressEdit::FieldIndex(const QObject* pWatched) const {
    for (int i = 0; i < 4; ++i) {
        if (pWatched == m_apFields[i]) {
            return i;
        }
    }
    return -1;
}

// Turns 999 into 255. setText does not emit textEdited, so this does not call itself again.
void CIpAddressEdit::Clamp(int iField) {
    QLineEdit* pField = m_apFields[iField];
    if (!pField->text().isEmpty() && pField->text().toInt() > 255) {
        pField->setText(QStringLiteral("255"));
    }
}

// Gives a field the focus and sets its selection or caret; iField must be 0 to 3. OtherFocusReason
// matters: eventFilter does not take it for the user entering the control, so the whole address is
// not selected.
void CIpAddressEdit::MoveTo(int iField, bool bSelectAll, bool bAtEnd) {
    QLineEdit* pField = m_apFields[iField];
    pField->setFocus(Qt::OtherFocusReason);
    if (bSelectAll) {
        pField->selectAll();
    } else {
        pField->deselect();
        pField->setCursorPosition(bAtEnd ? static_cast<int>(pField->text().size()) : 0);
    }
}

// Each line edit has a selection of its own. The flag is what makes OnKey treat the four as one
// for copying, erasing and typing over.
void CIpAddressEdit::SelectWhole() {
    m_bWholeSelected = true;
    m_bAbsorbDot = false;
    for (QLineEdit* pField : m_apFields) {
        pField->selectAll();
    }
}

void CIpAddressEdit::ClearWhole() {
    m_bWholeSelected = false;
    for (QLineEdit* pField : m_apFields) {
        pField->clear();
    }
    MoveTo(0, false);
}

// Inserts one digit as the line edit would, then normalizes the number and moves on when the field
// is full. Works on a copy of the text, so the field shows only the finished value.
void CIpAddressEdit::TypeDigit(int iField, QChar cDigit) {
    QLineEdit* pField = m_apFields[iField];
    QString strText = pField->text();
    int iCursor = pField->cursorPosition();
    if (pField->hasSelectedText()) {
        // The digit replaces the selection, which is why a full but selected field still accepts
        // it.
        iCursor = static_cast<int>(pField->selectionStart());
        strText.remove(iCursor, static_cast<int>(pField->selectedText().size()));
    } else if (strText.size() >= 3) {
        // A full field: the digit starts the next one, or is refused in the last.
        if (iField < 3 && iCursor >= strText.size()) {
            // MoveTo selects what the next field holds, so the nested call replaces it and cannot
            // find that field full in turn: the digit moves by one field at most.
            MoveTo(iField + 1, true);
            TypeDigit(iField + 1, cDigit);
        }
        return;
    }
    strText.insert(iCursor, cDigit);
    ++iCursor;
    // A leading zero is no digit of the number: typing 1 after 0 gives 1.
    while (strText.size() > 1 && strText[0] == QLatin1Char('0')) {
        strText.remove(0, 1);
        iCursor = iCursor > 0 ? iCursor - 1 : 0;
    }
    // Typing 9 after 99 makes 999, which is shown as 255.
    if (strText.toInt() > 255) {
        strText = QStringLiteral("255");
        iCursor = 3;
    }
    pField->setText(strText);
    pField->setCursorPosition(iCursor);
    // Typing 1, 9, 2 moves on by itself. A dot typed out of habit next must then not skip a field,
    // so it is marked to be swallowed. A digit inserted ahead of the end does not move on.
    if (strText.size() == 3 && iCursor == 3 && iField < 3) {
        MoveTo(iField + 1, true);
        m_bAbsorbDot = true;
    }
}

// Takes either bare digits, typed from iField onward, or a full dotted address, which replaces all
// four fields. Returns false and changes nothing when the text is neither.
bool CIpAddressEdit::PasteText(int iField, const QString& strText) {
    const QString strTrimmed = strText.trimmed();
    if (strTrimmed.isEmpty()) {
        return false;
    }
    if (!strTrimmed.contains(QLatin1Char('.'))) {
        // Checked to the end before the first digit is typed, so that a bad character cannot leave
        // half a paste behind.
        for (const QChar cChar : strTrimmed) {
            if (!cChar.isDigit()) {
                return false;
            }
        }
        if (m_bWholeSelected) {
            ClearWhole();
            iField = 0;
        }
        for (const QChar cChar : strTrimmed) {
            TypeDigit(iField, cChar);
            // TypeDigit may have moved the focus, and the next digit has to follow it: "192168"
            // pasted into an empty first field gives 192 and 168. Without the focus in a field
            // there is nowhere to go on, so the rest is dropped.
            iField = FieldIndex(QApplication::focusWidget());
            if (iField < 0) {
                return true;
            }
        }
        return true;
    }
    // Empty parts are kept, so "10..0.1" has the required four and leaves the second field empty.
    const QStringList vParts = strTrimmed.split(QLatin1Char('.'));
    if (vParts.size() != 4) {
        return false;
    }
    // All parts are converted and tested before any field is written. The length limit turns away
    // "0001", which the value alone would let through.
    int aiValues[4];
    for (int i = 0; i < 4; ++i) {
        bool bNumber = false;
        aiValues[i] = vParts[i].isEmpty() ? -1 : vParts[i].toInt(&bNumber);
        if ((!vParts[i].isEmpty() && !bNumber) || vParts[i].size() > 3 || aiValues[i] > 255) {
            return false;
        }
    }
    m_bWholeSelected = false;
    m_bAbsorbDot = false;
    for (int i = 0; i < 4; ++i) {
        SetField(i, aiValues[i]);
    }
    MoveTo(3, false, true);
    return true;
}

// True means the key is used up; false leaves it to the line edit, which does the ordinary caret
// movement and erasing inside a field. The order counts: shortcuts first, then the whole
// selection, then dots and digits, then crossing to a neighbour.
bool CIpAddressEdit::OnKey(int iField, const QKeyEvent& oKey) {
    if (oKey.matches(QKeySequence::SelectAll)) {
        SelectWhole();
        return true;
    }
    // Without the whole selection the key falls through, and the line edit copies its own selected
    // text.
    if (oKey.matches(QKeySequence::Copy) && m_bWholeSelected) {
        QApplication::clipboard()->setText(Text());
        return true;
    }
    if (oKey.matches(QKeySequence::Paste)) {
        // Used up even when the text is refused; otherwise the line edit would paste it by its own
        // rules.
        PasteText(iField, QApplication::clipboard()->text());
        return true;
    }
    if (oKey.matches(QKeySequence::Cut) && m_bWholeSelected) {
        QApplication::clipboard()->setText(Text());
        ClearWhole();
        return true;
    }
    const QString strText = oKey.text();
    // Text of no or several characters gives a null QChar, which counts neither as digit nor as
    // dot.
    const QChar cChar = strText.size() == 1 ? strText[0] : QChar();
    const bool bDigit = cChar >= QLatin1Char('0') && cChar <= QLatin1Char('9');
    const bool bDot = cChar == QLatin1Char('.') || cChar == QLatin1Char(' ');
    const int iKey = oKey.key();
    const bool bErase = iKey == Qt::Key_Backspace || iKey == Qt::Key_Delete;
    if (m_bWholeSelected) {
        // Typing over the whole selection starts a new address: the fields are emptied and a digit
        // goes on to the first one below. An erasing key has done its work by then.
        if (bDigit || bDot || bErase) {
            ClearWhole();
            iField = 0;
            if (bErase) {
                return true;
            }
        } else if (iKey != Qt::Key_Shift && iKey != Qt::Key_Control && iKey != Qt::Key_Alt) {
            // Any other key reduces the selection to the current field. Modifier keys are exempt
            // because Ctrl arrives as a key press of its own before the C of a copy.
            m_bWholeSelected = false;
            for (int i = 0; i < 4; ++i) {
                if (i != iField) {
                    m_apFields[i]->deselect();
                }
            }
        }
    }
    QLineEdit* pField = m_apFields[iField];
    if (bDot) {
        // Read and cleared together, so that just one dot is swallowed. "10." moves on, "192." has
        // moved already, and a dot in an empty field stays put.
        const bool bAbsorb = m_bAbsorbDot;
        m_bAbsorbDot = false;
        if (!bAbsorb && iField < 3 && !pField->text().isEmpty()) {
            MoveTo(iField + 1, true);
        }
        return true;
    }
    // Once another key has come, the next dot is meant as a real one.
    m_bAbsorbDot = false;
    if (bDigit) {
        TypeDigit(iField, cChar);
        return true;
    }
    // With text selected the caret counts as at neither end, so Backspace and the arrows act on
    // the selection first.
    const bool bAtStart = pField->cursorPosition() == 0 && !pField->hasSelectedText();
    const bool bAtEnd =
        pField->cursorPosition() == pField->text().size() && !pField->hasSelectedText();
    // At the start of a field Backspace only steps to the end of the previous one; the next press
    // erases there.
    if ((iKey == Qt::Key_Backspace || iKey == Qt::Key_Left) && bAtStart && iField > 0) {
        MoveTo(iField - 1, false, true);
        return true;
    }
    if (iKey == Qt::Key_Right && bAtEnd && iField < 3) {
        MoveTo(iField + 1, false);
        return true;
    }
    // Any other printable character has no place in an address.
    return !strText.isEmpty() && cChar.isPrint() && oKey.modifiers() == Qt::NoModifier;
}

// Sees the events of the four fields before they do. Only keys can be held back; focus and mouse
// events are just observed for the selection flags and then passed on.
bool CIpAddressEdit::eventFilter(QObject* pWatched, QEvent* pEvent) {
    const int iField = FieldIndex(pWatched);
    if (iField < 0) {
        return QFrame::eventFilter(pWatched, pEvent);
    }
    switch (pEvent->type()) {
        case QEvent::KeyPress:
            return OnKey(iField, *static_cast<QKeyEvent*>(pEvent));
        case QEvent::FocusIn: {
            const Qt::FocusReason eReason = static_cast<QFocusEvent*>(pEvent)->reason();
            // Focus that comes from outside the control takes the whole address.
            const bool bByUser = eReason == Qt::MouseFocusReason || eReason == Qt::TabFocusReason ||
                                 eReason == Qt::BacktabFocusReason ||
                                 eReason == Qt::ShortcutFocusReason;
            // m_bFocusInside tells entering the control from moving between its fields: clicking
            // another field while inside leaves the address unselected.
            if (!m_bFocusInside && bByUser) {
                SelectWhole();
                // The press that brought the focus goes on to set the caret and drops the
                // selection, so it is made again when the button is released.
                m_bSelectOnRelease = eReason == Qt::MouseFocusReason;
            }
            m_bFocusInside = true;
            break;
        }
        case QEvent::FocusOut:
            // The widget taking the focus is known already; another window takes none.
            m_bFocusInside = FieldIndex(QApplication::focusWidget()) >= 0;
            // State that belongs to one visit: the next entry begins without a whole selection or
            // a pending dot.
            if (!m_bFocusInside) {
                m_bWholeSelected = false;
                m_bAbsorbDot = false;
            }
            break;
        case QEvent::MouseButtonPress:
            // During the click that brought the focus m_bSelectOnRelease is still set, so that
            // press does not cancel the selection just made.
            if (!m_bSelectOnRelease && m_bWholeSelected) {
                // A second click edits where it lands.
                m_bWholeSelected = false;
                for (QLineEdit* pField : m_apFields) {
                    pField->deselect();
                }
            }
            break;
        case QEvent::MouseButtonRelease:
            // Cleared first, so that later releases leave the caret where the user put it.
            if (m_bSelectOnRelease) {
                m_bSelectOnRelease = false;
                SelectWhole();
            }
            break;
        default:
            break;
    }
    return QFrame::eventFilter(pWatched, pEvent);
}
