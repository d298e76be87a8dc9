// orvel-host: the reference host of liborvelControl.so. See docs/reference-host.md
// for its input and output lines, or run it with --help.

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "demoScript.h"
#include "eventWriter.h"
#include "hostOptions.h"
#include "hostSession.h"
#include "inputFile.h"

namespace {

// A command line that cannot be carried out: the reason and the usage, exit status 2.
int Refuse(const std::string& reason) {
    std::fprintf(stderr, "orvel-host: %s\n%sTry orvel-host --help.\n", reason.c_str(),
                 CHostOptions::Usage().c_str());
    return 2;
}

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
            return Refuse(options.Error());
        case CHostOptions::Outcome::kRun:
            break;
    }

    // An input that cannot be read stops the host before the module starts.
    CInputFile file;
    const std::string& path = options.InputPath();
    const bool bFromFile = !path.empty() && path != "-";
    if (bFromFile && !file.Open(path)) {
        return Refuse("cannot read " + path + ": " + file.Error());
    }

    CEventWriter writer(stdout);
    CHostSession session(options, &writer);
    session.Start();
    if (options.Demo() || (path.empty() && isatty(STDIN_FILENO) == 1)) {
        for (const std::string& line : CDemoScript::Lines()) {
            session.HandleScriptLine(line);
        }
    } else if (bFromFile) {
        Feed(file.Stream(), session);
    } else {
        std::ios::sync_with_stdio(false);
        Feed(std::cin, session);
    }
    session.Stop();
    return 0;
}
