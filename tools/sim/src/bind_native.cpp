// The native binding: the plug-in's logic is linked in, and a fresh library
// load is imitated by resetting it and reading the settings the way the
// loader's process-attach notice does, for a pretend library file in the
// run folder.
#include <filesystem>

#include "plugin/plugin.h"
#include "plugin_api.h"
#include "settings/settings.h"

namespace sim {

namespace {

// The linked Elapse takes its result storage explicitly; a host sees the
// record returned by value.
Handles ElapseByValue(VehicleState state, int32_t* panel, int32_t* sound) {
    Handles result{};
    Elapse(&result, state, panel, sound);
    return result;
}

}  // namespace

bool OpenPlugin(const std::string& runFolder, const std::string& /*pluginPath*/, PluginApi& api,
                std::string& /*error*/) {
    ResetLibraryLoad();
    const std::string libraryPath = (std::filesystem::path(runFolder) / kPluginFileName).string();
    StartUpSettings(libraryPath.c_str());
    api.Load = Load;
    api.Dispose = Dispose;
    api.GetPluginVersion = GetPluginVersion;
    api.SetVehicleSpec = SetVehicleSpec;
    api.Initialize = Initialize;
    api.Elapse = ElapseByValue;
    api.SetPower = SetPower;
    api.SetBrake = SetBrake;
    api.SetReverser = SetReverser;
    api.KeyDown = KeyDown;
    api.KeyUp = KeyUp;
    api.HornBlow = HornBlow;
    api.DoorOpen = DoorOpen;
    api.DoorClose = DoorClose;
    api.SetSignal = SetSignal;
    api.SetBeaconData = SetBeaconData;
    return true;
}

void ClosePlugin(PluginApi& api) { api = PluginApi{}; }

// The linked logic is the plug-in itself.
bool PatternFollowed(const PluginApi& /*api*/) { return true; }

const char* PluginBindingName() { return "native"; }

std::string DefaultPluginPath(const char* /*programPath*/) { return std::string(); }

}  // namespace sim
