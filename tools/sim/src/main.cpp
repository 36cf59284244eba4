// route_sim: plays the host train simulator's part for the plug-in and
// drives it through a scenario. The same program builds as a Windows
// program that loads the real DLL and as a native program linked with the
// plug-in's logic. This file only hands the command line to its command.
#if defined(_WIN32)
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "text/paths.h"
#endif
#include <cstring>

#include "check/check.h"
#include "curves/curves.h"
#include "pages/pages.h"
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
    {"report", sim::ReportCommand, true},
};

int Dispatch(int argc, char** argv) {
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

}  // namespace

#if defined(_WIN32)
// Windows hands a program its command line in UTF-16; the narrow form
// would be in the ANSI code page, which spells only some scripts. The
// simulator holds every text as UTF-8 and prints UTF-8, so the console is
// told to show UTF-8 (a pipe or a file gets the bytes as they are).
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> texts;
    for (int i = 0; i < argc; ++i) {
        texts.push_back(sim::PathText(std::filesystem::path(argv[i])));
    }
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return Dispatch(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return Dispatch(argc, argv); }
#endif
