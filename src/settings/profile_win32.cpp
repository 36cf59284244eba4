// The profile-file services of Windows itself, through their wide-character
// forms. A vehicle folder may be named in any script; the system's ANSI
// code page spells only some of them, and a path the ANSI forms cannot
// spell comes back with "?" in it and names no file (or, "?" being a
// wildcard, another one). So a path travels as UTF-8 in the settings code
// and as UTF-16 here. Sections, keys and values still pass through the
// ANSI code page, as the ANSI forms convert them, so what is read and
// written stays the same byte for byte. A file that the wide forms create
// is written in the ANSI code page, like one the ANSI forms create:
// Windows writes UTF-16 only into a file that already starts with a UTF-16
// byte-order mark.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "settings/profile.h"

namespace {

// The text in UTF-16; false if it is not valid in the code page (only
// UTF-8 can be invalid: a byte sequence no character has).
bool ToWide(UINT codePage, const char* text, std::wstring& wide) {
    const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int units = MultiByteToWideChar(codePage, flags, text, -1, nullptr, 0);  // with the terminator
    if (units <= 0) {
        return false;
    }
    wide.assign(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(codePage, flags, text, -1, wide.data(), units) != units) {
        return false;
    }
    wide.pop_back();
    return true;
}

// A section, key or value as the ANSI forms take it.
std::wstring FromAnsi(const char* text) {
    std::wstring wide;
    ToWide(CP_ACP, text, wide);
    return wide;
}

// A value as the ANSI forms return it.
std::string ToAnsi(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int units = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), units, text.data(), bytes, nullptr, nullptr);
    return text;
}

// A UTF-8 path in UTF-16. Text that is not valid UTF-8 names no file: a
// lossy conversion might name another one.
bool WidePath(const char* path, std::wstring& wide) { return ToWide(CP_UTF8, path, wide); }

void CopyOut(const std::string& text, char* buffer, std::size_t size) {
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

}  // namespace

bool ProfileExists(const char* path) {
    std::wstring widePath;
    if (!WidePath(path, widePath)) {
        return false;
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(widePath.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);  // only the existence mattered
    return true;
}

int32_t ProfileGetInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
    std::wstring widePath;
    if (!WidePath(path, widePath)) {
        return defaultValue;
    }
    return static_cast<int32_t>(
        GetPrivateProfileIntW(FromAnsi(section).c_str(), FromAnsi(key).c_str(), defaultValue, widePath.c_str()));
}

void ProfileGetString(const char* section, const char* key, const char* defaultText, char* buffer,
                      std::size_t size, const char* path) {
    if (size == 0) {
        return;
    }
    std::wstring widePath;
    if (!WidePath(path, widePath)) {
        CopyOut(defaultText, buffer, size);
        return;
    }
    // As many UTF-16 units as the caller has bytes, the terminator
    // included, as the ANSI form asks for; its text is then cut to the
    // caller's buffer.
    const DWORD units = static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
    std::wstring wide(units, L'\0');
    const DWORD read = GetPrivateProfileStringW(FromAnsi(section).c_str(), FromAnsi(key).c_str(),
                                                FromAnsi(defaultText).c_str(), wide.data(), units, widePath.c_str());
    wide.resize(std::min(read, units - 1));
    CopyOut(ToAnsi(wide), buffer, size);
}

void ProfileWriteString(const char* section, const char* key, const char* text, const char* path) {
    std::wstring widePath;
    if (!WidePath(path, widePath)) {
        return;
    }
    WritePrivateProfileStringW(FromAnsi(section).c_str(), FromAnsi(key).c_str(), FromAnsi(text).c_str(),
                               widePath.c_str());
}
