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

    // The Port list: /dev/ttyS0 to /dev/ttyS2 (the ports COM1 to COM3 stand for),
    // then the USB and the ACM serial devices present, each in number order.
    static std::vector<std::string> PortNames();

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
