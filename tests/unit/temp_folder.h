// A test fixture that gives each test a fresh empty folder of its own,
// removed afterwards even where a test made files read-only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place and creates the directory, so the pattern must be a
        // writable array; each call yields a distinct name.
        char pattern[] = "/tmp/ats-test-XXXXXX";
        // On failure the test stops here and folder_ stays empty.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }

    void TearDown() override {
        std::error_code ignored;
        // Owner permissions go back onto every entry first, since a read-only folder would stop
        // remove_all deleting what is in it; errors are ignored throughout.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    static void Write(const std::string& path, const std::string& text) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
    }

    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        // A file that cannot be opened reads as an empty string.
        return text.str();
    }

    std::filesystem::path folder_;
};
