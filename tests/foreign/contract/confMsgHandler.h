// IConfMsgHandler of another agent: the destructor, OnConfMsg() with a result of this
// agent's own, then operations the control module never calls.

#ifndef FOREIGN_CONTRACT_CONF_MSG_HANDLER_H_
#define FOREIGN_CONTRACT_CONF_MSG_HANDLER_H_

class IConfMsgHandler {
public:
    virtual ~IConfMsgHandler() {}

    virtual int OnConfMsg() = 0;

    virtual const char* GetHandlerName() const = 0;
    virtual void OnConfReload(int nReason) = 0;
};

#endif  // FOREIGN_CONTRACT_CONF_MSG_HANDLER_H_
