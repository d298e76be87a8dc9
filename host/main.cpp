// orvel-host: the reference host of liborvelControl.so. See docs/reference-host.md
// for its input and output lines, or run it with --help.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "demoScript.h"
#include "eventWriter.h"
#include "hostOptions.h"
#include "hostSession.h"

namespace {

// Hands every line of input to the session, numbered from 1.
void Feed(std::istream& input, CHostSession& session) {
    std::string line;
    unsigned long number = 0;
    while (std::getline(input, line)) {
        session.HandleLine(line, ++number);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CHostOptions options;
    switch (options.Parse(argc, argv)) {
        case CHostOptions::Outcome::kHelp:
            std::fputs(CHostOptions::Help().c_str(), stdout);
            return 0;
        case CHostOptions::Outcome::kVersion:
            std::printf("%s\n", CHostOptions::Version().c_str());
            return 0;
        case CHostOptions::Outcome::kBad:
            std::fprintf(stderr, "orvel-host: %s\n%sTry orvel-host --help.\n",
                         options.Error().c_str(), CHostOptions::Usage().c_str());
            return 2;
        case CHostOptions::Outcome::kRun:
            break;
    }

    // A file that cannot be read stops the host before the module starts.
    std::ifstream file;
    const std::string& path = options.InputPath();
    if (!path.empty() && path != "-") {
        file.open(path, std::ios::binary);
        if (!file) {
            const std::string reason = std::generic_category().message(errno);
            std::fprintf(stderr, "orvel-host: cannot read %s: %s\n", path.c_str(), reason.c_str());
            return 2;
        }
    }

    CEventWriter writer(stdout);
    CHostSession session(options, &writer);
    session.Start();
    if (options.Demo() || (path.empty() && isatty(STDIN_FILENO) == 1)) {
        unsigned long number = 0;
        for (const std::string& line : CDemoScript::Lines()) {
            session.HandleLine(line, ++number);
        }
    } else if (file.is_open()) {
        Feed(file, session);
    } else {
        std::ios::sync_with_stdio(false);
        Feed(std::cin, session);
    }
    session.Stop();
    return 0;
}
