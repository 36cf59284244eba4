// The host's side of the plug-in's boundary: the sixteen entry points as a
// host program holds them after finding them in the DLL, and (on Windows)
// the lookup by their plain names. Shared by the route simulator and the
// Windows test hosts.
#pragma once

#include <cstdint>
#include <cstring>

#include "plugin/host_interface.h"

#if defined(_WIN32)
#include <windows.h>
#endif

struct HostEntryPoints {
    void(ATS_CALL* Load)() = nullptr;
    void(ATS_CALL* Dispose)() = nullptr;
    int32_t(ATS_CALL* GetPluginVersion)() = nullptr;
    void(ATS_CALL* SetVehicleSpec)(VehicleSpec) = nullptr;
    void(ATS_CALL* Initialize)(int32_t) = nullptr;
    // As a host compiler sees it: the record comes back by value (on 32-bit
    // Windows through a hidden result pointer that the callee removes).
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

#if defined(_WIN32)
namespace host_detail {
template <typename Function>
bool FindOne(HMODULE library, const char* name, Function& function, const char*& missing) {
    const FARPROC address = GetProcAddress(library, name);
    if (address == nullptr) {
        if (missing == nullptr) {
            missing = name;
        }
        return false;
    }
    std::memcpy(&function, &address, sizeof function);
    return true;
}
}  // namespace host_detail

// Finds every entry point by its plain name. Returns the name of the first
// one missing, or null when all sixteen were found.
inline const char* FindEntryPoints(HMODULE library, HostEntryPoints& entry) {
    using host_detail::FindOne;
    const char* missing = nullptr;
    FindOne(library, "Load", entry.Load, missing);
    FindOne(library, "Dispose", entry.Dispose, missing);
    FindOne(library, "GetPluginVersion", entry.GetPluginVersion, missing);
    FindOne(library, "SetVehicleSpec", entry.SetVehicleSpec, missing);
    FindOne(library, "Initialize", entry.Initialize, missing);
    FindOne(library, "Elapse", entry.Elapse, missing);
    FindOne(library, "SetPower", entry.SetPower, missing);
    FindOne(library, "SetBrake", entry.SetBrake, missing);
    FindOne(library, "SetReverser", entry.SetReverser, missing);
    FindOne(library, "KeyDown", entry.KeyDown, missing);
    FindOne(library, "KeyUp", entry.KeyUp, missing);
    FindOne(library, "HornBlow", entry.HornBlow, missing);
    FindOne(library, "DoorOpen", entry.DoorOpen, missing);
    FindOne(library, "DoorClose", entry.DoorClose, missing);
    FindOne(library, "SetSignal", entry.SetSignal, missing);
    FindOne(library, "SetBeaconData", entry.SetBeaconData, missing);
    return missing;
}
#endif
