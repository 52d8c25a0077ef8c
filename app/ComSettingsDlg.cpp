#include "ComSettingsDlg.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "resource.h"

namespace {

struct SListEntry {
    const char* pszText;
    int iData;
};

constexpr SListEntry kBaudrates[] = {
    {"110", 110},     {"300", 300},     {"600", 600},       {"1200", 1200},     {"2400", 2400},
    {"4800", 4800},   {"9600", 9600},   {"14400", 14400},   {"19200", 19200},   {"38400", 38400},
    {"56000", 56000}, {"57600", 57600}, {"115200", 115200}, {"128000", 128000}, {"256000", 256000},
};
constexpr SListEntry kDatabits[] = {{"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}};
// "Even" is listed before "Odd", while the codes run the other way.
constexpr SListEntry kParities[] = {{"None", 0}, {"Even", 2}, {"Odd", 1}, {"Mark", 3}};
// One stop bit has the code 0.
constexpr SListEntry kStopbits[] = {{"1", 0}, {"1.5", 1}, {"2", 2}};
constexpr SListEntry kFlowcontrols[] = {{"None", 0}, {"Hardware", 1}, {"Software", 2}};

template <size_t N>
int ItemData(const SListEntry (&astList)[N], int iIndex) {
    return iIndex >= 0 && static_cast<size_t>(iIndex) < N ? astList[iIndex].iData : -1;
}

template <size_t N>
void InsertEntries(CComboBox& oBox, const SListEntry (&astList)[N]) {
    for (size_t i = 0; i < N; ++i) {
        const int iIndex =
            oBox.InsertString(static_cast<int>(i), QString::fromUtf8(astList[i].pszText));
        oBox.SetItemData(iIndex, astList[i].iData);
    }
}

// The device numbers of /dev/<prefix>N, in order.
void AppendDevices(const char* pszPrefix, std::vector<std::string>& vNames) {
    std::vector<long> vNumbers;
    if (DIR* pDir = ::opendir("/dev")) {
        const size_t nPrefix = std::strlen(pszPrefix);
        while (const dirent* pEntry = ::readdir(pDir)) {
            const char* pszName = pEntry->d_name;
            if (std::strncmp(pszName, pszPrefix, nPrefix) != 0 || pszName[nPrefix] == '\0') {
                continue;
            }
            char* pszEnd = nullptr;
            const long lNumber = std::strtol(pszName + nPrefix, &pszEnd, 10);
            if (*pszEnd == '\0' && pszName[nPrefix] >= '0' && pszName[nPrefix] <= '9') {
                vNumbers.push_back(lNumber);
            }
        }
        ::closedir(pDir);
    }
    std::sort(vNumbers.begin(), vNumbers.end());
    for (const long lNumber : vNumbers) {
        vNames.push_back("/dev/" + std::string(pszPrefix) + std::to_string(lNumber));
    }
}

}  // namespace

CComSettingsDlg::CComSettingsDlg() : CDialog(IDD_COM_SETTINGS) {
    ApplySelections();
}

std::vector<std::string> CComSettingsDlg::PortNames() {
    std::vector<std::string> vNames = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"};
    AppendDevices("ttyUSB", vNames);
    AppendDevices("ttyACM", vNames);
    return vNames;
}

void CComSettingsDlg::ApplySelections() {
    const std::vector<std::string> vPorts = PortNames();
    const std::string strPort = m_iPortSel >= 0 && static_cast<size_t>(m_iPortSel) < vPorts.size()
                                    ? vPorts[static_cast<size_t>(m_iPortSel)]
                                    : std::string();
    std::strncpy(m_szPort, strPort.c_str(), sizeof m_szPort - 1);
    m_szPort[sizeof m_szPort - 1] = '\0';
    m_iBaudrate = ItemData(kBaudrates, m_iBaudrateSel);
    m_iParity = ItemData(kParities, m_iParitySel);
    m_iDatabits = ItemData(kDatabits, m_iDatabitsSel);
    m_iStopbits = ItemData(kStopbits, m_iStopbitsSel);
    m_iFlowcontrol = ItemData(kFlowcontrols, m_iFlowcontrolSel);
}

void CComSettingsDlg::DoDataExchange(CDataExchange& oDX) {
    CDialog::DoDataExchange(oDX);
    oDX.Control(IDC_COMBO_PORT, m_cbPort);
    oDX.Control(IDC_COMBO_BAUDRATE, m_cbBaudrate);
    oDX.Control(IDC_COMBO_PARITY, m_cbParity);
    oDX.Control(IDC_COMBO_DATABITS, m_cbDatabits);
    oDX.Control(IDC_COMBO_STOPBITS, m_cbStopbits);
    oDX.Control(IDC_COMBO_FLOWCONTROL, m_cbFlowcontrol);
}

bool CComSettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    FillLists();
    return true;
}

void CComSettingsDlg::FillLists() {
    // At the end in list order: sorted, the devices would no longer follow the
    // three standard ports.
    for (const std::string& strPort : PortNames()) {
        m_cbPort.InsertString(-1, QString::fromStdString(strPort));
    }
    InsertEntries(m_cbBaudrate, kBaudrates);
    InsertEntries(m_cbDatabits, kDatabits);
    InsertEntries(m_cbParity, kParities);
    InsertEntries(m_cbStopbits, kStopbits);
    InsertEntries(m_cbFlowcontrol, kFlowcontrols);
    m_cbPort.SetCurSel(m_iPortSel);
    m_cbBaudrate.SetCurSel(m_iBaudrateSel);
    m_cbDatabits.SetCurSel(m_iDatabitsSel);
    m_cbParity.SetCurSel(m_iParitySel);
    m_cbStopbits.SetCurSel(m_iStopbitsSel);
    m_cbFlowcontrol.SetCurSel(m_iFlowcontrolSel);
}

void CComSettingsDlg::OnOK() {
    m_iPortSel = m_cbPort.GetCurSel();
    m_iBaudrateSel = m_cbBaudrate.GetCurSel();
    m_iParitySel = m_cbParity.GetCurSel();
    m_iDatabitsSel = m_cbDatabits.GetCurSel();
    m_iStopbitsSel = m_cbStopbits.GetCurSel();
    m_iFlowcontrolSel = m_cbFlowcontrol.GetCurSel();
    CopyUtf8(ControlText(m_cbPort.GetWidget()), m_szPort, sizeof m_szPort);
    auto fnValue = [](const CComboBox& oBox, int iSel) {
        return iSel >= 0 ? static_cast<int>(oBox.GetItemData(iSel)) : -1;
    };
    m_iBaudrate = fnValue(m_cbBaudrate, m_iBaudrateSel);
    m_iParity = fnValue(m_cbParity, m_iParitySel);
    m_iDatabits = fnValue(m_cbDatabits, m_iDatabitsSel);
    m_iStopbits = fnValue(m_cbStopbits, m_iStopbitsSel);
    m_iFlowcontrol = fnValue(m_cbFlowcontrol, m_iFlowcontrolSel);
    CDialog::OnOK();
}
