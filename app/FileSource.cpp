// SPDX-License-Identifier: BSD-2-Clause
// The file source: a chosen recording is read whole into the ring buffer by the
// file reader's thread, at the pace the decoder takes it.
#include <QFile>

#include "CommonDialogs.h"
#include "LocalSources.h"
#include "ReaderDlg.h"
#include "resource.h"

namespace {
constexpr const char* kFileFilter = "BINEX Files (*.bnx)|*.bnx|All Files (*.*)|*.*||";
}  // namespace

void CReaderDlg::OnFileBrowse() {
    const std::string strFile = m_strSourceFile;
    CFileDialog oDialog(true, "bnx", strFile.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        kFileFilter);
    if (oDialog.DoModal() != IDOK) {
        return;
    }
    m_strSourceFile = oDialog.GetPathName();
    LoadSourceFile();
}

void CReaderDlg::LoadSourceFile() {
    // A recording a log writes into would grow as fast as it is read.
    if (const char* pszLog = LogWritingTo(m_strSourceFile)) {
        ShowError(QStringLiteral("The file %1 cannot be read: the %2 writes to it.")
                      .arg(QFile::decodeName(QByteArray::fromStdString(m_strSourceFile)),
                           QString::fromUtf8(pszLog)));
        return;
    }
    SetRadioButtons(IDC_RADIO_FILE);
    StopComSource();
    StopTcpIpSource();

    // The file source reads the file to its end on a thread of its own; one that
    // cannot be opened leaves no source running.
    std::string strError;
    m_iSourceCancel = 0;
    if (!m_oSourceOwner.Start(std::make_unique<CFileLiveSource>(m_strSourceFile, &m_oDecodeWorker),
                              m_oRingbuffer, &m_iSourceCancel, strError)) {
        return;
    }
    m_strReadFile = m_strSourceFile;
    SetControlText(GetDlgItem(IDC_STATUS_FILE),
                   QFile::decodeName(QByteArray::fromStdString(m_strSourceFile)));
}
