// IConfMsgHandler: a configuration listener of the agent.
//
// Other modules implement it and file their listeners in CConfMsgHandlerMgr. After each
// applied configuration push the registry calls OnConfMsg() on every live listener, on
// the thread that delivered the push (or that ran OnWork itself), with the registry's
// run lock held. From inside it a listener may read switches, file or withdraw listeners,
// cause a push (heard in one more pass of the same run) and even stop the module (the
// registry then goes once the run has ended). It must not wait for another thread that
// pushes, withdraws or runs OnWork. The registry ignores the result and never deletes a
// listener.

#ifndef ORVEL_INCLUDE_CONF_MSG_HANDLER_H_
#define ORVEL_INCLUDE_CONF_MSG_HANDLER_H_

class IConfMsgHandler {
public:
    virtual ~IConfMsgHandler() {}

    virtual bool OnConfMsg() = 0;
};

#endif  // ORVEL_INCLUDE_CONF_MSG_HANDLER_H_
