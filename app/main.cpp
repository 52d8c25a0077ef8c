// korvalin: the BINEX reader's window.
#include "ReaderApp.h"

namespace {
CReaderApp g_oApp;
}  // namespace

int main(int argc, char** argv) {
    return g_oApp.Run(argc, argv);
}
