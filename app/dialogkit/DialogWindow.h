// SPDX-License-Identifier: BSD-2-Clause
// The window of a CDialog.
#pragma once

#include <QDialog>

class CDialog;

class CDialogWindow : public QDialog {
    Q_OBJECT
public:
    CDialogWindow(CDialog& oOwner, QWidget* pParent, Qt::WindowFlags eFlags);

    // Ends the run with iResult without going through the close handling.
    void End(int iResult);

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    CDialog& m_oOwner;
    bool m_bEnding = false;
};
