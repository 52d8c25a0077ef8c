// Where the decoder's text lines go: the main window's list, the command-line
// decoder's standard output, a test's capture.
#pragma once

class CLineOutput {
public:
    // The line is zero-terminated and only valid during the call: copy it before returning.
    virtual void AppendLine(const char* pszLine) = 0;

protected:
    ~CLineOutput() = default;
};
