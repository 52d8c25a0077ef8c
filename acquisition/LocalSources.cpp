// SPDX-License-Identifier: BSD-2-Clause
#include "LocalSources.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

std::string DescribeComError(int32_t lError) {
    switch (lError) {
        case ERROR_INVALID_HANDLE:
            return "the port is not open";
        case ERROR_ALREADY_INITIALIZED:
            return "the port is already open";
        case ERROR_TIMEOUT:
            return "timed out";
        case E_INVALIDARG:
            return "unknown mode";
        case ENOTTY:
            return "not a serial device";
        case EBUSY:
            return "in use by another program";
        default:
            return std::strerror(lError);
    }
}

CComLiveSource::CComLiveSource(const SComSettings& stSettings, CLineOutput* pOutputDlg)
    : m_stSettings(stSettings), m_pOutputDlg(pOutputDlg) {}

CComLiveSource::~CComLiveSource() {
    Stop();
}

bool CComLiveSource::Start(CRingbuffer& oRingbuffer, const std::atomic<int>* /*pbCancel*/,
                           std::string& strError) {
    SetState(ESourceState::Connecting);
    m_pSource = std::make_unique<CComSource>(oRingbuffer, m_pOutputDlg, m_stSettings);
    if (!m_pSource->StartComSource()) {
        strError = "a serial source is already running";
        SetState(ESourceState::Failed, 0, strError);
        return false;
    }
    SComStartResult stStart;
    if (!m_pSource->WaitForStartResult(stStart, kComStartPatience)) {
        Stop();
        strError = std::string("cannot open ") + m_stSettings.m_szPort + ": no answer";
        SetState(ESourceState::Failed, 0, strError);
        return false;
    }
    if (stStart.lOpen != ERROR_SUCCESS) {
        m_pSource->WaitForReader();
        strError = std::string("cannot open ") + m_stSettings.m_szPort + ": " +
                   DescribeComError(stStart.lOpen);
        SetState(ESourceState::Failed, 0, strError);
        return false;
    }
    CountConnect();
    SetState(ESourceState::Connected);
    // As in the window, refused settings leave the port as it was and reading goes on.
    if (stStart.lSetup != ERROR_SUCCESS) {
        Notice(std::string(m_stSettings.m_szPort) + " refused the line settings (" +
               DescribeComError(stStart.lSetup) + "); reading goes on with its previous settings");
    }
    if (stStart.lHandshaking != ERROR_SUCCESS) {
        Notice(std::string(m_stSettings.m_szPort) + " refused the flow control (" +
               DescribeComError(stStart.lHandshaking) +
               "); reading goes on with its previous flow control");
    }
    return true;
}

bool CComLiveSource::HasEnded() {
    const bool bGone = m_pSource && m_pSource->HasDeviceGone();
    if (bGone) {
        SetState(ESourceState::DeviceGone);
    }
    return bGone;
}

bool CComLiveSource::EndedInFailure(std::string& strError) {
    if (!HasEnded()) {
        return false;
    }
    strError = std::string(m_stSettings.m_szPort) +
               " went away (unplugged, hung up or closed by its other end)";
    return true;
}

void CComLiveSource::Stop() {
    if (m_pSource) {
        m_pSource->StopComSource();
        m_pSource->WaitForReader();
    }
    const ESourceState eState = Status().eState;
    if (eState != ESourceState::DeviceGone && eState != ESourceState::Failed) {
        SetState(ESourceState::Stopped);
    }
}

CFileLiveSource::CFileLiveSource(std::string strPath, CDecodeWorker* pWorker)
    : m_strPath(std::move(strPath)), m_pWorker(pWorker) {}

CFileLiveSource::~CFileLiveSource() {
    Stop();
}

bool CFileLiveSource::Start(CRingbuffer& oRingbuffer, const std::atomic<int>* /*pbCancel*/,
                            std::string& strError) {
    const int hFile = ::open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (hFile < 0) {
        strError = "cannot read '" + m_strPath + "': " + std::strerror(errno);
        SetState(ESourceState::Failed, 0, strError);
        return false;
    }
    struct stat stFile {};
    m_ui64Size = ::fstat(hFile, &stFile) == 0 ? static_cast<uint64_t>(stFile.st_size) : 0;
    m_pReader = std::make_unique<CFileReader>(oRingbuffer, m_pWorker);
    CountConnect();
    SetState(ESourceState::Connected);
    m_pReader->Start(hFile);
    return true;
}

bool CFileLiveSource::HasEnded() {
    if (!m_pReader || m_pReader->IsReading()) {
        return false;
    }
    if (m_pReader->GetReadError() != 0) {
        SetState(ESourceState::Failed, 0, std::strerror(m_pReader->GetReadError()));
    } else if (Status().eState == ESourceState::Connected) {
        // The whole file is in the ring buffer.
        CountBytes(m_ui64Size);
        SetState(ESourceState::ClosedByPeer);
    }
    return true;
}

bool CFileLiveSource::EndedInFailure(std::string& strError) {
    if (!HasEnded() || m_pReader->GetReadError() == 0) {
        return false;
    }
    strError = "cannot read '" + m_strPath + "': " + std::strerror(m_pReader->GetReadError());
    return true;
}

void CFileLiveSource::Stop() {
    if (m_pReader) {
        m_pReader->Stop();
    }
    if (Status().eState == ESourceState::Connected) {
        SetState(ESourceState::Stopped);
    }
}
