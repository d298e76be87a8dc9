// How a push's notification reaches the process-wide listener registry: through whatever
// registry is in place once the push has been applied, which no module's release may
// free while the run goes on.
//
// Thread-safe: it serialises with the registry's releases through the release lock.

#ifndef ORVEL_LISTENER_REGISTRY_ACCESS_H_
#define ORVEL_LISTENER_REGISTRY_ACCESS_H_

// One run of the registry in place, if there is one, for a push just applied. The run is
// counted before the registry is looked up, so that a stop on another thread cannot free
// it between the look and the run.
__attribute__((visibility("hidden"))) void NotifyListeners();

#endif  // ORVEL_LISTENER_REGISTRY_ACCESS_H_
