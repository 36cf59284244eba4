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

const char* PluginBindingName() { return "native"; }

std::string DefaultPluginPath(const char* /*programPath*/) { return std::string(); }

}  // namespace sim
