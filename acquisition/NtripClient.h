// SPDX-License-Identifier: BSD-2-Clause
// The NTRIP client's pieces: the caster URL, the request, the reply and its
// chunked body, the source table and the GGA position sentence.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kNtripDefaultPort = 2101;

// ntrip://[user[:password]@]host[:port]/MOUNT; host may be [IPV6].
struct SNtripUrl {
    std::string strUser;
    std::string strPassword;
    std::string strHost;
    uint16_t usPort = kNtripDefaultPort;
    std::string strMount;
};

// False with strError in words; the password is never part of strError.
bool ParseNtripUrl(const std::string& strUrl, SNtripUrl& stUrl, std::string& strError);
// The URL without its password, for messages.
std::string ShownUrl(const SNtripUrl& stUrl);

std::string Base64(const std::string& strText);

// The request for a mountpoint (empty: the source table), protocol 1 or 2.
std::string NtripRequest(const SNtripUrl& stUrl, const std::string& strMount, int iVersion);

// HTTP/1.1 chunked transfer decoding; pieces may be split at any byte.
class CChunkedDecoder {
public:
    // Writes the data bytes of pbyIn to pbyOut (room for nIn bytes) and returns
    // how many. False once the framing is broken.
    bool Feed(const uint8_t* pbyIn, size_t nIn, uint8_t* pbyOut, size_t& nOut);
    // The last chunk (size 0) has come.
    bool IsFinished() const { return m_eState == EState::Done; }
    void Reset() { *this = CChunkedDecoder(); }

private:
    enum class EState { Size, Extension, SizeLf, Data, DataCr, DataLf, Trailer, Done, Broken };
    EState m_eState = EState::Size;
    uint64_t m_ui64Left = 0;
    bool m_bSizeDigits = false;
    int m_iTrailerLineLength = 0;
};

// What a caster answered a mountpoint request with.
enum class ENtripReply {
    Pending,       // the reply's head has not come whole yet
    Data,          // ICY 200 OK or HTTP 200 with the stream
    Unauthorized,  // 401
    NotFound,      // 404, or the source table instead of the stream
    Other,         // another status; the status line says which
    NotACaster,    // binary data where a status line belongs (a plain BINEX port)
};

// Reads the reply's head, then hands on the stream's bytes (chunked or not).
class CNtripReplyReader {
public:
    void Reset() { *this = CNtripReplyReader(); }
    // Writes the stream's bytes among pbyIn to pbyOut (room for nIn bytes) and
    // returns how many. False once the reply cannot be read (broken framing, a
    // head too long).
    bool Feed(const uint8_t* pbyIn, size_t nIn, uint8_t* pbyOut, size_t& nOut);
    ENtripReply Reply() const { return m_eReply; }
    // The reply's first line, for messages.
    const std::string& StatusLine() const { return m_strStatus; }
    bool IsChunked() const { return m_bChunked; }

private:
    bool TakeHead();

    static constexpr size_t kMaxHead = 8192;
    ENtripReply m_eReply = ENtripReply::Pending;
    std::string m_strHead;
    std::string m_strStatus;
    bool m_bChunked = false;
    // An ICY reply may or may not have an empty line after it.
    bool m_bSkipEmptyLine = false;
    size_t m_nSkipped = 0;
    CChunkedDecoder m_oChunked;
};

// Text a peer sent, fit for a message line: control bytes and bytes beyond ASCII
// are shown as \n, \r, \t or \xNN (as the decoder shows them in record text), so
// that they cannot steer a terminal.
std::string ShownPeerText(const std::string& strText);

// Whether the start of a reply cannot be a caster's status line: a byte beyond
// ASCII first, or a control byte before the line's end.
bool LooksBinary(const std::string& strReply);

// The words for a reply that refused the stream.
std::string ReplyProblem(ENtripReply eReply, const std::string& strStatusLine,
                         const std::string& strMount);

// One STR line of a source table.
struct SStreamEntry {
    std::string strMount;
    std::string strIdentifier;
    std::string strFormat;
    std::string strFormatDetails;
    std::string strCarrier;
    std::string strNavSystem;
    std::string strNetwork;
    std::string strCountry;
    std::string strLatitude;
    std::string strLongitude;
    bool bNmea = false;
};
std::vector<SStreamEntry> ParseSourceTable(const std::string& strTable);
// The entries in aligned columns under a heading line.
std::string FormatSourceTable(const std::vector<SStreamEntry>& astEntries);

// Fetches the source table's text (the body, without the reply's head). False with
// strError in words.
bool FetchSourceTable(const SNtripUrl& stUrl, int iVersion, const std::atomic<int>* pbCancel,
                      std::string& strTable, std::string& strError);

// $GPGGA for a position in degrees and metres at the UTC time of day tTime
// (seconds since 1970), with its checksum and CR LF.
std::string GgaSentence(double dLatitude, double dLongitude, double dHeight, int64_t i64Time);
// LAT,LON,HEIGHT in degrees (north and east positive) and metres.
bool ParsePosition(const std::string& strValue, double& dLatitude, double& dLongitude,
                   double& dHeight);
