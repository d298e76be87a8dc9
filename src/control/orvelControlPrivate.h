// COrvelControlPrivate: the work behind the COrvelControl facade.
//
// It keeps the switch store (the last pushed client configuration), applies the
// "https_enable" switch to the host's HTTP client, and starts and stops the module: Init
// makes sure the listener registry exists and registers the two message handlers with
// the host's transmitter, UnInit unregisters them and releases the registry reference
// that Init took. The destructor runs UnInit.
//
// Thread-safe for the switch operations: GetSwitchByKey, SetMapConf and SetHttpsConf may
// run on any threads at once; m_confMutex comes after a run in the module's lock order
// (common/lockOrder.h) and nothing is called while it is held but the transmitter's
// RemoveHandler, the push queue's Stop and the registry's release. Init and UnInit are run by the
// facade, once each, and never at the same time as each other. UnInit may run from inside a
// listener: the handlers come off the transmitter at once, and the registry is released when the
// run in progress on that thread has ended, unless a new start has taken it over.

#ifndef ORVEL_CONTROL_ORVEL_CONTROL_PRIVATE_H_
#define ORVEL_CONTROL_ORVEL_CONTROL_PRIVATE_H_

#include <map>
#include <string>

#include "common/lockOrder.h"
#include "threadAnnotations.h"
#include "zulMutexUtil.h"

class CMachineInfoProHandler;
class CPushClientConfProHandler;

class COrvelControlPrivate {
public:
    COrvelControlPrivate();
    ~COrvelControlPrivate();

    COrvelControlPrivate(const COrvelControlPrivate&) = delete;
    COrvelControlPrivate& operator=(const COrvelControlPrivate&) = delete;

    // Starts the module; see COrvelControl::Init.
    bool Init(const std::string& processName);

    // Stops the module: both handlers off the transmitter, then the registry released.
    void UnInit() ORVEL_EXCLUDES(m_confMutex);

    // Copies the stored value of key into value and returns true; false, with value
    // untouched, when the store has no such switch.
    bool GetSwitchByKey(const std::string& key, std::string& value) ORVEL_EXCLUDES(m_confMutex);

    // Replaces the whole store with a copy of conf; conf is only read.
    void SetMapConf(std::map<std::string, std::string>& conf) ORVEL_EXCLUDES(m_confMutex);
    // Replaces the whole store with conf, taking its contents; conf is left empty.
    void SetMapConf(std::map<std::string, std::string>&& conf) ORVEL_EXCLUDES(m_confMutex);

    // Applies the stored "https_enable" switch to the host's HTTP client; does nothing when
    // it is missing or empty. The two steps below, one after the other.
    void SetHttpsConf() ORVEL_EXCLUDES(m_confMutex);
    // Copies the stored "https_enable" switch into value and returns true; false when it is
    // missing or empty.
    bool GetHttpsSwitch(std::string& value) ORVEL_EXCLUDES(m_confMutex);
    // Logs the switch's number and turns the host's HTTPS on or off by it.
    static void ApplyHttpsSwitch(const std::string& value);

private:
    // The schedule tests name the store's mutex through this peer.
    friend class COrvelControlPrivatePeer;

    // Constant after construction: the message types, made before any stop, so that the
    // stop allocates nothing.
    const std::string m_strMachineInfoType;
    const std::string m_strPushClientConfType;

    // Touched only by Init and UnInit; UnInit holds m_confMutex while it works on them.
    CMachineInfoProHandler* m_pMachineInfoHandler;
    CPushClientConfProHandler* m_pPushClientConfHandler;

    // Guarded by m_confMutex.
    std::map<std::string, std::string> m_mapConf ORVEL_GUARDED_BY(m_confMutex);
    zul::CMutexUtil m_confMutex;

    // Touched only by Init and UnInit.
    bool m_bInitCalled;        // Init has run once; a second call is refused
    bool m_bHoldsRegistryRef;  // Init took a reference to the registry
};

#endif  // ORVEL_CONTROL_ORVEL_CONTROL_PRIVATE_H_
