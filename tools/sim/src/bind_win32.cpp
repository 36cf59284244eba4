// The Windows binding: the real plug-in DLL, copied into the run folder so
// that the settings file it reads (its own name with ".ini") is the run's,
// loaded with LoadLibraryA and called through GetProcAddress, as the host
// does.
#include <windows.h>

#include <filesystem>

#include "plugin_api.h"

namespace sim {

bool OpenPlugin(const std::string& runFolder, const std::string& pluginPath, PluginApi& api, std::string& error) {
    const std::filesystem::path copy = std::filesystem::path(runFolder) / kPluginFileName;
    std::error_code fault;
    std::filesystem::copy_file(pluginPath, copy, std::filesystem::copy_options::overwrite_existing, fault);
    if (fault) {
        error = "cannot copy the plug-in " + pluginPath + " into the run folder: " + fault.message();
        return false;
    }
    const std::string copyPath = copy.string();
    HMODULE library = LoadLibraryA(copyPath.c_str());
    if (library == nullptr) {
        error = "cannot load the plug-in " + copyPath + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    api.library = library;
    const char* missing = FindEntryPoints(library, api);
    if (missing != nullptr) {
        error = std::string("the plug-in has no entry point ") + missing;
    }
    const bool found = missing == nullptr;
    if (!found) {
        ClosePlugin(api);
    }
    return found;
}

void ClosePlugin(PluginApi& api) {
    if (api.library != nullptr) {
        FreeLibrary(static_cast<HMODULE>(api.library));
    }
    api = PluginApi{};
}

const char* PluginBindingName() { return "Windows DLL"; }

std::string DefaultPluginPath(const char* programPath) {
    return (std::filesystem::path(programPath).parent_path() / kPluginFileName).string();
}

}  // namespace sim
