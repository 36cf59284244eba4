// Feeds arbitrary bytes to the settings code: as a value text for the
// number conversion, which must agree with the C library's strtod in the
// classic locale; as the content of a settings file, which must read
// without fault and keep taking back exactly what is written into it; and
// as a library path, whose settings path must end in ".ini".
#include <fuzzer/FuzzedDataProvider.h>

#include <locale.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "plugin/plugin.h"
#include "settings/settings.h"
#include "state/protection_state.h"

namespace {

constexpr std::size_t kValueTextLimit = 255;  // characters of a value the profile read sees

std::string ScratchFolder;
std::string ScratchFile;
std::string ScratchLibrary;  // the library path whose settings file is ScratchFile
locale_t ClassicLocale = nullptr;

void RemoveScratch() {
    std::remove(ScratchFile.c_str());
    ::rmdir(ScratchFolder.c_str());
}

[[noreturn]] void Fail(const char* rule, const std::string& text) {
    std::fprintf(stderr, "rule broken: %s (text of %zu bytes: \"%s\")\n", rule, text.size(), text.c_str());
    std::abort();
}

bool SameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        // NaN payloads carry no setting; the sign is kept as strtod keeps it.
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    }
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// What the C library makes of a whole text: true and the value only when
// the conversion used every character.
bool ClassicStrtod(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    const double converted = strtod_l(text.c_str(), &end, ClassicLocale);
    if (end != text.c_str() + text.size()) {
        return false;
    }
    value = converted;
    return true;
}

void CheckNumberText(const std::string& text) {
    double parsed = -1.0;
    double expected = -2.0;
    const bool parsedWhole = ParseWholeDouble(text, parsed);
    const bool expectedWhole = ClassicStrtod(text, expected);
    if (parsedWhole != expectedWhole) {
        Fail(parsedWhole ? "accepted a text strtod does not consume whole" : "rejected a text strtod consumes whole",
             text);
    }
    if (parsedWhole && !SameDouble(parsed, expected)) {
        Fail("value differs from strtod", text);
    }
}

// The value a double setting written with "%f" reads back as.
double ReadBackOf(double value) {
    char text[400] = {};
    std::snprintf(text, sizeof text, "%f", value);  // the classic locale: nothing here sets another
    std::string seen(text);
    seen.resize(std::min(seen.size(), kValueTextLimit));
    double converted = 0.0;
    return ClassicStrtod(seen, converted) ? converted : 0.0;
}

// The record as it reads back from a file it was written into.
SettingsRecord ReadBackOf(const SettingsRecord& written) {
    SettingsRecord back = written;
    back.Pdecelerate = ReadBackOf(written.Pdecelerate);
    back.BarFullGauge = ReadBackOf(written.BarFullGauge);
    return back;
}

// The two texts, which no read touches.
bool SameTexts(const SettingsRecord& a, const SettingsRecord& b) {
    return std::strcmp(a.Version, b.Version) == 0 && std::strcmp(a.defaultPath, b.defaultPath) == 0;
}

// The ten keys a read transfers.
bool SameReadable(const SettingsRecord& a, const SettingsRecord& b) {
    return a.PEnabled == b.PEnabled && a.EBEnabled == b.EBEnabled && a.ATSStart == b.ATSStart &&
           a.PMaxspeed == b.PMaxspeed && a.Margin == b.Margin && a.BarFullNumber == b.BarFullNumber &&
           a.DIR == b.DIR && a.West == b.West && SameDouble(a.Pdecelerate, b.Pdecelerate) &&
           SameDouble(a.BarFullGauge, b.BarFullGauge);
}

void CheckSettingsFile(FuzzedDataProvider& input) {
    SettingsRecord written = kDefaultSettings;
    written.PEnabled = input.ConsumeIntegral<int32_t>();
    written.EBEnabled = input.ConsumeIntegral<int32_t>();
    written.ATSStart = input.ConsumeIntegral<int32_t>();
    written.PMaxspeed = input.ConsumeIntegral<int32_t>();
    written.Pdecelerate = input.ConsumeFloatingPoint<double>();
    written.Margin = input.ConsumeIntegral<int32_t>();
    written.BarFullGauge = input.ConsumeBool() ? input.ConsumeFloatingPointInRange(-1000.0, 1000.0)
                                               : input.ConsumeFloatingPoint<double>();
    written.BarFullNumber = input.ConsumeIntegral<int32_t>();
    written.DIR = input.ConsumeIntegral<int32_t>();
    written.West = input.ConsumeIntegral<int32_t>();
    const std::string content = input.ConsumeRemainingBytesAsString();
    {
        std::ofstream file(ScratchFile, std::ios::binary | std::ios::trunc);
        file << content;
    }

    // Whatever the file holds, it reads without fault and leaves the two
    // texts of the record alone.
    SettingsRecord read = kDefaultSettings;
    if (!LoadSettings(read, ScratchFile)) {
        Fail("an existing file is read", content);
    }
    if (!SameTexts(read, kDefaultSettings)) {
        Fail("Version and defaultPath are never read", content);
    }

    // A thread start reads the same file, and the host's next call brings
    // it into the process-wide record, the West it read into force.
    ResetLibraryLoad();
    AttachSettings(ScratchLibrary.c_str());
    TakeSettingsRead();
    if (!SameReadable(Settings, read) || !SameTexts(Settings, kDefaultSettings) ||
        ProtectionState.vehicle.west != static_cast<WestSetting>(read.West)) {
        Fail("a thread start reads what LoadSettings reads", content);
    }

    // Writing every key into that file and reading it again gives back what
    // was written, whatever else the file holds.
    WriteSettings(written, ScratchFile);
    SettingsRecord reread = kDefaultSettings;
    reread.PEnabled = ~written.PEnabled;  // so that a key left unread shows
    reread.West = ~written.West;
    ReadSettings(reread, ScratchFile);
    if (!SameReadable(reread, ReadBackOf(written))) {
        Fail("a written setting reads back unchanged", content);
    }

    // With the file gone, a thread start creates it with the values in
    // memory, and it reads back as them.
    std::remove(ScratchFile.c_str());
    Settings = written;
    ProtectionState.vehicle.west = static_cast<WestSetting>(written.West);
    AttachSettings(ScratchLibrary.c_str());
    SettingsRecord created = kDefaultSettings;
    if (!LoadSettings(created, ScratchFile) || !SameReadable(created, ReadBackOf(written)) ||
        !SameReadable(Settings, written)) {
        Fail("a created settings file holds the values in memory", content);
    }
    ResetLibraryLoad();
}

void CheckLibraryPath(const std::string& libraryPath) {
    const std::string path = SettingsPathForLibrary(libraryPath);
    const std::string extension = ".ini";
    if (path.size() < extension.size() || path.compare(path.size() - extension.size(), extension.size(), extension) != 0) {
        Fail("a settings path ends in .ini", libraryPath);
    }
    // Either ".ini" is added, or four characters of the library's own
    // extension are replaced by it; everything before them stays.
    const bool appended = path == libraryPath + extension;
    const bool replaced = path.size() == libraryPath.size() &&
                          path.compare(0, path.size() - extension.size(), libraryPath, 0,
                                       libraryPath.size() - extension.size()) == 0;
    if (!appended && !replaced) {
        Fail("a settings path keeps the library path before the extension", libraryPath);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    ClassicLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // Every input writes and reads the file some forty times: keep it in
    // memory where the system offers a memory file system.
    const char* base = std::getenv("TMPDIR");
    struct stat info {};
    if (base == nullptr || base[0] == '\0') {
        base = ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "/tmp";
    }
    std::string pattern = std::string(base) + "/ats-settings-XXXXXX";
    if (ClassicLocale == nullptr || mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make the scratch folder\n");
        std::abort();
    }
    ScratchFolder = pattern;
    ScratchFile = ScratchFolder + "/AtsPlugin.ini";
    ScratchLibrary = ScratchFolder + "/AtsPlugin.dll";
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
        case 1:
            CheckNumberText(input.ConsumeRemainingBytesAsString());
            break;
        case 2:
            CheckSettingsFile(input);
            break;
        default:
            CheckLibraryPath(input.ConsumeRemainingBytesAsString());
            break;
    }
    return 0;
}
