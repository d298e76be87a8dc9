// COrvelControl: the control module's public facade.
//
// The host constructs one (which records it as CSingleton<COrvelControl>'s instance),
// starts the module with Init, asks it for configuration switches with GetSwitchByKey
// and stops the module by destroying it. Starting registers the module's message handlers
// with the host's transmitter and makes sure the configuration listener registry exists;
// stopping unregisters them and releases the registry reference that Init took.
//
// Thread-safe: GetSwitchByKey may be called from any thread at any time while the
// facade exists. Init is called once, before any other call; the host ends its deliveries
// to the module's handlers before it destroys the facade. A stop, start or restart from
// inside a configuration listener is safe; what it does is stated once, in
// docs/integration.md, "Listeners and the registry".

#ifndef ORVEL_INCLUDE_ORVEL_CONTROL_H_
#define ORVEL_INCLUDE_ORVEL_CONTROL_H_

#include <string>

// By the include path alone, so that an agent's own singleton.h wins over ours.
#include <singleton.h>

class COrvelControlPrivate;

class COrvelControl : public CSingleton<COrvelControl> {
public:
    COrvelControl();
    ~COrvelControl() override;

    COrvelControl(const COrvelControl&) = delete;
    COrvelControl& operator=(const COrvelControl&) = delete;

    // Starts the module. In the monitor process ("quellmarkmonitor") no machine-information
    // handler is registered. True when every handler this process needs was registered;
    // a second call changes nothing and returns false.
    bool Init(const std::string& processName);

    // Copies the switch key of the last applied push into value and returns true; returns
    // false, with value untouched, when there is no such switch.
    bool GetSwitchByKey(const std::string& key, std::string& value);

private:
    COrvelControlPrivate* m_pPrivate;
};

#endif  // ORVEL_INCLUDE_ORVEL_CONTROL_H_
