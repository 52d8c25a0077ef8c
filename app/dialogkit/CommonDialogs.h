// SPDX-License-Identifier: BSD-2-Clause
// The standard boxes: open and save file dialogs, message boxes, and the string table.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

// Options of CFileDialog.
constexpr uint32_t OFN_HIDEREADONLY = 0x0004;
constexpr uint32_t OFN_OVERWRITEPROMPT = 0x0002;

class CFileDialog {
public:
    // pszFilter: pairs of description and patterns, each ended by '|', the
    // list by one more ("BINEX Files (*.bnx)|*.bnx|All Files (*.*)|*.*||");
    // the first pair is preselected. Null or empty for no filter. Names are UTF-8.
    CFileDialog(bool bOpenFileDialog, const char* pszDefExt, const char* pszFileName,
                uint32_t ulFlags, const char* pszFilter);
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK when a name was chosen, else IDCANCEL. The owner is the main window.
    int DoModal();
    // The chosen full path, in the system's encoding of file names.
    std::string GetPathName() const { return m_strPathName; }

    // The filter in the form the toolkit takes: one entry per pair, "*.*" as "*".
    static QStringList NameFilters(const char* pszFilter);

private:
    bool m_bOpenFileDialog;
    QString m_strDefExt;
    QString m_strFileName;
    uint32_t m_ulFlags;
    QStringList m_vFilters;
    std::string m_strPathName;
};

// The string's text; empty when the table has no such string.
QString LoadResourceString(uint32_t ulId);

// Shows the string in a box with an OK button, captioned with the program's
// name and owned by the main window; IDOK.
int ShowMessageBox(uint32_t ulStringId);

// Answers of AskChoice: the position of the chosen button, or -1 when the box
// was closed without one.
// Asks strQuestion in a box with one button per text, captioned with the
// program's name and owned by the main window; the button at iDefault is the
// default (Enter), the last one answers Escape.
int AskChoice(const QString& strQuestion, const QStringList& vButtons, int iDefault = 0);

// Says what went wrong in a box with the error icon and an OK button, captioned
// and owned as AskChoice's; IDOK.
int ShowError(const QString& strText);
