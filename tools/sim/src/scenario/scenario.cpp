/*
 * Converts event kinds to and from their text names, and frame numbers to host time and planned
 * frame counts. Timing uses framesPerSecond when it is positive, otherwise the fixed frameMs.
 */
#include "scenario/scenario.h"

namespace sim {

namespace {

constexpr const char* kEventNames[] = {
    "power-on",          "power-off",         "self-test",        "approach",         "approach-end",
    "brake-demand",      "brake-demand-end",  "full-service",     "emergency",        "brake-returned",
    "release-switch-on", "release-switch-off", "vigilance-warning", "vigilance-trip",  "vigilance-release",
    "stop",              "signal-passed-at-stop",
};
// Keeps the name table aligned with EventKind, so casts between index and kind stay in range.
static_assert(sizeof kEventNames / sizeof kEventNames[0] == static_cast<std::size_t>(EventKind::Count),
              "one name per event");

}  // namespace

const char* EventName(EventKind kind) { return kEventNames[static_cast<std::size_t>(kind)]; }

// Leaves kind untouched and returns false on an unknown name.
bool EventFromName(const std::string& name, EventKind& kind) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(EventKind::Count); ++i) {
        if (name == kEventNames[i]) {
            kind = static_cast<EventKind>(i);
            return true;
        }
    }
    return false;
}

int64_t FrameTimeMs(const Scenario& scenario, int64_t frame) {
    // Scaled from frame zero so rounding never accumulates: at 60 fps, frame 7 gives 7000 / 60 =
    // 116 ms.
    return scenario.framesPerSecond > 0 ? frame * 1000 / scenario.framesPerSecond : frame * scenario.frameMs;
}

int64_t PlannedFrames(const Scenario& scenario) {
    // Frames whose time is within the run length.
    const int64_t endMs = scenario.endAfterMs;
    // Counts frames 0..n with time at most endMs: for 1000 ms at 60 fps, (1001 * 60 - 1) / 1000 +
    // 1 = 61.
    return scenario.framesPerSecond > 0 ? ((endMs + 1) * scenario.framesPerSecond - 1) / 1000 + 1
                                        : endMs / scenario.frameMs + 1;
}

}  // namespace sim
