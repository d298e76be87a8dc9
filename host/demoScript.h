// CDemoScript: the built-in session of orvel-host --demo.
//
// Input lines as a user would type them: file a listener, ask for machine information,
// push a configuration with "https_enable" "1" and a few other switches, and query a
// switch. The program runs them like lines read from standard input.
//
// Stateless; thread-safe.

#ifndef ORVEL_HOST_DEMO_SCRIPT_H_
#define ORVEL_HOST_DEMO_SCRIPT_H_

#include <string>
#include <vector>

class CDemoScript {
public:
    static std::vector<std::string> Lines();
};

#endif  // ORVEL_HOST_DEMO_SCRIPT_H_
