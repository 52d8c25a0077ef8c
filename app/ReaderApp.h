// SPDX-License-Identifier: BSD-2-Clause
// The program: starts the socket layer, runs the main dialog and shuts down.
#pragma once

#include "Application.h"

class CReaderApp : public CApplication {
protected:
    bool InitInstance() override;
};

// Whether IPv4 stream sockets can be made; also keeps a send to a closed
// connection from ending the process.
bool SocketInit();
