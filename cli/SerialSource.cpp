// SPDX-License-Identifier: BSD-2-Clause
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ComReader.h"
#include "LiveRun.h"
#include "LocalSources.h"

namespace {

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
    return RunLive(std::make_unique<CComLiveSource>(stSettings), oOutput, stLogs, stViews, stEnd);
}
