// A WriteFolder on Windows. Every path goes to the system in UTF-16, so a
// folder may be named in any script. The folder's path is resolved by the
// system itself (drive letters, "\" and "/", "." and "..", a name's
// trailing dots and blanks, letter case, junctions and symbolic links:
// the path of the opened folder as the system names it), and the folder is
// held open without delete sharing, so it cannot be moved or removed while
// the tool writes. Each file is made new (a link under its name removed,
// never followed). Names Windows keeps for devices (CON, NUL, COM1 ...)
// are refused: they name no folder.
#if defined(_WIN32)

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>

#include "output/folders.h"
#include "text/lines.h"
#include "text/paths.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& text) { return SystemPath(text).wstring(); }

std::string Narrow(const std::wstring& wide) { return PathText(fs::path(wide)); }

// "\\?\C:\x" and "\\?\UNC\server\share\x" as "C:\x" and "\\server\share\x":
// the plain forms, which every program reads (the plug-in too).
std::wstring WithoutVerbatimPrefix(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        return L"\\\\" + path.substr(8);
    }
    if (path.rfind(L"\\\\?\\", 0) == 0) {
        return path.substr(4);
    }
    return path;
}

// A name that Windows keeps for a device in every folder, with any
// extension and trailing blanks: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
// LPT9 (also with a superscript digit).
bool DeviceName(const std::wstring& name) {
    std::wstring base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') {
        base.pop_back();
    }
    for (wchar_t& c : base) {
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
        base == L"CONOUT$") {
        return true;
    }
    const bool digit = base.size() == 4 && ((base[3] >= L'1' && base[3] <= L'9') || base[3] == L'\u00B9' ||
                                            base[3] == L'\u00B2' || base[3] == L'\u00B3');
    return digit && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0);
}

// A name of one entry of a folder: no separator or stream, not "." or "..".
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

std::wstring FullPath(const std::wstring& path) {
    DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    size = size == 0 ? 0 : GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(size < full.size() ? size : 0);
    return full;
}

// The path of an open file or folder as the system names it.
std::wstring FinalPath(HANDLE handle) {
    DWORD size = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    std::wstring final(size, L'\0');
    size = size == 0 ? 0 : GetFinalPathNameByHandleW(handle, final.data(), size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    final.resize(size < final.size() ? size : 0);
    return WithoutVerbatimPrefix(final);
}

// An existing folder, opened so that it can be neither moved nor removed.
HANDLE OpenFolderHandle(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool SameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return GetFileInformationByHandle(a, &first) != 0 && GetFileInformationByHandle(b, &second) != 0 &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// What stands under a path, told without following it anywhere. Windows
// marks its links (symbolic links, junctions) as reparse points. Wine
// shows a Unix symbolic link to a file as the file itself, and one that
// leads nowhere not at all; there a link shows only in that the file opened
// under the name has another path, or that no new file can be made under a
// name where nothing seems to be. Deleting or moving such a link under
// Wine deletes or moves what it leads to, so a link is never touched.
NameStanding WhatStands(const std::wstring& path) {
    NameStanding found;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD why = GetLastError();
        if (why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) {
            found.standing = Standing::Other;
            return found;
        }
        const HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE |
                                             FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);  // made and gone: nothing stood there
            return found;
        }
        const DWORD refused = GetLastError();
        found.standing = refused == ERROR_FILE_EXISTS || refused == ERROR_ALREADY_EXISTS ? Standing::Link
                                                                                         : Standing::Other;
        return found;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        found.standing = Standing::Link;
        return found;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        found.standing = Standing::Other;
        return found;
    }
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        found.standing = Standing::Other;
        return found;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = GetFileInformationByHandle(file, &information) != 0;
    const std::wstring opened = FinalPath(file);
    CloseHandle(file);
    const bool samePath = CompareStringOrdinal(opened.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL;
    found.standing = !read ? Standing::Other : samePath ? Standing::PlainFile : Standing::Link;
    found.names = information.nNumberOfLinks;
    return found;
}

std::string SystemMessage(DWORD code) { return std::system_category().message(static_cast<int>(code)); }

// The folder's path as the system resolves it ("." and "..", "/", the
// drive, a name's trailing dots and blanks; a verbatim "\\?\" path would
// keep them); empty with why when it names no folder (a device).
std::wstring FullFolderPath(const std::string& folder, const std::string& given, std::string& error) {
    const std::wstring full = folder.empty() ? std::wstring() : FullPath(WithoutVerbatimPrefix(Wide(folder)));
    if (full.empty()) {
        error = "cannot find " + given;
        return full;
    }
    for (const fs::path& part : fs::path(full).relative_path()) {
        if (DeviceName(part.native())) {
            error = given + " names a device (" + Printable(PathText(part)) + "), not a folder";
            return std::wstring();
        }
    }
    if (full.rfind(L"\\\\.\\", 0) == 0) {
        error = given + " names a device, not a folder";
        return std::wstring();
    }
    return full;
}

// An existing folder opened (see OpenFolderHandle), with the path the
// system names it by; false with why.
bool OpenExistingFolder(const std::wstring& at, const std::string& named, HANDLE& handle, std::wstring& final,
                        std::string& error) {
    const DWORD attributes = GetFileAttributesW(at.c_str());
    handle = OpenFolderHandle(at);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        const bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        error = named + (link ? " is a link that leads to no folder" : " cannot be opened: " + SystemMessage(why));
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    final = FinalPath(handle);
    if (GetFileInformationByHandle(handle, &information) == 0 ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || final.empty()) {
        CloseHandle(handle);
        error = named + " is not a folder";
        return false;
    }
    return true;
}

}  // namespace

WriteFolder::~WriteFolder() { Close(); }

void WriteFolder::Close() {
    if (handle_ != nullptr) {
        CloseHandle(static_cast<HANDLE>(handle_));
    }
    handle_ = nullptr;
}

bool WriteFolder::IsOpen() const { return handle_ != nullptr; }

std::string WriteFolder::PathOf(const std::string& name) const {
    return path_ + (!path_.empty() && path_.back() == '\\' ? "" : "\\") + name;
}

WriteFolder::Opening WriteFolder::Open(const std::string& folder, const char* noun, bool make, std::string& error) {
    Close();
    const std::wstring full = FullFolderPath(folder, std::string("the ") + noun + " folder " + Printable(folder), error);
    if (full.empty()) {
        return Opening::Failed;
    }
    // The deepest part that exists, opened and named as the system names
    // it (its letter case, junctions and links resolved); the rest is made.
    fs::path existing(full);
    std::vector<fs::path> missing;
    while (GetFileAttributesW(existing.c_str()) == INVALID_FILE_ATTRIBUTES && existing.has_relative_path()) {
        missing.insert(missing.begin(), existing.filename());
        existing = existing.parent_path();
    }
    if (!missing.empty() && !make) {
        path_ = Narrow(full);
        return Opening::Absent;
    }
    std::wstring at = existing.native();
    for (std::size_t step = 0;; ++step) {
        HANDLE handle = nullptr;
        std::wstring final;
        if (!OpenExistingFolder(at, std::string("the ") + noun + " folder " + Printable(Narrow(at)), handle, final,
                                error)) {
            return Opening::Failed;
        }
        if (step == missing.size()) {
            handle_ = handle;
            path_ = Narrow(final);
            return Opening::Opened;
        }
        CloseHandle(handle);
        at = (fs::path(final) / missing[step]).native();
        if (CreateDirectoryW(at.c_str(), nullptr) == 0 && GetLastError() != ERROR_ALREADY_EXISTS) {
            error = "cannot create the " + std::string(noun) + " folder " + Printable(Narrow(at)) + ": " +
                    SystemMessage(GetLastError());
            return Opening::Failed;
        }
    }
}

bool WriteFolder::List(std::vector<FolderEntry>& entries, const std::vector<std::string>& closely,
                       std::string& error) const {
    entries.clear();
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(Wide(PathOf("*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            return true;
        }
        error = "cannot look into the folder " + Printable(path_) + ": " + SystemMessage(GetLastError());
        return false;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        FolderEntry entry;
        entry.name = Narrow(name);
        entry.link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entry.plainFile =
            !entry.link && (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
        if (entry.plainFile && std::find(closely.begin(), closely.end(), entry.name) != closely.end()) {
            const Standing standing = WhatStands(Wide(PathOf(entry.name))).standing;
            entry.link = standing == Standing::Link;
            entry.plainFile = standing == Standing::PlainFile;
        }
        entries.push_back(entry);
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    // Wine lists no link that leads nowhere. In a folder that holds nothing
    // but such names (one the rule may accept), each name not listed is
    // looked for as well; a folder holding anything else is left untouched.
    const auto named = [&](const std::string& name) {
        return std::any_of(entries.begin(), entries.end(), [&](const FolderEntry& e) { return e.name == name; });
    };
    const bool onlyClosely = std::all_of(entries.begin(), entries.end(), [&](const FolderEntry& e) {
        return std::find(closely.begin(), closely.end(), e.name) != closely.end();
    });
    for (const std::string& name : closely) {
        if (onlyClosely && !named(name) && WhatStands(Wide(PathOf(name))).standing == Standing::Link) {
            entries.push_back(FolderEntry{name, true, false});
        }
    }
    return true;
}

std::FILE* WriteFolder::Create(const std::string& name) const {
    if (!IsOpen() || !PlainName(name) || !Remove(name)) {
        return nullptr;
    }
    // A new file: should anything have come under the name since, it is not opened.
    const HANDLE file = CreateFileW(Wide(PathOf(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (stream == nullptr) {
        _close(descriptor);
    }
    return stream;
}

bool WriteFolder::Remove(const std::string& name) const {
    if (!IsOpen() || !PlainName(name)) {
        return false;
    }
    const std::wstring path = Wide(PathOf(name));
    switch (WhatStands(path).standing) {
        case Standing::Nothing:
            return true;
        case Standing::PlainFile:
            return DeleteFileW(path.c_str()) != 0;
        case Standing::Link:
        case Standing::Other:
            break;
    }
    return false;
}

NameStanding WriteFolder::Stands(const std::string& name) const { return WhatStands(Wide(PathOf(name))); }

bool WriteFolder::StillAtPath() const {
    const HANDLE atPath = OpenFolderHandle(Wide(path_));
    const bool same = atPath != INVALID_HANDLE_VALUE && SameFile(atPath, static_cast<HANDLE>(handle_));
    if (atPath != INVALID_HANDLE_VALUE) {
        CloseHandle(atPath);
    }
    return same;
}

bool WriteFolder::Enter(std::string& error) const {
    if (!IsOpen() || SetCurrentDirectoryW(Wide(path_).c_str()) == 0) {
        error = "cannot enter the folder " + Printable(path_) + ": " + SystemMessage(GetLastError());
        return false;
    }
    return true;
}

}  // namespace sim

#endif
