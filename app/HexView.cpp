// SPDX-License-Identifier: BSD-2-Clause
#include "HexView.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr uint32_t kBytesPerRow = 16;
// A row: six hex digits of offset, two spaces, "xx " per byte, a space, the characters.
constexpr int kHexColumn = 8;
constexpr int kCharColumn = kHexColumn + 3 * static_cast<int>(kBytesPerRow) + 1;

QString Hex2(uint32_t ulValue) {
    return QStringLiteral("0x%1").arg(ulValue, 2, 16, QLatin1Char('0'));
}

// The part's colour, and a deeper one for marked bytes.
const char* PartColour(const SRawRecord& stRaw, uint32_t ulByte, bool bMarked) {
    if (ulByte < stRaw.ulMessageStart) {
        return bMarked ? "#469" : "#cde";
    }
    if (ulByte < stRaw.ulCheckStart) {
        return bMarked ? "#383" : "#cfc";
    }
    return bMarked ? "#b52" : "#fdc";
}

bool IsMarked(const std::vector<SLineBytes>& vMarked, uint32_t ulByte) {
    return std::any_of(vMarked.begin(), vMarked.end(), [ulByte](const SLineBytes& stBytes) {
        return ulByte >= stBytes.ulFirst && ulByte < stBytes.ulEnd;
    });
}

QString ByteSpan(const QString& strText, const SRawRecord& stRaw, uint32_t ulByte,
                 const std::vector<SLineBytes>& vMarked) {
    const bool bMarked = IsMarked(vMarked, ulByte);
    return QStringLiteral("<span style='background:%1%2'>%3</span>")
        .arg(QLatin1String(PartColour(stRaw, ulByte, bMarked)),
             bMarked ? QStringLiteral(";color:#fff") : QString(), strText);
}

QString ByteChar(uint8_t byByte) {
    if (byByte == '<') {
        return QStringLiteral("&lt;");
    }
    if (byByte == '>') {
        return QStringLiteral("&gt;");
    }
    if (byByte == '&') {
        return QStringLiteral("&amp;");
    }
    return QString(QLatin1Char(byByte >= 0x20 && byByte < 0x7f ? static_cast<char>(byByte) : '.'));
}

}  // namespace

QString HexRecordHtml(const CLineStore& oStore, const SLineTag& stTag,
                      const std::vector<SLineBytes>& vMarked) {
    if (stTag.ui64Record == 0) {
        return QStringLiteral("<p>The line belongs to no record.</p>");
    }
    SRawRecord stRaw;
    QString strHtml = QStringLiteral("<p>Record ");
    strHtml += stTag.ulRecordId != kNoRecord ? Hex2(stTag.ulRecordId) : QStringLiteral("?");
    if (stTag.iSubrecord != kNoSubrecord) {
        strHtml += QStringLiteral(", sub-record ") + Hex2(static_cast<uint32_t>(stTag.iSubrecord));
    }
    if (!oStore.RawRecord(stTag.ui64Record, stRaw) || stRaw.ulLength == 0) {
        return strHtml + QStringLiteral(": its bytes are no longer kept.</p>");
    }
    strHtml += QStringLiteral(
                   ", %1 bytes: <span style='background:#cde'>header %2</span>, "
                   "<span style='background:#cfc'>message %3</span>, "
                   "<span style='background:#fdc'>check %4</span></p><pre>")
                   .arg(stRaw.ulLength)
                   .arg(stRaw.ulMessageStart)
                   .arg(stRaw.ulCheckStart - stRaw.ulMessageStart)
                   .arg(stRaw.ulLength - stRaw.ulCheckStart);
    for (uint32_t ulRow = 0; ulRow < stRaw.ulLength; ulRow += kBytesPerRow) {
        const uint32_t ulRowEnd = std::min(ulRow + kBytesPerRow, stRaw.ulLength);
        strHtml += QStringLiteral("%1  ").arg(ulRow, 6, 16, QLatin1Char('0'));
        for (uint32_t i = ulRow; i < ulRowEnd; ++i) {
            strHtml +=
                ByteSpan(QStringLiteral("%1").arg(stRaw.pbyBytes[i], 2, 16, QLatin1Char('0')),
                         stRaw, i, vMarked);
            strHtml += QLatin1Char(' ');
        }
        // A short last row keeps its characters under those of the rows above.
        strHtml += QString(static_cast<qsizetype>(3 * (ulRow + kBytesPerRow - ulRowEnd) + 1),
                           QLatin1Char(' '));
        for (uint32_t i = ulRow; i < ulRowEnd; ++i) {
            strHtml += ByteSpan(ByteChar(stRaw.pbyBytes[i]), stRaw, i, vMarked);
        }
        strHtml += QLatin1Char('\n');
    }
    return strHtml + QStringLiteral("</pre>");
}

bool HexByteAt(const QString& strPlain, int iPosition, uint32_t& ulByte) {
    if (iPosition < 0 || iPosition > strPlain.size()) {
        return false;
    }
    // lastIndexOf counts a negative start from the end.
    const int iLineStart =
        iPosition == 0
            ? 0
            : static_cast<int>(strPlain.lastIndexOf(QLatin1Char('\n'), iPosition - 1)) + 1;
    auto iLineEnd = static_cast<int>(strPlain.indexOf(QLatin1Char('\n'), iLineStart));
    if (iLineEnd < 0) {
        iLineEnd = static_cast<int>(strPlain.size());
    }
    const QString strLine = strPlain.mid(iLineStart, iLineEnd - iLineStart);
    bool bOk = false;
    const uint32_t ulRow = strLine.left(6).toUInt(&bOk, 16);
    if (!bOk || strLine.mid(6, 2) != QStringLiteral("  ")) {
        return false;
    }
    const int iColumn = iPosition - iLineStart;
    int iIndex = -1;
    if (iColumn >= kHexColumn && iColumn < kCharColumn - 1) {
        iIndex = (iColumn - kHexColumn) / 3;
    } else if (iColumn >= kCharColumn && iColumn < strLine.size()) {
        iIndex = iColumn - kCharColumn;
    }
    // The row's bytes: two hex digits and a space each.
    const auto iBytes = static_cast<int>(strLine.mid(kHexColumn, kCharColumn - 1 - kHexColumn)
                                             .simplified()
                                             .count(QLatin1Char(' '))) +
                        1;
    if (iIndex < 0 || iIndex >= iBytes) {
        return false;
    }
    ulByte = ulRow + static_cast<uint32_t>(iIndex);
    return true;
}

CHexView::CHexView(QWidget* pParent) : QWidget(pParent, Qt::Tool) {
    setWindowTitle(QStringLiteral("Hex view"));
    auto* pLayout = new QVBoxLayout(this);
    m_pText = new QTextEdit(this);
    m_pText->setReadOnly(true);
    m_pText->setLineWrapMode(QTextEdit::NoWrap);
    QFont oFont(QStringLiteral("Monospace"));
    oFont.setStyleHint(QFont::TypeWriter);
    m_pText->setFont(oFont);
    m_pText->viewport()->installEventFilter(this);
    m_oPick.setSingleShot(true);
    connect(&m_oPick, &QTimer::timeout, this, [this] { m_fnPicked(m_ulPickFirst, m_ulPickEnd); });
    pLayout->addWidget(m_pText);
    resize(680, 300);
}

void CHexView::Show(const QString& strHtml) {
    const int iScrolled = m_pText->verticalScrollBar()->value();
    m_pText->setHtml(strHtml);
    m_pText->verticalScrollBar()->setValue(iScrolled);
}

QString CHexView::PlainText() const {
    return m_pText->toPlainText();
}

bool CHexView::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched != m_pText->viewport() || pEvent->type() != QEvent::MouseButtonRelease ||
        !m_fnPicked) {
        return QWidget::eventFilter(pWatched, pEvent);
    }
    const auto* pMouse = static_cast<QMouseEvent*>(pEvent);
    if (pMouse->button() != Qt::LeftButton) {
        return QWidget::eventFilter(pWatched, pEvent);
    }
    const QString strPlain = m_pText->toPlainText();
    const QTextCursor oCursor = m_pText->textCursor();
    int iFirst = oCursor.selectionStart();
    int iLast = oCursor.selectionEnd() - 1;
    if (!oCursor.hasSelection()) {
        // A click: the character under the pointer, not the gap the cursor went to.
        const QPoint oPoint = pMouse->position().toPoint();
        const QTextCursor oAt = m_pText->cursorForPosition(oPoint);
        iFirst = oAt.position();
        if (m_pText->cursorRect(oAt).x() > oPoint.x() && iFirst > 0) {
            --iFirst;
        }
        iLast = iFirst;
    }
    uint32_t ulFirst = 0;
    uint32_t ulLast = 0;
    const bool bFirst = HexByteAt(strPlain, iFirst, ulFirst);
    const bool bLast = HexByteAt(strPlain, iLast, ulLast);
    if (bFirst || bLast) {
        if (!bFirst || !bLast) {
            ulFirst = bFirst ? ulFirst : ulLast;
            ulLast = ulFirst;
        }
        m_ulPickFirst = std::min(ulFirst, ulLast);
        m_ulPickEnd = std::max(ulFirst, ulLast) + 1;
        m_oPick.start(0);
    }
    return QWidget::eventFilter(pWatched, pEvent);
}
