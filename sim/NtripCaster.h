// SPDX-License-Identifier: BSD-2-Clause
// korvalin-sim as an NTRIP caster with one mountpoint: the answer to a client's
// request (source table, stream or refusal) in version 1.0 and 2.0 of the protocol.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct SCasterSetup {
    std::string strMount;        // without the leading '/'
    std::string strSourceTable;  // its STR line and ENDSOURCETABLE, CR LF ended
    std::string strCredentials;  // base64 of USER:PASSWORD; empty: no password asked
    std::string strServer;       // the Server header's value
};

enum class ENtripAnswer {
    kIncomplete,  // the request's head has not ended yet
    kStream,      // strReply, then the stream
    kClose,       // strReply, then the connection ends
};

// Answers the request in svRequest once its head is complete; bChunked tells whether
// the stream goes out in HTTP chunks (version 2.0).
ENtripAnswer AnswerNtripRequest(std::string_view svRequest, const SCasterSetup& stSetup,
                                std::string& strReply, bool& bChunked);

// The refusal of a stream request while iMaxClients clients receive it: 503, the
// body saying why (bVersion2: an NTRIP 2.0 reply).
std::string CasterFullReply(bool bVersion2, const SCasterSetup& stSetup, int iMaxClients);

std::string Base64(std::string_view svText);

// The source table's entry for the mountpoint: format BINEX, L1 and L2, the systems of
// byGnssMask (0: the GPS receiver), the position in degrees, no NMEA.
std::string SourceTableEntry(const std::string& strMount, uint8_t byGnssMask, bool bPassword,
                             double dLatitudeDeg, double dLongitudeDeg);

// "PORT/MOUNT" split and checked; false when malformed.
bool ParseCasterAddress(const std::string& strValue, unsigned& uPort, std::string& strMount);
