// SPDX-License-Identifier: BSD-2-Clause
// The application object: makes the toolkit's application and runs InitInstance,
// in which a dialog program does all its work.
#pragma once

class CApplication {
public:
    CApplication() = default;
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;
    virtual ~CApplication() = default;

    // The process's exit code.
    int Run(int& argc, char** argv);

protected:
    // True would ask for a message loop after it; a dialog program returns false.
    virtual bool InitInstance() = 0;
};
