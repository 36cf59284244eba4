// A minimal stand-in for the host train simulator, for tests that load the
// real plug-in DLL under Wine: loads the library, finds the sixteen entry
// points by their plain names, and counts failed checks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "entry_points.h"
#include "host/host_interface.h"

namespace host {

inline int Failures = 0;

#define HOST_CHECK(condition)                                                         \
    do {                                                                              \
        if (!(condition)) {                                                           \
            std::printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ++host::Failures;                                                         \
        }                                                                             \
    } while (0)

#define HOST_CHECK_EQ(actual, expected)                                                               \
    do {                                                                                              \
        const long long actualValue = static_cast<long long>(actual);                                 \
        const long long expectedValue = static_cast<long long>(expected);                             \
        if (actualValue != expectedValue) {                                                           \
            std::printf("%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, actualValue, \
                        expectedValue);                                                               \
            ++host::Failures;                                                                         \
        }                                                                                             \
    } while (0)

// The plug-in as the test host holds it: the library and its entry points.
struct Plugin : HostEntryPoints {
    HMODULE library = nullptr;
};

// Loads the DLL and finds every entry point; false (with the failure
// counted) if the library or an export is missing.
inline bool LoadPlugin(const char* path, Plugin& plugin) {
    plugin.library = LoadLibraryA(path);
    if (plugin.library == nullptr) {
        std::printf("cannot load %s (error %lu)\n", path, GetLastError());
        ++Failures;
        return false;
    }
    if (const char* missing = FindEntryPoints(plugin.library, plugin)) {
        std::printf("export %s not found\n", missing);
        ++Failures;
        return false;
    }
    return true;
}

// A fresh folder in the temporary directory holding a copy of the DLL and
// the settings file it reads beside itself; it becomes the current
// directory, so no settings file elsewhere on the machine changes the run.
struct RunFolder {
    char path[MAX_PATH] = {};
    char dll[MAX_PATH] = {};
    char ini[MAX_PATH] = {};
};

inline bool WriteText(const char* path, const char* text) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text, 1, std::strlen(text), file) == std::strlen(text);
    return std::fclose(file) == 0 && written;
}

inline bool PrepareRunFolder(const char* sourceDll, const char* name, const char* settingsText, RunFolder& folder) {
    char temp[MAX_PATH] = {};
    if (GetTempPathA(MAX_PATH, temp) == 0) {
        return false;
    }
    std::snprintf(folder.path, sizeof folder.path, "%sats_%s_%lu_%lu", temp, name, GetCurrentProcessId(),
                  GetTickCount());
    std::snprintf(folder.dll, sizeof folder.dll, "%s\\AtsPlugin.dll", folder.path);
    std::snprintf(folder.ini, sizeof folder.ini, "%s\\AtsPlugin.ini", folder.path);
    return CreateDirectoryA(folder.path, nullptr) != 0 && CopyFileA(sourceDll, folder.dll, TRUE) != 0 &&
           WriteText(folder.ini, settingsText) && SetCurrentDirectoryA(folder.path) != 0;
}

inline void RemoveRunFolder(const RunFolder& folder) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    SetCurrentDirectoryA(temp);
    DeleteFileA(folder.dll);
    DeleteFileA(folder.ini);
    RemoveDirectoryA(folder.path);
}

inline VehicleState Frame(float speedKmh, int32_t timeMs) {
    VehicleState state{};
    state.speed = speedKmh;
    state.time = timeMs;
    return state;
}

// The speed bar at a speed beyond the full-gauge speed shows BarFullNumber:
// a window on the settings in force that needs no settings file.
inline int32_t FullBar(const Plugin& plugin) {
    VehicleSpec spec{};
    spec.brakeNotches = 8;
    plugin.SetVehicleSpec(spec);
    plugin.Initialize(0);
    static int32_t panel[kPanelMinimumSlots];
    static int32_t sound[kSoundMinimumSlots];
    plugin.Elapse(Frame(1000.0F, 1000), panel, sound);
    return panel[kPanelSpeedBar];
}

inline int Finish(const char* name) {
    if (Failures == 0) {
        std::printf("%s: all checks passed\n", name);
        return 0;
    }
    std::printf("%s: %d check(s) failed\n", name, Failures);
    return 1;
}

}  // namespace host
