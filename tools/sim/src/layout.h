// What a scenario's layout asks of the plug-in, read from the layout alone
// as the plug-in will decode its beacons: the speed-limit sections and the
// outcome of a run at each of them and at each signal.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "scenario.h"

namespace sim {

// A speed limit as the train meets it: from the point where the limit
// begins until a beacon empties or overwrites its slot, the plug-in retires
// it (slot 0, 26 m past its point), or the route ends. Positions are of the
// train's front, in track metres, for a nominal wheel.
struct LimitSection {
    int slot = 0;             // the plug-in's limit slot, 0 to 4
    double beaconM = 0.0;     // the beacon that set it
    double fromM = 0.0;       // where the limit speed applies
    double toM = std::numeric_limits<double>::infinity();  // where it no longer does
    int32_t speedKmh = 0;
    int line = 0;             // the beacon's line in the scenario
};

// Every limit section the beacons set, in order of their beacons.
std::vector<LimitSection> LimitSections(const Scenario& scenario);

// How a run went at one signal: where the train stood before it, or how
// it passed it at stop.
struct SignalOutcome {
    int signalIndex = 0;
    bool stoodBefore = false;    // a standstill within kStandstillWindowM before the signal, before the
                                 // front reached it and after it passed every signal before it
    double standstillGapM = 0.0; // signal position less the last such standstill's position
    bool passedAtStop = false;   // the front passed the signal while it showed stop
    double passSpeedKmh = 0.0;   // speed at the first such pass
    bool stoodBeyond = false;    // after passing at stop, the train stood again
    double overrunM = 0.0;       // ... this far past the signal
};

// How a run went in one limit section: the fastest speed in it.
struct LimitOutcome {
    LimitSection section;
    bool entered = false;         // the front was inside the section in some frame
    double topSpeedKmh = 0.0;     // fastest speed seen inside
    double topOverspeedKmh = 0.0; // topSpeedKmh less the limit, 0 when never above it
};

// A standstill this far or nearer before a signal counts as stopping for it.
constexpr double kStandstillWindowM = 500.0;

}  // namespace sim
