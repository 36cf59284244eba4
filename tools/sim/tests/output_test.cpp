// The output room's folder: once a folder is prepared, no link, hard link
// or move can lead a write out of it, and what the plug-in reads by path is
// checked once more before it loads.
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "output/folders.h"

namespace {

using simtest::FolderTest;
using simtest::ReadFile;
namespace fs = simtest::fs;

class WriteFolderTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        fs::create_directories(root_ / "user");
        precious_ = root_ / "user" / "precious.txt";
        std::ofstream(precious_) << "the user's own";
        std::string error;
        ASSERT_TRUE(folder_.Prepare((root_ / "run").string(), sim::RunFolder(), sim::RunFiles(), error)) << error;
    }

    fs::path precious_;
    sim::WriteFolder folder_;
};

// A link put under one of the run's names while it goes (to a user's file,
// or to a file not there yet) is replaced, never written through.
TEST_F(WriteFolderTest, AWriteReplacesALinkPutUnderItsName) {
    fs::create_symlink(precious_, root_ / "run" / "summary.txt");
    fs::create_symlink(root_ / "user" / "new.txt", root_ / "run" / "events.csv");
    EXPECT_TRUE(folder_.Write("summary.txt", "summary"));
    std::FILE* table = folder_.Create("events.csv");
    ASSERT_NE(table, nullptr);
    std::fclose(table);
    EXPECT_EQ(ReadFile(precious_), "the user's own");
    EXPECT_FALSE(fs::exists(root_ / "user" / "new.txt"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / "run" / "summary.txt")));
    EXPECT_EQ(ReadFile(root_ / "run" / "summary.txt"), "summary");
}

// A hard link to a user's file under a run's name: the name is replaced,
// the user's file keeps its bytes.
TEST_F(WriteFolderTest, AWriteLeavesAHardLinkedFileAlone) {
    fs::create_hard_link(precious_, root_ / "run" / "route.csv");
    EXPECT_TRUE(folder_.Write("route.csv", "route"));
    EXPECT_EQ(ReadFile(precious_), "the user's own");
    EXPECT_EQ(ReadFile(root_ / "run" / "route.csv"), "route");
}

// The folder moved away after it was opened, and a link to a user's folder
// put where it was: the writes stay in the folder that was opened, and what
// reads by path is told that the folder moved.
TEST_F(WriteFolderTest, WritesFollowTheOpenedFolderNotItsPath) {
    fs::rename(root_ / "run", root_ / "moved");
    fs::create_directory_symlink(root_ / "user", root_ / "run");
    EXPECT_TRUE(folder_.Write("summary.txt", "summary"));
    EXPECT_EQ(ReadFile(root_ / "moved" / "summary.txt"), "summary");
    EXPECT_FALSE(fs::exists(root_ / "user" / "summary.txt"));
    std::string error;
    EXPECT_FALSE(folder_.SafeByPath({"AtsPlugin.ini"}, error));
    EXPECT_NE(error.find("was moved or replaced"), std::string::npos) << error;
}

// Right before the plug-in loads, each file it reads or creates by path is
// absent or a plain file of one name.
TEST_F(WriteFolderTest, WhatThePluginReadsByPathIsCheckedOnceMore) {
    const fs::path ini = root_ / "run" / "AtsPlugin.ini";
    const struct Case {
        const char* what;
        void (*make)(const fs::path& ini, const fs::path& precious);
        const char* refusal;  // null: accepted
    } cases[] = {
        {"absent", [](const fs::path&, const fs::path&) {}, nullptr},
        {"a plain file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "[DATA]\n"; }, nullptr},
        {"a link to a user's file", [](const fs::path& at, const fs::path& p) { fs::create_symlink(p, at); },
         "AtsPlugin.ini is a link"},
        {"a link to nothing",
         [](const fs::path& at, const fs::path& p) { fs::create_symlink(p.parent_path() / "new.ini", at); },
         "AtsPlugin.ini is a link"},
        {"a hard link", [](const fs::path& at, const fs::path& p) { fs::create_hard_link(p, at); },
         "AtsPlugin.ini has another name"},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
         "AtsPlugin.ini is not a plain file"},
    };
    for (const Case& c : cases) {
        fs::remove_all(ini);
        c.make(ini, precious_);
        std::string error;
        const bool safe = folder_.SafeByPath({"AtsPlugin.dll", "AtsPlugin.ini", "ATS.ini"}, error);
        EXPECT_EQ(safe, c.refusal == nullptr) << c.what << ": " << error;
        if (c.refusal != nullptr) {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << c.what << ": " << error;
        }
    }
    EXPECT_EQ(ReadFile(precious_), "the user's own");
}

// A file name that is a path is no name of the folder's.
TEST_F(WriteFolderTest, NamesThatAreNotPlainNamesAreRefused) {
    for (const char* name : {"", ".", "..", "../user/precious.txt", "sub/summary.txt"}) {
        EXPECT_FALSE(folder_.Write(name, "x")) << name;
        EXPECT_FALSE(folder_.Remove(name)) << name;
    }
    EXPECT_EQ(ReadFile(precious_), "the user's own");
}

}  // namespace
