// The binding room: the simulator's one link to the plug-in. It owns the
// plug-in's sixteen entry points as the host calls them, filled by one of
// two bindings: the real DLL loaded under Windows (bind_win32.cpp) or the
// plug-in's logic linked into a native program (bind_native.cpp);
// everything else in the simulator is shared. Beside them, the plug-in's
// own curve arithmetic (plugin_curves.h) and its wheel-diameter draw
// (wheel.h), which the simulator reads through the plug-in's functions,
// never with formulas of its own. It uses the plug-in's sources only.
#pragma once

#include <cstdint>
#include <string>

#include "entry_points.h"
#include "host/host_interface.h"

namespace sim {

struct PluginApi : HostEntryPoints {
    void* library = nullptr;  // the loaded DLL, where there is one
    // Set before OpenPlugin: keep the plug-in's published pattern readable
    // after each frame (LinkedPatternSpeedKmh). The Windows binding then
    // hands every call to a shadow copy of the linked logic as well.
    bool followPattern = false;
};

// The file name the plug-in has in a run folder; its settings file is the
// same name with ".ini". The plug-in also reads "ATS.ini" in its current
// directory when that file exists.
constexpr const char* kPluginFileName = "AtsPlugin.dll";
constexpr const char* kPluginSettingsFileName = "AtsPlugin.ini";
constexpr const char* kWorkingDirSettingsFileName = "ATS.ini";

// Whether the plug-in is a library file that OpenPlugin loads from the run
// folder (the Windows binding: the caller copies the DLL there first as
// kPluginFileName), or the logic linked in (native).
bool PluginLoadsFromFile();

// Loads the plug-in as a fresh library for a run. The current directory is
// already the run folder (UTF-8 path), which holds the settings file(s) of
// the run and, for the Windows binding, the DLL.
bool OpenPlugin(const std::string& runFolder, PluginApi& api, std::string& error);
void ClosePlugin(PluginApi& api);

// Whether the linked logic's published pattern is the plug-in's after the
// latest frame: always in the native build; in the Windows build while
// the shadow has answered every frame exactly as the DLL did.
bool PatternFollowed(const PluginApi& api);

// "Windows DLL" or "native", for the summary.
const char* PluginBindingName();

// The plug-in to load when none is named (UTF-8): the DLL beside the
// simulator that this program can load, AtsPlugin.dll for a 32-bit one and
// AtsPlugin_x64.dll for a 64-bit one; empty for the native binding.
std::string DefaultPluginPath();

}  // namespace sim
