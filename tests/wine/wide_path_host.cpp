// The settings file beside a library in a folder named in a script that the
// system's ANSI code page cannot spell: Japanese and Russian folder names
// on a Western system (code page 1252). Through the ANSI services such a
// path comes back with "?" in it, and the file is neither read nor
// created. Each case copies the DLL into such a folder, loads it with
// LoadLibraryW and watches the file and the speed bar, which shows the
// BarFullNumber in force. Every path here is handled in UTF-16.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "host_harness.h"
#include "settings/settings.h"

namespace {

// The ANSI code page the test runs under: Western European, which spells
// neither the Japanese nor the Russian folder name.
constexpr UINT kWesternAnsiCodePage = 1252;

const wchar_t* const kFolderNames[] = {L"車両 テスト", L"подвижной состав"};

constexpr int32_t kDefaultFullBar = kDefaultSettings.BarFullNumber;

std::wstring SourceLibrary;  // full path of the DLL under test
std::wstring Root;           // this run's temporary folder

// The name in UTF-8, for messages.
std::string Utf8(const std::wstring& wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return {};
    }
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), bytes, nullptr, nullptr);
    text.pop_back();
    return text;
}

// ---- files ----

// The "\\?\" form, so that paths beyond 260 characters can be made too.
std::wstring Long(const std::wstring& path) { return L"\\\\?\\" + path; }

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    const HANDLE file =
        CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("cannot write %s (error %lu)\n", Utf8(path).c_str(), GetLastError());
        ++host::Failures;
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

// The file's bytes; "<missing>" if it cannot be opened.
std::string ReadBytes(const std::wstring& path) {
    const HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "<missing>";
    }
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
        bytes.append(chunk, got);
    }
    CloseHandle(file);
    return bytes;
}

// Makes the folder and every folder above it below Root.
void MakeFolders(const std::wstring& folder) {
    for (std::size_t slash = Root.size(); slash != std::wstring::npos; slash = folder.find(L'\\', slash + 1)) {
        CreateDirectoryW(Long(folder.substr(0, slash)).c_str(), nullptr);
    }
    CreateDirectoryW(Long(folder).c_str(), nullptr);
}

void DeleteTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Long(folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + L"\\" + name;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                DeleteTree(path);
            } else {
                DeleteFileW(Long(path).c_str());
            }
        } while (FindNextFileW(search, &found) != 0);
        FindClose(search);
    }
    RemoveDirectoryW(Long(folder).c_str());
}

// Every file below the folder, for checking that nothing was created.
void ListFiles(const std::wstring& folder, std::vector<std::wstring>& files) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Long(folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            ListFiles(folder + L"\\" + name, files);
        } else {
            files.push_back(folder + L"\\" + name);
        }
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
}

#define CHECK_BYTES(actual, expected)                                                                         \
    do {                                                                                                      \
        const std::string actualBytes = (actual);                                                             \
        const std::string expectedBytes = (expected);                                                         \
        if (actualBytes != expectedBytes) {                                                                   \
            std::printf("%s:%d: %s is\n%s\nexpected\n%s\n", __FILE__, __LINE__, #actual, actualBytes.c_str(), \
                        expectedBytes.c_str());                                                               \
            ++host::Failures;                                                                                 \
        }                                                                                                     \
    } while (0)

// ---- the library ----

bool LoadAt(const std::wstring& dll, host::Plugin& plugin) {
    plugin.library = LoadLibraryW(Long(dll).c_str());
    if (plugin.library == nullptr) {
        std::printf("cannot load %s (error %lu)\n", Utf8(dll).c_str(), GetLastError());
        ++host::Failures;
        return false;
    }
    if (const char* missing = FindEntryPoints(plugin.library, plugin)) {
        std::printf("export %s not found\n", missing);
        ++host::Failures;
        FreeLibrary(plugin.library);
        plugin.library = nullptr;
        return false;
    }
    return true;
}

// Copies the DLL into the folder (made first) as AtsPlugin.dll and loads it.
bool LoadCopy(const std::wstring& folder, host::Plugin& plugin) {
    MakeFolders(folder);
    const std::wstring dll = folder + L"\\AtsPlugin.dll";
    if (CopyFileW(SourceLibrary.c_str(), Long(dll).c_str(), FALSE) == 0) {
        std::printf("cannot copy the DLL to %s (error %lu)\n", Utf8(dll).c_str(), GetLastError());
        ++host::Failures;
        return false;
    }
    return LoadAt(dll, plugin);
}

void Unload(host::Plugin& plugin) {
    if (plugin.library != nullptr) {
        FreeLibrary(plugin.library);
        plugin.library = nullptr;
    }
}

DWORD WINAPI DoNothing(LPVOID /*unused*/) { return 0; }

// Starts a thread and waits until it has ended: the library has run its
// thread-start step by then.
void StartThread() {
    const HANDLE thread = CreateThread(nullptr, 0, DoNothing, nullptr, 0, nullptr);
    if (thread == nullptr) {
        std::printf("cannot start a thread (error %lu)\n", GetLastError());
        ++host::Failures;
        return;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// A settings file with the values the bar needs and the given full-bar value.
std::string TunedFile(int32_t barFullNumber) {
    return "[DATA]\r\nPdecelerate=2.4\r\nBarFullGauge=140\r\nBarFullNumber=" + std::to_string(barFullNumber) + "\r\n";
}

// The bytes of a new settings file holding `values`, as the system's ANSI
// profile service writes it: every key in file order through
// WritePrivateProfileStringA, into a file in an ASCII-named folder.
std::string WrittenByAnsiService(const SettingsRecord& values, const char* name) {
    const std::wstring folder = Root + L"\\ansi reference";
    MakeFolders(folder);
    const std::string path = Utf8(folder) + "\\" + name + ".ini";
    for (const SettingsKey& key : kSettingsKeys) {
        WritePrivateProfileStringA("DATA", key.key, SettingText(values, key).c_str(), path.c_str());
    }
    return ReadBytes(folder + L"\\" + std::wstring(name, name + std::strlen(name)) + L".ini");
}

// ---- cases ----

// The folder names really are ones this code page cannot spell: converted
// to it they lose characters, so the old path would not have been theirs.
void TheNamesAreLostInTheAnsiCodePage() {
    for (const wchar_t* name : kFolderNames) {
        BOOL lossy = FALSE;
        char ansi[MAX_PATH] = {};
        WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, sizeof ansi, nullptr, &lossy);
        std::printf("-- %s in code page %u: \"%s\"\n", Utf8(name).c_str(), GetACP(), ansi);
        HOST_CHECK(lossy != FALSE);
    }
}

// In a plain ASCII folder the new file's bytes are exactly what the ANSI
// service writes.
void AsciiFolderCreatesTheAnsiBytes(const std::string& reference) {
    std::printf("-- ASCII folder\n");
    const std::wstring folder = Root + L"\\plain";
    host::Plugin plugin;
    if (!LoadCopy(folder, plugin)) {
        return;
    }
    CHECK_BYTES(ReadBytes(folder + L"\\AtsPlugin.ini"), reference);
    Unload(plugin);
}

// The whole life of the file in the folder: created with the defaults at
// load, a tuned value read at a thread start and at the next load, and a
// file created anew from "./ATS.ini" in that folder as the current one.
void FolderNamedInAnotherScript(const wchar_t* name, const std::string& reference,
                                const std::string& referenceFromAtsIni) {
    std::printf("-- %s\n", Utf8(name).c_str());
    const std::wstring folder = Root + L"\\" + name;
    const std::wstring ini = folder + L"\\AtsPlugin.ini";
    MakeFolders(folder);
    SetCurrentDirectoryW(folder.c_str());
    host::Plugin plugin;
    if (!LoadCopy(folder, plugin)) {
        return;
    }
    CHECK_BYTES(ReadBytes(ini), reference);
    HOST_CHECK_EQ(host::FullBar(plugin), kDefaultFullBar);

    WriteBytes(ini, TunedFile(77));
    StartThread();
    HOST_CHECK_EQ(host::FullBar(plugin), 77);
    Unload(plugin);

    WriteBytes(ini, TunedFile(88));
    if (LoadAt(folder + L"\\AtsPlugin.dll", plugin)) {
        HOST_CHECK_EQ(host::FullBar(plugin), 88);
        Unload(plugin);
    }

    DeleteFileW(ini.c_str());
    WriteBytes(folder + L"\\ATS.ini", TunedFile(55));
    if (LoadAt(folder + L"\\AtsPlugin.dll", plugin)) {
        CHECK_BYTES(ReadBytes(ini), referenceFromAtsIni);
        HOST_CHECK_EQ(host::FullBar(plugin), 55);
        Unload(plugin);
    }
    SetCurrentDirectoryW(Root.c_str());
}

// A library path of Japanese folders: under 260 UTF-16 units, but far over
// 260 bytes in UTF-8, it is the library's own and its file is created; over
// 260 units it cannot be fetched whole, and nothing is read or created
// rather than a file of a cut-short name.
void LongPathsInAnotherScript(const std::string& reference) {
    const std::wstring part(40, L'車');  // 40 units, 120 bytes in UTF-8
    const struct {
        int parts;
        bool fits;
    } cases[] = {{4, true}, {6, false}};
    for (const auto& c : cases) {
        std::wstring folder = Root + L"\\long" + std::to_wstring(c.parts);
        for (int i = 0; i < c.parts; ++i) {
            folder += L"\\" + part;
        }
        const std::size_t dllUnits = folder.size() + std::wcslen(L"\\AtsPlugin.dll");
        std::printf("-- a library path of %u UTF-16 units\n", static_cast<unsigned>(dllUnits));
        HOST_CHECK(c.fits ? dllUnits < MAX_PATH : dllUnits > MAX_PATH);
        host::Plugin plugin;
        if (!LoadCopy(folder, plugin)) {
            continue;
        }
        if (c.fits) {
            CHECK_BYTES(ReadBytes(folder + L"\\AtsPlugin.ini"), reference);
        } else {
            std::vector<std::wstring> files;
            ListFiles(Root + L"\\long" + std::to_wstring(c.parts), files);
            HOST_CHECK_EQ(files.size(), 1);  // the DLL alone
        }
        WriteBytes(folder + L"\\AtsPlugin.ini", TunedFile(66));
        StartThread();
        HOST_CHECK_EQ(host::FullBar(plugin), c.fits ? 66 : kDefaultFullBar);
        Unload(plugin);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf("usage: wide_path_host <plugin.dll>\n");
        return 2;
    }
    // The test means nothing under a code page that spells the names.
    if (GetACP() != kWesternAnsiCodePage) {
        std::printf("wide_path_host: the ANSI code page is %u, not %u: run it under a Western locale "
                    "(LC_ALL=C.UTF-8)\n",
                    GetACP(), kWesternAnsiCodePage);
        return 1;
    }
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(argv[1], MAX_PATH, full, nullptr);
    SourceLibrary = full;
    wchar_t temporary[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temporary);
    Root = std::wstring(temporary) + L"ats-wide-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount());
    if (CreateDirectoryW(Root.c_str(), nullptr) == 0) {
        std::printf("cannot make %s (error %lu)\n", Utf8(Root).c_str(), GetLastError());
        return 1;
    }
    SetCurrentDirectoryW(Root.c_str());

    SettingsRecord fromAtsIni = kDefaultSettings;
    fromAtsIni.BarFullNumber = 55;
    const std::string reference = WrittenByAnsiService(kDefaultSettings, "defaults");
    const std::string referenceFromAtsIni = WrittenByAnsiService(fromAtsIni, "from ATS");

    TheNamesAreLostInTheAnsiCodePage();
    AsciiFolderCreatesTheAnsiBytes(reference);
    for (const wchar_t* name : kFolderNames) {
        FolderNamedInAnotherScript(name, reference, referenceFromAtsIni);
    }
    LongPathsInAnotherScript(reference);

    SetCurrentDirectoryW(temporary);
    DeleteTree(Root);
    return host::Finish("wide_path_host");
}
