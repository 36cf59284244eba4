// The run folder's settings files: the plug-in's own (written from the
// scenario, or the user's copy) and "./ATS.ini" when the scenario has one.
#include "binding/plugin_api.h"
#include "output/folders.h"
#include "run/state.h"
#include "scenario/settings.h"
#include "text/lines.h"

namespace sim {

namespace {

bool WriteSettingsFiles(const Scenario& scenario, const WriteFolder& folder, std::string& error) {
    if (scenario.settingsFileCopied) {
        // The user's own settings file, byte for byte; the user's file itself
        // is never written.
        if (!folder.Write(kPluginSettingsFileName, scenario.settingsFileText)) {
            error = "cannot copy the settings file into " + Printable(folder.Path());
            return false;
        }
    } else if (scenario.writeSettingsFile &&
               !folder.Write(kPluginSettingsFileName, IniText(CompleteSettings(scenario.settings)))) {
        error = "cannot write the settings file in " + Printable(folder.Path());
        return false;
    }
    // "./ATS.ini" only when the scenario asks for one: the run folder is the
    // plug-in's current directory, so no stray file elsewhere can reach it.
    if (!scenario.workingDirSettings.empty() && !folder.Write(kWorkingDirSettingsFileName, IniText(scenario.workingDirSettings))) {
        error = "cannot write ATS.ini in " + Printable(folder.Path());
        return false;
    }
    return true;
}

}  // namespace

bool WriteRunSettings(const Scenario& scenario, const WriteFolder& folder, std::string* scratchSettings,
                      std::string& error) {
    if (scratchSettings == nullptr) {
        return WriteSettingsFiles(scenario, folder, error);
    }
    // A sweep's scratch folder: it holds only the settings files, which
    // change only when a run's settings do.
    const std::string written = (scenario.settingsFileCopied ? scenario.settingsFileText
                                 : scenario.writeSettingsFile ? IniText(CompleteSettings(scenario.settings))
                                                              : std::string()) +
                                '\0' + IniText(scenario.workingDirSettings);
    // Without a file of its own the plug-in makes one: that one is never kept.
    if (written == *scratchSettings && (scenario.writeSettingsFile || scenario.settingsFileCopied)) {
        return true;
    }
    scratchSettings->clear();
    for (const char* name : {kPluginSettingsFileName, kWorkingDirSettingsFileName}) {
        folder.Remove(name);
    }
    if (!WriteSettingsFiles(scenario, folder, error)) {
        return false;
    }
    *scratchSettings = written;
    return true;
}

}  // namespace sim
