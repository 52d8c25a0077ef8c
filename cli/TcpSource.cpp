// SPDX-License-Identifier: BSD-2-Clause
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "LiveRun.h"
#include "TcpIpClient.h"

namespace {

// Stopped by an interrupt or after the peer's end: nothing more is wanted.
constexpr int kStopLingerMs = 0;

class CTcpSource final : public CLiveSource {
public:
    explicit CTcpSource(const STcpOptions& stOptions) : m_stOptions(stOptions) {}

    bool Start(CRingbuffer& oRingbuffer, const std::atomic<int>* pbCancel,
               std::string& strError) override {
        const std::string strPeer = m_stOptions.strHost + ":" + std::to_string(m_stOptions.uPort);
        std::string strAddress;
        if (!Resolve(strAddress, strError)) {
            return false;
        }
        m_oClient.SetRingbuffer(&oRingbuffer);
        m_oClient.SetConnectCancel(pbCancel);
        if (!m_oClient.Connect(strAddress, static_cast<uint16_t>(m_stOptions.uPort))) {
            strError = "cannot connect to " + strPeer;
            if (strAddress != m_stOptions.strHost) {
                strError += " (" + strAddress + ")";
            }
            strError += std::string(": ") + std::strerror(m_oClient.GetLastError());
            return false;
        }
        return true;
    }

    bool HasEnded() override { return m_oClient.HasConnectionEnded(); }

    bool EndedInFailure(std::string& strError) override {
        const int iError = m_oClient.GetReceiveError();
        if (iError == 0) {
            return false;
        }
        strError = "the connection to " + m_stOptions.strHost + ":" +
                   std::to_string(m_stOptions.uPort) + " failed: " + std::strerror(iError);
        return true;
    }

    void Stop() override {
        m_oClient.Disconnect(false, kStopLingerMs);
        m_oClient.WaitForReceiveThreads();
    }

private:
    // The client takes dotted-decimal text: a host name becomes its first IPv4 address.
    bool Resolve(std::string& strAddress, std::string& strError) const {
        addrinfo stHints{};
        stHints.ai_family = AF_INET;
        stHints.ai_socktype = SOCK_STREAM;
        addrinfo* pstResult = nullptr;
        const int iResult =
            ::getaddrinfo(m_stOptions.strHost.c_str(), nullptr, &stHints, &pstResult);
        if (iResult != 0 || pstResult == nullptr) {
            strError = "cannot resolve '" + m_stOptions.strHost +
                       "': " + (iResult != 0 ? ::gai_strerror(iResult) : "no IPv4 address");
            return false;
        }
        char szAddress[INET_ADDRSTRLEN] = {};
        const auto* pstAddress = reinterpret_cast<const sockaddr_in*>(pstResult->ai_addr);
        ::inet_ntop(AF_INET, &pstAddress->sin_addr, szAddress, sizeof(szAddress));
        ::freeaddrinfo(pstResult);
        strAddress = szAddress;
        return true;
    }

    STcpOptions m_stOptions;
    CTcpIpSourceClient m_oClient;
};

}  // namespace

int RunTcpSource(const STcpOptions& stOptions, CTextOutput& oOutput, const SLogFiles& stLogs,
                 const SRecordViews& stViews, const SRunEnd& stEnd) {
    CTcpSource oSource(stOptions);
    return RunLive(oSource, oOutput, stLogs, stViews, stEnd);
}
