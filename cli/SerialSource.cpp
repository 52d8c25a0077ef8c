// SPDX-License-Identifier: BSD-2-Clause
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ComReader.h"
#include "LiveRun.h"

namespace {

// Opening and setting up a port takes no time worth mentioning; this only guards a hang.
constexpr std::chrono::seconds kStartPatience{30};

int ParityCode(const std::string& strParity) {
    if (strParity == "odd") {
        return 1;
    }
    if (strParity == "even") {
        return 2;
    }
    if (strParity == "mark") {
        return 3;
    }
    return strParity == "space" ? 4 : 0;
}

int StopbitsCode(const std::string& strStopbits) {
    if (strStopbits == "1.5") {
        return 1;
    }
    return strStopbits == "2" ? 2 : 0;
}

int FlowCode(const std::string& strFlow) {
    if (strFlow == "hardware") {
        return 1;
    }
    return strFlow == "software" ? 2 : 0;
}

std::string DescribeError(int32_t lError) {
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

// The COM reader, the ring buffer and the decode worker, as the window runs them.
class CSerialLiveSource final : public CLiveSource {
public:
    explicit CSerialLiveSource(const SComSettings& stSettings) : m_stSettings(stSettings) {}

    bool Start(CRingbuffer& oRingbuffer, const std::atomic<int>* /*pbCancel*/,
               std::string& strError) override {
        // The decode worker has made our output the decoder's: the reader keeps it.
        m_pSource = std::make_unique<CComSource>(oRingbuffer, nullptr, m_stSettings);
        if (!m_pSource->StartComSource()) {
            strError = "a serial source is already running";
            return false;
        }
        SComStartResult stStart;
        if (!m_pSource->WaitForStartResult(stStart, kStartPatience)) {
            Stop();
            strError = std::string("cannot open ") + m_stSettings.m_szPort + ": no answer";
            return false;
        }
        if (stStart.lOpen != ERROR_SUCCESS) {
            m_pSource->WaitForReader();
            strError = std::string("cannot open ") + m_stSettings.m_szPort + ": " +
                       DescribeError(stStart.lOpen);
            return false;
        }
        // As in the window, refused settings leave the port as it was and reading goes on.
        if (stStart.lSetup != ERROR_SUCCESS) {
            std::fprintf(stderr,
                         "korvalin-decode: %s refused the line settings (%s); reading goes on "
                         "with its previous settings\n",
                         m_stSettings.m_szPort, DescribeError(stStart.lSetup).c_str());
        }
        CountConnect();
        SetState(ESourceState::Connected);
        if (stStart.lHandshaking != ERROR_SUCCESS) {
            std::fprintf(stderr,
                         "korvalin-decode: %s refused the flow control (%s); reading goes on "
                         "with its previous flow control\n",
                         m_stSettings.m_szPort, DescribeError(stStart.lHandshaking).c_str());
        }
        return true;
    }

    // Reads go on until the user interrupts or the device goes away.
    bool HasEnded() override {
        const bool bGone = m_pSource && m_pSource->HasDeviceGone();
        if (bGone) {
            SetState(ESourceState::DeviceGone);
        }
        return bGone;
    }

    bool EndedInFailure(std::string& strError) override {
        if (!HasEnded()) {
            return false;
        }
        strError = std::string(m_stSettings.m_szPort) +
                   " went away (unplugged, hung up or closed by its other end)";
        return true;
    }

    void Stop() override {
        if (m_pSource) {
            m_pSource->StopComSource();
            m_pSource->WaitForReader();
        }
        if (Status().eState != ESourceState::DeviceGone) {
            SetState(ESourceState::Stopped);
        }
    }

private:
    SComSettings m_stSettings;
    std::unique_ptr<CComSource> m_pSource;
};

}  // namespace

int RunSerialSource(const SSerialOptions& stOptions, CTextOutput& oOutput, const SLogFiles& stLogs,
                    const SRecordViews& stViews, const SRunEnd& stEnd) {
    SComSettings stSettings;
    if (stOptions.strDevice.size() >= sizeof stSettings.m_szPort) {
        std::fprintf(stderr, "korvalin-decode: the device name is too long: %s\n",
                     stOptions.strDevice.c_str());
        return 2;
    }
    std::memcpy(stSettings.m_szPort, stOptions.strDevice.c_str(), stOptions.strDevice.size() + 1);
    stSettings.m_iBaudrate = static_cast<int>(stOptions.lBaudrate);
    stSettings.m_iParity = ParityCode(stOptions.strParity);
    stSettings.m_iDatabits = stOptions.iDatabits;
    stSettings.m_iStopbits = StopbitsCode(stOptions.strStopbits);
    stSettings.m_iFlowcontrol = FlowCode(stOptions.strFlow);
    return RunLive(std::make_unique<CSerialLiveSource>(stSettings), oOutput, stLogs, stViews,
                   stEnd);
}
