// The settings record and its file: the table walked both ways, the write
// formats, the whole-text rule for doubles, the start-up order, the
// per-library path, thread starts, and the number conversion against the C
// library's strtod.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../wine/number_texts.h"
#include "host/host_interface.h"
#include "plugin/plugin.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "state/protection_state.h"
#include "state_print.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The file a start-up with no settings file anywhere creates.
const char* const kDefaultFile =
    "[DATA]\r\nPEnabled=1\r\nEBEnabled=0\r\nATSStart=1\r\nPMaxspeed=120\r\nPdecelerate=2.400000\r\n"
    "Margin=10\r\nBarFullGauge=140.000000\r\nBarFullNumber=60\r\nDIR=0\r\nWest=0\r\nVersion=ver.3.00\r\n";

// Every readable key away from its default, and keys that must not be read.
const char* const kAllKeysFile =
    "[DATA]\r\nPEnabled=-1\r\nEBEnabled=1\r\nATSStart=0\r\nPMaxspeed=95\r\nPdecelerate=3.25\r\nMargin=25\r\n"
    "BarFullGauge=160.5\r\nBarFullNumber=80\r\nDIR=1\r\nWest=2\r\nVersion=ver.9.99\r\ndefaultPath=elsewhere.ini\r\n";

SettingsRecord AllKeysRecord() {
    SettingsRecord r = kDefaultSettings;
    r.PEnabled = -1;
    r.EBEnabled = 1;
    r.ATSStart = 0;
    r.PMaxspeed = 95;
    r.Pdecelerate = 3.25;
    r.Margin = 25;
    r.BarFullGauge = 160.5;
    r.BarFullNumber = 80;
    r.DIR = 1;
    r.West = 2;
    return r;
}

// Values no file in these tests holds, to show which fields a read leaves.
SettingsRecord MarkedRecord() {
    SettingsRecord r = kDefaultSettings;
    r.PEnabled = 7;
    r.EBEnabled = 8;
    r.ATSStart = 9;
    r.PMaxspeed = 111;
    r.Pdecelerate = 5.5;
    r.Margin = 12;
    r.BarFullGauge = 99.0;
    r.BarFullNumber = 33;
    r.DIR = 4;
    r.West = 5;
    return r;
}

void ExpectRecord(const SettingsRecord& actual, const SettingsRecord& expected) {
    EXPECT_EQ(actual.PEnabled, expected.PEnabled);
    EXPECT_EQ(actual.EBEnabled, expected.EBEnabled);
    EXPECT_EQ(actual.ATSStart, expected.ATSStart);
    EXPECT_EQ(actual.PMaxspeed, expected.PMaxspeed);
    EXPECT_EQ(actual.Pdecelerate, expected.Pdecelerate);
    EXPECT_EQ(actual.Margin, expected.Margin);
    EXPECT_EQ(actual.BarFullGauge, expected.BarFullGauge);
    EXPECT_EQ(actual.BarFullNumber, expected.BarFullNumber);
    EXPECT_EQ(actual.DIR, expected.DIR);
    EXPECT_EQ(actual.West, expected.West);
    EXPECT_STREQ(actual.Version, "ver.3.00");
    EXPECT_STREQ(actual.defaultPath, "./ATS.ini");
}

const SettingsKey& KeyNamed(const char* name) {
    for (const SettingsKey& key : kSettingsKeys) {
        if (std::strcmp(key.key, name) == 0) {
            return key;
        }
    }
    ADD_FAILURE() << "no key " << name;
    return kSettingsKeys[0];
}

bool SameRecord(const SettingsRecord& a, const SettingsRecord& b) {
    return a.PEnabled == b.PEnabled && a.EBEnabled == b.EBEnabled && a.ATSStart == b.ATSStart &&
           a.PMaxspeed == b.PMaxspeed && a.Pdecelerate == b.Pdecelerate && a.Margin == b.Margin &&
           a.BarFullGauge == b.BarFullGauge && a.BarFullNumber == b.BarFullNumber && a.DIR == b.DIR &&
           a.West == b.West;
}

// Each test runs in a fresh empty folder that is also the current directory,
// where "./ATS.ini" is looked for.
class SettingsFileTest : public TempFolderTest {
protected:
    void SetUp() override {
        ResetLibraryLoad();
        TempFolderTest::SetUp();
        previousFolder_ = fs::current_path();
        fs::current_path(folder_);
        fs::create_directory(folder_ / "lib");
    }

    void TearDown() override {
        fs::current_path(previousFolder_);
        TempFolderTest::TearDown();
    }

    // The values in memory that a read starts from: the settings and the
    // West in force.
    static void InMemory(const SettingsRecord& values) {
        Settings = values;
        ProtectionState.vehicle.west = static_cast<WestSetting>(values.West);
    }

    // A thread start, then the host's next entry point, which applies what
    // the read published.
    static void ThreadStart(const char* libraryPath) {
        AttachSettings(libraryPath);
        TakeSettingsRead();
    }

    std::string LibraryPath() const { return Path("lib/plugin.dll"); }
    std::string LibraryIni() const { return Path("lib/plugin.ini"); }

    // Every file and folder below the test folder, as relative paths.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
            names.push_back(fs::relative(entry.path(), folder_).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path previousFolder_;
};

TEST_F(SettingsFileTest, StartUpWithNoFileCreatesElevenKeysInTableOrderAndKeepsTheDefaults) {
    Settings = MarkedRecord();  // a library load starts from the defaults, whatever was there
    StartUpSettings(LibraryPath().c_str());
    ExpectRecord(Settings, kDefaultSettings);
    EXPECT_EQ(Read(LibraryIni()), kDefaultFile);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"lib", "lib/plugin.ini"}));  // "./ATS.ini" is never written
}

TEST(SettingText, FormatsAreThoseOfPrintfInTheClassicLocale) {
    const double doubles[] = {2.4,     140.0,   0.0,     -0.0,   0.0000005, 0.0000015, 2.5e-7, 1.0000005, -123.4567895,
                              1e20,    1e-300,  4.9e-324, 1.7976931348623157e308, -1.7976931348623157e308,
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    SettingsRecord record = kDefaultSettings;
    for (double value : doubles) {
        record.Pdecelerate = value;
        char expected[512];
        std::snprintf(expected, sizeof expected, "%f", value);
        EXPECT_EQ(SettingText(record, KeyNamed("Pdecelerate")), expected) << value;
    }
    const int32_t ints[] = {0, -1, 10, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
    for (int32_t value : ints) {
        record.Margin = value;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%d", value);
        EXPECT_EQ(SettingText(record, KeyNamed("Margin")), expected) << value;
    }
    record.Version = "ver.9 %d";
    EXPECT_EQ(SettingText(record, KeyNamed("Version")), "ver.9 %d");
}

TEST_F(SettingsFileTest, ReadModeTransfersTenKeysButNeverVersionOrThePath) {
    Write(LibraryIni(), kAllKeysFile);
    Settings = MarkedRecord();
    EXPECT_TRUE(LoadSettings(Settings, LibraryIni()));
    ExpectRecord(Settings, AllKeysRecord());
    EXPECT_EQ(Read(LibraryIni()), kAllKeysFile);
}

TEST_F(SettingsFileTest, LoadSettingsReadsOnlyWhenSomethingExistsAndTheEmptyPathMeansAtsIni) {
    Settings = MarkedRecord();
    EXPECT_FALSE(LoadSettings(Settings, LibraryIni()));
    EXPECT_FALSE(LoadSettings(Settings, ""));
    ExpectRecord(Settings, MarkedRecord());  // nothing there: not a field touched
    EXPECT_EQ(Listing(), std::vector<std::string>{"lib"});

    Write(Path("ATS.ini"), kAllKeysFile);
    EXPECT_TRUE(LoadSettings(Settings, ""));
    ExpectRecord(Settings, AllKeysRecord());
}

// What a read leaves in each field when the file holds no usable key: the
// integers keep their values, both doubles become 0.0, and the file, or
// whatever stands at its path, is left exactly as it was.
TEST_F(SettingsFileTest, FilesWithoutUsableKeysKeepIntegersAndZeroDoublesAndAreNeverWritten) {
    std::string junk;
    for (uint32_t i = 0, x = 12345; i < 65536; ++i) {
        x = x * 1103515245U + 12345U;
        const char c = static_cast<char>(x >> 24);
        junk += c == '[' ? '\0' : c;  // no section header can arise
    }
    const struct {
        const char* name;
        std::string text;  // file contents; empty name of a folder below
        bool folder;
    } cases[] = {
        {"empty file", "", false},
        {"no DATA section", "[OTHER]\r\nPEnabled=0\r\nPdecelerate=3\r\nBarFullGauge=100\r\n", false},
        {"keys before any section", "PEnabled=0\r\nPdecelerate=3\r\n", false},
        {"binary junk", junk, false},
        {"a folder", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder) {
            fs::create_directory(LibraryIni());
        } else {
            Write(LibraryIni(), c.text);
        }
        InMemory(MarkedRecord());
        ThreadStart(LibraryPath().c_str());
        SettingsRecord expected = MarkedRecord();
        expected.Pdecelerate = 0.0;
        expected.BarFullGauge = 0.0;
        ExpectRecord(Settings, expected);
        if (c.folder) {
            EXPECT_TRUE(fs::is_directory(LibraryIni()));
            EXPECT_TRUE(fs::is_empty(LibraryIni()));
        } else {
            EXPECT_EQ(Read(LibraryIni()), c.text);
        }
        EXPECT_EQ(Listing(), (std::vector<std::string>{"lib", "lib/plugin.ini"}));
        fs::remove_all(LibraryIni());
    }
}

TEST_F(SettingsFileTest, AFileLackingKeysIsReadAndNeverCompleted) {
    const std::string partial = "[DATA]\r\nPMaxspeed=85\r\nWest=1\r\nPdecelerate=3.0\r\n";
    Write(LibraryIni(), partial);
    InMemory(MarkedRecord());
    ThreadStart(LibraryPath().c_str());
    ThreadStart(LibraryPath().c_str());
    SettingsRecord expected = MarkedRecord();
    expected.PMaxspeed = 85;
    expected.West = 1;
    expected.Pdecelerate = 3.0;
    expected.BarFullGauge = 0.0;
    ExpectRecord(Settings, expected);
    EXPECT_EQ(Read(LibraryIni()), partial);
}

TEST_F(SettingsFileTest, DoublesTakeOnlyAWholeNumberAndOtherwiseZero) {
    const struct {
        const char* line;  // the whole key line, or nothing for an absent key
        double expected;
    } cases[] = {
        {"Pdecelerate=3", 3.0},
        {"Pdecelerate=1e1", 10.0},
        {"Pdecelerate=2,5", 0.0},
        {"Pdecelerate=2.5km", 0.0},
        {"Pdecelerate=", 0.0},
        {"", 0.0},
        {"Pdecelerate=  -1.5  ", -1.5},   // the profile service trims the value
        {"Pdecelerate=\"2.25\"", 2.25},  // and drops one pair of quotes
        {"Pdecelerate=0x1.8p1", 3.0},
        {"Pdecelerate=1e999", std::numeric_limits<double>::infinity()},
        {"Pdecelerate=2.4.1", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Write(LibraryIni(), std::string("[DATA]\r\n") + c.line + "\r\n");
        Settings.Pdecelerate = 7.0;
        Settings.BarFullGauge = 7.0;
        ASSERT_TRUE(LoadSettings(Settings, LibraryIni()));
        EXPECT_EQ(Settings.Pdecelerate, c.expected);
        EXPECT_EQ(Settings.BarFullGauge, 0.0);  // absent
    }
}

// A value is read through a 256-byte buffer: 255 characters are seen, so a
// suffix that starts at the 256th character no longer spoils the number.
TEST_F(SettingsFileTest, ADoubleIsReadFromItsFirst255Characters) {
    const struct {
        std::size_t digits;  // "1" and zeros, then "km"
        bool spoilt;
    } cases[] = {{253, true}, {254, true}, {255, false}, {300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        const std::string number = "1" + std::string(c.digits - 1, '0');
        Write(LibraryIni(), "[DATA]\r\nPdecelerate=" + number + "km\r\n");
        LoadSettings(Settings, LibraryIni());
        EXPECT_EQ(Settings.Pdecelerate, c.spoilt ? 0.0 : std::strtod(number.substr(0, 255).c_str(), nullptr));
    }
}

TEST_F(SettingsFileTest, IntegerKeysAbsentOrEmptyKeepTheirValue) {
    Write(LibraryIni(), "[DATA]\r\nPEnabled=\r\nMargin=-4\r\nDIR=3x\r\n");
    Settings = MarkedRecord();
    LoadSettings(Settings, LibraryIni());
    SettingsRecord expected = MarkedRecord();
    expected.Margin = -4;
    expected.DIR = 3;
    expected.Pdecelerate = 0.0;
    expected.BarFullGauge = 0.0;
    ExpectRecord(Settings, expected);
}

// Start-up: the defaults, then "./ATS.ini", then the per-library file
// (read, or created with what is in memory at that moment).
TEST_F(SettingsFileTest, StartUpReadsAtsIniThenThePerLibraryFileKeyByKey) {
    const std::string partial = "[DATA]\r\nPEnabled=0\r\nMargin=40\r\nPdecelerate=1.5\r\n";
    const struct {
        const char* name;
        const char* atsIni;      // null: no such file
        const char* libraryIni;  // null: no such file
        SettingsRecord expected;
        const char* createdLibraryIni;  // expected new per-library file, if one is created
    } cases[] = {
        {"none", nullptr, nullptr, kDefaultSettings, kDefaultFile},
        {"ATS.ini alone", kAllKeysFile, nullptr, AllKeysRecord(),
         "[DATA]\r\nPEnabled=-1\r\nEBEnabled=1\r\nATSStart=0\r\nPMaxspeed=95\r\nPdecelerate=3.250000\r\n"
         "Margin=25\r\nBarFullGauge=160.500000\r\nBarFullNumber=80\r\nDIR=1\r\nWest=2\r\nVersion=ver.3.00\r\n"},
        {"per-library file alone", nullptr, kAllKeysFile, AllKeysRecord(), nullptr},
        {"both", kAllKeysFile, partial.c_str(),
         [] {
             SettingsRecord r = AllKeysRecord();
             r.PEnabled = 0;
             r.Margin = 40;
             r.Pdecelerate = 1.5;
             r.BarFullGauge = 0.0;  // a double the per-library file lacks
             return r;
         }(),
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Path("ATS.ini"));
        fs::remove(LibraryIni());
        if (c.atsIni != nullptr) {
            Write(Path("ATS.ini"), c.atsIni);
        }
        if (c.libraryIni != nullptr) {
            Write(LibraryIni(), c.libraryIni);
        }
        Settings = MarkedRecord();
        StartUpSettings(LibraryPath().c_str());
        ExpectRecord(Settings, c.expected);
        if (c.atsIni != nullptr) {
            EXPECT_EQ(Read(Path("ATS.ini")), c.atsIni);
        } else {
            EXPECT_FALSE(fs::exists(Path("ATS.ini")));
        }
        EXPECT_EQ(Read(LibraryIni()), c.createdLibraryIni != nullptr ? c.createdLibraryIni : c.libraryIni);
    }
}

// SetVehicleSpec reduces the West in force to 0 or 1 and leaves the
// settings as read; a thread start reads the file again and brings a 2 back;
// a file deleted meanwhile is created again from what is in force then.
TEST_F(SettingsFileTest, ThreadStartRereadsWestAndRecreatesADeletedFile) {
    Write(LibraryIni(), "[DATA]\r\nWest=2\r\n");
    StartUpSettings(LibraryPath().c_str());
    EXPECT_EQ(ProtectionState.vehicle.west, WestSetting::BySwitch);
    VehicleSpec spec{};
    spec.brakeNotches = 8;
    SetVehicleSpec(spec);
    EXPECT_EQ(ProtectionState.vehicle.west, WestSetting::On);
    EXPECT_EQ(Settings.West, 2);
    ThreadStart(LibraryPath().c_str());
    EXPECT_EQ(ProtectionState.vehicle.west, WestSetting::BySwitch);

    SetVehicleSpec(spec);
    fs::remove(LibraryIni());
    ThreadStart(LibraryPath().c_str());
    EXPECT_EQ(ProtectionState.vehicle.west, WestSetting::On);
    EXPECT_EQ(Read(LibraryIni()),
              "[DATA]\r\nPEnabled=1\r\nEBEnabled=0\r\nATSStart=1\r\nPMaxspeed=120\r\nPdecelerate=0.000000\r\n"
              "Margin=10\r\nBarFullGauge=0.000000\r\nBarFullNumber=60\r\nDIR=0\r\nWest=1\r\nVersion=ver.3.00\r\n");
}

// A West that only "./ATS.ini" holds is read once: once SetVehicleSpec has
// reduced it, a per-library file without West leaves the reduction.
TEST_F(SettingsFileTest, AReductionStandsWhenTheRereadFileHasNoWest) {
    Write(Path("ATS.ini"), "[DATA]\r\nWest=2\r\n");
    Write(LibraryIni(), "[DATA]\r\nMargin=20\r\n");
    StartUpSettings(LibraryPath().c_str());
    EXPECT_EQ(ProtectionState.vehicle.west, WestSetting::BySwitch);
    VehicleSpec spec{};
    spec.brakeNotches = 8;
    SetVehicleSpec(spec);
    ThreadStart(LibraryPath().c_str());
    EXPECT_EQ(ProtectionState.vehicle.west, WestSetting::On);
    EXPECT_EQ(Settings.Margin, 20);
}

// A read replaces the settings whole. The West in force follows the file,
// unless the file left West as the read found it: then a reduction by
// SetVehicleSpec while the file was being read stands.
TEST_F(SettingsFileTest, AReadPublishesWholeAndKeepsAReductionMadeDuringTheRead) {
    SettingsRecord before = kDefaultSettings;
    before.West = 2;
    ProtectionState.vehicle.west = WestSetting::On;  // SetVehicleSpec ran while the file was being read
    SettingsRecord fresh = before;
    fresh.Pdecelerate = 3.0;  // the file changed this, and not West
    PublishSettings(before, fresh);
    TakeSettingsRead();
    EXPECT_EQ(ProtectionState.vehicle.west, WestSetting::On);
    ExpectRecord(Settings, fresh);

    fresh.West = 0;  // a file that does set West wins
    PublishSettings(before, fresh);
    TakeSettingsRead();
    EXPECT_EQ(ProtectionState.vehicle.west, WestSetting::Off);
    ExpectRecord(Settings, fresh);
}

// A read on another thread changes nothing until the host's next entry
// point. A second read before then starts from the first read's values, and
// the West the first put in force stands when the second leaves West alone.
TEST_F(SettingsFileTest, AReadIsAppliedByTheHostsNextEntryPointAndASecondReadStartsFromIt) {
    Write(LibraryIni(), "[DATA]\r\nMargin=20\r\nWest=2\r\n");
    StartUpSettings(LibraryPath().c_str());
    VehicleSpec spec{};
    spec.brakeNotches = 8;
    SetVehicleSpec(spec);
    EXPECT_EQ(ProtectionState.vehicle.west, WestSetting::On);

    Write(LibraryIni(), "[DATA]\r\nMargin=30\r\nWest=0\r\n");
    AttachSettings(LibraryPath().c_str());
    EXPECT_EQ(Settings.Margin, 20);
    EXPECT_EQ(ProtectionState.vehicle.west, WestSetting::On);

    Write(LibraryIni(), "[DATA]\r\nPMaxspeed=70\r\n");
    AttachSettings(LibraryPath().c_str());
    fs::remove(LibraryIni());
    AttachSettings(LibraryPath().c_str());  // created from both reads' values
    EXPECT_EQ(Settings.Margin, 20);

    DoorClose();
    EXPECT_EQ(Settings.Margin, 30);
    EXPECT_EQ(Settings.PMaxspeed, 70);
    EXPECT_EQ(Settings.West, 0);
    EXPECT_EQ(ProtectionState.vehicle.west, WestSetting::Off);
    EXPECT_EQ(Read(LibraryIni()),
              "[DATA]\r\nPEnabled=1\r\nEBEnabled=0\r\nATSStart=1\r\nPMaxspeed=70\r\nPdecelerate=0.000000\r\n"
              "Margin=30\r\nBarFullGauge=0.000000\r\nBarFullNumber=60\r\nDIR=0\r\nWest=0\r\nVersion=ver.3.00\r\n");
}

// A read that finished before the host's call is in force for all of that
// call, whichever entry point it is. SetVehicleSpec shows the order: it
// reduces the West that the waiting read brought back, not the one before.
TEST_F(SettingsFileTest, EveryEntryPointThatUsesTheRecordsAppliesAWaitingReadFirst) {
    static int32_t panel[kPanelMinimumSlots];
    static int32_t sound[kSoundMinimumSlots];
    const struct {
        const char* name;
        void (*call)();
    } entryPoints[] = {
        {"SetVehicleSpec", [] { SetVehicleSpec(VehicleSpec{}); }},
        {"Initialize", [] { Initialize(0); }},
        {"Elapse",
         [] {
             Handles result{};
             Elapse(&result, VehicleState{}, panel, sound);
         }},
        {"SetPower", [] { SetPower(1); }},
        {"SetBrake", [] { SetBrake(1); }},
        {"SetReverser", [] { SetReverser(1); }},
        {"KeyDown", [] { KeyDown(kKeyVigilanceReset); }},
        {"HornBlow", [] { HornBlow(0); }},
        {"DoorOpen", [] { DoorOpen(); }},
        {"DoorClose", [] { DoorClose(); }},
        {"SetBeaconData", [] { SetBeaconData(BeaconData{}); }},
    };
    for (const auto& entryPoint : entryPoints) {
        SCOPED_TRACE(entryPoint.name);
        ResetLibraryLoad();
        InMemory(kDefaultSettings);
        SettingsRecord fresh = kDefaultSettings;
        fresh.Margin = 77;
        PublishSettings(kDefaultSettings, fresh);
        entryPoint.call();
        EXPECT_EQ(Settings.Margin, 77);
    }

    ResetLibraryLoad();
    InMemory(kDefaultSettings);
    SettingsRecord fresh = kDefaultSettings;
    fresh.West = 2;
    PublishSettings(kDefaultSettings, fresh);
    SetVehicleSpec(VehicleSpec{});
    DoorClose();
    EXPECT_EQ(ProtectionState.vehicle.west, WestSetting::On);
}

TEST_F(SettingsFileTest, AFileThatCannotBeCreatedIsTriedAgainAtTheNextThreadStart) {
    const std::string library = Path("missing/plugin.dll");  // its folder does not exist
    InMemory(MarkedRecord());
    ThreadStart(library.c_str());
    ExpectRecord(Settings, MarkedRecord());
    EXPECT_EQ(Listing(), std::vector<std::string>{"lib"});
    fs::create_directory(Path("missing"));
    ThreadStart(library.c_str());
    ExpectRecord(Settings, MarkedRecord());
    EXPECT_TRUE(fs::exists(Path("missing/plugin.ini")));
}

TEST(SettingsPath, TheLibraryNamesOwnExtensionBecomesIni) {
    const struct {
        const char* library;
        const char* settings;
    } cases[] = {
        {"C:\\Train\\safety.dll", "C:\\Train\\safety.ini"},
        {"C:\\x.dll\\safety.dll", "C:\\x.dll\\safety.ini"},  // a folder named like a library is left alone
        {"/train/x.dll/safety.dll", "/train/x.dll/safety.ini"},
        {"C:\\Train\\SAFETY.DLL", "C:\\Train\\SAFETY.ini"},  // any letter case
        {"C:\\Train\\Safety.Dll", "C:\\Train\\Safety.ini"},
        {"C:\\Train\\safety", "C:\\Train\\safety.ini"},  // no such extension: appended
        {"C:\\x.dll\\safety", "C:\\x.dll\\safety.ini"},
        {"C:\\Train\\safety.dll.bak", "C:\\Train\\safety.dll.bak.ini"},
        {"C:\\Train\\safety.dllx", "C:\\Train\\safety.dllx.ini"},
        {"C:\\Train\\.dll", "C:\\Train\\.dll.ini"},  // a name that is only the extension
        {"safety.dll", "safety.ini"},
        {"C:\\車両 テスト\\表.dll", "C:\\車両 テスト\\表.ini"},  // UTF-8 names
        // The shortest names either side of "only the extension".
        {"C:\\Train\\x.dll", "C:\\Train\\x.ini"},
        {"x.dll", "x.ini"},
        {".dll", ".dll.ini"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsPathForLibrary(c.library), c.settings) << c.library;
    }
}

TEST_F(SettingsFileTest, ALibraryInAFolderNamedLikeALibraryOrWithACapitalExtensionKeepsItsOwnFile) {
    fs::create_directories(Path("x.dll"));
    Write(Path("x.dll/safety.dll"), "MZ library");
    Write(Path("SAFETY.DLL"), "MZ library");
    ThreadStart(Path("x.dll/safety.dll").c_str());
    ThreadStart(Path("SAFETY.DLL").c_str());
    EXPECT_EQ(Read(Path("x.dll/safety.ini")), kDefaultFile);
    EXPECT_EQ(Read(Path("SAFETY.ini")), kDefaultFile);
    EXPECT_EQ(Read(Path("x.dll/safety.dll")), "MZ library");
    EXPECT_EQ(Read(Path("SAFETY.DLL")), "MZ library");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"SAFETY.DLL", "SAFETY.ini", "lib", "x.dll", "x.dll/safety.dll",
                                                   "x.dll/safety.ini"}));

    Write(Path("SAFETY.ini"), "[DATA]\r\nPMaxspeed=70\r\n");
    ThreadStart(Path("SAFETY.DLL").c_str());
    EXPECT_EQ(Settings.PMaxspeed, 70);
}

// A library path that did not fit the loader's buffer arrives as null:
// "./ATS.ini" is still read at start-up, but no per-library file is read or
// created anywhere.
TEST_F(SettingsFileTest, ALibraryPathThatCouldNotBeFetchedReadsAndCreatesNothing) {
    Write(Path("ATS.ini"), "[DATA]\r\nMargin=44\r\n");
    StartUpSettings(nullptr);
    SettingsRecord expected = kDefaultSettings;
    expected.Margin = 44;
    expected.Pdecelerate = 0.0;
    expected.BarFullGauge = 0.0;
    ExpectRecord(Settings, expected);
    InMemory(MarkedRecord());
    ThreadStart(nullptr);
    ExpectRecord(Settings, MarkedRecord());
    EXPECT_EQ(Listing(), (std::vector<std::string>{"ATS.ini", "lib"}));
}

// Two settings files with consistent value sets, read over and over by
// "thread starts" while entry points run on another thread: every view an
// entry point gets is wholly one set or the other.
TEST_F(SettingsFileTest, ThreadStartsNeverShowAnEntryPointAHalfReadRecord) {
    SettingsRecord setA = AllKeysRecord();
    SettingsRecord setB = MarkedRecord();
    setB.West = 0;  // SetVehicleSpec leaves a 0 alone
    fs::create_directory(Path("a"));
    fs::create_directory(Path("b"));
    WriteSettings(setA, Path("a/plugin.ini"));
    WriteSettings(setB, Path("b/plugin.ini"));
    AttachSettings(Path("a/plugin.dll").c_str());

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> seenA{0};
    std::atomic<int> seenB{0};
    std::thread frames([&] {
        static int32_t panel[kPanelMinimumSlots];
        static int32_t sound[kSoundMinimumSlots];
        VehicleSpec spec{};
        spec.brakeNotches = 8;
        SetVehicleSpec(spec);
        Initialize(0);
        VehicleState state{};
        state.speed = 50.0F;
        for (int32_t timeMs = 0; !stop.load(); timeMs += 20) {
            HornBlow(0);
            state.time = timeMs;
            Handles result{};
            Elapse(&result, state, panel, sound);
            // The host's thread reads the records without a lock, as the
            // entry points do.
            SettingsRecord seen = Settings;
            seen.West = seen.West == 1 ? 2 : seen.West;  // SetVehicleSpec's collapse of set A's 2
            if (SameRecord(seen, setA)) {
                ++seenA;
            } else if (SameRecord(seen, setB)) {
                ++seenB;
            } else {
                ++torn;
            }
        }
    });
    std::vector<std::thread> starts;
    for (int t = 0; t < 4; ++t) {
        starts.emplace_back([&, t] {
            const std::string a = Path("a/plugin.dll");
            const std::string b = Path("b/plugin.dll");
            for (int i = 0; i < 300; ++i) {
                AttachSettings(((i + t) % 2 == 0 ? a : b).c_str());
            }
        });
    }
    for (std::thread& start : starts) {
        start.join();
    }
    stop = true;
    frames.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(seenA.load(), 0);
    EXPECT_GT(seenB.load(), 0);
}

// The conversion agrees with the C library's strtod in the "C" locale: a
// text converts exactly when strtod consumes all of it, to the same value.
// A NaN's payload is the one thing not carried over.
TEST(ParseWholeDouble, AgreesWithStrtodInTheClassicLocale) {
    const locale_t classic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    ASSERT_NE(classic, static_cast<locale_t>(nullptr));
    const std::vector<std::string> texts = numbertexts::AllTexts();
    int mismatches = 0;
    for (const std::string& text : texts) {
        char* end = nullptr;
        const double strtodValue = ::strtod_l(text.c_str(), &end, classic);
        const double expected = end == text.c_str() + text.size() ? strtodValue : 0.0;
        double value = 0.0;
        const double actual = ParseWholeDouble(text, value) ? value : 0.0;
        const bool same = std::isnan(expected)
                              ? std::isnan(actual) && std::signbit(actual) == std::signbit(expected)
                              : std::memcmp(&actual, &expected, sizeof actual) == 0;
        if (!same && ++mismatches <= 10) {
            ADD_FAILURE() << "\"" << text << "\": " << actual << ", strtod " << expected;
        }
    }
    ::freelocale(classic);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(numbertexts::Digest(texts), numbertexts::kExpectedDigest)
        << "digest 0x" << std::hex << numbertexts::Digest(texts);
}

// A host that sets a locale with "," as the decimal point changes neither
// reading nor writing. The locale is made on the spot when the machine has
// none installed; without the tools for that the test is skipped.
TEST(ParseWholeDouble, ACommaLocaleChangesNothing) {
    const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
    bool found = false;
    for (const char* name : names) {
        found = found || std::setlocale(LC_ALL, name) != nullptr;
    }
    char made[] = "/tmp/ats-locale-XXXXXX";
    const bool madeFolder = !found && ::mkdtemp(made) != nullptr;
    if (madeFolder) {
        const std::string command = std::string("localedef -i de_DE -f UTF-8 ") + made + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", made, 1);
            found = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
            ::unsetenv("LOCPATH");
        }
    }
    const bool comma = found && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    std::string written;
    double value = 0.0;
    const bool pointReads = ParseWholeDouble("2.5", value) && value == 2.5;
    const bool commaReads = ParseWholeDouble("2,5", value);
    const uint64_t digest = numbertexts::Digest(numbertexts::AllTexts());
    {
        SettingsRecord record = kDefaultSettings;
        record.Pdecelerate = 2.5;
        written = SettingText(record, KeyNamed("Pdecelerate"));
    }
    std::setlocale(LC_ALL, "C");
    if (madeFolder) {
        std::filesystem::remove_all(made);
    }
    if (!comma) {
        GTEST_SKIP() << "no locale with a decimal comma could be set up";
    }
    EXPECT_TRUE(pointReads);
    EXPECT_FALSE(commaReads);
    EXPECT_EQ(written, "2.500000");
    EXPECT_EQ(digest, numbertexts::kExpectedDigest);
}

}  // namespace
