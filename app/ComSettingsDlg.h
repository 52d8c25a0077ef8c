// SPDX-License-Identifier: BSD-2-Clause
// The COM settings dialog: the serial port and its line parameters, kept as the
// six list positions the settings file stores and as the port name and values
// the COM reader uses.
#pragma once

#include <string>
#include <vector>

#include "Dialog.h"

class CComSettingsDlg : public CDialog {
public:
    CComSettingsDlg();

    // Derives the port name and the five values from the six positions, as OK
    // would from boxes that show them. A position outside its list gives what a
    // box without a selection gives: an empty port name, or -1.
    void ApplySelections();

    // What the settings file's port position counts in, as earlier versions
    // listed it: /dev/ttyS0 to /dev/ttyS2 (the ports COM1 to COM3 stand for),
    // then the USB and the ACM serial devices present, each in number order.
    static std::vector<std::string> PortNames();
    // The position of a port name in PortNames(); -1 when it is not there.
    static int PortIndex(const char* pszPort);

    // A serial device that exists, with what the system says it is.
    struct SPortInfo {
        std::string strName;         // /dev/ttyUSB0
        std::string strDescription;  // "FTDI FT232R USB UART", "16550A built-in"; may be empty
    };
    // The Port box: the built-in ports that answer and every USB, ACM and other
    // serial device present. sysfs may be given elsewhere for tests.
    static std::vector<SPortInfo> PresentPorts(const char* pszSysClassTty = "/sys/class/tty",
                                               const char* pszDev = "/dev");
    // A Port box entry's text: the name, then the description in brackets.
    static std::string PortEntryText(const SPortInfo& stPort);

    // Listed in the Port box after the ports found, while its device exists: a
    // typed port that opened before.
    std::string m_strOpenedPort;
    // The baud rates in the order the box lists them: by rate. The positions stay
    // those of the settings file.
    static std::vector<int> BaudrateOrder();

    int m_iPortSel = 0;
    int m_iBaudrateSel = 12;
    int m_iParitySel = 0;
    int m_iDatabitsSel = 3;
    int m_iStopbitsSel = 0;
    int m_iFlowcontrolSel = 0;
    char m_szPort[64] = {};
    int m_iBaudrate = 0;
    int m_iParity = 0;
    int m_iDatabits = 0;
    int m_iStopbits = 0;
    int m_iFlowcontrol = 0;
    CComboBox m_cbPort;
    CComboBox m_cbBaudrate;
    CComboBox m_cbParity;
    CComboBox m_cbDatabits;
    CComboBox m_cbStopbits;
    CComboBox m_cbFlowcontrol;

protected:
    void DoDataExchange(CDataExchange& oDX) override;
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void FillLists();
};
