// The track step: what the front passes between two frames, and the
// gradient under it.
#include <algorithm>

#include "output/numbers.h"
#include "run/state.h"

namespace sim {

namespace {

// The nearest position beyond x of a beacon, a position trigger or a signal.
double NextItemBeyond(const RunState& run, double x) {
    // Finds the first item strictly beyond x in each of three position-sorted lists: the beacons
    // (which must already be sorted), the position triggers and the signal order. It returns
    // infinity when nothing lies ahead. Triggers that already fired still count here, which only
    // makes PassTrack look again sooner.
    const Scenario& sc = run.sc;
    const std::vector<std::size_t>& lines = run.driving.positionOrder;
    const std::vector<std::size_t>& signals = run.track.signalOrder;
    double nextM = std::numeric_limits<double>::infinity();
    const auto beacon = std::upper_bound(sc.beacons.begin(), sc.beacons.end(), x,
                                         [](double at, const Beacon& b) { return at < b.positionM; });
    if (beacon != sc.beacons.end()) {
        nextM = std::min(nextM, beacon->positionM);
    }
    const auto line = std::upper_bound(lines.begin(), lines.end(), x,
                                       [&](double at, std::size_t i) { return at < sc.script[i].trigger.positionM; });
    if (line != lines.end()) {
        nextM = std::min(nextM, sc.script[*line].trigger.positionM);
    }
    const auto signal = std::upper_bound(signals.begin(), signals.end(), x,
                                         [&](double at, std::size_t i) { return at < sc.signals[i].positionM; });
    if (signal != signals.end()) {
        nextM = std::min(nextM, sc.signals[*signal].positionM);
    }
    return nextM;
}

void PassBeacon(RunState& run, const Beacon& b) {
    BeaconData data{};
    data.type = b.type;
    // A beacon tied to a signal reports that signal's live state, so a script change to the signal
    // reaches the beacon; otherwise it reports its own fixed value.
    data.signal = b.signalIndex >= 0 ? run.track.signalStates[static_cast<std::size_t>(b.signalIndex)] : b.signal;
    data.distance = b.distanceM;
    data.optional = b.payload;
    run.host.api.SetBeaconData(data);
    // The note text is built only when an observer reads the inputs.
    Note(run.host, [&] {
        std::string note = "beacon " + std::to_string(data.type) + " " + std::to_string(data.signal) + " ";
        AppendShortest(note, data.distance);
        return note + " " + std::to_string(data.optional);
    });
}

void PassSignal(RunState& run, std::size_t index) {
    Track& track = run.track;
    // Only the first arrival is kept. State 0 counts as stop, and every pass at stop emits an
    // event named after the signal.
    if (track.signalFirstPassMs[index] == kNeverMs) {
        track.signalFirstPassMs[index] = run.timeMs;
    }
    if (track.signalStates[index] == 0) {
        Emit(run, EventKind::SignalPassedAtStop, run.sc.signals[index].name);
    }
}

}  // namespace

void PrepareTrack(RunState& run) {
    const Scenario& sc = run.sc;
    Track& track = run.track;
    for (std::size_t i = 0; i < sc.signals.size(); ++i) {
        track.signalStates.push_back(sc.signals[i].initialState);
        track.signalOrder.push_back(i);
    }
    std::stable_sort(track.signalOrder.begin(), track.signalOrder.end(),
                     [&](std::size_t a, std::size_t b) { return sc.signals[a].positionM < sc.signals[b].positionM; });
    // kNeverMs marks a signal the front has not reached.
    track.signalFirstPassMs.assign(sc.signals.size(), kNeverMs);
}

void PassTrack(RunState& run, double fromM, double toM) {
    const Scenario& sc = run.sc;
    Track& track = run.track;
    // Nothing lies in (fromM, toM] when everything beyond the point looked
    // from last time lies beyond toM: most frames pass nothing.
    if (fromM >= track.crossFromM && toM < track.crossNextM) {
        return;
    }
    // The cache records the next item beyond this look. If a look at 100 m finds a beacon at 250
    // m, frames from 100 to 180 m and from 180 to 240 m return early, but a frame from 240 to 260
    // m looks again. The infinities set at the start make the first call always look.
    track.crossFromM = toM;
    track.crossNextM = NextItemBeyond(run, toM);
    std::vector<Crossing>& crossings = track.crossings;
    crossings.clear();
    // The upper bound leaves out items at exactly fromM, because the previous frame's inclusive
    // end already passed them.
    const auto firstBeacon = std::upper_bound(sc.beacons.begin(), sc.beacons.end(), fromM,
                                              [](double x, const Beacon& b) { return x < b.positionM; });
    for (auto b = firstBeacon; b != sc.beacons.end() && b->positionM <= toM; ++b) {
        crossings.push_back(Crossing{b->positionM, b->line, CrossingKind::Beacon,
                                     static_cast<std::size_t>(b - sc.beacons.begin())});
    }
    const std::vector<std::size_t>& lines = run.driving.positionOrder;
    const auto firstLine = std::upper_bound(lines.begin(), lines.end(), fromM, [&](double x, std::size_t i) {
        return x < sc.script[i].trigger.positionM;
    });
    for (auto i = firstLine; i != lines.end() && sc.script[*i].trigger.positionM <= toM; ++i) {
        // Lines already fired at the start or on an earlier pass are skipped.
        if (!run.driving.fired[*i]) {
            crossings.push_back(
                Crossing{sc.script[*i].trigger.positionM, sc.script[*i].action.line, CrossingKind::ScriptLine, *i});
        }
    }
    const auto firstSignal = std::upper_bound(track.signalOrder.begin(), track.signalOrder.end(), fromM,
                                              [&](double x, std::size_t i) { return x < sc.signals[i].positionM; });
    for (auto i = firstSignal; i != track.signalOrder.end() && sc.signals[*i].positionM <= toM; ++i) {
        crossings.push_back(Crossing{sc.signals[*i].positionM, sc.signals[*i].line, CrossingKind::Signal, *i});
    }
    // Sorting by position, then by scenario line, hands a beacon and a signal at one place over in
    // file order. A single crossing needs no sort.
    if (crossings.size() > 1) {
        std::stable_sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) {
            return a.positionM < b.positionM || (a.positionM == b.positionM && a.line < b.line);
        });
    }
    for (const Crossing& c : crossings) {
        switch (c.kind) {
            case CrossingKind::Beacon:
                PassBeacon(run, sc.beacons[c.index]);
                break;
            case CrossingKind::ScriptLine:
                // The line is marked fired before its action runs.
                run.driving.fired[c.index] = true;
                FireScriptLine(run, c.index);
                break;
            case CrossingKind::Signal:
                PassSignal(run, c.index);
                break;
        }
    }
}

// Caches the section [from, to) that holds the front. The gradients must be sorted by `fromM`.
// With sections starting at 0 m and 500 m and the front at 320 m, the search finds the one at 500
// m, so the cached range becomes [0, 500) and there is no further search until the front reaches
// 500 m. The initial range [0, 0) holds nothing, so the first call always searches, and a front
// before the first section gets negative infinity as its lower bound.
double GradientUnderFront(RunState& run) {
    // The section found last is kept, since the train stays in one for many frames.
    Track& track = run.track;
    const double positionM = run.motion.positionM;
    if (!(positionM >= track.gradientFromM && positionM < track.gradientToM)) {
        const std::vector<Gradient>& all = run.sc.gradients;
        const auto after = std::upper_bound(all.begin(), all.end(), positionM,
                                            [](double x, const Gradient& g) { return x < g.fromM; });
        track.gradientFromM = after == all.begin() ? -std::numeric_limits<double>::infinity() : (after - 1)->fromM;
        track.gradientToM = after == all.end() ? std::numeric_limits<double>::infinity() : after->fromM;
        track.gradientPermille = GradientAt(all, positionM);
    }
    return track.gradientPermille;
}

}  // namespace sim
