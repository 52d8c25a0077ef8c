// SPDX-License-Identifier: BSD-2-Clause
// The hex view: the bytes of the record under the list's cursor, in a window of
// its own beside the main window, 16 to a row with their characters beside
// them. The bytes of the selected lines are marked; picking bytes picks the
// lines that tell of them.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "LineOutput.h"
#include "LineStore.h"

class QTextEdit;

// The hex view's text (HTML) for the record the line of stTag belongs to, with
// the bytes of vMarked marked.
QString HexRecordHtml(const CLineStore& oStore, const SLineTag& stTag,
                      const std::vector<SLineBytes>& vMarked = {});

// The byte shown at iPosition of the hex view's plain text, in its hex or its
// character column; false elsewhere.
bool HexByteAt(const QString& strPlain, int iPosition, uint32_t& ulByte);

class CHexView : public QWidget {
public:
    explicit CHexView(QWidget* pParent);
    // Keeps the place the text is scrolled to.
    void Show(const QString& strHtml);
    QString PlainText() const;
    // Told of the bytes [ulFirst, ulEnd) the user clicked or dragged over.
    void SetBytesPicked(std::function<void(uint32_t, uint32_t)> fnPicked) {
        m_fnPicked = std::move(fnPicked);
    }
    QTextEdit* TextEdit() const { return m_pText; }

private:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

    QTextEdit* m_pText;
    std::function<void(uint32_t, uint32_t)> m_fnPicked;
    // The bytes picked reach m_fnPicked once the text box is done with the click:
    // the text is then replaced.
    QTimer m_oPick;
    uint32_t m_ulPickFirst = 0;
    uint32_t m_ulPickEnd = 0;
};
