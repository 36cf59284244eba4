// route_sim check: every finding of the layout check, with the beacons'
// payload warnings.
#include <cstdio>

#include "check/check.h"
#include "output/exit_codes.h"
#include "scenario/settings.h"
#include "text/lines.h"

namespace sim {

// Parses the arguments in one pass, loads the scenario with any settings override, prints every
// finding, and turns the error and warning counts into the exit code.
int CheckCommand(int argc, char** argv) {
    bool strict = false;
    std::string settingsPath;
    std::string scenarioPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--strict") {
            strict = true;
        } else if (arg == "--settings" && i + 1 < argc) {
            settingsPath = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::printf(
                "usage: route_sim check [--strict] [--settings <ini>] <scenario>\n"
                "  Checks the scenario's beacons, signals, vehicle and settings before anyone\n"
                "  drives, and prints each finding with its line, what will happen and how to\n"
                "  fix it. Errors: the train can pass a signal at stop or run too fast into a\n"
                "  limit. Exit codes: 0 no error (with --strict: no warning either), 1 findings\n"
                "  that fail, 2 nothing could be checked.\n"
                "  --settings <ini>    check with this settings file in place of the scenario's\n");
            return kExitRan;
        } else if (scenarioPath.empty() && (arg.empty() || arg[0] != '-')) {
            scenarioPath = arg;
        } else {
            std::fprintf(stderr, "route_sim check: unexpected %s\n", Printable(arg).c_str());
            return kExitUsage;
        }
    }
    if (scenarioPath.empty()) {
        std::fprintf(stderr, "usage: route_sim check [--strict] [--settings <ini>] <scenario>\n");
        return kExitUsage;
    }
    Scenario scenario;
    std::string error;
    bool ownSettingsDropped = false;
    // A load failure counts as a usage error (kExitUsage), not a failed check.
    if (!LoadScenarioWithSettings(scenarioPath, settingsPath, scenario, ownSettingsDropped, error)) {
        std::fprintf(stderr, "route_sim: %s\n", error.c_str());
        return kExitUsage;
    }
    // Beacon payload findings come first, so they print ahead of the layout findings.
    std::vector<Finding> findings = BeaconFindings(scenario);
    for (const Finding& f : CheckLayout(scenario)) {
        findings.push_back(f);
    }
    int errors = 0;
    int warnings = 0;
    for (const Finding& f : findings) {
        std::printf("%s\n", FindingText(scenario, f).c_str());
        (f.severity == Severity::Error ? errors : warnings) += 1;
    }
    std::printf("%s: %d error%s, %d warning%s\n", Printable(scenario.file).c_str(), errors, errors == 1 ? "" : "s",
                warnings, warnings == 1 ? "" : "s");
    // For example, 0 errors and 2 warnings exit with kExitRan, or with kExitFailedCheck under
    // --strict.
    return errors > 0 || (strict && warnings > 0) ? kExitFailedCheck : kExitRan;
}

}  // namespace sim
