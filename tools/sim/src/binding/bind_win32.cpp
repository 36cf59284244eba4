// The Windows binding: the real plug-in DLL, copied into the run folder so
// that the settings file it reads (its own name with ".ini") is the run's,
// loaded with LoadLibraryW (the folder may be named in any script) and
// called through GetProcAddress, as the host does.
//
// The DLL's inner state cannot be read, but the chart shows the permitted
// speed the plug-in computes. So, when asked to, this binding also hands
// every call to a shadow: the plug-in's logic linked into this program,
// compiled with the DLL's floating-point options and started with the
// settings the DLL reads. After every frame the shadow's outputs are
// compared with the DLL's; while they agree, the shadow's published
// pattern is the DLL's.
#include <windows.h>

#include <array>
#include <filesystem>
#include <mutex>

#include "plugin/plugin.h"
#include "binding/plugin_api.h"
#include "settings/settings.h"
#include "state/protection_state.h"

namespace sim {

namespace {

constexpr std::size_t kShadowSlots = 256;

HostEntryPoints Dll;       // the DLL's own entry points
bool Shadowing = false;    // the shadow is handed the calls and agrees with the DLL
std::array<int32_t, kShadowSlots> ShadowPanel{};
std::array<int32_t, kShadowSlots> ShadowSound{};

// The shadow starts as a fresh library load and reads the settings exactly
// as the DLL is about to: the defaults, "./ATS.ini" in the run folder, then
// the DLL's own settings file if it exists (when it does not, the DLL
// creates it from the values it read, which are these).
void StartShadow(const std::string& libraryPath) {
    ResetLibraryLoad();
    SettingsRecord read = kDefaultSettings;
    LoadSettings(read, std::string());
    LoadSettings(read, SettingsPathForLibrary(libraryPath));
    const RecordsLock lock(RecordsMutex);
    Settings = read;
    ProtectionState.vehicle.west = static_cast<WestSetting>(read.West);
}

// Whether the shadow answered the frame as the DLL did: the same handles,
// panel slots 2 to 10 and sound slots.
bool Agree(const Handles& dll, const Handles& shadow, const int32_t* panel, const int32_t* sound) {
    if (dll.brake != shadow.brake || dll.power != shadow.power || dll.reverser != shadow.reverser) {
        return false;
    }
    for (int slot = kPanelPowerLamp; slot <= kPanelVigilanceLamp; ++slot) {
        if (panel[slot] != ShadowPanel[static_cast<std::size_t>(slot)]) {
            return false;
        }
    }
    for (const int slot : {kSoundChimeA, kSoundVigilanceBuzzer, kSoundBell, kSoundChimeB}) {
        if (sound[slot] != ShadowSound[static_cast<std::size_t>(slot)]) {
            return false;
        }
    }
    return true;
}

void ATS_CALL BothLoad() {
    Dll.Load();
    if (Shadowing) {
        ::Load();
    }
}
void ATS_CALL BothDispose() {
    Dll.Dispose();
    if (Shadowing) {
        ::Dispose();
    }
}
int32_t ATS_CALL BothGetPluginVersion() { return Dll.GetPluginVersion(); }
void ATS_CALL BothSetVehicleSpec(VehicleSpec spec) {
    Dll.SetVehicleSpec(spec);
    if (Shadowing) {
        ::SetVehicleSpec(spec);
    }
}
void ATS_CALL BothInitialize(int32_t brake) {
    Dll.Initialize(brake);
    if (Shadowing) {
        ::Initialize(brake);
    }
}
Handles ATS_CALL BothElapse(VehicleState state, int32_t* panel, int32_t* sound) {
    const Handles out = Dll.Elapse(state, panel, sound);
    if (Shadowing) {
        ShadowPanel[static_cast<std::size_t>(kPanelCutOutInput)] = panel[kPanelCutOutInput];
        Handles shadow{};
        ::Elapse(&shadow, state, ShadowPanel.data(), ShadowSound.data());
        Shadowing = Agree(out, shadow, panel, sound);
    }
    return out;
}
void ATS_CALL BothSetPower(int32_t value) {
    Dll.SetPower(value);
    if (Shadowing) {
        ::SetPower(value);
    }
}
void ATS_CALL BothSetBrake(int32_t value) {
    Dll.SetBrake(value);
    if (Shadowing) {
        ::SetBrake(value);
    }
}
void ATS_CALL BothSetReverser(int32_t value) {
    Dll.SetReverser(value);
    if (Shadowing) {
        ::SetReverser(value);
    }
}
void ATS_CALL BothKeyDown(int32_t value) {
    Dll.KeyDown(value);
    if (Shadowing) {
        ::KeyDown(value);
    }
}
void ATS_CALL BothKeyUp(int32_t value) {
    Dll.KeyUp(value);
    if (Shadowing) {
        ::KeyUp(value);
    }
}
void ATS_CALL BothHornBlow(int32_t value) {
    Dll.HornBlow(value);
    if (Shadowing) {
        ::HornBlow(value);
    }
}
void ATS_CALL BothDoorOpen() {
    Dll.DoorOpen();
    if (Shadowing) {
        ::DoorOpen();
    }
}
void ATS_CALL BothDoorClose() {
    Dll.DoorClose();
    if (Shadowing) {
        ::DoorClose();
    }
}
void ATS_CALL BothSetSignal(int32_t value) {
    Dll.SetSignal(value);
    if (Shadowing) {
        ::SetSignal(value);
    }
}
void ATS_CALL BothSetBeaconData(BeaconData beacon) {
    Dll.SetBeaconData(beacon);
    if (Shadowing) {
        ::SetBeaconData(beacon);
    }
}

}  // namespace

bool PluginLoadsFromFile() { return true; }

bool OpenPlugin(const std::string& runFolder, PluginApi& api, std::string& error) {
    const std::filesystem::path copy = std::filesystem::u8path(runFolder) / kPluginFileName;
    const std::string copyPath = copy.u8string();
    // Before the DLL loads, which may create its settings file.
    Shadowing = api.followPattern;
    if (Shadowing) {
        StartShadow(copyPath);
        ShadowPanel.fill(0);
        ShadowSound.fill(0);
    }
    HMODULE library = LoadLibraryW(copy.c_str());
    if (library == nullptr) {
        error = "cannot load the plug-in " + copyPath + " (error " + std::to_string(GetLastError()) + ")";
        Shadowing = false;
        return false;
    }
    api.library = library;
    const char* missing = FindEntryPoints(library, Dll);
    if (missing != nullptr) {
        error = std::string("the plug-in has no entry point ") + missing;
        ClosePlugin(api);
        return false;
    }
    api.Load = BothLoad;
    api.Dispose = BothDispose;
    api.GetPluginVersion = BothGetPluginVersion;
    api.SetVehicleSpec = BothSetVehicleSpec;
    api.Initialize = BothInitialize;
    api.Elapse = BothElapse;
    api.SetPower = BothSetPower;
    api.SetBrake = BothSetBrake;
    api.SetReverser = BothSetReverser;
    api.KeyDown = BothKeyDown;
    api.KeyUp = BothKeyUp;
    api.HornBlow = BothHornBlow;
    api.DoorOpen = BothDoorOpen;
    api.DoorClose = BothDoorClose;
    api.SetSignal = BothSetSignal;
    api.SetBeaconData = BothSetBeaconData;
    return true;
}

void ClosePlugin(PluginApi& api) {
    if (api.library != nullptr) {
        FreeLibrary(static_cast<HMODULE>(api.library));
    }
    api = PluginApi{};
    Dll = HostEntryPoints{};
    Shadowing = false;
}

bool PatternFollowed(const PluginApi& api) { return api.followPattern && Shadowing; }

const char* PluginBindingName() { return "Windows DLL"; }

std::string DefaultPluginPath() {
    // A 64-bit program loads only a 64-bit DLL, and the other way round.
#if defined(_WIN64)
    constexpr const wchar_t* kBesideProgram = L"AtsPlugin_x64.dll";
#else
    constexpr const wchar_t* kBesideProgram = L"AtsPlugin.dll";
#endif
    // The program's own path from the system, in UTF-16: the command line
    // may name it without its folder, and a narrow path loses the names the
    // ANSI code page cannot spell.
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length == 0) {
            return std::string();
        }
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    return (std::filesystem::path(program).parent_path() / kBesideProgram).u8string();
}

}  // namespace sim
