// The file source: the first mebibyte of a chosen file becomes one chunk.
#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "CommonDialogs.h"
#include "ReaderDlg.h"
#include "resource.h"

uint8_t g_abyFileBuffer[kFileSourceLimit];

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
    SetRadioButtons(IDC_RADIO_FILE);
    StopComSource();
    StopTcpIpSource();

    const int hFile = ::open(m_strSourceFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (hFile < 0) {
        return;
    }
    // Reads until the limit or the end of the file: a read may deliver less than asked.
    uint32_t ulBytesRead = 0;
    while (ulBytesRead < kFileSourceLimit) {
        const ssize_t nRead =
            ::read(hFile, g_abyFileBuffer + ulBytesRead, kFileSourceLimit - ulBytesRead);
        if (nRead <= 0) {
            break;
        }
        ulBytesRead += static_cast<uint32_t>(nRead);
    }
    ::close(hFile);
    m_oRingbuffer.WriteChunk(g_abyFileBuffer, ulBytesRead);
    SetControlText(GetDlgItem(IDC_STATUS_FILE),
                   QFile::decodeName(QByteArray::fromStdString(m_strSourceFile)));
}
