#include <cstdio>

#include "LiveRun.h"

int RunTcpSource(const STcpOptions& stOptions, CTextOutput& /*oOutput*/) {
    std::fprintf(stderr, "korvalin-decode: cannot connect to %s:%u: TCP/IP is not supported yet\n",
                 stOptions.strHost.c_str(), stOptions.uPort);
    return 2;
}
