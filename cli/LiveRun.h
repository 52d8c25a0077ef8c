// Runs a live source the way the window does: the source writes chunks into
// the ring buffer, the decode worker decodes them, and the lines reach standard
// output until the source ends or the user interrupts.
#pragma once

#include <string>

#include "Ringbuffer.h"
#include "TextOutput.h"

class CLiveSource {
public:
    virtual ~CLiveSource() = default;
    // Starts writing chunks into oRingbuffer; on failure fills strError with one line.
    virtual bool Start(CRingbuffer& oRingbuffer, std::string& strError) = 0;
    // True once the source can deliver nothing more (a peer closed the connection).
    virtual bool HasEnded() = 0;
    // Stops the source and waits until it no longer touches the ring buffer.
    virtual void Stop() = 0;
};

// Returns the exit status: 0 after an interrupt or the end of the source, 2 when
// the source could not be started.
int RunLive(CLiveSource& oSource, CTextOutput& oOutput);

struct SSerialOptions {
    std::string strDevice;
    long lBaudrate = 115200;
    int iDatabits = 8;
    std::string strParity = "none";
    std::string strStopbits = "1";
    std::string strFlow = "none";
};

struct STcpOptions {
    std::string strHost;
    unsigned uPort = 0;
};

// The two live sources of korvalin-decode; each returns the exit status. The
// decoder (g_oDecoder) is set up, logs included, before they are called.
int RunSerialSource(const SSerialOptions& stOptions, CTextOutput& oOutput);
int RunTcpSource(const STcpOptions& stOptions, CTextOutput& oOutput);
