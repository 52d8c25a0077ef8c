// SPDX-License-Identifier: BSD-2-Clause
#include "ComSettingsDlg.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>

#include <QAbstractItemView>
#include <QComboBox>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "resource.h"

namespace {

struct SListEntry {
    const char* pszText;
    int iData;
};

constexpr SListEntry kBaudrates[] = {
    {"110", 110},
    {"300", 300},
    {"600", 600},
    {"1200", 1200},
    {"2400", 2400},
    {"4800", 4800},
    {"9600", 9600},
    {"14400", 14400},
    {"19200", 19200},
    {"38400", 38400},
    {"56000", 56000},
    {"57600", 57600},
    {"115200", 115200},
    {"128000", 128000},
    {"256000", 256000},
    // Beyond the classic list, after it so that the stored positions keep their
    // rates; the box shows them all by rate.
    {"230400", 230400},
    {"460800", 460800},
    {"500000", 500000},
    {"576000", 576000},
    {"921600", 921600},
    {"1000000", 1000000},
    {"1500000", 1500000},
    {"2000000", 2000000},
    {"3000000", 3000000},
    {"4000000", 4000000},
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

std::string ReadLine(const std::string& strPath) {
    std::string strText;
    if (FILE* pFile = std::fopen(strPath.c_str(), "re")) {
        char szLine[256] = {};
        if (std::fgets(szLine, sizeof szLine, pFile) != nullptr) {
            strText = szLine;
        }
        std::fclose(pFile);
    }
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == ' ')) {
        strText.pop_back();
    }
    return strText;
}

// USB strings of the device the tty hangs off: up from its device folder to
// the first that names a product.
std::string UsbDescription(const std::string& strTtyFolder) {
    char szReal[PATH_MAX];
    if (::realpath((strTtyFolder + "/device").c_str(), szReal) == nullptr) {
        return {};
    }
    std::string strFolder = szReal;
    for (int i = 0; i < 4 && strFolder.size() > 1; ++i) {
        const std::string strProduct = ReadLine(strFolder + "/product");
        if (!strProduct.empty()) {
            const std::string strMaker = ReadLine(strFolder + "/manufacturer");
            const std::string strSerial = ReadLine(strFolder + "/serial");
            std::string strText = strMaker;
            if (!strText.empty()) {
                strText += ' ';
            }
            strText += strProduct;
            if (!strSerial.empty()) {
                strText += ", serial ";
                strText += strSerial;
            }
            return strText;
        }
        strFolder = strFolder.substr(0, strFolder.rfind('/'));
    }
    return {};
}

// Prefixes of the serial devices besides the built-in ports.
constexpr const char* kDevicePrefixes[] = {"ttyUSB", "ttyACM", "ttyAMA", "ttyXRUSB", "rfcomm"};

}  // namespace

CComSettingsDlg::CComSettingsDlg() : CDialog(IDD_COM_SETTINGS) {
    ApplySelections();
}

std::vector<int> CComSettingsDlg::BaudrateOrder() {
    std::vector<int> vOrder;
    for (size_t i = 0; i < std::size(kBaudrates); ++i) {
        vOrder.push_back(static_cast<int>(i));
    }
    std::stable_sort(vOrder.begin(), vOrder.end(), [](int a, int b) {
        return kBaudrates[static_cast<size_t>(a)].iData < kBaudrates[static_cast<size_t>(b)].iData;
    });
    return vOrder;
}

std::vector<std::string> CComSettingsDlg::PortNames() {
    std::vector<std::string> vNames = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"};
    AppendDevices("ttyUSB", vNames);
    AppendDevices("ttyACM", vNames);
    return vNames;
}

int CComSettingsDlg::PortIndex(const char* pszPort) {
    const std::vector<std::string> vPorts = PortNames();
    for (size_t i = 0; i < vPorts.size(); ++i) {
        if (pszPort != nullptr && vPorts[i] == pszPort) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::vector<CComSettingsDlg::SPortInfo> CComSettingsDlg::PresentPorts(const char* pszSysClassTty,
                                                                      const char* pszDev) {
    std::vector<std::pair<std::string, long>> vFound;
    if (DIR* pDir = ::opendir(pszSysClassTty)) {
        while (const dirent* pEntry = ::readdir(pDir)) {
            const std::string strName = pEntry->d_name;
            auto fnNumbered = [&strName](const char* pszPrefix, long& lNumber) {
                const size_t nPrefix = std::strlen(pszPrefix);
                if (strName.compare(0, nPrefix, pszPrefix) != 0 || strName.size() == nPrefix) {
                    return false;
                }
                char* pszEnd = nullptr;
                lNumber = std::strtol(strName.c_str() + nPrefix, &pszEnd, 10);
                return *pszEnd == '\0' &&
                       std::isdigit(static_cast<unsigned char>(strName[nPrefix]));
            };
            long lNumber = 0;
            bool bWanted = false;
            if (fnNumbered("ttyS", lNumber)) {
                // A built-in port answers when the serial core knows its UART type.
                const std::string strType =
                    ReadLine(std::string(pszSysClassTty) + "/" + strName + "/type");
                bWanted = !strType.empty() && strType != "0";
            } else {
                for (const char* pszPrefix : kDevicePrefixes) {
                    bWanted = bWanted || fnNumbered(pszPrefix, lNumber);
                }
            }
            const std::string strNode = std::string(pszDev) + "/" + strName;
            if (bWanted && ::access(strNode.c_str(), F_OK) == 0) {
                vFound.emplace_back(strName, lNumber);
            }
        }
        ::closedir(pDir);
    }
    // Built-in ports first, then by kind and number.
    std::sort(vFound.begin(), vFound.end(), [](const auto& a, const auto& b) {
        const std::string strKindA = a.first.substr(0, a.first.find_first_of("0123456789"));
        const std::string strKindB = b.first.substr(0, b.first.find_first_of("0123456789"));
        if (strKindA != strKindB) {
            return strKindA == "ttyS" || (strKindB != "ttyS" && strKindA < strKindB);
        }
        return a.second < b.second;
    });
    std::vector<SPortInfo> vPorts;
    for (const auto& [strName, lNumber] : vFound) {
        SPortInfo stPort{std::string(pszDev) + "/" + strName, {}};
        const std::string strFolder = std::string(pszSysClassTty) + "/" + strName;
        if (strName.compare(0, 4, "ttyS") == 0 &&
            std::isdigit(static_cast<unsigned char>(strName[4]))) {
            stPort.strDescription = "built-in serial port";
        } else {
            stPort.strDescription = UsbDescription(strFolder);
        }
        vPorts.push_back(stPort);
    }
    return vPorts;
}

std::string CComSettingsDlg::PortEntryText(const SPortInfo& stPort) {
    return stPort.strDescription.empty() ? stPort.strName
                                         : stPort.strName + " (" + stPort.strDescription + ")";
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
    // built-in ports.
    int iCurrent = -1;
    std::vector<SPortInfo> vPorts = PresentPorts();
    const bool bOpenedFound =
        std::any_of(vPorts.begin(), vPorts.end(),
                    [this](const SPortInfo& stPort) { return stPort.strName == m_strOpenedPort; });
    if (!m_strOpenedPort.empty() && !bOpenedFound && ::access(m_strOpenedPort.c_str(), F_OK) == 0) {
        vPorts.push_back({m_strOpenedPort, {}});
    }
    for (const SPortInfo& stPort : vPorts) {
        const int iIndex =
            m_cbPort.InsertString(-1, QString::fromLocal8Bit(PortEntryText(stPort).c_str()));
        if (stPort.strName == m_szPort) {
            iCurrent = iIndex;
        }
    }
    // The drop-down list is as wide as its longest entry, also where the box is narrower.
    if (QComboBox* pBox = qobject_cast<QComboBox*>(m_cbPort.GetWidget())) {
        pBox->view()->setMinimumWidth(pBox->view()->sizeHintForColumn(0) +
                                      pBox->view()->frameWidth() * 2);
    }
    int iBaudrateRow = -1;
    for (const int iPosition : BaudrateOrder()) {
        const SListEntry& stEntry = kBaudrates[static_cast<size_t>(iPosition)];
        const int iIndex = m_cbBaudrate.InsertString(-1, QString::fromUtf8(stEntry.pszText));
        m_cbBaudrate.SetItemData(iIndex, stEntry.iData);
        if (iPosition == m_iBaudrateSel) {
            iBaudrateRow = iIndex;
        }
    }
    InsertEntries(m_cbDatabits, kDatabits);
    InsertEntries(m_cbParity, kParities);
    InsertEntries(m_cbStopbits, kStopbits);
    InsertEntries(m_cbFlowcontrol, kFlowcontrols);
    // The port in use is shown also when it is not present (unplugged, or typed).
    m_cbPort.SetCurSel(iCurrent);
    if (iCurrent < 0) {
        SetControlText(m_cbPort.GetWidget(), QString::fromLocal8Bit(m_szPort));
    }
    m_cbBaudrate.SetCurSel(iBaudrateRow);
    m_cbDatabits.SetCurSel(m_iDatabitsSel);
    m_cbParity.SetCurSel(m_iParitySel);
    m_cbStopbits.SetCurSel(m_iStopbitsSel);
    m_cbFlowcontrol.SetCurSel(m_iFlowcontrolSel);
}

void CComSettingsDlg::OnOK() {
    // The file keeps the rate's position in the table, not its row in the box.
    const int iBaudrateRow = m_cbBaudrate.GetCurSel();
    const std::vector<int> vBaudrateOrder = BaudrateOrder();
    m_iBaudrateSel = iBaudrateRow >= 0 && static_cast<size_t>(iBaudrateRow) < vBaudrateOrder.size()
                         ? vBaudrateOrder[static_cast<size_t>(iBaudrateRow)]
                         : -1;
    m_iParitySel = m_cbParity.GetCurSel();
    m_iDatabitsSel = m_cbDatabits.GetCurSel();
    m_iStopbitsSel = m_cbStopbits.GetCurSel();
    m_iFlowcontrolSel = m_cbFlowcontrol.GetCurSel();
    // A picked entry names its device before the description; typed text is the name.
    QString strPort = ControlText(m_cbPort.GetWidget()).trimmed();
    if (m_cbPort.GetCurSel() >= 0 && strPort.endsWith(QLatin1Char(')'))) {
        strPort = strPort.left(strPort.indexOf(QStringLiteral(" (")));
    }
    CopyUtf8(strPort, m_szPort, sizeof m_szPort);
    // The settings file keeps the position earlier versions counted in.
    m_iPortSel = PortIndex(m_szPort);
    auto fnValue = [](const CComboBox& oBox, int iSel) {
        return iSel >= 0 ? static_cast<int>(oBox.GetItemData(iSel)) : -1;
    };
    m_iBaudrate = fnValue(m_cbBaudrate, iBaudrateRow);
    m_iParity = fnValue(m_cbParity, m_iParitySel);
    m_iDatabits = fnValue(m_cbDatabits, m_iDatabitsSel);
    m_iStopbits = fnValue(m_cbStopbits, m_iStopbitsSel);
    m_iFlowcontrol = fnValue(m_cbFlowcontrol, m_iFlowcontrolSel);
    CDialog::OnOK();
}
