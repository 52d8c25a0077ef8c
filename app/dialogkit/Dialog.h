// SPDX-License-Identifier: BSD-2-Clause
// Dialogs built from the program's templates. A dialog object lives on; its
// window is built from the template each time it is shown and destroyed when it
// ends. Controls are found by id; clicks, Enter, Escape and the close box reach
// the object as commands, as the window system's dialogs deliver them.
#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>

#include "Controls.h"
#include "DialogTemplate.h"

class CDialog;
class CDialogWindow;
class QMenu;

// Binds control objects to the controls of a window that was just built.
class CDataExchange {
public:
    explicit CDataExchange(CDialog& oDialog) : m_oDialog(oDialog) {}
    // The control object stays bound until the window is destroyed.
    void Control(int iId, CControl& oControl);

private:
    CDialog& m_oDialog;
};

// The window's system menu. Where the window system gives applications no such
// menu, the entries show in the window's context menu instead.
class CSystemMenu {
public:
    explicit CSystemMenu(CDialog& oDialog) : m_oDialog(oDialog) {}
    void AppendSeparator();
    // Choosing the entry runs OnSysCommand(ulCommand) of the dialog.
    void AppendItem(uint32_t ulCommand, const QString& strText);
    // A key that chooses the entry too, while the window exists.
    void SetItemKey(uint32_t ulCommand, const QKeySequence& oKey);
    bool IsEmpty() const { return m_vEntries.empty(); }

private:
    friend class CDialog;
    friend class CDialogWindow;
    struct SEntry {
        uint32_t ulCommand;  // 0 for a separator
        QString strText;
        QKeySequence oKey;
    };
    CDialog& m_oDialog;
    std::vector<SEntry> m_vEntries;
};

class CDialog {
public:
    explicit CDialog(uint32_t ulTemplateId);
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;
    virtual ~CDialog();

    // Builds the window, runs it until EndDialog and destroys it; the value
    // given to EndDialog (IDOK, IDCANCEL), or -1 when there is no such template.
    int DoModal();
    // Builds and shows the window without a modal loop of its own; EndDialog
    // then hides it. False when there is no such template.
    bool Create();
    void DestroyWindow();
    // Ends the modal loop, or hides a window shown by Create.
    void EndDialog(int iResult);

    // The window while it exists.
    QWidget* GetSafeHwnd() const;
    bool IsEnded() const { return m_bEnded; }

    QWidget* GetDlgItem(int iId) const;
    void CheckDlgButton(int iId, int bCheck);
    int IsDlgButtonChecked(int iId) const;
    void SetDlgItemText(int iId, const char* pszText);  // UTF-8
    std::string GetDlgItemText(int iId) const;
    void EnableDlgItem(int iId, bool bEnable);
    void SetIcon(const QIcon& oIcon);
    CSystemMenu* GetSystemMenu() { return &m_oSystemMenu; }
    // The template's size in pixels: the smallest a resizable dialog gets.
    QSize BaseSize() const { return m_oBaseSize; }
    // pHolder takes the place of the control iId: its parent, rectangle and
    // anchoring; the control is left for the caller to put inside pHolder.
    // False when there is no such control.
    bool HoldControl(int iId, QWidget* pHolder);

protected:
    virtual void DoDataExchange(CDataExchange& oDX);
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // A click on a button, check box or radio button; Enter and Escape arrive
    // as the default button's command and IDCANCEL. IDOK and IDCANCEL go to OnOK and OnCancel.
    virtual void OnCommand(int iId);
    virtual void OnSysCommand(uint32_t ulCommand);
    // The window is about to be destroyed.
    virtual void OnDestroy();

private:
    friend class CDataExchange;
    friend class CDialogWindow;
    friend class CSystemMenu;
    bool BuildWindow();
    void BuildControl(const SDialogControl& stControl, const struct SDialogBaseUnits& stUnits);
    // Moves and stretches the anchored controls to the window's size.
    void LayoutControls();
    void PressEnter();

    const SDialogTemplate* m_pTemplate;
    QPointer<CDialogWindow> m_pWindow;
    std::vector<std::pair<int, QWidget*>> m_vControls;
    std::vector<CControl*> m_vBound;
    struct SAnchored {
        QPointer<QWidget> pWidget;
        QRect oBase;  // at the template's size
        uint32_t ulStyle;
    };
    std::vector<SAnchored> m_vAnchored;
    QSize m_oBaseSize;
    CSystemMenu m_oSystemMenu;
    QIcon m_oIcon;
    int m_iResult = 0;
    bool m_bEnded = false;
};

// The application's main window: the owner of the modal dialogs and boxes that are given no other.
void SetMainWindow(CDialog* pDialog);
CDialog* GetMainWindow();
// The main window's window, or null.
QWidget* MainWindowWidget();
