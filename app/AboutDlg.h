// SPDX-License-Identifier: BSD-2-Clause
// The about box: the program's name and version.
#pragma once

#include "Dialog.h"
#include "resource.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
};
