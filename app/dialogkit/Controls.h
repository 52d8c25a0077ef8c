// SPDX-License-Identifier: BSD-2-Clause
// Control objects that a dialog binds to the controls of its window by id, and
// the IP address control. A control object outlives the windows it is bound
// to: unbound, its operations do nothing and its reads give the empty answer.
#pragma once

#include <QFrame>
#include <QString>
#include <cstdint>
#include <string>

class QComboBox;
class QKeyEvent;
class QLineEdit;
class QListWidget;

// Returned by list operations that found no entry.
constexpr int CB_ERR = -1;
constexpr int LB_ERR = -1;

class CControl {
public:
    CControl() = default;
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;
    virtual ~CControl() = default;

    void Attach(QWidget* pWidget) { m_pWidget = pWidget; }
    void Detach() { m_pWidget = nullptr; }
    QWidget* GetWidget() const { return m_pWidget; }

    // Texts are UTF-8.
    void SetWindowText(const char* pszText);
    std::string GetWindowText() const;
    void EnableWindow(bool bEnable);

protected:
    QWidget* m_pWidget = nullptr;
};

// The text of a control of any kind the templates make; empty for none.
QString ControlText(const QWidget* pWidget);
void SetControlText(QWidget* pWidget, const QString& strText);

class CComboBox : public CControl {
public:
    // Sorted into place when the box has the sort style, else at the end; the new index.
    int AddString(const QString& strText);
    // At iIndex, never sorted; -1 adds at the end. The new index, or CB_ERR.
    int InsertString(int iIndex, const QString& strText);
    int GetCount() const;
    int SetItemData(int iIndex, intptr_t iData);
    // CB_ERR for an index outside the list.
    intptr_t GetItemData(int iIndex) const;
    // An index outside the list leaves the box without a selection; CB_ERR then.
    int SetCurSel(int iIndex);
    // The selected entry; CB_ERR when none is, also when typed text matches no entry.
    int GetCurSel() const;
    QString GetLBText(int iIndex) const;

private:
    QComboBox* Box() const;
};

class CEdit : public CControl {
public:
    // Copies the first line, at most iMaxBytes bytes of UTF-8 and never part of a
    // character, and a terminating zero; the count copied.
    int GetLine(int iLine, char* pszBuffer, int iMaxBytes) const;
};

class CListBox : public CControl {
public:
    int GetCount() const;
    int DeleteString(int iIndex);
    int AddString(const QString& strText);
    int SetCurSel(int iIndex);
    int GetCurSel() const;
    QString GetText(int iIndex) const;

private:
    QListWidget* List() const;
};

class CIPAddressCtrl : public CControl {
public:
    void SetAddress(uint8_t byField0, uint8_t byField1, uint8_t byField2, uint8_t byField3);
    // A blank field reads as 0; the count of fields that are not blank.
    int GetAddress(uint8_t& byField0, uint8_t& byField1, uint8_t& byField2,
                   uint8_t& byField3) const;
};

// Four octet fields in one frame. Each field takes at most three digits and
// keeps its number within 0 to 255. '.' moves on only from a field that holds
// digits; a full field moves on by itself and the '.' typed next is absorbed.
// Ctrl+A, or focus arriving from outside the control, selects the whole
// address: typing, deleting or pasting then replaces it from the first field.
class CIpAddressEdit : public QFrame {
    Q_OBJECT
public:
    explicit CIpAddressEdit(QWidget* pParent);

    void SetField(int iField, int iValue);  // -1 blanks the field
    int Field(int iField) const;            // -1 for a blank field
    QLineEdit* FieldEdit(int iField) const { return m_apFields[iField]; }
    QString Text() const;
    // Fills the fields from a dotted address; a text without dots goes into
    // iField as typed digits. False when the text holds anything else.
    bool PasteText(int iField, const QString& strText);
    bool IsWholeSelected() const { return m_bWholeSelected; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    int FieldIndex(const QObject* pWatched) const;
    // True when the key was taken.
    bool OnKey(int iField, const QKeyEvent& oKey);
    void TypeDigit(int iField, QChar cDigit);
    void MoveTo(int iField, bool bSelectAll, bool bAtEnd = false);
    void SelectWhole();
    void ClearWhole();
    void Clamp(int iField);

    QLineEdit* m_apFields[4];
    bool m_bWholeSelected = false;
    bool m_bAbsorbDot = false;
    bool m_bSelectOnRelease = false;
    bool m_bFocusInside = false;
};

// Copies strText as UTF-8 into pszBuffer (iSize bytes with the terminator),
// cut before a character that would not fit whole; the bytes copied.
int CopyUtf8(const QString& strText, char* pszBuffer, int iSize);
