// orvel-host: the reference host of liborvelControl.so. See README.md, "The reference
// host", for its input and output lines.

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "demoScript.h"
#include "eventWriter.h"
#include "hostOptions.h"
#include "hostSession.h"

int main(int argc, char** argv) {
    CHostOptions options;
    switch (options.Parse(argc, argv)) {
        case CHostOptions::Outcome::kHelp:
            std::fputs(CHostOptions::Usage().c_str(), stdout);
            return 0;
        case CHostOptions::Outcome::kBad:
            std::fprintf(stderr, "orvel-host: %s\n%s", options.Error().c_str(),
                         CHostOptions::Usage().c_str());
            return 2;
        case CHostOptions::Outcome::kRun:
            break;
    }

    CEventWriter writer(stdout);
    CHostSession session(options, &writer);
    session.Start();
    if (options.Demo() || isatty(STDIN_FILENO) == 1) {
        for (const std::string& line : CDemoScript::Lines()) {
            session.HandleLine(line);
        }
    } else {
        std::ios::sync_with_stdio(false);
        std::string line;
        while (std::getline(std::cin, line)) {
            session.HandleLine(line);
        }
    }
    session.Stop();
    return 0;
}
