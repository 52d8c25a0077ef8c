// SPDX-License-Identifier: BSD-2-Clause
// The settings dialogs of the network sources: an NTRIP caster's mountpoint, and
// where a TCP server or UDP source listens. Host names, IPv4 and IPv6 addresses
// are typed as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Dialog.h"
#include "NtripClient.h"

class QTableWidget;

class CNtripSettingsDlg : public CDialog {
public:
    CNtripSettingsDlg();

    std::string m_strHost;
    uint16_t m_usPort = kNtripDefaultPort;
    std::string m_strMount;
    std::string m_strUser;
    std::string m_strPassword;
    // The password is kept in a file of its own only when this is ticked.
    bool m_bRemember = false;
    int m_iVersion = 2;  // 1 or 2
    bool m_bGga = false;
    std::string m_strPosition;  // LAT,LON,HEIGHT as ParsePosition reads it

    // The caster's streams, as last fetched while the dialog was open.
    std::vector<SStreamEntry> m_vTable;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int iId) override;

private:
    void ReadFields();
    // Asks the caster in the host and port fields for its source table and shows it.
    void FetchTable();

    QTableWidget* m_pTable = nullptr;
};

// The address and port a TCP server or UDP source listens on.
class CListenSettingsDlg : public CDialog {
public:
    explicit CListenSettingsDlg(bool bUdp);

    std::string m_strHost;  // empty: every address
    uint16_t m_usPort = 0;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
