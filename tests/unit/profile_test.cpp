// The portable stand-in for the Windows profile-file services: how it finds
// sections and keys, what text and integers it returns, and how it writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/profile.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh folder from TempFolderTest, whose Path, Write and Read helpers build
// paths there and move whole file texts.
class ProfileTest : public TempFolderTest {
protected:
    // Reads one key with "<default>" as the fallback, so a test can tell an absent key from a key
    // that is present but empty.
    static std::string Get(const std::string& path, const char* section, const char* key) {
        // ProfileGetString is given 256 bytes, so it returns at most 255 characters plus the
        // terminator; this is why the Long case expects only the first 255 of 300.
        char buffer[256];
        ProfileGetString(section, key, "<default>", buffer, sizeof buffer, path.c_str());
        return buffer;
    }

};

TEST_F(ProfileTest, FindsSectionsAndKeysTheWayWindowsDoes) {
    const std::string longValue(300, 'v');
    const std::string lines[] = {
        "; a comment",
        "[Other]",
        "Key=other section",
        "",
        "  [ data ]  ",
        "  pEnAbLeD  =  5  ",
        "Quoted=\"  spaced  \"",
        "Single='x'",
        "Unbalanced=\"x",
        ";Hidden=1",
        "Empty=",
        "Long=" + longValue,
        "NoEquals",
        "Dup=first",
        "Dup=second",
        "Equals=a=b",
    };
    const struct {
        const char* section;
        const char* key;
        std::string expected;
    } cases[] = {
        {"DATA", "PEnabled", "5"},  // names in any case, white space dropped
        {"data", "QUOTED", "  spaced  "},  // one pair of quotes dropped, what is inside kept
        {"DATA", "Single", "x"},
        {"DATA", "Unbalanced", "\"x"},
        {"DATA", "Hidden", "<default>"},  // a comment is no key
        {"DATA", "Empty", ""},  // present and empty: not the default
        {"DATA", "Long", longValue.substr(0, 255)},
        {"DATA", "NoEquals", "<default>"},
        {"DATA", "Dup", "first"},
        {"DATA", "Equals", "a=b"},
        {"Other", "Key", "other section"},
        {"DATA", "Key", "<default>"},  // only the named section counts
        {"Missing", "PEnabled", "<default>"},
    };
    // The same file is written with CRLF and then with LF endings, and every case must give the
    // same result both times.
    for (const char* lineEnd : {"\r\n", "\n"}) {
        std::string text;
        for (const std::string& line : lines) {
            text += line + lineEnd;
        }
        Write(Path("a.ini"), text);
        for (const auto& c : cases) {
            EXPECT_EQ(Get(Path("a.ini"), c.section, c.key), c.expected) << c.section << "/" << c.key;
        }
    }
    // A missing file and a folder standing at the path both give the default instead of failing.
    EXPECT_EQ(Get(Path("missing.ini"), "DATA", "PEnabled"), "<default>");
    fs::create_directory(Path("folder.ini"));
    EXPECT_EQ(Get(Path("folder.ini"), "DATA", "PEnabled"), "<default>");

    // The buffer's size is the limit, the default included.
    char small[4];
    // With a 4-byte buffer, 3 characters fit before the terminator, so 300 'v's come back as
    // "vvv".
    ProfileGetString("DATA", "Long", "", small, sizeof small, Path("a.ini").c_str());
    EXPECT_STREQ(small, "vvv");
    // The default is cut to the buffer in the same way: "defaults" becomes "def".
    ProfileGetString("DATA", "Absent", "defaults", small, sizeof small, Path("a.ini").c_str());
    EXPECT_STREQ(small, "def");
}

// Worked wrap example: "0x7fffffff1" is 0x7FFFFFFF1, whose low 32 bits are 0xFFFFFFF1, which reads
// as -15 in int32_t.
TEST_F(ProfileTest, IntegersReadLeadingDigitsWithWrapAndDefaultOnlyWhenAbsentOrEmpty) {
    const struct {
        std::string text;
        int32_t expected;
    } cases[] = {
        {"42", 42},
        {"-17", -17},
        {"+8", 8},
        {"12abc", 12},
        {"3.9", 3},
        {"abc", 0},
        {"-", 0},
        // Base prefixes, lower case only, as the Windows service reads them.
        {"0x1F", 31},
        {"-0x10", -16},
        {"0o17", 15},
        {"0b101", 5},
        {"0X1F", 0},
        {"0x", 0},
        {"0xG", 0},
        {" 0b2", 0},
        {"0x7fffffff1", -15},
        {"2147483647", 2147483647},
        {"2147483648", INT32_MIN},
        {"4294967297", 1},  // modulo 2^32
        {"-2147483649", 2147483647},
        {std::string(28, '0') + "7", 7},  // 29 characters are looked at
        {std::string(29, '0') + "7", 0},  // the 30th is not
        {"", -5},                         // empty: the default
    };
    for (const auto& c : cases) {
        // Each case rewrites the file with only a [DATA] section and one Value line.
        Write(Path("a.ini"), "[DATA]\r\nValue=" + c.text + "\r\n");
        EXPECT_EQ(ProfileGetInt("DATA", "Value", -5, Path("a.ini").c_str()), c.expected) << c.text;
    }
    // An absent key and a missing file both give the default -5, just as an empty value does.
    EXPECT_EQ(ProfileGetInt("DATA", "Absent", -5, Path("a.ini").c_str()), -5);
    EXPECT_EQ(ProfileGetInt("DATA", "Value", -5, Path("missing.ini").c_str()), -5);
}

TEST_F(ProfileTest, WritingCreatesWhatIsMissingAndKeepsEveryOtherLine) {
    const std::string path = Path("a.ini");
    // Writing to a file that does not exist creates it with the section, then each key in call
    // order, every line ending in CRLF.
    ProfileWriteString("DATA", "PEnabled", "1", path.c_str());
    ProfileWriteString("DATA", "EBEnabled", "0", path.c_str());
    EXPECT_EQ(Read(path), "[DATA]\r\nPEnabled=1\r\nEBEnabled=0\r\n");

    // This text uses LF endings and a lower-case [data] header; after the writes below, every line
    // ends in CRLF and the section is still found.
    Write(path,
          "; settings\n[Other]\nKey=1\n\n[data]\nPMAXSPEED=80\n; a note\nMargin=5\n\n[Last]\nX=y\n");
    // The stored key takes the spelling passed here, so PMAXSPEED becomes PMaxspeed.
    ProfileWriteString("DATA", "PMaxspeed", "120", path.c_str());  // replaced in place
    // West goes after Margin, ahead of the blank line that precedes [Last].
    ProfileWriteString("DATA", "West", "2", path.c_str());         // added at the end of its section
    ProfileWriteString("New", "Key", "v", path.c_str());           // a new section at the end
    EXPECT_EQ(Read(path),
              "; settings\r\n[Other]\r\nKey=1\r\n\r\n[data]\r\nPMaxspeed=120\r\n; a note\r\nMargin=5\r\nWest=2\r\n\r\n"
              "[Last]\r\nX=y\r\n\r\n[New]\r\nKey=v\r\n");
    // Reading the added key back shows it is found inside its section.
    EXPECT_EQ(Get(path, "DATA", "West"), "2");
}

TEST_F(ProfileTest, AFolderAReadOnlyFileOrAMissingFolderIsNeverWritten) {
    fs::create_directory(Path("folder.ini"));
    // Writing to a folder path must neither replace the folder nor create anything inside it.
    ProfileWriteString("DATA", "Key", "v", Path("folder.ini").c_str());
    EXPECT_TRUE(fs::is_directory(Path("folder.ini")));
    EXPECT_TRUE(fs::is_empty(Path("folder.ini")));

    Write(Path("locked.ini"), "[DATA]\r\nKey=old\r\n");
    // With only read permissions set, neither replacing an existing key nor adding a new one may
    // change the text.
    fs::permissions(Path("locked.ini"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ProfileWriteString("DATA", "Key", "new", Path("locked.ini").c_str());
    ProfileWriteString("DATA", "Other", "new", Path("locked.ini").c_str());
    EXPECT_EQ(Read(Path("locked.ini")), "[DATA]\r\nKey=old\r\n");

    // Writing below a folder that does not exist must not create that folder.
    ProfileWriteString("DATA", "Key", "v", Path("none/a.ini").c_str());
    EXPECT_FALSE(fs::exists(Path("none")));
}

TEST_F(ProfileTest, ExistenceMeansAnythingAtThePath) {
    // An empty file still counts as existing; a folder counts too; an empty path does not.
    Write(Path("a.ini"), "");
    fs::create_directory(Path("folder"));
    EXPECT_TRUE(ProfileExists(Path("a.ini").c_str()));
    EXPECT_TRUE(ProfileExists(Path("folder").c_str()));
    EXPECT_FALSE(ProfileExists(Path("missing.ini").c_str()));
    EXPECT_FALSE(ProfileExists(""));
}

}  // namespace
