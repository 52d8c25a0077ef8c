// SPDX-License-Identifier: BSD-2-Clause
#include "Source.h"

std::string DescribeState(const SSourceStatus& stStatus) {
    switch (stStatus.eState) {
        case ESourceState::Stopped:
            return "stopped";
        case ESourceState::Connecting:
            return "connecting";
        case ESourceState::Connected:
            return "connected";
        case ESourceState::WaitingForClient:
            return "waiting for a client";
        case ESourceState::ClosedByPeer:
            return "closed by the peer";
        case ESourceState::Reconnecting:
            return "reconnecting in " + std::to_string(stStatus.iSeconds) + " s";
        case ESourceState::DeviceGone:
            return "device gone";
        case ESourceState::Failed:
            return "error: " + stStatus.strReason;
    }
    return "";
}

SSourceStatus CSource::Status() const {
    SSourceStatus stStatus;
    {
        std::lock_guard<std::mutex> oLock(m_oLock);
        stStatus.eState = m_eState;
        stStatus.iSeconds = m_iSeconds;
        stStatus.strReason = m_strReason;
    }
    stStatus.ui64Bytes = m_ui64Bytes;
    stStatus.ui64Connects = m_ui64Connects;
    return stStatus;
}

void CSource::SetState(ESourceState eState, int iSeconds, const std::string& strReason) {
    std::lock_guard<std::mutex> oLock(m_oLock);
    m_eState = eState;
    m_iSeconds = iSeconds;
    m_strReason = strReason;
}

void CSource::Notice(const std::string& strLine) const {
    if (m_fnNotice) {
        m_fnNotice(strLine);
    }
}

bool CSourceOwner::Start(std::unique_ptr<CSource> pSource, CRingbuffer& oRingbuffer,
                         const std::atomic<int>* pbCancel, std::string& strError) {
    Stop();
    m_pSource = std::move(pSource);
    if (!m_pSource) {
        strError = "no source";
        return false;
    }
    m_bRunning = m_pSource->Start(oRingbuffer, pbCancel, strError);
    return m_bRunning;
}

void CSourceOwner::Stop() {
    if (m_bRunning) {
        m_pSource->Stop();
        m_bRunning = false;
    }
}
