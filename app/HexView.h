// SPDX-License-Identifier: BSD-2-Clause
// The hex view: the bytes of the record under the list's cursor, in a window of
// its own beside the main window.
#pragma once

#include <QString>
#include <QWidget>

#include "LineStore.h"

class QTextEdit;

// The hex view's text (HTML) for the record the line of stTag belongs to.
QString HexRecordHtml(const CLineStore& oStore, const SLineTag& stTag);

class CHexView : public QWidget {
public:
    explicit CHexView(QWidget* pParent);
    void Show(const QString& strHtml);
    QString PlainText() const;

private:
    QTextEdit* m_pText;
};
