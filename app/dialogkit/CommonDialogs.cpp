// SPDX-License-Identifier: BSD-2-Clause
#include "CommonDialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "Dialog.h"
#include "DialogTemplate.h"
#include "resource.h"

// Wraps Qt's file and message boxes in blocking calls that answer with IDOK, IDCANCEL or a
// button's position. CFileDialog stores its arguments, null strings as empty ones and the filter
// already converted by NameFilters; the Qt dialog exists only during DoModal, which leaves the
// chosen path for GetPathName. The boxes are owned by MainWindowWidget(), and fixed texts come
// from the string table through LoadResourceString.
CFileDialog::CFileDialog(bool bOpenFileDialog, const char* pszDefExt, const char* pszFileName,
                         uint32_t ulFlags, const char* pszFilter)
    : m_bOpenFileDialog(bOpenFileDialog),
      m_strDefExt(QString::fromUtf8(pszDefExt != nullptr ? pszDefExt : "")),
      m_strFileName(QFile::decodeName(pszFileName != nullptr ? pszFileName : "")),
      m_ulFlags(ulFlags),
      m_vFilters(NameFilters(pszFilter)) {}

QStringList CFileDialog::NameFilters(const char* pszFilter) {
    QStringList vFilters;
    if (pszFilter == nullptr) {
        return vFilters;
    }
    const QStringList vParts = QString::fromUtf8(pszFilter).split(QLatin1Char('|'));
    // Takes whole pairs only. "A|*.a||" splits into "A", "*.a" and two empty parts; the empty
    // description at index 2 ends the list.
    for (qsizetype i = 0; i + 1 < vParts.size(); i += 2) {
        if (vParts[i].isEmpty()) {
            break;
        }
        // Qt separates patterns by spaces: "Data" with "*.a;*.b" becomes "Data (*.a *.b)".
        QStringList vPatterns = vParts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& strPattern : vPatterns) {
            // Every name matches "*.*" on the system the filters were written for.
            if (strPattern == QLatin1String("*.*")) {
                strPattern = QStringLiteral("*");
            }
        }
        // The description is shown as it stands; the patterns in the brackets that
        // follow it are what the dialog matches.
        vFilters << vParts[i] + QStringLiteral(" (") + vPatterns.join(QLatin1Char(' ')) +
                        QLatin1Char(')');
    }
    return vFilters;
}

int CFileDialog::DoModal() {
    QFileDialog oDialog(MainWindowWidget());
    oDialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // A typed name need not exist: opening it is the caller's test.
    oDialog.setFileMode(QFileDialog::AnyFile);
    // Hides the patterns added in brackets, which would show twice where the description names
    // them itself.
    oDialog.setOption(QFileDialog::HideNameFilterDetails);
    // The sense is reversed: Qt asks before overwriting unless told not to.
    oDialog.setOption(QFileDialog::DontConfirmOverwrite, (m_ulFlags & OFN_OVERWRITEPROMPT) == 0);
    if (!m_vFilters.isEmpty()) {
        oDialog.setNameFilters(m_vFilters);
        oDialog.selectNameFilter(m_vFilters.first());
    }
    if (!m_strDefExt.isEmpty()) {
        oDialog.setDefaultSuffix(m_strDefExt);
    }
    if (!m_strFileName.isEmpty()) {
        oDialog.selectFile(m_strFileName);
    }
    // Cancelling leaves m_strPathName as it was, so GetPathName is meaningful only after IDOK.
    if (oDialog.exec() != QDialog::Accepted || oDialog.selectedFiles().isEmpty()) {
        return IDCANCEL;
    }
    m_strPathName = QFile::encodeName(oDialog.selectedFiles().first()).toStdString();
    return IDOK;
}

QString LoadResourceString(uint32_t ulId) {
    const char* pszText = FindStringResource(ulId);
    return pszText != nullptr ? QString::fromUtf8(pszText) : QString();
}

int ShowMessageBox(uint32_t ulStringId) {
    QMessageBox oBox(QMessageBox::Warning, QStringLiteral("Korvalin"),
                     LoadResourceString(ulStringId), QMessageBox::Ok, MainWindowWidget());
    oBox.exec();
    return IDOK;
}

int AskChoice(const QString& strQuestion, const QStringList& vButtons, int iDefault) {
    QMessageBox oBox(QMessageBox::Question, QStringLiteral("Korvalin"), strQuestion,
                     QMessageBox::NoButton, MainWindowWidget());
    // Kept in the order of vButtons, so that the clicked pointer can be turned back into a
    // position.
    std::vector<QPushButton*> vAdded;
    for (const QString& strText : vButtons) {
        vAdded.push_back(oBox.addButton(strText, QMessageBox::ActionRole));
    }
    if (!vAdded.empty()) {
        // A default outside the list falls back to the first button: 5 with three texts selects 0.
        const bool bInRange = iDefault >= 0 && static_cast<size_t>(iDefault) < vAdded.size();
        oBox.setDefaultButton(vAdded[bInRange ? static_cast<size_t>(iDefault) : 0]);
        // Named explicitly because Qt cannot pick an escape button among several that all have the
        // action role.
        oBox.setEscapeButton(vAdded.back());
    }
    oBox.exec();
    for (size_t i = 0; i < vAdded.size(); ++i) {
        if (oBox.clickedButton() == vAdded[i]) {
            return static_cast<int>(i);
        }
    }
    // Also the answer when vButtons was empty, as no added button can match.
    return -1;
}

int ShowError(const QString& strText) {
    QMessageBox oBox(QMessageBox::Critical, QStringLiteral("Korvalin"), strText, QMessageBox::Ok,
                     MainWindowWidget());
    oBox.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    oBox.exec();
    return IDOK;
}
