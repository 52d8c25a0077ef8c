// SPDX-License-Identifier: BSD-2-Clause
// korvalin-sim as the receiver of a test: the outputs it announces, and what a
// decoder showed of its stream beside the simulator's own recording of the run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace binex_test {

// The line korvalin-sim announces an output with, e.g. "TCP/IP server: 127.0.0.1:4711",
// without its label; empty when another line came.
std::string Announced(CChildProcess& oSim, const std::string& strLabel);

// The records in decoder lines (LF or CR LF): their banners in order, and how many
// checks verified.
struct SShownRecords {
    std::vector<std::string> astrBanners;
    size_t nVerified = 0;
};
SShownRecords ShownRecords(const std::string& strText);

// What korvalin-decode shows of a recording; nothing when it fails.
SShownRecords RecordingRecords(const std::string& strDecodePath, const std::string& strRecording);

}  // namespace binex_test
