// SPDX-License-Identifier: BSD-2-Clause
// The serial port's trace lines and assertion reports: to standard error in debug
// builds and to the sink, if one listens.
#include "SerialTrace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// Lines from several threads stay whole, and a sink is never called after its removal.
std::mutex g_oTraceMutex;
CSerialTraceSink* g_pTraceSink = nullptr;

void Emit(ESerialTraceKind eKind, int iLine, const char* pszText) {
    std::lock_guard<std::mutex> oLock(g_oTraceMutex);
#ifndef NDEBUG
    if (eKind == ESerialTraceKind::Warning) {
        std::fprintf(stderr, "%s(%d) : warning: %s", kSerialTraceTag, iLine, pszText);
    } else {
        std::fprintf(stderr, "%s(%d) : assertion failed: %s\n", kSerialTraceTag, iLine, pszText);
    }
#endif
    if (g_pTraceSink != nullptr) {
        g_pTraceSink->OnSerialTrace({eKind, kSerialTraceTag, iLine, pszText});
    }
}

}  // namespace

void SetSerialTraceSink(CSerialTraceSink* pSink) {
    std::lock_guard<std::mutex> oLock(g_oTraceMutex);
    g_pTraceSink = pSink;
}

void SerialTrace(int iLine, const char* pszFormat, ...) {
    char szText[256];
    va_list args;
    va_start(args, pszFormat);
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): started just above
    std::vsnprintf(szText, sizeof szText, pszFormat, args);
    va_end(args);
    Emit(ESerialTraceKind::Warning, iLine, szText);
}

void SerialAssertFailed(int iLine, const char* pszCondition) {
    Emit(ESerialTraceKind::Assertion, iLine, pszCondition);
}
