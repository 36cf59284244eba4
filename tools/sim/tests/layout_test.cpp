// The layout as the plug-in decodes its beacons.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "layout/layout.h"

namespace {

using namespace simtest;
const char* const kBase = kBaseScenario;

TEST(Layout, LimitSectionsFollowThePluginsDecoding) {
    sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(sim::ParseScenario(std::string(kBase) +
                                       "beacon 100 m type 6 payload 350045\n"   // limit 0: 349 m on, retired 26 m past
                                       "beacon 200 m type 7 payload 60\n"       // limit 1 at once, 5 m behind
                                       "beacon 300 m type 8 payload 500070\n"   // limit 2 from 800 m ...
                                       "beacon 600 m type 18 payload 0\n"       // ... emptied before its point
                                       "beacon 700 m type 7 payload 200040\n"   // limit 1 overwritten at 700 m
                                       "beacon 900 m type 17 payload 0\n"       // ... and emptied at 900 m
                                       "beacon 950 m type 10 payload 300\n"     // a clear distance, no limit
                                       "beacon 960 m type 6 payload 1045\n"     // distance 0: slot left empty
                                       "beacon 970 m type 9 payload 999\n",     // ignored
                                   "test.scn", scenario, error))
        << error;
    const std::vector<sim::LimitSection> sections = sim::LimitSections(scenario);
    const struct {
        int slot;
        double fromM;
        double toM;
        int32_t speedKmh;
    } expected[] = {
        {0, 449.0, 475.0, 45}, {1, 195.0, 700.0, 60}, {2, 800.0, 600.0, 70}, {1, 900.0, 900.0, 40},
    };
    ASSERT_EQ(sections.size(), std::size(expected));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i].slot, expected[i].slot) << i;
        EXPECT_EQ(sections[i].fromM, expected[i].fromM) << i;
        EXPECT_EQ(sections[i].toM, expected[i].toM) << i;
        EXPECT_EQ(sections[i].speedKmh, expected[i].speedKmh) << i;
    }
}

}  // namespace
