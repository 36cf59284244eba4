// The profile-file services the settings code relies on. On Windows they
// are the system's own (GetPrivateProfile*W/WritePrivateProfileStringW and
// FindFirstFileW); the native build uses a small portable stand-in that
// behaves like them for what the settings code needs.
//
// A path is UTF-8 text, so that a folder named in any script can be
// reached; on Windows, text that is not valid UTF-8 names no file (nothing
// exists there, nothing is read or written). Sections, keys and values are
// bytes in the system's ANSI code page, as the Windows ANSI forms take
// them; the settings code's own are plain ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True if anything (file or folder) exists at the path.
bool ProfileExists(const char* path);

// The key's value as an integer, or `defaultValue` when the key is absent.
int32_t ProfileGetInt(const char* section, const char* key, int32_t defaultValue, const char* path);

// Copies the key's text, or `defaultText` when the key is absent, into
// `buffer`, at most size - 1 characters and a terminator.
void ProfileGetString(const char* section, const char* key, const char* defaultText, char* buffer,
                      std::size_t size, const char* path);

// Sets the key in the section to the text, creating the file, the section
// or the key as needed. Failure is silent.
void ProfileWriteString(const char* section, const char* key, const char* text, const char* path);

// What the profile services make of a key's text, apart from finding it
// in the file. Shared by the native stand-in and by tools that must read a
// value exactly as the plug-in will.
//
// A text without the white space around it (spaces, tabs, line ends), as
// the services drop it around section names, keys and values.
std::string ProfileTrim(const std::string& text);

// A value as it is returned: the white space around it dropped, and one
// pair of matching quotes around it removed.
std::string ProfileValueText(const std::string& rawValue);

// A returned value read as an integer: optional white space, a sign, an
// optional lower-case "0x", "0o" or "0b" base prefix and the leading digits
// (none: 0; wrapping modulo 2^32), from at most its first 29 characters;
// an empty value gives `defaultValue`.
int32_t ProfileIntegerValue(const std::string& value, int32_t defaultValue);
