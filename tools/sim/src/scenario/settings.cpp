#include "scenario/settings.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "binding/plugin_curves.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "text/lines.h"

namespace sim {

namespace {

// Settings files are small; this is far above any the plug-in would write.
constexpr TextFileKind kSettingsFile{"settings file", "settings file", 1U << 20U};

bool SameKey(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    const std::size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// A key's text as the plug-in reads it, through the profile services'
// own reading of a value: an integer in any base they take, wrapping to 32
// bits. False for a value that is empty once read, which leaves the setting
// as it was.
bool ProfileInteger(const std::string& text, int32_t& value) {
    const std::string read = ProfileValueText(text);
    value = ProfileIntegerValue(read, value);
    return !read.empty();
}

// A double key's text as the plug-in reads it: through a buffer of 256
// bytes, and 0.0 unless the text is wholly a number.
double ProfileDouble(const std::string& text) {
    constexpr std::size_t kProfileValueChars = 255;
    return ReadPluginDouble(ProfileValueText(text).substr(0, kProfileValueChars));
}

}  // namespace

const std::vector<Setting>& PluginSettingDefaults() {
    // The plug-in's keys in the order it writes them, with the texts it
    // writes for its defaults: from its own key table.
    static const std::vector<Setting> defaults = [] {
        std::vector<Setting> all;
        for (const SettingsKey& key : kSettingsKeys) {
            all.push_back(Setting{key.key, SettingText(kDefaultSettings, key)});
        }
        return all;
    }();
    return defaults;
}

std::string CanonicalSettingKey(const std::string& key) {
    for (const Setting& setting : PluginSettingDefaults()) {
        if (SameKey(key, setting.key)) {
            return setting.key;
        }
    }
    return std::string();
}

std::string PluginSettingKey(const std::string& key) {
    std::string canonical = CanonicalSettingKey(key);
    if (!canonical.empty()) {
        return canonical;
    }
    std::string known;
    for (const Setting& setting : PluginSettingDefaults()) {
        known += (known.empty() ? "" : ", ") + setting.key;
    }
    Fail("unknown settings key \"" + key + "\" (the plug-in reads " + known + ")");
}

bool UseSettingsFile(const std::string& path, Scenario& scenario, std::string& error) {
    std::string bytes;
    if (!ReadTextFile(path, kSettingsFile, bytes, error)) {
        return false;
    }
    scenario.settingsFileCopied = true;
    scenario.settingsFileSource = path;
    scenario.settingsFileText = bytes;
    // The keys of its "DATA" section, as the profile services match them:
    // names in any letter case, blanks around them ignored, the first of
    // two equal keys read.
    scenario.settings.clear();
    std::istringstream lines(scenario.settingsFileText);
    std::string line;
    bool inData = false;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (!line.empty() && line.front() == '[') {
            inData = SameKey(Trimmed(line.substr(1, line.find(']') - 1)), "DATA");
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inData || equals == std::string::npos) {
            continue;
        }
        const std::string key = Trimmed(line.substr(0, equals));
        for (const Setting& known : PluginSettingDefaults()) {
            const bool seen = std::any_of(scenario.settings.begin(), scenario.settings.end(),
                                          [&](const Setting& s) { return s.key == known.key; });
            if (SameKey(key, known.key) && !seen) {
                scenario.settings.push_back(Setting{known.key, Trimmed(line.substr(equals + 1))});
            }
        }
    }
    return true;
}

bool LoadScenarioWithSettings(const std::string& scenarioPath, const std::string& settingsPath, Scenario& scenario,
                              bool& ownSettingsDropped, std::string& error) {
    ownSettingsDropped = false;
    if (!LoadScenario(scenarioPath, scenario, error)) {
        error = Printable(error);
        return false;
    }
    if (settingsPath.empty()) {
        return true;
    }
    ownSettingsDropped = !scenario.settings.empty() || !scenario.writeSettingsFile;
    return UseSettingsFile(settingsPath, scenario, error);
}

std::string IniText(const std::vector<Setting>& settings) {
    std::string text = "[DATA]\r\n";
    for (const Setting& setting : settings) {
        text += setting.key + "=" + setting.value + "\r\n";
    }
    return text;
}

std::vector<Setting> CompleteSettings(const std::vector<Setting>& given) {
    std::vector<Setting> all = PluginSettingDefaults();
    for (const Setting& setting : given) {
        for (Setting& slot : all) {
            if (slot.key == setting.key) {
                slot.value = setting.value;
            }
        }
    }
    return all;
}

EffectiveSettings PluginSettingsOf(const Scenario& scenario) {
    EffectiveSettings read;
    // The plug-in reads "./ATS.ini" first and its own settings file last. In
    // a file that exists, an absent integer key keeps the value before it,
    // while an absent or unreadable double key reads as 0.
    const std::vector<Setting>* files[] = {scenario.workingDirSettings.empty() ? nullptr : &scenario.workingDirSettings,
                                           scenario.writeSettingsFile || scenario.settingsFileCopied
                                               ? &scenario.settings
                                               : nullptr};
    for (const std::vector<Setting>* file : files) {
        if (file == nullptr) {
            continue;
        }
        // The simulator writes its own settings file complete: keys the
        // scenario leaves out hold their defaults. A file of the user's own
        // is used as it stands.
        if (file == &scenario.settings && !scenario.settingsFileCopied) {
            read = EffectiveSettings{};
        } else {
            read.decelerationKmhPerS = 0.0;
            read.barFullGaugeKmh = 0.0;
            read.decelerationLine = 0;
        }
        const auto integer = [](const Setting& setting, int32_t& field, int& line) {
            if (ProfileInteger(setting.value, field)) {
                line = setting.line;
            }
        };
        int unused = 0;
        for (const Setting& setting : *file) {
            if (setting.key == "PEnabled") {
                integer(setting, read.pEnabled, read.pEnabledLine);
            } else if (setting.key == "PMaxspeed") {
                integer(setting, read.maxSpeedKmh, read.maxSpeedLine);
            } else if (setting.key == "Margin") {
                integer(setting, read.marginM, read.marginLine);
            } else if (setting.key == "BarFullNumber") {
                integer(setting, read.barFullNumber, unused);
            } else if (setting.key == "Pdecelerate") {
                read.decelerationKmhPerS = ProfileDouble(setting.value);
                read.decelerationLine = setting.line;
            } else if (setting.key == "BarFullGauge") {
                read.barFullGaugeKmh = ProfileDouble(setting.value);
            }
        }
    }
    return read;
}

CurveSettings CurveSettingsOf(const EffectiveSettings& read) {
    CurveSettings curve;
    curve.decelerationKmhPerS = read.decelerationKmhPerS;
    curve.marginM = read.marginM;
    curve.maxSpeedKmh = read.maxSpeedKmh;
    return curve;
}

BarScale EffectiveBarScale(const Scenario& scenario) {
    const EffectiveSettings read = PluginSettingsOf(scenario);
    return BarScale{read.barFullGaugeKmh, read.barFullNumber};
}

}  // namespace sim
