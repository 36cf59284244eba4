// Settings: the plug-in's tunable values, their defaults, and the settings
// file they are read from ("DATA" section of an INI file kept beside the
// library). This folder owns the process-wide record `Settings`, the one
// table of defaults, the lock that keeps a settings re-read from tearing the
// record under a running entry point, and every read and write of the file.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// Field names are the settings-file keys, letter for letter.
struct SettingsRecord {
    int32_t PEnabled;       // 0: pattern system not fitted; >0: fitted, overspeed brakes at full service; <0: fitted, emergency
    int32_t PMaxspeed;      // km/h, ceiling of every braking pattern
    double Pdecelerate;     // km/h per s, deceleration every braking curve assumes
    int32_t Margin;         // m, kept clear in front of a stop target
    double BarFullGauge;    // km/h that fills a bar gauge
    int32_t BarFullNumber;  // panel value of a full bar gauge
    int32_t DIR;            // nonzero: power is cut while the doors are open
    int32_t EBEnabled;      // nonzero: the vigilance device is fitted
    int32_t ATSStart;       // at Initialize: 1 powers the pattern system, nonzero arms the vigilance device
    int32_t West;           // chime and indicator variant: 0, 1, or 2 (switched by track beacons)
    const char* Version;    // written into a newly created settings file, never read back
    const char* defaultPath;  // settings path used when none is given
};

// The defaults, in one table. The record is constant-initialised from it,
// so the defaults stand before any code of the plug-in runs.
constexpr SettingsRecord kDefaultSettings = {
    /* PEnabled      */ 1,
    /* PMaxspeed     */ 120,        // km/h
    /* Pdecelerate   */ 2.4,        // km/h/s
    /* Margin        */ 10,         // m
    /* BarFullGauge  */ 140.0,      // km/h
    /* BarFullNumber */ 60,         // panel units
    /* DIR           */ 0,
    /* EBEnabled     */ 0,
    /* ATSStart      */ 1,
    /* West          */ 0,
    /* Version       */ "ver.3.00",
    /* defaultPath   */ "./ATS.ini",
};

extern SettingsRecord Settings;

// Every entry point that reads `Settings` holds this lock for its whole
// call; a settings re-read holds it only to take a snapshot and to publish
// the finished record, never while it touches the file.
extern std::mutex SettingsMutex;

// Writes every field of `Settings` from kDefaultSettings.
void SetDefaultSettings();

// Read mode and write mode of the settings table walk.
constexpr int kTransferWrite = 0;
constexpr int kTransferRead = 1;

// Reads the file at `path` ("" means defaultPath) into `target` if anything
// exists there; true if it did.
bool LoadSettings(SettingsRecord& target, const std::string& path);

// Walks the settings table in order: mode 0 writes all eleven keys of
// `target` into the file, any other mode reads the ten readable keys into
// `target`. Always true.
bool TransferSettings(SettingsRecord& target, const std::string& path, int mode);

void TransferInt(int mode, const std::string& path, const char* section, const char* key, int32_t& field);
void TransferDouble(int mode, const std::string& path, const char* section, const char* key, double& field);
void TransferString(const std::string& path, const char* section, const char* key, const char* value);
void ReadProfileString(const std::string& path, const char* section, const char* key, std::string& value);
void ReadProfileDouble(const std::string& path, const char* section, const char* key, double& field);

// Converts a whole text the way the C library's strtod does in the classic
// locale: leading white space, a sign, decimal digits with "." as the
// point, an exponent, hexadecimal floats, "inf" and "nan". The decimal
// point is "." whatever locale the host process has set. Returns true and
// the value only if the conversion consumed the whole text.
bool ParseWholeDouble(const std::string& text, double& value);

// The per-library settings path: the library's path with the file name's
// own ".dll" extension (any letter case) replaced by ".ini", or ".ini"
// appended when the file name has no such extension.
std::string SettingsPathForLibrary(const std::string& libraryPath);

// Publishes under SettingsMutex the fields in which `fresh` (a record read
// from the file) differs from `before` (the snapshot it was read over).
// A field an entry point changed during the read (SetVehicleSpec's West)
// keeps that change unless the file itself changed the field.
void PublishSettingsChanges(const SettingsRecord& before, const SettingsRecord& fresh);

// The start-up and thread-start step: reads the per-library settings file
// into `Settings`, or creates it with every current value when nothing
// exists at its path. A null `libraryPath` means the library's path could
// not be fetched whole: nothing is read and nothing is created.
void AttachSettings(const char* libraryPath);

// Library start-up: the defaults, then "./ATS.ini" if it exists, then
// AttachSettings. The Windows loader's process-attach notice calls it; a
// native host calls it itself.
void StartUpSettings(const char* libraryPath);
