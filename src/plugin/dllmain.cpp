// The Windows loader's notices. Process attach reads (or creates) the
// settings before the host's first call; every thread the host starts
// afterwards reads the per-library settings file again.
#include <windows.h>

#include "plugin/plugin.h"

namespace {

constexpr DWORD kModulePathBytes = 260;

HMODULE ThisLibrary = nullptr;

// The library's own path, or null when it cannot be fetched whole: a path
// that fills the buffer may have been cut short.
const char* LibraryPath(char (&buffer)[kModulePathBytes]) {
    const DWORD length = GetModuleFileNameA(ThisLibrary, buffer, kModulePathBytes);
    if (length == 0 || length >= kModulePathBytes) {
        return nullptr;
    }
    return buffer;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE library, DWORD reason, LPVOID /*reserved*/) {
    char path[kModulePathBytes] = {};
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
