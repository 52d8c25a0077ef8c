// SPDX-License-Identifier: BSD-2-Clause
// The program: starts the socket layer, runs the main dialog and shuts down.
#pragma once

#include <string>

#include "Application.h"

class CReaderDlg;

class CReaderApp : public CApplication {
public:
    // The window opens on this recording (korvalin FILE); empty: on none.
    void SetStartFile(std::string strPath) { m_strStartFile = std::move(strPath); }

protected:
    bool InitInstance() override;

private:
    std::string m_strStartFile;
};

// Decodes the recording at strPath (relative to the working folder or absolute)
// with the File source, as if it had been chosen in the file dialog.
void OpenRecording(CReaderDlg& oDialog, const std::string& strPath);

// Whether IPv4 stream sockets can be made; also keeps a send to a closed
// connection from ending the process.
bool SocketInit();
