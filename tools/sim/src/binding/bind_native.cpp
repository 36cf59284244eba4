// The native binding: the plug-in's logic is linked in, and a fresh library
// load is imitated by resetting it and reading the settings the way the
// loader's process-attach notice does, for a pretend library file in the
// run folder.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "plugin/plugin.h"
#include "binding/plugin_api.h"
#include "settings/settings.h"
#include "state/protection_state.h"

namespace sim {

namespace {

// The linked Elapse takes its result storage explicitly; a host sees the
// record returned by value.
Handles ElapseByValue(VehicleState state, int32_t* panel, int32_t* sound) {
    Handles result{};
    Elapse(&result, state, panel, sound);
    return result;
}

// The bytes of a file, or "absent" when it cannot be read.
std::string FileBytes(const std::filesystem::path& path, bool& present) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    present = static_cast<bool>(file);
    return bytes.str();
}

// The plug-in reads its settings files key by key, which costs more than a
// short run; a sweep loads it thousands of times from one folder whose files
// rarely change. So the settings of the last load are kept with the bytes
// of both files, and used again while the folder and those bytes are the same.
struct LoadedSettings {
    std::string key;  // folder, then both files' bytes
    SettingsRecord settings{};
    WestSetting westInForce = WestSetting::Off;
};

void ReadSettingsAsAtLoad(const std::string& runFolder) {
    static LoadedSettings last;
    const std::filesystem::path folder(runFolder);
    bool ownPresent = false;
    bool workingPresent = false;
    std::string key = runFolder + '\0' + FileBytes(folder / kPluginSettingsFileName, ownPresent);
    key += ownPresent ? "\1" : "\2";
    key += FileBytes(kWorkingDirSettingsFileName, workingPresent) + (workingPresent ? "\1" : "\2");
    ResetLibraryLoad();
    if (ownPresent && key == last.key) {
        const RecordsLock lock(RecordsMutex);
        Settings = last.settings;
        ProtectionState.vehicle.west = last.westInForce;
        return;
    }
    const std::string libraryPath = (folder / kPluginFileName).string();
    StartUpSettings(libraryPath.c_str());
    const RecordsLock lock(RecordsMutex);
    last.key = key;
    last.settings = Settings;
    last.westInForce = ProtectionState.vehicle.west;
}

}  // namespace

bool PluginLoadsFromFile() { return false; }

bool OpenPlugin(const std::string& runFolder, PluginApi& api, std::string& /*error*/) {
    ReadSettingsAsAtLoad(runFolder);
    // Each entry point as linked; a record-returning one through its by-value form.
#define ATS_BIND_VALUE(name) name
#define ATS_BIND_RECORD(name) name##ByValue
#define ATS_BIND_ENTRY_POINT(returned, result, name, parameters) api.name = ATS_BIND_##returned(name);
    ATS_ENTRY_POINTS(ATS_BIND_ENTRY_POINT)
#undef ATS_BIND_ENTRY_POINT
#undef ATS_BIND_RECORD
#undef ATS_BIND_VALUE
    return true;
}

void ClosePlugin(PluginApi& api) { api = PluginApi{}; }

// The linked logic is the plug-in itself.
bool PatternFollowed(const PluginApi& /*api*/) { return true; }

const char* PluginBindingName() { return "native"; }

std::string DefaultPluginPath() { return std::string(); }

}  // namespace sim
