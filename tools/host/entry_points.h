// The host's side of the plug-in's boundary: the sixteen entry points as a
// host program holds them after finding them in the DLL, and (on Windows)
// the lookup by their plain names. Shared by the route simulator and the
// Windows test hosts.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/host_interface.h"

#if defined(_WIN32)
#include <windows.h>
#endif

// Every entry point as a host holds it: a record-returning one returns its
// record by value (on 32-bit Windows through a hidden result pointer that
// the callee removes).
struct HostEntryPoints {
#define ATS_HOST_ENTRY_POINT(returned, result, name, parameters) result(ATS_CALL* name) parameters = nullptr;
    ATS_ENTRY_POINTS(ATS_HOST_ENTRY_POINT)
#undef ATS_HOST_ENTRY_POINT
};

#if defined(_WIN32)
namespace host_detail {
template <typename Function>
bool FindOne(HMODULE library, const char* name, Function& function, const char*& missing) {
    const FARPROC address = GetProcAddress(library, name);
    if (address == nullptr) {
        if (missing == nullptr) {
            missing = name;
        }
        return false;
    }
    std::memcpy(&function, &address, sizeof function);
    return true;
}
}  // namespace host_detail

// Finds every entry point by its plain name. Returns the name of the first
// one missing, or null when all sixteen were found.
inline const char* FindEntryPoints(HMODULE library, HostEntryPoints& entry) {
    const char* missing = nullptr;
#define ATS_FIND_ENTRY_POINT(returned, result, name, parameters) \
    host_detail::FindOne(library, #name, entry.name, missing);
    ATS_ENTRY_POINTS(ATS_FIND_ENTRY_POINT)
#undef ATS_FIND_ENTRY_POINT
    return missing;
}
#endif
