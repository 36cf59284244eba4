// The profile-file services of Windows itself.
#include <windows.h>

#include "settings/profile.h"

bool ProfileExists(const char* path) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);  // only the existence mattered
    return true;
}

int32_t ProfileGetInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, defaultValue, path));
}

void ProfileGetString(const char* section, const char* key, const char* defaultText, char* buffer,
                      std::size_t size, const char* path) {
    GetPrivateProfileStringA(section, key, defaultText, buffer, static_cast<DWORD>(size), path);
}

void ProfileWriteString(const char* section, const char* key, const char* text, const char* path) {
    WritePrivateProfileStringA(section, key, text, path);
}
