// The outcomes of a run: the fastest speed in each limit section and in the
// expectations' ranges (watched frame by frame), how the train stood before
// or passed each signal, and whether each expectation is met.
#include <algorithm>

#include "run/state.h"

namespace sim {

namespace {

double Magnitude(double speedKmh) { return speedKmh < 0.0 ? -speedKmh : speedKmh; }

// The fastest speed in each limit section the front is in.
void WatchLimits(RunState& run) {
    // Sections are half-open, so a front exactly at toM counts for the next section and not this
    // one.
    const double x = run.motion.positionM;
    const double speed = Magnitude(run.motion.speedKmh);
    for (LimitOutcome& limit : run.result.limits) {
        if (x >= limit.section.fromM && x < limit.section.toM) {
            limit.entered = true;
            limit.topSpeedKmh = std::max(limit.topSpeedKmh, speed);
            // This starts at 0 in PrepareOutcomes and so never drops below it; at a limit of 80
            // and a speed of 83.5 it becomes 3.5.
            limit.topOverspeedKmh =
                std::max(limit.topOverspeedKmh, speed - static_cast<double>(limit.section.speedKmh));
        }
    }
}

// The margin assertions over a range: the top speed in it, and the first
// brake demand or override of the brake handle in it.
void WatchRanges(RunState& run, const Handles& out) {
    if (run.watch.rangeWatches.empty()) {
        return;
    }
    const double speed = Magnitude(run.motion.speedKmh);
    // An intervention is the brake lamp being lit or the plug-in's brake output being above the
    // driver's handle.
    const bool intervening = run.host.panel[kPanelBrakeLamp] != 0 || out.brake > run.host.brake;
    for (const std::size_t i : run.watch.rangeWatches) {
        ExpectationResult& r = run.result.expectations[i];
        const Expectation& e = r.expectation;
        const double at = e.rangeInSeconds ? static_cast<double>(run.timeMs) / 1000.0 : run.motion.positionM;
        // Reached is set once time or position gets to the range start, and on the first frame
        // when there is no range.
        if (!e.hasRange || at >= e.from) {
            r.reached = true;
        }
        // Event expectations only need reached here, as their matches are counted later from the
        // events; frames outside the range are skipped.
        if (e.kind == ExpectKind::Event || (e.hasRange && (at < e.from || at > e.to))) {
            continue;
        }
        if (e.kind == ExpectKind::MaxSpeed) {
            if (!r.observed || speed > r.value) {
                r.value = speed;
                r.atPositionM = run.motion.positionM;
                r.atTimeMs = run.timeMs;
            }
            r.observed = true;
        } else if (intervening && !r.observed) {
            r.observed = true;
            r.value = speed;
            r.atPositionM = run.motion.positionM;
            r.atTimeMs = run.timeMs;
        }
    }
}

}  // namespace

// Must run before the first WatchFrame: rangeWatches holds indices into result.expectations, which
// are filled here.
void PrepareOutcomes(RunState& run) {
    for (const LimitSection& section : LimitSections(run.sc)) {
        run.result.limits.push_back(LimitOutcome{section, false, 0.0, 0.0});
    }
    for (const Expectation& e : run.sc.expectations) {
        ExpectationResult r;
        r.expectation = e;
        if (e.kind == ExpectKind::MaxSpeed || e.kind == ExpectKind::NoIntervention || e.kind == ExpectKind::Event) {
            // The size taken before push_back is the index the new result will have.
            run.watch.rangeWatches.push_back(run.result.expectations.size());
        }
        run.result.expectations.push_back(r);
    }
}

void WatchFrame(RunState& run, const Handles& out) {
    WatchLimits(run);
    WatchRanges(run, out);
}

void SignalOutcomes(RunState& run) {
    const Scenario& sc = run.sc;
    const std::vector<int64_t>& firstPassMs = run.track.signalFirstPassMs;
    for (std::size_t i = 0; i < sc.signals.size(); ++i) {
        const Signal& signal = sc.signals[i];
        SignalOutcome outcome;
        outcome.signalIndex = static_cast<int>(i);
        int64_t passedAtMs = kNeverMs;
        // A standstill counts for this signal only after the train has
        // passed every signal before it.
        int64_t earliestMs = -1;
        // earliestMs becomes the latest first-pass time of any earlier signal that was passed; -1
        // when none was, so any standstill qualifies.
        for (std::size_t j = 0; j < sc.signals.size(); ++j) {
            if (sc.signals[j].positionM < signal.positionM && firstPassMs[j] != kNeverMs) {
                earliestMs = std::max(earliestMs, firstPassMs[j]);
            }
        }
        for (const Event& e : run.result.events) {
            // Qualifying standstills overwrite one another, so the gap kept is that of the last
            // one before the signal was first passed.
            if (e.kind == EventKind::Stop && e.timeMs < firstPassMs[i] && e.timeMs > earliestMs &&
                e.positionM <= signal.positionM && e.positionM >= signal.positionM - kStandstillWindowM) {
                outcome.stoodBefore = true;
                outcome.standstillGapM = signal.positionM - e.positionM;
            } else if (e.kind == EventKind::SignalPassedAtStop && e.detail == signal.name && !outcome.passedAtStop) {
                outcome.passedAtStop = true;
                outcome.passSpeedKmh = Magnitude(e.speedKmh);
                passedAtMs = e.timeMs;
            } else if (e.kind == EventKind::Stop && outcome.passedAtStop && !outcome.stoodBeyond &&
                       e.timeMs >= passedAtMs) {
                outcome.stoodBeyond = true;
                outcome.overrunM = e.positionM - signal.positionM;
            }
        }
        run.result.signals.push_back(outcome);
    }
}

void EvaluateExpectations(RunResult& result) {
    result.allExpectationsMet = true;
    for (ExpectationResult& r : result.expectations) {
        const Expectation& e = r.expectation;
        switch (e.kind) {
            case ExpectKind::Event:
                for (const Event& event : result.events) {
                    if (event.kind != e.event) {
                        continue;
                    }
                    const double at = e.rangeInSeconds ? static_cast<double>(event.timeMs) / 1000.0 : event.positionM;
                    if (!e.hasRange || (at >= e.from && at <= e.to)) {
                        ++r.matches;
                    }
                }
                // A negated event is met only when none matched and the range was reached; with no
                // matches and the range never reached it is not met.
                r.met = e.negated ? r.matches == 0 && r.reached : r.matches > 0;
                break;
            case ExpectKind::MaxSpeed:
                // A range the train never entered does not meet a max-speed expectation.
                r.met = r.observed && r.value <= e.speedKmh;
                break;
            case ExpectKind::NoIntervention:
                r.met = !r.observed && r.reached;
                break;
            case ExpectKind::StopBefore:
            case ExpectKind::NeverPasses: {
                const SignalOutcome& o = result.signals[static_cast<std::size_t>(e.signalIndex)];
                r.passed = o.passedAtStop;
                r.passSpeedKmh = o.passSpeedKmh;
                r.observed = o.stoodBefore;
                r.value = o.standstillGapM;
                // StopBefore needs no pass at stop and a standstill at least the margin before the
                // signal: with a 10 m margin, a gap of 12.4 m is met.
                r.met = !o.passedAtStop &&
                        (e.kind == ExpectKind::NeverPasses || (o.stoodBefore && o.standstillGapM >= e.marginM));
                break;
            }
        }
        result.allExpectationsMet = result.allExpectationsMet && r.met;
    }
}

}  // namespace sim
