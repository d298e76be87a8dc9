// How the module's own code reaches the process-wide listener registry: the start's
// reference and the notification of an applied push.
//
// Other modules hold the registry by references of their own (confMsgHandlerMgr.h); the
// module itself takes one only when it makes the registry, and notifies through whatever
// registry is in place when a push has been applied.
//
// Thread-safe: both serialise with the registry's releases through its release lock.

#ifndef ORVEL_LISTENER_REGISTRY_ACCESS_H_
#define ORVEL_LISTENER_REGISTRY_ACCESS_H_

// The start's reference: true, holding one, when there was no registry (one is made) or
// when one was owed to a run in progress (its release is adopted); false, holding none,
// when a registry is in place that others hold or that its maker owns.
__attribute__((visibility("hidden"))) bool AcquireRegistryForStart();

// One run of the registry in place, if there is one, for a push just applied. The run is
// counted before the registry is looked up, so that a stop on another thread cannot free
// it between the look and the run.
__attribute__((visibility("hidden"))) void NotifyListeners();

#endif  // ORVEL_LISTENER_REGISTRY_ACCESS_H_
