// SPDX-License-Identifier: BSD-2-Clause
// The COM and File sources behind the source interface: the window's COM reader
// and file reader, unchanged, started, stopped and asked the same way as the
// network sources.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "ComReader.h"
#include "FileReader.h"
#include "Source.h"

class CDecodeWorker;
class CLineOutput;

// The longest the COM reader may take to open and set up its port.
constexpr std::chrono::seconds kComStartPatience{30};

// The words for a COM error number, as the command line says them.
std::string DescribeComError(int32_t lError);

// A serial port. Settings the port refuses are said through the notice handler
// ("<port> refused the line settings (...); reading goes on ...") and reading goes on.
class CComLiveSource final : public CSource {
public:
    // pOutputDlg as for CComSource: null leaves the decoder's output as it is.
    explicit CComLiveSource(const SComSettings& stSettings, CLineOutput* pOutputDlg = nullptr);
    ~CComLiveSource() override;

    bool Start(CRingbuffer& oRingbuffer, const std::atomic<int>* pbCancel,
               std::string& strError) override;
    // Reads go on until the source is stopped or the device goes away.
    bool HasEnded() override;
    bool EndedInFailure(std::string& strError) override;
    void Stop() override;

private:
    SComSettings m_stSettings;
    CLineOutput* m_pOutputDlg;
    std::unique_ptr<CComSource> m_pSource;
};

// A recording, read to its end on a thread of its own.
class CFileLiveSource final : public CSource {
public:
    // The file is opened by Start; pWorker, when given, is told where it ends.
    explicit CFileLiveSource(std::string strPath, CDecodeWorker* pWorker = nullptr);
    ~CFileLiveSource() override;

    bool Start(CRingbuffer& oRingbuffer, const std::atomic<int>* pbCancel,
               std::string& strError) override;
    bool HasEnded() override;
    bool EndedInFailure(std::string& strError) override;
    void Stop() override;

private:
    std::string m_strPath;
    CDecodeWorker* m_pWorker;
    std::unique_ptr<CFileReader> m_pReader;
    uint64_t m_ui64Size = 0;
};
