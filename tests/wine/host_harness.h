// A minimal stand-in for the host train simulator, for tests that load the
// real plug-in DLL under Wine: loads the library, finds the sixteen entry
// points by their plain names, and counts failed checks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "plugin/host_interface.h"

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

// The entry points as a host declares them. Elapse is declared the way a
// host compiler sees it, returning the record by value.
struct Plugin {
    HMODULE library = nullptr;
    void(ATS_CALL* Load)() = nullptr;
    void(ATS_CALL* Dispose)() = nullptr;
    int32_t(ATS_CALL* GetPluginVersion)() = nullptr;
    void(ATS_CALL* SetVehicleSpec)(VehicleSpec) = nullptr;
    void(ATS_CALL* Initialize)(int32_t) = nullptr;
    Handles(ATS_CALL* Elapse)(VehicleState, int32_t*, int32_t*) = nullptr;
    void(ATS_CALL* SetPower)(int32_t) = nullptr;
    void(ATS_CALL* SetBrake)(int32_t) = nullptr;
    void(ATS_CALL* SetReverser)(int32_t) = nullptr;
    void(ATS_CALL* KeyDown)(int32_t) = nullptr;
    void(ATS_CALL* KeyUp)(int32_t) = nullptr;
    void(ATS_CALL* HornBlow)(int32_t) = nullptr;
    void(ATS_CALL* DoorOpen)() = nullptr;
    void(ATS_CALL* DoorClose)() = nullptr;
    void(ATS_CALL* SetSignal)(int32_t) = nullptr;
    void(ATS_CALL* SetBeaconData)(BeaconData) = nullptr;
};

template <typename Function>
bool Find(HMODULE library, const char* name, Function& function) {
    FARPROC address = GetProcAddress(library, name);
    if (address == nullptr) {
        std::printf("export %s not found\n", name);
        ++Failures;
        return false;
    }
    std::memcpy(&function, &address, sizeof function);
    return true;
}

// Loads the DLL and finds every entry point; false (with the failures
// counted) if the library or an export is missing.
inline bool LoadPlugin(const char* path, Plugin& plugin) {
    plugin.library = LoadLibraryA(path);
    if (plugin.library == nullptr) {
        std::printf("cannot load %s (error %lu)\n", path, GetLastError());
        ++Failures;
        return false;
    }
    bool found = true;
    found &= Find(plugin.library, "Load", plugin.Load);
    found &= Find(plugin.library, "Dispose", plugin.Dispose);
    found &= Find(plugin.library, "GetPluginVersion", plugin.GetPluginVersion);
    found &= Find(plugin.library, "SetVehicleSpec", plugin.SetVehicleSpec);
    found &= Find(plugin.library, "Initialize", plugin.Initialize);
    found &= Find(plugin.library, "Elapse", plugin.Elapse);
    found &= Find(plugin.library, "SetPower", plugin.SetPower);
    found &= Find(plugin.library, "SetBrake", plugin.SetBrake);
    found &= Find(plugin.library, "SetReverser", plugin.SetReverser);
    found &= Find(plugin.library, "KeyDown", plugin.KeyDown);
    found &= Find(plugin.library, "KeyUp", plugin.KeyUp);
    found &= Find(plugin.library, "HornBlow", plugin.HornBlow);
    found &= Find(plugin.library, "DoorOpen", plugin.DoorOpen);
    found &= Find(plugin.library, "DoorClose", plugin.DoorClose);
    found &= Find(plugin.library, "SetSignal", plugin.SetSignal);
    found &= Find(plugin.library, "SetBeaconData", plugin.SetBeaconData);
    return found;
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

inline int Finish(const char* name) {
    if (Failures == 0) {
        std::printf("%s: all checks passed\n", name);
        return 0;
    }
    std::printf("%s: %d check(s) failed\n", name, Failures);
    return 1;
}

}  // namespace host
