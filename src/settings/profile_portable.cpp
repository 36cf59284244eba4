// A portable stand-in for the Windows profile-file services, for the
// native build. It follows what INI files do on Windows: lines end in CR LF
// or LF; section and key names match in any letter case and ignore the
// white space around them; a value loses the white space around it and one
// pair of matching quotes; lines starting with ";" are comments; an integer
// reads as optional white space, a sign, an optional "0x", "0o" or "0b"
// base prefix and the leading digits (none: 0; wrapping modulo 2^32), from
// at most 29 characters, and an empty value gives the default. New lines
// are written with CR LF, as Windows does. A folder or a read-only file at
// the path is never written.
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/profile.h"

namespace {

bool SameName(const std::string& a, const char* b) {
    const std::size_t length = std::strlen(b);
    if (a.size() != length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool IsRegularFile(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// A file nobody may write, the counterpart of the Windows read-only
// attribute. Tested on the permission bits themselves, because a process
// running as root could still open it for writing.
bool IsReadOnlyFile(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The file split into lines without their line ends. False if it cannot be
// read as a file.
bool ReadLines(const char* path, std::vector<std::string>& lines) {
    if (!IsRegularFile(path)) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return true;
}

// A section header's name, or false if the line is not one.
bool SectionName(const std::string& line, std::string& name) {
    const std::string trimmed = ProfileTrim(line);
    if (trimmed.empty() || trimmed.front() != '[') {
        return false;
    }
    const std::size_t close = trimmed.find(']');
    name = ProfileTrim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

// A key line's name and value, or false if the line holds no key.
bool KeyAndValue(const std::string& line, std::string& key, std::string& value) {
    const std::string trimmed = ProfileTrim(line);
    if (trimmed.empty() || trimmed.front() == ';') {
        return false;
    }
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    key = ProfileTrim(trimmed.substr(0, equals));
    value = ProfileValueText(trimmed.substr(equals + 1));
    return true;
}

// Where a key sits in the file: the line of the key (npos if absent), and
// the line after which a new key of that section would go (npos if the
// section is absent).
struct KeyPlace {
    std::size_t keyLine = std::string::npos;
    std::size_t insertAfter = std::string::npos;
    std::string value;
};

KeyPlace FindKey(const std::vector<std::string>& lines, const char* section, const char* key) {
    KeyPlace place;
    bool inSection = false;
    bool firstSectionDone = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (SectionName(lines[i], name)) {
            if (inSection) {
                firstSectionDone = true;
            }
            inSection = SameName(name, section);
            if (inSection && !firstSectionDone) {
                place.insertAfter = i;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (!firstSectionDone && !ProfileTrim(lines[i]).empty()) {
            place.insertAfter = i;
        }
        std::string lineKey;
        std::string value;
        if (place.keyLine == std::string::npos && KeyAndValue(lines[i], lineKey, value) && SameName(lineKey, key)) {
            place.keyLine = i;
            place.value = value;
        }
    }
    return place;
}

void CopyOut(const std::string& text, char* buffer, std::size_t size) {
    if (size == 0) {
        return;
    }
    const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}  // namespace

bool ProfileExists(const char* path) {
    struct stat info {};
    return path[0] != '\0' && ::stat(path, &info) == 0;
}

void ProfileGetString(const char* section, const char* key, const char* defaultText, char* buffer,
                      std::size_t size, const char* path) {
    std::vector<std::string> lines;
    if (ReadLines(path, lines)) {
        const KeyPlace place = FindKey(lines, section, key);
        if (place.keyLine != std::string::npos) {
            CopyOut(place.value, buffer, size);
            return;
        }
    }
    CopyOut(defaultText, buffer, size);
}

int32_t ProfileGetInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
    // Looked at through a buffer as short as the characters that count.
    constexpr std::size_t kIntBufferBytes = 64;
    char text[kIntBufferBytes] = {};
    ProfileGetString(section, key, "", text, sizeof text, path);
    return ProfileIntegerValue(text, defaultValue);
}

void ProfileWriteString(const char* section, const char* key, const char* text, const char* path) {
    std::vector<std::string> lines;
    if (ProfileExists(path) && (!ReadLines(path, lines) || IsReadOnlyFile(path))) {
        return;  // a folder, an unreadable or a read-only file: leave it alone
    }
    const std::string entry = std::string(key) + "=" + text;
    const KeyPlace place = FindKey(lines, section, key);
    if (place.keyLine != std::string::npos) {
        lines[place.keyLine] = entry;
    } else if (place.insertAfter != std::string::npos) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(place.insertAfter) + 1, entry);
    } else {
        if (!lines.empty() && !ProfileTrim(lines.back()).empty()) {
            lines.emplace_back();
        }
        lines.push_back(std::string("[") + section + "]");
        lines.push_back(entry);
    }
    std::ostringstream out;
    for (const std::string& line : lines) {
        out << line << "\r\n";
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) {
        file << out.str();
    }
}
