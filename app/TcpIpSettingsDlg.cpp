// SPDX-License-Identifier: BSD-2-Clause
#include "TcpIpSettingsDlg.h"

#include <cstdio>

#include "TextScan.h"
#include "resource.h"

// Edits an address and a port held in m_byIpAddress and m_usPort: DoDataExchange ties the controls
// to their members, OnInitDialog shows the stored values, and OnOK reads them back, so the stored
// values change only on OK.
CTcpIpSettingsDlg::CTcpIpSettingsDlg() : CDialog(IDD_TCPIP_SETTINGS) {}

void CTcpIpSettingsDlg::DoDataExchange(CDataExchange& oDX) {
    CDialog::DoDataExchange(oDX);
    oDX.Control(IDC_IPADDRESS, m_ctrlIpAddress);
    oDX.Control(IDC_EDIT_PORT, m_edPort);
}

bool CTcpIpSettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ShowSettings();
    return true;
}

void CTcpIpSettingsDlg::ShowSettings() {
    m_ctrlIpAddress.SetAddress(m_byIpAddress[0], m_byIpAddress[1], m_byIpAddress[2],
                               m_byIpAddress[3]);
    char szTmp[64];
    std::snprintf(szTmp, sizeof szTmp, "%d", static_cast<int>(m_usPort));
    m_edPort.SetWindowText(szTmp);
}

void CTcpIpSettingsDlg::OnOK() {
    // The loop ends; the controls stay readable until the run has returned.
    CDialog::OnOK();
    m_ctrlIpAddress.GetAddress(m_byIpAddress[0], m_byIpAddress[1], m_byIpAddress[2],
                               m_byIpAddress[3]);
    char szTmp[64];
    // GetLine's limit leaves out the terminator: with 63 it may write 64 bytes, the size of szTmp.
    m_edPort.GetLine(0, szTmp, 63);
    int iPort = 0;
    if (ScanDecimals(szTmp, &iPort, 1) == 1) {
        // Text with no number at its start keeps the old port; otherwise the low 16 bits count, so
        // 65537 gives 1.
        m_usPort = static_cast<uint16_t>(static_cast<unsigned>(iPort) & 0xFFFFu);
    }
}
