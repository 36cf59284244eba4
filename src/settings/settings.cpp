#include "settings/settings.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "settings/profile.h"

SettingsRecord Settings = kDefaultSettings;

namespace {

constexpr const char* kSection = "DATA";
constexpr std::size_t kProfileValueBytes = 256;  // a key's text is read through this buffer
constexpr const char* kIniExtension = ".ini";
constexpr const char* kLibraryExtension = ".dll";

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
    // A hexadecimal number: "0x" and a hex digit or the point. from_chars
    // takes it without the prefix; anything else after "0x" (a sign, "inf")
    // it would take but strtod stops at the "x". The text's terminating NUL
    // ends the look-ahead of a short text.
    std::chars_format format = std::chars_format::general;
    if (cursor[0] == '0' && (cursor[1] == 'x' || cursor[1] == 'X') &&
        (std::isxdigit(static_cast<unsigned char>(cursor[2])) != 0 || cursor[2] == '.')) {
        format = std::chars_format::hex;
        cursor += 2;
    }
    double magnitude = 0.0;
    const std::from_chars_result result = std::from_chars(cursor, end, magnitude, format);
    // A text that does not match at all leaves the cursor where it was.
    if (result.ptr != end || result.ptr == cursor) {
        return false;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // strtod gives HUGE_VAL on overflow and 0 on underflow.
        magnitude = MagnitudeIsTiny(cursor, end, format == std::chars_format::hex)
                        ? 0.0
                        : std::numeric_limits<double>::infinity();
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

namespace {

// The key's text, with the value's current text as the default.
void ReadProfileString(const std::string& path, const char* key, std::string& value) {
    char buffer[kProfileValueBytes] = {};
    ProfileGetString(kSection, key, value.c_str(), buffer, sizeof buffer, path.c_str());
    value = buffer;
}

void ReadProfileDouble(const std::string& path, const char* key, double& field) {
    // The default is the empty text, not the field's value: an absent key
    // reads as 0.0, as does any text that is not wholly a number.
    std::string text;
    ReadProfileString(path, key, text);
    field = 0.0;
    double converted = 0.0;
    if (ParseWholeDouble(text, converted)) {
        field = converted;
    }
}

}  // namespace

void ReadSettings(SettingsRecord& target, const std::string& path) {
    for (const SettingsKey& key : kSettingsKeys) {
        switch (key.type) {
            case SettingType::Integer:
                target.*key.integerField = ProfileGetInt(kSection, key.key, target.*key.integerField, path.c_str());
                break;
            case SettingType::Double:
                ReadProfileDouble(path, key.key, target.*key.doubleField);
                break;
            case SettingType::Text:
                break;  // written for the reader of the file, never read back
        }
    }
}

void WriteSettings(const SettingsRecord& source, const std::string& path) {
    for (const SettingsKey& key : kSettingsKeys) {
        ProfileWriteString(kSection, key.key, SettingText(source, key).c_str(), path.c_str());
    }
}

bool LoadSettings(SettingsRecord& target, const std::string& path) {
    const std::string usedPath = path.empty() ? std::string(target.defaultPath) : path;
    if (!ProfileExists(usedPath.c_str())) {
        return false;
    }
    ReadSettings(target, usedPath);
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

