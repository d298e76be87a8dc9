// IConfMsgHandler: a configuration listener of the agent.
//
// Other modules implement it and file their listeners in CConfMsgHandlerMgr. After each
// applied configuration push the registry calls OnConfMsg() on every live listener, on
// the thread that delivered the push; a listener may read switches and file or withdraw
// listeners from inside it. The registry ignores the result and never deletes a listener.

#ifndef ORVEL_INCLUDE_CONF_MSG_HANDLER_H_
#define ORVEL_INCLUDE_CONF_MSG_HANDLER_H_

class IConfMsgHandler {
public:
    virtual ~IConfMsgHandler() {}

    virtual bool OnConfMsg() = 0;
};

#endif  // ORVEL_INCLUDE_CONF_MSG_HANDLER_H_
