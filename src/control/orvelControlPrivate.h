// COrvelControlPrivate: the work behind the COrvelControl facade.
//
// It keeps the switch store (the last pushed client configuration), applies the
// "https_enable" switch to the host's HTTP client, and starts and stops the module: Init
// makes sure the listener registry exists and registers the two message handlers with
// the host's transmitter, UnInit unregisters them and releases the registry reference
// that Init took. The destructor runs UnInit.
//
// Each object is an instance of the process's push sequence (protocol/pushSequence.h) from
// its construction to its stop: pushes delivered to its handler are applied to its store
// in the process's one order of pushes.
//
// Thread-safe for the switch operations: GetSwitchByKey, SetMapConf and SetHttpsConf may
// run on any threads at once; m_confMutex comes after a run and after the push sequence's
// lock in the module's lock order (common/lockOrder.h), and nothing is called while it is
// held but the transmitter's RemoveHandler and the registry's release. Init and UnInit are
// run by the facade, once each, and never at the same time as each other. UnInit may run
// from inside a listener: the handlers come off the transmitter at once, and the registry
// is released when the run in progress on that thread has ended, unless a new start has
// taken it over.

#ifndef ORVEL_CONTROL_ORVEL_CONTROL_PRIVATE_H_
#define ORVEL_CONTROL_ORVEL_CONTROL_PRIVATE_H_

#include <map>
#include <string>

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

    // Stops the module: its pushes dropped, both handlers off the transmitter, then the
    // registry released. Allocates nothing and throws nothing.
    void UnInit() ORVEL_EXCLUDES(m_confMutex);

    // This instance's number in the push sequence.
    unsigned long PushInstance() const { return m_nPushInstance; }

    // Copies the stored value of key into value and returns true; false, with value
    // untouched, when the store has no such switch.
    bool GetSwitchByKey(const std::string& key, std::string& value) ORVEL_EXCLUDES(m_confMutex);

    // Replaces the whole store with conf, taking its contents; conf is left empty. A push
    // stores its map this way.
    void SetMapConf(std::map<std::string, std::string>&& conf) ORVEL_EXCLUDES(m_confMutex);
    // Copies the stored "https_enable" switch into value and returns true; false when it is
    // missing or empty. A push reads the switch with this, under the push sequence's lock,
    // and then applies it with ApplyHttpsSwitch, with no lock held.
    bool GetHttpsSwitch(std::string& value) ORVEL_EXCLUDES(m_confMutex);
    // Logs the switch's number and turns the host's HTTPS on or off by it.
    static void ApplyHttpsSwitch(const std::string& value);

    // The store's classic pair, each a thin shell of the operations above that a push
    // does not call itself: SetMapConf(conf&) replaces the store with a copy of conf, which
    // is only read; SetHttpsConf() is GetHttpsSwitch then ApplyHttpsSwitch.
    void SetMapConf(std::map<std::string, std::string>& conf) ORVEL_EXCLUDES(m_confMutex);
    void SetHttpsConf() ORVEL_EXCLUDES(m_confMutex);

private:
    // The schedule tests name the store's mutex through this peer.
    friend class COrvelControlPrivatePeer;

    // Constant after construction: the message types, made before any stop, so that the
    // stop allocates nothing, and the instance's number in the push sequence.
    const std::string m_strMachineInfoType;
    const std::string m_strPushClientConfType;
    const unsigned long m_nPushInstance;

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
