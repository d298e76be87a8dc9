// IMsgTransmit of another agent: the control module's test of a contract that is not
// ours.
//
// More operations than the module calls, in an order of this agent's own: three ahead of
// AddHandler, two between RemoveHandler and SendMsg, one after it, the destructor last;
// results and the integer types of SendMsg differ from ours too. A module that called the
// transmitter through our own declaration would reach one of the extra operations, which
// the test host makes fatal.

#ifndef FOREIGN_CONTRACT_MSG_TRANSMIT_H_
#define FOREIGN_CONTRACT_MSG_TRANSMIT_H_

#include <string>

class IProtocolHandler;

class IMsgTransmit {
public:
    virtual bool Connect(const std::string& address, int port) = 0;
    virtual int QueueLength() const = 0;
    virtual void SetRetryLimit(int nRetries) = 0;

    virtual bool AddHandler(const std::string& type, IProtocolHandler* pHandler) = 0;
    virtual void RemoveHandler(const std::string& type, IProtocolHandler* pHandler) = 0;

    virtual bool HasHandler(const std::string& type) const = 0;
    virtual void Flush() = 0;

    virtual int SendMsg(const std::string& type, const std::string& body,
                        const std::string& traceId, long nPriority, unsigned int nFlags) = 0;

    virtual void Disconnect() = 0;

    virtual ~IMsgTransmit() {}
};

IMsgTransmit* GetMsgTransmitInstance();

#endif  // FOREIGN_CONTRACT_MSG_TRANSMIT_H_
