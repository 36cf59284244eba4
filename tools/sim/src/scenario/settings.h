// The plug-in's settings a scenario carries: the keys the plug-in reads
// (from its own key table), the settings file written for a run (or the
// user's own, copied byte for byte), and the values the plug-in will run
// with, read the way it reads its settings files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "binding/plugin_curves.h"
#include "scenario/scenario.h"

namespace sim {

// The plug-in's settings keys in file order, with the texts of their defaults.
const std::vector<Setting>& PluginSettingDefaults();

// The plug-in's settings key that `key` names in any letter case, or ""
// when it names none.
std::string CanonicalSettingKey(const std::string& key);

// The same for a statement's key: any other key fails the statement, since
// the plug-in would never read it.
std::string PluginSettingKey(const std::string& key);

// Takes the user's settings file at `path` in place of the scenario's
// `setting` lines. False with `error` when it cannot be used.
bool UseSettingsFile(const std::string& path, Scenario& scenario, std::string& error);

// Reads the scenario at `scenarioPath` and, when `settingsPath` is not
// empty, takes that settings file in place of its `setting` lines
// (`ownSettingsDropped` tells whether the scenario had any). False with a
// printable `error` when either cannot be used.
bool LoadScenarioWithSettings(const std::string& scenarioPath, const std::string& settingsPath, Scenario& scenario,
                              bool& ownSettingsDropped, std::string& error);

// A settings file's text: section "DATA" with each key as given.
std::string IniText(const std::vector<Setting>& settings);

// A scenario's settings file always holds every key of the plug-in, so
// that a key the scenario leaves out does not silently read as 0.
std::vector<Setting> CompleteSettings(const std::vector<Setting>& given);

// The settings the plug-in will run with, as far as the simulator needs
// them (the bar-gauge scale, to turn the pattern-speed bar back into km/h;
// the curve settings and the pattern system's fitting for the layout
// checks), read the way the plug-in reads its settings files. Each `...Line`
// is the scenario line that set the value, 0 when it is a default or came
// from a settings file of the user's own.
struct EffectiveSettings {
    int32_t pEnabled = 1;
    int32_t maxSpeedKmh = 120;
    double decelerationKmhPerS = 2.4;  // as read; the plug-in decides what it makes of a bad value
    int32_t marginM = 10;
    double barFullGaugeKmh = 140.0;
    int32_t barFullNumber = 60;
    int pEnabledLine = 0;
    int maxSpeedLine = 0;
    int decelerationLine = 0;
    int marginLine = 0;
};
EffectiveSettings PluginSettingsOf(const Scenario& scenario);

// The settings the plug-in's curves read.
CurveSettings CurveSettingsOf(const EffectiveSettings& read);

struct BarScale {
    double fullGaugeKmh = 140.0;
    int32_t fullNumber = 60;
};
BarScale EffectiveBarScale(const Scenario& scenario);

}  // namespace sim
