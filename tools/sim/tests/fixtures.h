// What the route simulator's tests share: a scratch folder of each test's
// own, the bytes of a file, a scenario read from a text, and a complete
// base scenario to add lines to.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scenario/scenario.h"

namespace simtest {

namespace fs = std::filesystem;

// A complete, valid scenario; the tests add or replace lines.
constexpr const char* kBaseScenario =
    "frame 20 ms\n"
    "end 30 s\n"
    "vehicle brake-notches 8\n"
    "vehicle power-notches 2\n"
    "vehicle power 1.5 3.0\n"
    "vehicle brakes 0.4 0.8 1.2 1.6 2.0 2.4 2.8 3.2\n"
    "vehicle emergency 4.5\n";  // lines 1 to 7

// A vehicle braking at 3.2 km/h/s at full service on a 100 km/h line; the
// cases add lines from line 11 on. A mark beyond the signals keeps the
// route going past them.
constexpr const char* kLine =
    "frame 16 ms\n"
    "end 300 s\n"
    "vehicle brake-notches 8\n"
    "vehicle power-notches 4\n"
    "vehicle power 1.2 2.0 2.6 3.0 km/h/s\n"
    "vehicle brakes 0.4 0.8 1.2 1.6 2.0 2.4 2.8 3.2 km/h/s\n"
    "vehicle emergency 4.5 km/h/s\n"
    "start position 0 speed 0 brake emergency\n"
    "line-speed 100 km/h\n"
    "mark platform at 2600 m\n";  // lines 1 to 10

// The recommended layout for one signal at stop (docs/route-authors.md):
// the signal beacon with the signal's code where a train at the line speed
// is warned before it meets the curve, and a second one with the same code
// in the last metres, which drops the target once the signal has cleared.
constexpr const char* kSignalLayout =
    "signal S1 at 2000 m stop\n"
    "beacon 1360 m type 3 signal S1 payload 7\n"
    "beacon 1995 m type 3 signal S1 payload 7\n";

// The recommended layout for a 45 km/h limit over a bridge that falls at
// 10 permille: the limit beacon where a train at the line speed is warned,
// the end of the limit a train's length past the bridge.
constexpr const char* kBridgeLayout =
    "gradient 1400 m -10 permille\n"
    "gradient 1900 m 0 permille\n"
    "beacon 880 m type 8 payload 520045\n"
    "beacon 2000 m type 18 payload 0\n";

inline std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The scenario a text reads as, named test.scn; a fault fails the test.
inline sim::Scenario Parsed(const std::string& text) {
    sim::Scenario scenario;
    std::string error;
    EXPECT_TRUE(sim::ParseScenario(text, "test.scn", scenario, error)) << error;
    return scenario;
}

// The fault a text is refused with.
inline std::string ParseError(const std::string& text) {
    sim::Scenario scenario;
    std::string error;
    EXPECT_FALSE(sim::ParseScenario(text, "test.scn", scenario, error)) << text;
    return error;
}

// A test with a scratch folder of its own (root_), named after the test and
// this process, since other builds' tests may run at the same time; made
// empty before the test and removed after it.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root_ = fs::path(::testing::TempDir()) / ("route_sim_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
};

}  // namespace simtest
