// IConfMsgHandler: a configuration listener of the agent.
//
// Other modules implement it and file their listeners in CConfMsgHandlerMgr, which calls
// OnConfMsg() on every live listener after each applied configuration push and ignores
// the result. What a listener may do from inside it, and what it must not wait for, is
// stated in confMsgHandlerMgr.h.

#ifndef ORVEL_INCLUDE_CONF_MSG_HANDLER_H_
#define ORVEL_INCLUDE_CONF_MSG_HANDLER_H_

class IConfMsgHandler {
public:
    virtual ~IConfMsgHandler() {}

    virtual bool OnConfMsg() = 0;
};

#endif  // ORVEL_INCLUDE_CONF_MSG_HANDLER_H_
