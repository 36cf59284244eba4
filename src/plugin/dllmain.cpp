// The Windows loader's notices. Process attach reads (or creates) the
// settings before the host's first call; every thread the host starts
// afterwards reads the per-library settings file again.
#include <windows.h>

#include "plugin/plugin.h"

namespace {

// The library's path is fetched into this many UTF-16 units. Wide, so that
// a vehicle folder named in a script the system's ANSI code page cannot
// spell still yields the real path rather than one with "?" in it.
constexpr DWORD kModulePathUnits = 260;
// The same path in UTF-8, which the settings code works with: at most
// three bytes for one UTF-16 unit (four for a surrogate pair of two).
constexpr int kModulePathUtf8Bytes = 3 * static_cast<int>(kModulePathUnits);

HMODULE ThisLibrary = nullptr;

// True if every surrogate in the text is half of a pair. A lone one (a
// file name may hold it) has no UTF-8 form: the conversion would put
// another character in its place, and so another file name.
bool WellFormedUtf16(const wchar_t* text, DWORD length) {
    for (DWORD i = 0; i < length; ++i) {
        if (IS_HIGH_SURROGATE(text[i]) && i + 1 < length && IS_LOW_SURROGATE(text[i + 1])) {
            ++i;
        } else if (IS_HIGH_SURROGATE(text[i]) || IS_LOW_SURROGATE(text[i])) {
            return false;
        }
    }
    return true;
}

// The library's own path in UTF-8, or null when it cannot be fetched whole:
// a path that fills the buffer may have been cut short, and one with a lone
// surrogate would turn into another name. (Checked here rather than with
// the converter's own strict flag, which Windows before Vista rejects.)
const char* LibraryPath(char (&utf8)[kModulePathUtf8Bytes]) {
    wchar_t wide[kModulePathUnits] = {};
    const DWORD length = GetModuleFileNameW(ThisLibrary, wide, kModulePathUnits);
    if (length == 0 || length >= kModulePathUnits || !WellFormedUtf16(wide, length)) {
        return nullptr;
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length) + 1, utf8, kModulePathUtf8Bytes,
                                          nullptr, nullptr);
    return bytes > 0 ? utf8 : nullptr;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE library, DWORD reason, LPVOID /*reserved*/) {
    char path[kModulePathUtf8Bytes] = {};
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            ThisLibrary = library;
            StartUpSettings(LibraryPath(path));
            break;
        case DLL_THREAD_ATTACH:
            AttachSettings(LibraryPath(path));
            break;
        default:
            break;  // nothing is saved at detach
    }
    return TRUE;
}
