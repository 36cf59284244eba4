#include "settings/settings.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "settings/profile.h"

SettingsRecord Settings = kDefaultSettings;
std::mutex SettingsMutex;

namespace {

std::mutex SettingsReadMutex;  // held for a whole re-read; entry points never take it

constexpr const char* kSection = "DATA";
constexpr std::size_t kProfileValueBytes = 256;  // a key's text is read through this buffer
constexpr const char* kIniExtension = ".ini";
constexpr const char* kLibraryExtension = ".dll";

// One row of the settings table: the key and the field it transfers.
struct SettingsRow {
    const char* key;
    int32_t SettingsRecord::*intField;   // set for integer keys
    double SettingsRecord::*doubleField;  // set for double keys
};

// The one ordered table both directions walk. "Version" is written after it.
constexpr SettingsRow kSettingsTable[] = {
    {"PEnabled", &SettingsRecord::PEnabled, nullptr},
    {"EBEnabled", &SettingsRecord::EBEnabled, nullptr},
    {"ATSStart", &SettingsRecord::ATSStart, nullptr},
    {"PMaxspeed", &SettingsRecord::PMaxspeed, nullptr},
    {"Pdecelerate", nullptr, &SettingsRecord::Pdecelerate},
    {"Margin", &SettingsRecord::Margin, nullptr},
    {"BarFullGauge", nullptr, &SettingsRecord::BarFullGauge},
    {"BarFullNumber", &SettingsRecord::BarFullNumber, nullptr},
    {"DIR", &SettingsRecord::DIR, nullptr},
    {"West", &SettingsRecord::West, nullptr},
};

bool IsClassicSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix))) {
            return false;
        }
    }
    return true;
}


// For a number too large or too small for a double: whether it is the
// small kind, from the position of its leading digit and its exponent.
bool MagnitudeIsTiny(const char* cursor, const char* end, bool hex) {
    const auto isDigit = [hex](char c) {
        return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
    };
    long leadingPower = 0;  // power of the base at the leading nonzero digit
    bool seenNonZero = false;
    bool afterPoint = false;
    for (; cursor != end; ++cursor) {
        const char c = *cursor;
        if (c == '.') {
            afterPoint = true;
        } else if (isDigit(c)) {
            if (!seenNonZero && c != '0') {
                seenNonZero = true;
                if (afterPoint) {
                    --leadingPower;
                }
            } else if (seenNonZero && !afterPoint) {
                ++leadingPower;
            } else if (!seenNonZero && afterPoint) {
                --leadingPower;
            }
        } else {
            break;
        }
    }
    long exponent = 0;
    bool negativeExponent = false;
    if (cursor != end) {
        ++cursor;  // the exponent mark
        if (cursor != end && (*cursor == '+' || *cursor == '-')) {
            negativeExponent = *cursor == '-';
            ++cursor;
        }
        for (; cursor != end && *cursor >= '0' && *cursor <= '9'; ++cursor) {
            if (exponent < 100000000L) {
                exponent = exponent * 10 + (*cursor - '0');
            }
        }
    }
    // Hex digits are four binary places each; the exponent is binary.
    const long scaledLead = hex ? leadingPower * 4 : leadingPower;
    return scaledLead + (negativeExponent ? -exponent : exponent) < 0;
}

}  // namespace

void SetDefaultSettings() { Settings = kDefaultSettings; }

bool ParseWholeDouble(const std::string& text, double& value) {
    const char* cursor = text.c_str();
    const char* const end = cursor + text.size();
    while (cursor != end && IsClassicSpace(*cursor)) {
        ++cursor;
    }
    bool negative = false;
    if (cursor != end && (*cursor == '+' || *cursor == '-')) {
        negative = *cursor == '-';
        ++cursor;
    }
    // from_chars takes neither a "+" nor a leading "-" before a hex prefix,
    // so the sign is handled here and the magnitude parsed after it.
    if (cursor == end || *cursor == '+' || *cursor == '-') {
        return false;
    }
    std::chars_format format = std::chars_format::general;
    if (end - cursor > 2 && cursor[0] == '0' && (cursor[1] == 'x' || cursor[1] == 'X')) {
        const char next = cursor[2];
        if (std::isxdigit(static_cast<unsigned char>(next)) != 0 ||
            (next == '.' && end - cursor > 3 && std::isxdigit(static_cast<unsigned char>(cursor[3])) != 0)) {
            format = std::chars_format::hex;
            cursor += 2;
        }
    }
    double magnitude = 0.0;
    const std::from_chars_result result = std::from_chars(cursor, end, magnitude, format);
    if (result.ptr != end || result.ptr == cursor) {
        return false;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // strtod gives HUGE_VAL on overflow and 0 on underflow.
        magnitude = MagnitudeIsTiny(cursor, end, format == std::chars_format::hex)
                        ? 0.0
                        : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        return false;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

void ReadProfileString(const std::string& path, const char* section, const char* key, std::string& value) {
    char buffer[kProfileValueBytes] = {};
    ProfileGetString(section, key, value.c_str(), buffer, sizeof buffer, path.c_str());
    value = buffer;
}

void ReadProfileDouble(const std::string& path, const char* section, const char* key, double& field) {
    // The default is the empty text, not the field's value: an absent key
    // reads as 0.0, as does any text that is not wholly a number.
    std::string text;
    ReadProfileString(path, section, key, text);
    field = 0.0;
    double converted = 0.0;
    if (ParseWholeDouble(text, converted)) {
        field = converted;
    }
}

void TransferInt(int mode, const std::string& path, const char* section, const char* key, int32_t& field) {
    if (mode != kTransferWrite) {
        field = ProfileGetInt(section, key, field, path.c_str());
        return;
    }
    char text[16] = {};
    const std::to_chars_result written = std::to_chars(text, text + sizeof text - 1, field);
    *written.ptr = '\0';
    ProfileWriteString(section, key, text, path.c_str());
}

void TransferDouble(int mode, const std::string& path, const char* section, const char* key, double& field) {
    if (mode != kTransferWrite) {
        ReadProfileDouble(path, section, key, field);
        return;
    }
    // Fixed notation with six decimals, "." whatever the process locale.
    char text[400] = {};
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text - 1, field, std::chars_format::fixed, 6);
    *written.ptr = '\0';
    ProfileWriteString(section, key, text, path.c_str());
}

void TransferString(const std::string& path, const char* section, const char* key, const char* value) {
    ProfileWriteString(section, key, value, path.c_str());
}

bool TransferSettings(SettingsRecord& target, const std::string& path, int mode) {
    for (const SettingsRow& row : kSettingsTable) {
        if (row.intField != nullptr) {
            TransferInt(mode, path, kSection, row.key, target.*row.intField);
        } else {
            TransferDouble(mode, path, kSection, row.key, target.*row.doubleField);
        }
    }
    if (mode == kTransferWrite) {
        TransferString(path, kSection, "Version", target.Version);
    }
    return true;
}

bool LoadSettings(SettingsRecord& target, const std::string& path) {
    const std::string usedPath = path.empty() ? std::string(target.defaultPath) : path;
    if (!ProfileExists(usedPath.c_str())) {
        return false;
    }
    TransferSettings(target, usedPath, kTransferRead);
    return true;
}

std::string SettingsPathForLibrary(const std::string& libraryPath) {
    const std::size_t slash = libraryPath.find_last_of("\\/");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t extensionLength = std::strlen(kLibraryExtension);
    if (libraryPath.size() - nameStart > extensionLength &&
        StartsWithNoCase(libraryPath.c_str() + libraryPath.size() - extensionLength, kLibraryExtension)) {
        return libraryPath.substr(0, libraryPath.size() - extensionLength) + kIniExtension;
    }
    return libraryPath + kIniExtension;
}

namespace {

// Bits, not values: a NaN read again is no change, and -0.0 where 0.0 was is one.
bool SameBits(double a, double b) {
    uint64_t aBits = 0;
    uint64_t bBits = 0;
    std::memcpy(&aBits, &a, sizeof a);
    std::memcpy(&bBits, &b, sizeof b);
    return aBits == bBits;
}

}  // namespace

void PublishSettingsChanges(const SettingsRecord& before, const SettingsRecord& fresh) {
    const std::lock_guard<std::mutex> lock(SettingsMutex);
    for (const SettingsRow& row : kSettingsTable) {
        if (row.intField != nullptr) {
            if (fresh.*row.intField != before.*row.intField) {
                Settings.*row.intField = fresh.*row.intField;
            }
        } else if (!SameBits(fresh.*row.doubleField, before.*row.doubleField)) {
            Settings.*row.doubleField = fresh.*row.doubleField;
        }
    }
}

void AttachSettings(const char* libraryPath) {
    if (libraryPath == nullptr) {
        return;  // never act on a truncated path
    }
    const std::string path = SettingsPathForLibrary(libraryPath);
    // One re-read at a time (the Windows loader already runs its notices one
    // at a time), so the snapshot below is changed meanwhile by entry points
    // alone, never by another re-read.
    const std::lock_guard<std::mutex> oneReadAtATime(SettingsReadMutex);
    // Read into a private copy, away from the entry points' lock, and publish
    // what the file changed in one step: an entry point running on another
    // thread sees the record from before the read or after it, never a mix.
    SettingsRecord before{};
    {
        const std::lock_guard<std::mutex> lock(SettingsMutex);
        before = Settings;
    }
    SettingsRecord fresh = before;
    if (LoadSettings(fresh, path)) {
        PublishSettingsChanges(before, fresh);
        return;
    }
    TransferSettings(fresh, path, kTransferWrite);
}

void StartUpSettings(const char* libraryPath) {
    SettingsRecord fresh = kDefaultSettings;
    LoadSettings(fresh, std::string());
    {
        const std::lock_guard<std::mutex> lock(SettingsMutex);
        Settings = fresh;
    }
    AttachSettings(libraryPath);
}
