// CMachineInfoRspProtocol: the reply to a machine-information request.
//
// Serialize gathers the machine's identity and state afresh (the host's CConfig, the tick
// clock, uname, the address list, the sandbox id file) and writes it as one compact JSON
// object with its members in a fixed order. Only the first Serialize on an object carries
// "uptime".
//
// Not thread-safe: one object is used by one thread at a time.

#ifndef ORVEL_PROTOCOL_MACHINE_INFO_RSP_PROTOCOL_H_
#define ORVEL_PROTOCOL_MACHINE_INFO_RSP_PROTOCOL_H_

#include <string>

class CMachineInfoRspProtocol {
public:
    CMachineInfoRspProtocol();
    ~CMachineInfoRspProtocol();

    // The command index the reply echoes as "cmd_idx"; the last value given counts.
    void SetCmdIdx(const std::string& cmdIdx);

    // Sets type to "T_MSG_MACHINE_INFO_RSP" and replaces body with the report. True when
    // the body was written; false leaves body as it was.
    // REQUIRES: the host has recorded its CConfig.
    bool Serialize(std::string& type, std::string& body);

private:
    bool m_bUptimeSent;  // set by the first Serialize; "uptime" only before that
    std::string m_strCmdIdx;
};

#endif  // ORVEL_PROTOCOL_MACHINE_INFO_RSP_PROTOCOL_H_
