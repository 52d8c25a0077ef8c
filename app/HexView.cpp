// SPDX-License-Identifier: BSD-2-Clause
#include "HexView.h"

#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QString Hex2(uint32_t ulValue) {
    return QStringLiteral("0x%1").arg(ulValue, 2, 16, QLatin1Char('0'));
}

}  // namespace

QString HexRecordHtml(const CLineStore& oStore, const SLineTag& stTag) {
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
    for (uint32_t ulRow = 0; ulRow < stRaw.ulLength; ulRow += 16) {
        strHtml += QStringLiteral("%1  ").arg(ulRow, 6, 16, QLatin1Char('0'));
        for (uint32_t i = ulRow; i < ulRow + 16 && i < stRaw.ulLength; ++i) {
            const char* pszColour = i < stRaw.ulMessageStart ? "#cde"
                                    : i < stRaw.ulCheckStart ? "#cfc"
                                                             : "#fdc";
            strHtml += QStringLiteral("<span style='background:%1'>%2</span> ")
                           .arg(QLatin1String(pszColour))
                           .arg(stRaw.pbyBytes[i], 2, 16, QLatin1Char('0'));
        }
        strHtml += QLatin1Char('\n');
    }
    return strHtml + QStringLiteral("</pre>");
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
    pLayout->addWidget(m_pText);
    resize(560, 300);
}

void CHexView::Show(const QString& strHtml) {
    m_pText->setHtml(strHtml);
}

QString CHexView::PlainText() const {
    return m_pText->toPlainText();
}
