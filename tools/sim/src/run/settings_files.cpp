// The run folder's settings files: the plug-in's own (written from the
// scenario, or the user's copy) and "./ATS.ini" when the scenario has one.
#include <filesystem>

#include "binding/plugin_api.h"
#include "output/folders.h"
#include "run/state.h"
#include "scenario/settings.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

bool WriteSettingsFiles(const Scenario& scenario, const fs::path& folder, std::string& error) {
    if (scenario.settingsFileCopied) {
        // The user's own settings file, byte for byte; the user's file itself
        // is never written.
        if (!WriteTextFile((folder / kPluginSettingsFileName).string(), scenario.settingsFileText)) {
            error = "cannot copy the settings file into " + folder.string();
            return false;
        }
    } else if (scenario.writeSettingsFile &&
               !WriteTextFile((folder / kPluginSettingsFileName).string(),
                              IniText(CompleteSettings(scenario.settings)))) {
        error = "cannot write the settings file in " + folder.string();
        return false;
    }
    // "./ATS.ini" only when the scenario asks for one: the run folder is the
    // plug-in's current directory, so no stray file elsewhere can reach it.
    if (!scenario.workingDirSettings.empty() &&
        !WriteTextFile((folder / "ATS.ini").string(), IniText(scenario.workingDirSettings))) {
        error = "cannot write ATS.ini in " + folder.string();
        return false;
    }
    return true;
}

}  // namespace

bool WriteRunSettings(const Scenario& scenario, const std::string& folderText, std::string* scratchSettings,
                      std::string& error) {
    const fs::path folder = folderText;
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
    for (const char* name : {kPluginSettingsFileName, "ATS.ini"}) {
        std::error_code fault;
        fs::remove(folder / name, fault);
    }
    if (!WriteSettingsFiles(scenario, folder, error)) {
        return false;
    }
    *scratchSettings = written;
    return true;
}

}  // namespace sim
