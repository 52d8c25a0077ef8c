#include <cstdio>

#include "LiveRun.h"

int RunSerialSource(const SSerialOptions& stOptions, CTextOutput& /*oOutput*/) {
    std::fprintf(stderr, "korvalin-decode: cannot read %s: serial ports are not supported yet\n",
                 stOptions.strDevice.c_str());
    return 2;
}
