// route_sim: plays the host train simulator's part for the plug-in and
// drives it through a scenario. The same program builds as a Windows
// program that loads the real DLL and as a native program linked with the
// plug-in's logic. This file only hands the command line to its command.
#include <cstring>

#include "check/check.h"
#include "curves/curves.h"
#include "report/report.h"
#include "sweep/sweep.h"

namespace {

// A command's name and what runs it: with the command word still in argv
// (sweep, merge), or with argv starting at it (check, curves).
struct Command {
    const char* word;
    int (*run)(int argc, char** argv);
    bool keepsProgram;
};

constexpr Command kCommands[] = {
    {"sweep", sim::SweepCommand, true},
    {"merge", sim::MergeCommand, true},
    {"check", sim::CheckCommand, false},
    {"curves", sim::CurvesCommand, false},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        for (const Command& command : kCommands) {
            if (std::strcmp(argv[1], command.word) == 0) {
                return command.keepsProgram ? command.run(argc, argv) : command.run(argc - 1, argv + 1);
            }
        }
    }
    // Without a command word: a run of a scenario.
    return sim::RunCommand(argc, argv);
}
