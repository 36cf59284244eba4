// Settings: the plug-in's tunable values, their defaults, and the settings
// file they are read from ("DATA" section of an INI file kept beside the
// library). This folder owns the process-wide record `Settings`, the one
// table of defaults, the one table of the file's keys, and every read and
// write of the file. While the plug-in runs the record is only ever read;
// a read of the settings file replaces it whole (see plugin/plugin.h).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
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
    int32_t West;           // chime and indicator variant as read: 0, 1, or 2 (switched by track beacons)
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

// How a key's value is written ("%d", "%f" in the classic locale, or the
// text as it is) and whether it is read back: texts never are.
enum class SettingType { Integer, Double, Text };

// One key of the settings file and the field of SettingsRecord it holds:
// exactly one of the three field pointers is set, the one of its type.
struct SettingsKey {
    const char* key;
    SettingType type;
    int32_t SettingsRecord::*integerField;
    double SettingsRecord::*doubleField;
    const char* SettingsRecord::*textField;
};

// Every key of the settings file in file order: the order a newly created
// file has, and the order in which a read walks the file.
inline constexpr SettingsKey kSettingsKeys[] = {
    {"PEnabled", SettingType::Integer, &SettingsRecord::PEnabled, nullptr, nullptr},
    {"EBEnabled", SettingType::Integer, &SettingsRecord::EBEnabled, nullptr, nullptr},
    {"ATSStart", SettingType::Integer, &SettingsRecord::ATSStart, nullptr, nullptr},
    {"PMaxspeed", SettingType::Integer, &SettingsRecord::PMaxspeed, nullptr, nullptr},
    {"Pdecelerate", SettingType::Double, nullptr, &SettingsRecord::Pdecelerate, nullptr},
    {"Margin", SettingType::Integer, &SettingsRecord::Margin, nullptr, nullptr},
    {"BarFullGauge", SettingType::Double, nullptr, &SettingsRecord::BarFullGauge, nullptr},
    {"BarFullNumber", SettingType::Integer, &SettingsRecord::BarFullNumber, nullptr, nullptr},
    {"DIR", SettingType::Integer, &SettingsRecord::DIR, nullptr, nullptr},
    {"West", SettingType::Integer, &SettingsRecord::West, nullptr, nullptr},
    {"Version", SettingType::Text, nullptr, nullptr, &SettingsRecord::Version},
};

// The key's value in `settings` as the settings file holds it: 2.4 as
// "2.400000", 120 as "120", "ver.3.00" as it is. Written out here, like the
// table, so that a host-side tool writes the very texts the plug-in does.
inline std::string SettingText(const SettingsRecord& settings, const SettingsKey& key) {
    // Fixed notation with six decimals for doubles, "." whatever the process
    // locale. The longest text is that of the lowest double: a sign, 309
    // digits, the point and six decimals, 317 characters.
    constexpr std::size_t kLongestValueText = 317;
    char text[kLongestValueText] = {};
    std::to_chars_result written{};
    switch (key.type) {
        case SettingType::Integer:
            written = std::to_chars(std::begin(text), std::end(text), settings.*key.integerField);
            break;
        case SettingType::Double:
            written = std::to_chars(std::begin(text), std::end(text), settings.*key.doubleField,
                                    std::chars_format::fixed, 6);
            break;
        case SettingType::Text:
            return settings.*key.textField;
    }
    return {std::begin(text), written.ptr};
}

// The process-wide record. Replaced whole by each read of the settings
// file; nothing else writes it while the plug-in runs.
extern SettingsRecord Settings;

// Reads the file at `path` ("" means defaultPath) over `target` if anything
// exists there; true if it did.
bool LoadSettings(SettingsRecord& target, const std::string& path);

// Reads every key of the file but the texts over `target`, in file order:
// an integer key that is absent keeps the field's value; a double key that
// is absent, empty or not wholly a number reads as 0.0.
void ReadSettings(SettingsRecord& target, const std::string& path);

// Writes every key, texts included, from `source` into the file.
void WriteSettings(const SettingsRecord& source, const std::string& path);

// Converts a whole text the way the C library's strtod does in the classic
// locale: leading white space, a sign, decimal digits with "." as the
// point, an exponent, hexadecimal floats, "inf" and "nan". The decimal
// point is "." whatever locale the host process has set. Returns true and
// the value only if the conversion consumed the whole text.
bool ParseWholeDouble(const std::string& text, double& value);

// The per-library settings path: the library's path with the file name's
// own ".dll" extension (any letter case) replaced by ".ini", or ".ini"
// appended when the file name has no such extension. The path is UTF-8,
// whose multi-byte characters never hold the byte of "\\", "/" or ".".
std::string SettingsPathForLibrary(const std::string& libraryPath);
