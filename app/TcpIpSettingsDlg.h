// SPDX-License-Identifier: BSD-2-Clause
// The TCP/IP settings dialog: the address and port of the peer that sends the stream.
#pragma once

#include <cstdint>

#include "Dialog.h"

class CTcpIpSettingsDlg : public CDialog {
public:
    CTcpIpSettingsDlg();

    CIPAddressCtrl m_ctrlIpAddress;
    CEdit m_edPort;
    uint8_t m_byIpAddress[4] = {0, 0, 0, 0};  // first octet first
    uint16_t m_usPort = 0;

protected:
    void DoDataExchange(CDataExchange& oDX) override;
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void ShowSettings();
};
