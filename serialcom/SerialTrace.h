// SPDX-License-Identifier: BSD-2-Clause
// The serial port's diagnostic channel: a fixed line on each failure path and
// the report of each failed assertion. Nothing on it ever reaches the window:
// debug builds write it to standard error, and a sink (a test's) may listen in
// any build.
#pragma once

// The source location that every line of the serial port carries.
inline constexpr const char* kSerialTraceTag = "serialcom/serial";

enum class ESerialTraceKind { Warning, Assertion };

struct SSerialTraceLine {
    ESerialTraceKind eKind;
    const char* pszTag;
    int iLine;
    // A warning's text as formatted, or a failed assertion's condition.
    const char* pszText;
};

class CSerialTraceSink {
public:
    // Called on the thread that traced, one line at a time; the texts are only
    // valid during the call.
    virtual void OnSerialTrace(const SSerialTraceLine& stLine) = 0;

protected:
    ~CSerialTraceSink() = default;
};

// nullptr removes the sink. Once it returns, the previous sink is no longer called.
void SetSerialTraceSink(CSerialTraceSink* pSink);

void SerialTrace(int iLine, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
void SerialAssertFailed(int iLine, const char* pszCondition);

#define SERIAL_TRACE(...) SerialTrace(__LINE__, __VA_ARGS__)
// Reports a false condition and carries on: the operation does what it would have done.
#define SERIAL_ASSERT(bCondition, pszCondition)         \
    do {                                                \
        if (!(bCondition)) {                            \
            SerialAssertFailed(__LINE__, pszCondition); \
        }                                               \
    } while (false)
