// SPDX-License-Identifier: BSD-2-Clause
#include "NetSettingsDlg.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>
#include <atomic>
#include <cstdio>

#include "CommonDialogs.h"
#include "TextScan.h"
#include "resource.h"

namespace {

QString Text(const std::string& str) {
    return QString::fromStdString(str);
}

std::string FieldText(const CDialog& oDialog, int iId) {
    return ControlText(oDialog.GetDlgItem(iId)).trimmed().toStdString();
}

// A port field's number; usPort unchanged when it holds none.
void ReadPort(const CDialog& oDialog, uint16_t& usPort) {
    const std::string strText = FieldText(oDialog, IDC_EDIT_PORT);
    int iPort = 0;
    if (ScanDecimals(strText.c_str(), &iPort, 1) == 1) {
        usPort = static_cast<uint16_t>(static_cast<unsigned>(iPort) & 0xFFFFu);
    }
}

// Where a stream comes from, in the words of its table line.
QString Location(const SStreamEntry& stEntry) {
    QString strLocation = Text(stEntry.strIdentifier);
    if (!stEntry.strCountry.empty()) {
        strLocation += (strLocation.isEmpty() ? "" : ", ") + Text(stEntry.strCountry);
    }
    if (!stEntry.strLatitude.empty() || !stEntry.strLongitude.empty()) {
        strLocation +=
            QStringLiteral(" (%1, %2)").arg(Text(stEntry.strLatitude), Text(stEntry.strLongitude));
    }
    return strLocation.trimmed();
}

}  // namespace

CNtripSettingsDlg::CNtripSettingsDlg() : CDialog(IDD_NTRIP_SETTINGS) {}

bool CNtripSettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetControlText(GetDlgItem(IDC_EDIT_HOST), Text(m_strHost));
    SetControlText(GetDlgItem(IDC_EDIT_PORT), QString::number(m_usPort));
    SetControlText(GetDlgItem(IDC_EDIT_USER), Text(m_strUser));
    SetControlText(GetDlgItem(IDC_EDIT_PASSWORD), Text(m_strPassword));
    SetControlText(GetDlgItem(IDC_EDIT_POSITION), Text(m_strPosition));
    CheckDlgButton(IDC_CHECK_REMEMBER, m_bRemember ? 1 : 0);
    CheckDlgButton(IDC_CHECK_GGA, m_bGga ? 1 : 0);
    CComboBox oVersion;
    oVersion.Attach(GetDlgItem(IDC_COMBO_VERSION));
    oVersion.AddString(QStringLiteral("NTRIP 1.0"));
    oVersion.AddString(QStringLiteral("NTRIP 2.0"));
    oVersion.SetCurSel(m_iVersion == 1 ? 0 : 1);

    // The table takes the place the template keeps for it.
    m_pTable = new QTableWidget(0, 3);
    m_pTable->setHorizontalHeaderLabels(
        {QStringLiteral("Mountpoint"), QStringLiteral("Format"), QStringLiteral("Location")});
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->verticalHeader()->hide();
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    if (QWidget* pSpace = GetDlgItem(IDC_NTRIP_TABLE); pSpace != nullptr) {
        HoldControl(IDC_NTRIP_TABLE, m_pTable);
        pSpace->hide();
    }
    QObject::connect(m_pTable, &QTableWidget::cellClicked, m_pTable,
                     [this](int iRow, int /*iColumn*/) {
                         if (const QTableWidgetItem* pItem = m_pTable->item(iRow, 0)) {
                             SetControlText(GetDlgItem(IDC_COMBO_MOUNT), pItem->text());
                         }
                     });
    SetControlText(GetDlgItem(IDC_COMBO_MOUNT), Text(m_strMount));
    return true;
}

void CNtripSettingsDlg::OnCommand(int iId) {
    if (iId == IDC_FETCH_TABLE) {
        FetchTable();
        return;
    }
    CDialog::OnCommand(iId);
}

void CNtripSettingsDlg::FetchTable() {
    SNtripUrl stUrl;
    stUrl.strHost = FieldText(*this, IDC_EDIT_HOST);
    uint16_t usPort = m_usPort;
    ReadPort(*this, usPort);
    stUrl.usPort = usPort;
    stUrl.strUser = FieldText(*this, IDC_EDIT_USER);
    stUrl.strPassword = ControlText(GetDlgItem(IDC_EDIT_PASSWORD)).toStdString();
    CComboBox oVersion;
    oVersion.Attach(GetDlgItem(IDC_COMBO_VERSION));
    const int iVersion = oVersion.GetCurSel() == 0 ? 1 : 2;
    const std::atomic<int> bCancel{0};
    std::string strTable;
    std::string strError;
    if (!FetchSourceTable(stUrl, iVersion, &bCancel, strTable, strError)) {
        ShowError(QStringLiteral("The source table cannot be fetched: %1").arg(Text(strError)));
        return;
    }
    m_vTable = ParseSourceTable(strTable);
    m_pTable->setRowCount(static_cast<int>(m_vTable.size()));
    CComboBox oMount;
    oMount.Attach(GetDlgItem(IDC_COMBO_MOUNT));
    const QString strTyped = ControlText(GetDlgItem(IDC_COMBO_MOUNT));
    if (auto* pBox = qobject_cast<QComboBox*>(GetDlgItem(IDC_COMBO_MOUNT))) {
        pBox->clear();
    }
    for (size_t i = 0; i < m_vTable.size(); ++i) {
        const SStreamEntry& stEntry = m_vTable[i];
        const int iRow = static_cast<int>(i);
        m_pTable->setItem(iRow, 0, new QTableWidgetItem(Text(stEntry.strMount)));
        m_pTable->setItem(iRow, 1, new QTableWidgetItem(Text(stEntry.strFormat)));
        m_pTable->setItem(iRow, 2, new QTableWidgetItem(Location(stEntry)));
        oMount.AddString(Text(stEntry.strMount));
    }
    // Filling the list leaves what was typed as it was.
    SetControlText(GetDlgItem(IDC_COMBO_MOUNT), strTyped);
}

void CNtripSettingsDlg::ReadFields() {
    m_strHost = FieldText(*this, IDC_EDIT_HOST);
    ReadPort(*this, m_usPort);
    m_strMount = FieldText(*this, IDC_COMBO_MOUNT);
    m_strUser = FieldText(*this, IDC_EDIT_USER);
    m_strPassword = ControlText(GetDlgItem(IDC_EDIT_PASSWORD)).toStdString();
    m_bRemember = IsDlgButtonChecked(IDC_CHECK_REMEMBER) != 0;
    m_bGga = IsDlgButtonChecked(IDC_CHECK_GGA) != 0;
    m_strPosition = FieldText(*this, IDC_EDIT_POSITION);
    CComboBox oVersion;
    oVersion.Attach(GetDlgItem(IDC_COMBO_VERSION));
    m_iVersion = oVersion.GetCurSel() == 0 ? 1 : 2;
}

void CNtripSettingsDlg::OnOK() {
    double dLatitude = 0;
    double dLongitude = 0;
    double dHeight = 0;
    if (IsDlgButtonChecked(IDC_CHECK_GGA) != 0 &&
        !ParsePosition(FieldText(*this, IDC_EDIT_POSITION), dLatitude, dLongitude, dHeight)) {
        ShowError(
            QStringLiteral("The position is not LATITUDE,LONGITUDE,HEIGHT in degrees and metres."));
        return;
    }
    // The loop ends; the controls stay readable until the run has returned.
    CDialog::OnOK();
    ReadFields();
}

CListenSettingsDlg::CListenSettingsDlg(bool bUdp)
    : CDialog(bUdp ? IDD_UDP_SETTINGS : IDD_TCPSERVER_SETTINGS) {}

bool CListenSettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetControlText(GetDlgItem(IDC_EDIT_HOST), Text(m_strHost));
    SetControlText(GetDlgItem(IDC_EDIT_PORT), QString::number(m_usPort));
    return true;
}

void CListenSettingsDlg::OnOK() {
    CDialog::OnOK();
    m_strHost = FieldText(*this, IDC_EDIT_HOST);
    ReadPort(*this, m_usPort);
}
