// The settings file with the real DLL, real files and real thread starts.
// Every case copies the DLL into a fresh folder of its own, sets the current
// directory (where "./ATS.ini" is looked for), loads the library and looks
// at the files. The values the library holds in memory are read through a
// window the library itself provides: delete its settings file and start a
// thread, and the file is created again from those values.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host_harness.h"

namespace {

std::string SourceLibrary;  // full path of the DLL under test
std::string Root;           // this run's temporary folder
int CaseNumber = 0;

// ---- files ----

bool WriteText(const std::string& path, const std::string& text) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("cannot write %s (error %lu)\n", path.c_str(), GetLastError());
        ++host::Failures;
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
                    written == text.size();
    CloseHandle(file);
    return ok;
}

// Replaces the file in one step, so a reader never meets it half written.
// A file that another thread has open cannot be replaced: wait a little.
void ReplaceText(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    WriteText(temporary, text);
    for (int attempt = 0; MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) == 0; ++attempt) {
        if (attempt == 200) {
            std::printf("cannot replace %s (error %lu)\n", path.c_str(), GetLastError());
            ++host::Failures;
            return;
        }
        Sleep(5);
    }
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The file's bytes; "<missing>" if it cannot be opened.
std::string ReadText(const std::string& path) {
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "<missing>";
    }
    std::string text;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
        text.append(chunk, got);
    }
    CloseHandle(file);
    return text;
}

// The text with CR LF line ends turned into LF, for comparing lines.
std::string Lines(const std::string& text) {
    std::string lines;
    for (char c : text) {
        if (c != '\r') {
            lines += c;
        }
    }
    return lines;
}

// Every file and folder below `folder`, with the size of each file.
void ListTree(const std::string& folder, const std::string& prefix, std::vector<std::string>& names) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            names.push_back(prefix + name + "\\");
            ListTree(folder + "\\" + name, prefix + name + "\\", names);
        } else {
            names.push_back(prefix + name + " " + std::to_string(found.nFileSizeLow));
        }
    } while (FindNextFileA(search, &found) != 0);
    FindClose(search);
}

std::string Tree(const std::string& folder) {
    std::vector<std::string> names;
    ListTree(folder, "", names);
    std::string tree;
    for (const std::string& name : names) {
        tree += name + "\n";
    }
    return tree;
}

// Wide calls with the "\\?\" prefix, so that folders deeper than 260
// characters go too.
void DeleteTreeWide(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            const std::wstring path = folder + L"\\" + name;
            if (name == L"." || name == L"..") {
                continue;
            }
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                DeleteTreeWide(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found) != 0);
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

void DeleteTree(const std::string& folder) { DeleteTreeWide(L"\\\\?\\" + std::wstring(folder.begin(), folder.end())); }

// ---- the library ----

// A fresh folder for one case, made the current directory; returns it.
std::string NewCase(const char* name) {
    std::printf("-- %s\n", name);
    const std::string folder = Root + "\\case" + std::to_string(++CaseNumber);
    CreateDirectoryA(folder.c_str(), nullptr);
    SetCurrentDirectoryA(folder.c_str());
    return folder;
}

// Copies the DLL to `dllPath` (its folder is made) and loads it there.
bool LoadCopy(const std::string& dllPath, host::Plugin& plugin) {
    const std::string folder = dllPath.substr(0, dllPath.find_last_of('\\'));
    CreateDirectoryA(folder.c_str(), nullptr);
    if (CopyFileA(SourceLibrary.c_str(), dllPath.c_str(), FALSE) == 0) {
        std::printf("cannot copy the DLL to %s (error %lu)\n", dllPath.c_str(), GetLastError());
        ++host::Failures;
        return false;
    }
    return host::LoadPlugin(dllPath.c_str(), plugin);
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

// The values the library holds, as it writes them into a new settings file.
std::string ValuesInMemory(const std::string& ini) {
    SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileA(ini.c_str()) && !RemoveDirectoryA(ini.c_str())) {
        std::printf("cannot remove %s (error %lu)\n", ini.c_str(), GetLastError());
        ++host::Failures;
    }
    StartThread();
    return Lines(ReadText(ini));
}

// A settings file's lines as the library writes them: the defaults with
// some values replaced.
std::string Expected(std::initializer_list<std::pair<const char*, const char*>> changes) {
    const std::pair<const char*, const char*> defaults[] = {
        {"PEnabled", "1"},   {"EBEnabled", "0"},       {"ATSStart", "1"},      {"PMaxspeed", "120"},
        {"Pdecelerate", "2.400000"}, {"Margin", "10"}, {"BarFullGauge", "140.000000"}, {"BarFullNumber", "60"},
        {"DIR", "0"},        {"West", "0"},            {"Version", "ver.3.00"},
    };
    std::string text = "[DATA]\n";
    for (const auto& row : defaults) {
        const char* value = row.second;
        for (const auto& change : changes) {
            if (std::strcmp(change.first, row.first) == 0) {
                value = change.second;
            }
        }
        text += std::string(row.first) + "=" + value + "\n";
    }
    return text;
}

#define CHECK_TEXT(actual, expected)                                                                  \
    do {                                                                                              \
        const std::string actualText = (actual);                                                      \
        const std::string expectedText = (expected);                                                  \
        if (actualText != expectedText) {                                                             \
            std::printf("%s:%d: %s is\n%s\nexpected\n%s\n", __FILE__, __LINE__, #actual,              \
                        actualText.substr(0, 2000).c_str(), expectedText.substr(0, 2000).c_str());    \
            ++host::Failures;                                                                         \
        }                                                                                             \
    } while (0)

const char* const kAllKeysFile =
    "[DATA]\r\nPEnabled=-1\r\nEBEnabled=1\r\nATSStart=0\r\nPMaxspeed=95\r\nPdecelerate=3.25\r\nMargin=25\r\n"
    "BarFullGauge=160.5\r\nBarFullNumber=80\r\nDIR=1\r\nWest=2\r\nVersion=ver.9.99\r\n";

std::string AllKeysExpected() {
    return Expected({{"PEnabled", "-1"},
                     {"EBEnabled", "1"},
                     {"ATSStart", "0"},
                     {"PMaxspeed", "95"},
                     {"Pdecelerate", "3.250000"},
                     {"Margin", "25"},
                     {"BarFullGauge", "160.500000"},
                     {"BarFullNumber", "80"},
                     {"DIR", "1"},
                     {"West", "2"}});
}

// ---- cases ----

void NoFileAnywhereCreatesTheDefaults() {
    const std::string folder = NewCase("no settings file anywhere");
    host::Plugin plugin;
    if (!LoadCopy(folder + "\\lib\\AtsPlugin.dll", plugin)) {
        return;
    }
    CHECK_TEXT(Lines(ReadText(folder + "\\lib\\AtsPlugin.ini")), Expected({}));
    CHECK_TEXT(Tree(folder), "lib\\\nlib\\AtsPlugin.dll " + std::to_string(ReadText(SourceLibrary).size()) +
                                 "\nlib\\AtsPlugin.ini " +
                                 std::to_string(ReadText(folder + "\\lib\\AtsPlugin.ini").size()) + "\n");
    Unload(plugin);
}

void AtsIniAloneFillsTheNewFile() {
    const std::string folder = NewCase("./ATS.ini alone");
    WriteText(folder + "\\ATS.ini", kAllKeysFile);
    host::Plugin plugin;
    if (!LoadCopy(folder + "\\lib\\AtsPlugin.dll", plugin)) {
        return;
    }
    CHECK_TEXT(Lines(ReadText(folder + "\\lib\\AtsPlugin.ini")), AllKeysExpected());
    CHECK_TEXT(ReadText(folder + "\\ATS.ini"), kAllKeysFile);
    Unload(plugin);
}

// Both files: the per-library file is read last and wins key by key; an
// integer it lacks keeps the value from "./ATS.ini", a double becomes 0.0.
// It is never completed, not even by a thread start.
void BothFilesPerLibraryWinsKeyByKey() {
    const std::string folder = NewCase("both files");
    const std::string partial = "[DATA]\r\nPEnabled=0\r\nMargin=40\r\nPdecelerate=1.5\r\n";
    const std::string ini = folder + "\\lib\\AtsPlugin.ini";
    WriteText(folder + "\\ATS.ini", kAllKeysFile);
    CreateDirectoryA((folder + "\\lib").c_str(), nullptr);
    WriteText(ini, partial);
    host::Plugin plugin;
    if (!LoadCopy(folder + "\\lib\\AtsPlugin.dll", plugin)) {
        return;
    }
    StartThread();
    CHECK_TEXT(ReadText(ini), partial);
    CHECK_TEXT(ReadText(folder + "\\ATS.ini"), kAllKeysFile);
    CHECK_TEXT(ValuesInMemory(ini), Expected({{"PEnabled", "0"},
                                              {"EBEnabled", "1"},
                                              {"ATSStart", "0"},
                                              {"PMaxspeed", "95"},
                                              {"Pdecelerate", "1.500000"},
                                              {"Margin", "40"},
                                              {"BarFullGauge", "0.000000"},
                                              {"BarFullNumber", "80"},
                                              {"DIR", "1"},
                                              {"West", "2"}}));
    Unload(plugin);
}

void DoubleTextsFollowTheWholeTextRule() {
    const std::string folder = NewCase("Pdecelerate texts");
    const std::string ini = folder + "\\lib\\AtsPlugin.ini";
    host::Plugin plugin;
    if (!LoadCopy(folder + "\\lib\\AtsPlugin.dll", plugin)) {
        return;
    }
    const struct {
        const char* text;
        const char* written;
    } cases[] = {{"3", "3.000000"},    {"1e1", "10.000000"}, {"2,5", "0.000000"},
                 {"2.5km", "0.000000"}, {"", "0.000000"},     {" 0x1.8p1 ", "3.000000"}};
    for (const auto& c : cases) {
        ReplaceText(ini, std::string("[DATA]\r\nPdecelerate=") + c.text + "\r\nBarFullGauge=120\r\n");
        StartThread();
        CHECK_TEXT(ValuesInMemory(ini), Expected({{"Pdecelerate", c.written}, {"BarFullGauge", "120.000000"}}));
    }
    Unload(plugin);
}

// West 2 becomes 1 at SetVehicleSpec; a file deleted meanwhile is created
// again from memory, with the 1; the next read brings the 2 back.
void WestComesBackAtTheNextThreadStart() {
    const std::string folder = NewCase("West 2, SetVehicleSpec, thread starts");
    const std::string ini = folder + "\\lib\\AtsPlugin.ini";
    CreateDirectoryA((folder + "\\lib").c_str(), nullptr);
    WriteText(ini, "[DATA]\r\nWest=2\r\nPdecelerate=2.4\r\nBarFullGauge=140\r\n");
    host::Plugin plugin;
    if (!LoadCopy(folder + "\\lib\\AtsPlugin.dll", plugin)) {
        return;
    }
    VehicleSpec spec{};
    spec.brakeNotches = 8;
    plugin.SetVehicleSpec(spec);
    CHECK_TEXT(ValuesInMemory(ini), Expected({{"West", "1"}}));
    ReplaceText(ini, "[DATA]\r\nWest=2\r\nPdecelerate=2.4\r\nBarFullGauge=140\r\n");
    StartThread();
    CHECK_TEXT(ValuesInMemory(ini), Expected({{"West", "2"}}));
    Unload(plugin);
}

void FolderNamedLikeALibraryIsLeftAlone() {
    const std::string folder = NewCase("library below a folder x.dll");
    host::Plugin plugin;
    if (!LoadCopy(folder + "\\x.dll\\AtsPlugin.dll", plugin)) {
        return;
    }
    CHECK_TEXT(Lines(ReadText(folder + "\\x.dll\\AtsPlugin.ini")), Expected({}));
    HOST_CHECK(!Exists(folder + "\\x.ini"));
    Unload(plugin);
}

void CapitalExtensionReadsItsOwnIni() {
    const std::string folder = NewCase("library named PLUGIN.DLL");
    const std::string dll = folder + "\\lib\\PLUGIN.DLL";
    host::Plugin plugin;
    if (!LoadCopy(dll, plugin)) {
        return;
    }
    CHECK_TEXT(Lines(ReadText(folder + "\\lib\\PLUGIN.ini")), Expected({}));
    Unload(plugin);
    HOST_CHECK(ReadText(dll) == ReadText(SourceLibrary));

    WriteText(folder + "\\lib\\PLUGIN.ini", "[DATA]\r\nPMaxspeed=70\r\n");
    if (!host::LoadPlugin(dll.c_str(), plugin)) {
        return;
    }
    CHECK_TEXT(ValuesInMemory(folder + "\\lib\\PLUGIN.ini"),
               Expected({{"PMaxspeed", "70"}, {"Pdecelerate", "0.000000"}, {"BarFullGauge", "0.000000"}}));
    Unload(plugin);
}

// A library whose path does not fit the 260-character buffer reads and creates
// no per-library file; "./ATS.ini" is still read.
void PathTooLongForTheBuffer() {
    const std::string folder = NewCase("library path longer than 260 bytes");
    WriteText(folder + "\\ATS.ini", "[DATA]\r\nBarFullNumber=77\r\n");
    std::string longFolder = folder;
    for (int i = 0; i < 3; ++i) {
        longFolder += "\\" + std::string(90, static_cast<char>('a' + i));
    }
    const std::wstring wideFolder(longFolder.begin(), longFolder.end());
    std::wstring made = L"\\\\?\\";
    for (std::size_t i = 0; i < wideFolder.size(); ++i) {
        made += wideFolder[i];
        if (i + 1 == wideFolder.size() || wideFolder[i + 1] == L'\\') {
            CreateDirectoryW(made.c_str(), nullptr);
        }
    }
    const std::wstring source(SourceLibrary.begin(), SourceLibrary.end());
    const std::wstring dll = made + L"\\AtsPlugin.dll";
    const std::wstring ini = made + L"\\AtsPlugin.ini";
    if (CopyFileW(source.c_str(), dll.c_str(), FALSE) == 0) {
        std::printf("   cannot copy the DLL to a long path here (error %lu): case skipped\n", GetLastError());
        return;
    }
    for (int withIni = 0; withIni < 2; ++withIni) {
        if (withIni == 1) {
            const HANDLE file = CreateFileW(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            const char text[] = "[DATA]\r\nBarFullNumber=99\r\n";
            DWORD written = 0;
            WriteFile(file, text, sizeof text - 1, &written, nullptr);
            CloseHandle(file);
        }
        const std::string before = Tree(folder);
        host::Plugin plugin;
        plugin.library = LoadLibraryW(dll.c_str());
        if (plugin.library == nullptr) {
            std::printf("   this Windows cannot load from a long path (error %lu): case skipped\n", GetLastError());
            return;
        }
        char fetched[260];
        HOST_CHECK_EQ(GetModuleFileNameA(plugin.library, fetched, sizeof fetched), sizeof fetched);  // cut short
        const char* missing = FindEntryPoints(plugin.library, plugin);
        HOST_CHECK(missing == nullptr);
        if (missing == nullptr) {
            HOST_CHECK_EQ(host::FullBar(plugin), 77);
            StartThread();
            HOST_CHECK_EQ(host::FullBar(plugin), 77);
        }
        CHECK_TEXT(Tree(folder), before);  // nothing read over ATS.ini, nothing created
        Unload(plugin);
    }
}

// Files that are no use as settings: the library neither crashes nor
// hangs, integers keep their values, both doubles become 0.0, and not a
// byte is written anywhere.
void BadFilesAreReadByTheRulesAndNeverWritten() {
    std::string junk;
    for (uint32_t i = 0, x = 99U; i < 65536; ++i) {
        x = x * 1103515245U + 12345U;
        const char c = static_cast<char>(x >> 24);
        junk += c == '[' ? '\0' : c;
    }
    if (static_cast<unsigned char>(junk[0]) == 0xFF || static_cast<unsigned char>(junk[0]) == 0xFE) {
        junk[0] = 'j';  // not a byte-order mark either
    }
    const std::string hugeLine = std::string(3 * 1024 * 1024, 'x') + "\r\n[DATA]\r\nPMaxspeed=95\r\nPdecelerate=" +
                                 "1" + std::string(4 * 1024 * 1024, '0') + "\r\nMargin=33\r\n";
    const std::string zeroDoubles = Expected({{"Pdecelerate", "0.000000"}, {"BarFullGauge", "0.000000"}});
    // The first 255 characters of the long value, 1 and 254 zeros, read as
    // the double nearest to 10^254 and written back with "%f".
    const std::string tenTo254 =
        "99999999999999993635870693776759177364257073275700735648394407233581562780527075488933869945869475779810"
        "351826094056924551506641653143357437722624094200055601817197027212385681288624374039982763538319739206631"
        "507774359582937997162411679696940490282762240.000000";
    const struct {
        const char* name;
        std::string text;
        int kind;  // 0 file, 1 read-only file, 2 folder
        std::string expected;
    } cases[] = {
        {"binary junk", junk, 0, zeroDoubles},
        {"a line of several megabytes", hugeLine, 0,
         Expected({{"PMaxspeed", "95"}, {"Pdecelerate", tenTo254.c_str()}, {"Margin", "33"}, {"BarFullGauge", "0.000000"}})},
        {"no DATA section", "[OTHER]\r\nPEnabled=0\r\nPdecelerate=3\r\n", 0, zeroDoubles},
        {"an empty file", "", 0, zeroDoubles},
        {"a folder", "", 2, zeroDoubles},
        {"a read-only file", "[DATA]\r\nMargin=21\r\n", 1,
         Expected({{"Margin", "21"}, {"Pdecelerate", "0.000000"}, {"BarFullGauge", "0.000000"}})},
    };
    for (const auto& c : cases) {
        const std::string folder = NewCase(c.name);
        const std::string ini = folder + "\\lib\\AtsPlugin.ini";
        CreateDirectoryA((folder + "\\lib").c_str(), nullptr);
        if (c.kind == 2) {
            CreateDirectoryA(ini.c_str(), nullptr);
        } else {
            WriteText(ini, c.text);
        }
        if (c.kind == 1) {
            SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_READONLY);
        }
        host::Plugin plugin;
        if (!LoadCopy(folder + "\\lib\\AtsPlugin.dll", plugin)) {
            continue;
        }
        const std::string before = Tree(folder);
        StartThread();
        StartThread();
        CHECK_TEXT(Tree(folder), before);
        if (c.kind != 2) {
            HOST_CHECK(ReadText(ini) == c.text);
        }
        CHECK_TEXT(ValuesInMemory(ini), c.expected);
        Unload(plugin);
    }
}

// A host that switches its C runtime to a decimal comma changes neither how
// the file is read nor how it is written.
void CommaLocaleChangesNothing() {
    const std::string folder = NewCase("host locale with a decimal comma");
    if (std::setlocale(LC_ALL, "German") == nullptr && std::setlocale(LC_ALL, "de-DE") == nullptr) {
        std::printf("   no German locale in this C runtime: case skipped\n");
        return;
    }
    if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
        std::printf("   the locale's decimal point is not a comma: case skipped\n");
        std::setlocale(LC_ALL, "C");
        return;
    }
    const std::string ini = folder + "\\lib\\AtsPlugin.ini";
    CreateDirectoryA((folder + "\\lib").c_str(), nullptr);
    WriteText(ini, "[DATA]\r\nPdecelerate=2.5\r\nBarFullGauge=2,5\r\n");
    host::Plugin plugin;
    if (LoadCopy(folder + "\\lib\\AtsPlugin.dll", plugin)) {
        CHECK_TEXT(ValuesInMemory(ini), Expected({{"Pdecelerate", "2.500000"}, {"BarFullGauge", "0.000000"}}));
        Unload(plugin);
    }
    std::setlocale(LC_ALL, "C");
}

// ---- thread starts against running frames ----

// What one frame shows of the settings: power (DIR and the doors), the
// speed and pattern-speed bars (BarFullGauge, BarFullNumber, PMaxspeed) and
// whether the vigilance buzzer slot is written (EBEnabled).
struct FrameView {
    int32_t power;
    int32_t speedBar;
    int32_t patternBar;
    int32_t buzzer;
    bool operator==(const FrameView& other) const {
        return power == other.power && speedBar == other.speedBar && patternBar == other.patternBar &&
               buzzer == other.buzzer;
    }
};

constexpr int32_t kUntouched = 777;

struct FrameRun {
    host::Plugin* plugin;
    int32_t timeMs;
    FrameView views[2];
    volatile LONG running;  // the frame thread's own start is over
    volatile LONG stop;
    LONG frames;
    LONG seen[2];
    LONG torn;
};

FrameView OneFrame(FrameRun& run) {
    static int32_t panel[kPanelMinimumSlots];
    static int32_t sound[kSoundMinimumSlots];
    sound[kSoundVigilanceBuzzer] = kUntouched;
    run.plugin->HornBlow(0);  // the driver is attentive
    run.timeMs += 20;
    const Handles out = run.plugin->Elapse(host::Frame(50.0F, run.timeMs), panel, sound);
    return {out.power, panel[kPanelSpeedBar], panel[kPanelPatternSpeedBar], sound[kSoundVigilanceBuzzer]};
}

DWORD WINAPI Frames(LPVOID argument) {
    FrameRun& run = *static_cast<FrameRun*>(argument);
    InterlockedExchange(&run.running, 1);
    while (run.stop == 0) {
        const FrameView view = OneFrame(run);
        ++run.frames;
        if (view == run.views[0]) {
            ++run.seen[0];
        } else if (view == run.views[1]) {
            ++run.seen[1];
        } else if (++run.torn <= 5) {
            std::printf("frame shows a mixed record: power %d, bars %d %d, buzzer %d\n", view.power, view.speedBar,
                        view.patternBar, view.buzzer);
        }
    }
    return 0;
}

// Two settings files, alternated between rounds of thread starts while
// frames run on another thread. Each set shows in the frames in its own way
// and every mix of the two shows differently: a frame that matches neither
// set saw a half-read record.
void ThreadStartsDuringFramesNeverTearTheRecord() {
    const std::string folder = NewCase("thread starts while frames run");
    const std::string ini = folder + "\\lib\\AtsPlugin.ini";
    const std::string sets[2] = {
        "[DATA]\r\nPEnabled=1\r\nEBEnabled=0\r\nATSStart=1\r\nPMaxspeed=80\r\nPdecelerate=2.0\r\nMargin=10\r\n"
        "BarFullGauge=100\r\nBarFullNumber=50\r\nDIR=0\r\nWest=0\r\n",
        "[DATA]\r\nPEnabled=1\r\nEBEnabled=1\r\nATSStart=1\r\nPMaxspeed=160\r\nPdecelerate=4.0\r\nMargin=30\r\n"
        "BarFullGauge=200\r\nBarFullNumber=400\r\nDIR=1\r\nWest=0\r\n",
    };
    const FrameView expected[2] = {{3, 25, 40, kUntouched}, {0, 100, 320, kSoundStop}};
    CreateDirectoryA((folder + "\\lib").c_str(), nullptr);
    WriteText(ini, sets[0]);
    host::Plugin plugin;
    if (!LoadCopy(folder + "\\lib\\AtsPlugin.dll", plugin)) {
        return;
    }
    VehicleSpec spec{};
    spec.brakeNotches = 8;
    plugin.SetVehicleSpec(spec);
    plugin.Initialize(0);
    plugin.SetPower(3);
    plugin.DoorOpen();

    // Each set on its own first, past the five-second self-test.
    FrameRun run{};
    run.plugin = &plugin;
    for (int set = 0; set < 2; ++set) {
        ReplaceText(ini, sets[set]);
        StartThread();
        FrameView view{};
        for (int i = 0; i < 300; ++i) {
            view = OneFrame(run);
        }
        run.views[set] = view;
        HOST_CHECK(view == expected[set]);
    }

    // The frame thread's start reads the file too; it must not meet the
    // file being replaced, or it would itself read half of each set.
    const HANDLE frames = CreateThread(nullptr, 0, Frames, &run, 0, nullptr);
    while (InterlockedCompareExchange(&run.running, 0, 0) == 0) {
        Sleep(0);
    }
    constexpr int kRounds = 300;
    constexpr int kStartsPerRound = 3;
    for (int round = 0; round < kRounds; ++round) {
        ReplaceText(ini, sets[round % 2]);
        HANDLE starts[kStartsPerRound];
        for (HANDLE& start : starts) {
            start = CreateThread(nullptr, 0, DoNothing, nullptr, 0, nullptr);
        }
        WaitForMultipleObjects(kStartsPerRound, starts, TRUE, INFINITE);
        for (HANDLE start : starts) {
            CloseHandle(start);
        }
    }
    run.stop = 1;
    WaitForSingleObject(frames, INFINITE);
    CloseHandle(frames);
    std::printf("   %d thread starts, %ld frames: %ld with the first set, %ld with the second, %ld mixed\n",
                kRounds * kStartsPerRound, run.frames, run.seen[0], run.seen[1], run.torn);
    HOST_CHECK_EQ(run.torn, 0);
    HOST_CHECK(run.seen[0] > 0 && run.seen[1] > 0);
    Unload(plugin);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: settings_host <plugin.dll>\n");
        return 2;
    }
    char full[MAX_PATH];
    GetFullPathNameA(argv[1], sizeof full, full, nullptr);
    SourceLibrary = full;
    char temporary[MAX_PATH];
    GetTempPathA(sizeof temporary, temporary);
    Root = std::string(temporary) + "ats-settings-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount());
    if (CreateDirectoryA(Root.c_str(), nullptr) == 0) {
        std::printf("cannot make %s (error %lu)\n", Root.c_str(), GetLastError());
        return 1;
    }

    NoFileAnywhereCreatesTheDefaults();
    AtsIniAloneFillsTheNewFile();
    BothFilesPerLibraryWinsKeyByKey();
    DoubleTextsFollowTheWholeTextRule();
    WestComesBackAtTheNextThreadStart();
    FolderNamedLikeALibraryIsLeftAlone();
    CapitalExtensionReadsItsOwnIni();
    PathTooLongForTheBuffer();
    BadFilesAreReadByTheRulesAndNeverWritten();
    CommaLocaleChangesNothing();
    ThreadStartsDuringFramesNeverTearTheRecord();

    SetCurrentDirectoryA(temporary);
    DeleteTree(Root);
    return host::Finish("settings_host");
}
