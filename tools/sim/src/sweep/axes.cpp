// What each axis changes in the scenario of a run, and which runs a sweep
// (or one shard of it, or a sample) makes.
#include <algorithm>
#include <limits>
#include <random>
#include <unordered_set>

#include "sweep/sweep.h"

namespace sim {

namespace {

// The speed of the scenario's first speed-keeping driver with a speed, or
// -1 when it has none.
double CruiseSpeedKmh(const Scenario& scenario) {
    for (const ScriptLine& entry : scenario.script) {
        if (entry.action.kind == ActionKind::Hold && entry.action.speedKmh > 0.0) {
            return entry.action.speedKmh;
        }
    }
    return -1.0;
}

void ShiftLayout(Scenario& sc, double byM) {
    for (Signal& s : sc.signals) {
        s.positionM += byM;
    }
    for (Mark& m : sc.marks) {
        m.positionM += byM;
    }
    for (Beacon& b : sc.beacons) {
        b.positionM += byM;
    }
    for (Gradient& g : sc.gradients) {
        g.fromM += byM;
    }
    for (ScriptLine& entry : sc.script) {
        if (entry.trigger.kind == TriggerKind::Position) {
            entry.trigger.positionM += byM;
        }
    }
    for (Expectation& e : sc.expectations) {
        if (e.hasRange && !e.rangeInSeconds) {
            e.from += byM;
            e.to += byM;
        }
    }
    if (sc.hasEndPosition) {
        sc.endPositionM += byM;
    }
}

// Moves the first beacon naming the signal to `distanceM` before it. The
// point the beacon reports stays where it was: its distance grows by what
// the beacon moved back.
void PlaceFirstBeacon(Scenario& sc, int signalIndex, double distanceM) {
    const double signalM = sc.signals[static_cast<std::size_t>(signalIndex)].positionM;
    for (Beacon& b : sc.beacons) {
        if (b.signalIndex != signalIndex) {
            continue;
        }
        const double newM = signalM - distanceM;
        if (b.distanceM == static_cast<float>(signalM - b.positionM)) {
            b.distanceM = static_cast<float>(signalM - newM);  // the distance to the signal, as the reader made it
        } else {
            b.distanceM = static_cast<float>(static_cast<double>(b.distanceM) + (b.positionM - newM));
        }
        b.positionM = newM;
        break;
    }
    std::stable_sort(sc.beacons.begin(), sc.beacons.end(),
                     [](const Beacon& a, const Beacon& b) { return a.positionM < b.positionM; });
}

void SetEntrySpeed(Scenario& sc, double speedKmh) {
    // The train arrives at this speed, brakes and power off, and the
    // speed-keeping driver keeps it from the first frame: every hold at the
    // scenario's cruising speed (its first hold) keeps this speed instead.
    const double cruiseKmh = CruiseSpeedKmh(sc);
    sc.startSpeedKmh = speedKmh;
    sc.startBrake = 0;
    sc.startPower = 0;
    if (cruiseKmh <= 0.0) {
        return;
    }
    for (ScriptLine& entry : sc.script) {
        if (entry.action.kind == ActionKind::Hold && entry.action.speedKmh == cruiseKmh) {
            entry.action.speedKmh = speedKmh;
        }
    }
    ScriptLine hold;
    hold.trigger.kind = TriggerKind::Time;
    hold.trigger.timeMs = 0;
    hold.action.kind = ActionKind::Hold;
    hold.action.speedKmh = speedKmh;
    sc.script.insert(sc.script.begin(), hold);
}

void SetSetting(Scenario& sc, const std::string& key, const std::string& value) {
    for (Setting& s : sc.settings) {
        if (s.key == key) {
            s.value = value;
            return;
        }
    }
    sc.settings.push_back(Setting{key, value});
}

}  // namespace

std::vector<std::size_t> AxisValueIndexes(const Sweep& sweep, int64_t run) {
    std::vector<std::size_t> indexes(sweep.axes.size());
    for (std::size_t a = sweep.axes.size(); a-- > 0;) {
        const int64_t count = static_cast<int64_t>(sweep.axes[a].values.size());
        indexes[a] = static_cast<std::size_t>(run % count);
        run /= count;
    }
    return indexes;
}

namespace {

// A span of the sweep with no more than this many runs, or of its sample,
// is drawn whole (Floyd's choice, then sorted); a larger one is split in two.
constexpr int64_t kDrawnWhole = 4096;

// A whole number in [0, bound), from the raw words of a 64-bit generator so
// that every build draws the same (the bias of the remainder is below
// bound / 2^64).
int64_t Below(std::mt19937_64& generator, int64_t bound) {
    return static_cast<int64_t>(generator() % static_cast<uint64_t>(bound));
}

}  // namespace

RunSequence::RunSequence(const Sweep& sweep, const RunChoice& choice)
    : combinations_(sweep.combinations), shard_(std::max<int64_t>(choice.shard, 1)),
      shards_(std::max<int64_t>(choice.shards, 1)), generator_(sweep.seed) {
    int64_t all = combinations_;
    if (choice.sample > 0 && choice.sample < combinations_) {
        sampled_ = true;
        all = choice.sample;
        spans_.push_back(Span{0, combinations_, choice.sample});
    }
    count_ = all >= shard_ ? (all - shard_) / shards_ + 1 : 0;
}

// A sample is drawn as a tree of halves: how many of a span's sampled runs
// fall into its first half follows from drawing them one by one without
// replacement (each lands there with the chance of the first half's
// remaining share), and each half is drawn in the same way, the first one
// first. Every set of `count` runs is equally likely, the runs come in
// order, and only the path down the tree is held.
int64_t RunSequence::NextOfSample() {
    while (drawnAt_ == drawn_.size()) {
        const Span span = spans_.back();
        spans_.pop_back();
        drawn_.clear();
        drawnAt_ = 0;
        if (span.count == span.size) {
            for (int64_t run = span.from; run < span.from + span.size; ++run) {
                drawn_.push_back(run);
            }
        } else if (span.count <= kDrawnWhole || span.size <= kDrawnWhole) {
            std::unordered_set<int64_t> taken;
            for (int64_t j = span.size - span.count; j < span.size; ++j) {
                const int64_t t = Below(generator_, j + 1);
                taken.insert(taken.count(t) != 0 ? j : t);
            }
            for (const int64_t t : taken) {
                drawn_.push_back(span.from + t);
            }
            std::sort(drawn_.begin(), drawn_.end());
        } else {
            const int64_t firstHalf = span.size / 2;
            int64_t inFirst = 0;
            for (int64_t i = 0; i < span.count; ++i) {
                inFirst += Below(generator_, span.size - i) < firstHalf - inFirst ? 1 : 0;
            }
            spans_.push_back(Span{span.from + firstHalf, span.size - firstHalf, span.count - inFirst});
            spans_.push_back(Span{span.from, firstHalf, inFirst});
        }
    }
    return drawn_[drawnAt_++];
}

bool RunSequence::Next(int64_t& run) {
    if (position_ >= count_) {
        return false;
    }
    run = At(position_);
    return true;
}

int64_t RunSequence::SkipBelow(int64_t limit) {
    if (sampled_) {
        return 0;
    }
    // The first position whose run, shard - 1 + position x shards, is at limit or above.
    const int64_t above = limit - (shard_ - 1);
    const int64_t first = above <= 0 ? 0 : above / shards_ + (above % shards_ != 0 ? 1 : 0);
    const int64_t target = std::min(std::max(first, position_), count_);
    const int64_t skipped = target - position_;
    position_ = target;
    return skipped;
}

int64_t RunSequence::At(int64_t position) {
    if (!sampled_) {
        // The whole sweep's runs are their own positions.
        position_ = position + 1;
        return shard_ - 1 + position * shards_;
    }
    // Of the sample, every shards-th from the shard-th: its position in
    // the whole sample, reached by drawing on.
    const int64_t wanted = shard_ - 1 + position * shards_;
    int64_t run = 0;
    for (; sampleDrawn_ <= wanted; ++sampleDrawn_) {
        run = NextOfSample();
    }
    position_ = position + 1;
    return run;
}

void ApplyAxes(const Sweep& sweep, int64_t run, Scenario& sc, RunOptions& options) {
    sc = sweep.base;
    options.wheelDraws = 1;
    options.frameJitterMs = 0;
    // The jitter of each run has a seed of its own, from the sweep's seed
    // and the run (seed_seq mixes them the same way in every build).
    std::seed_seq mix{sweep.seed, static_cast<uint32_t>(run), static_cast<uint32_t>(run >> 32)};
    uint32_t seed[1] = {0};
    mix.generate(seed, seed + 1);
    options.jitterSeed = seed[0];
    const std::vector<std::size_t> at = AxisValueIndexes(sweep, run);
    for (std::size_t a = 0; a < sweep.axes.size(); ++a) {
        const SweepAxis& axis = sweep.axes[a];
        const double v = axis.values[at[a]];
        switch (axis.kind) {
            case AxisKind::EntrySpeed:
                SetEntrySpeed(sc, v);
                break;
            case AxisKind::BeaconDistance:
                PlaceFirstBeacon(sc, axis.signalIndex, v);
                break;
            case AxisKind::LayoutShift:
                ShiftLayout(sc, v);
                break;
            case AxisKind::Frame:
                sc.frameMs = axis.framesPerSecond ? 0 : static_cast<int32_t>(v);
                sc.framesPerSecond = axis.framesPerSecond ? static_cast<int32_t>(v) : 0;
                break;
            case AxisKind::FrameJitter:
                options.frameJitterMs = static_cast<int32_t>(v);
                break;
            case AxisKind::BrakeFactor: {
                const double factor = axis.percent ? v / 100.0 : v;
                for (double& d : sc.vehicle.brakeKmhPerS) {
                    d *= factor;
                }
                sc.vehicle.emergencyKmhPerS *= factor;
                break;
            }
            case AxisKind::BrakeNotch:
                sc.vehicle.brakeKmhPerS[static_cast<std::size_t>(axis.notch - 1)] = v;
                break;
            case AxisKind::Emergency:
                sc.vehicle.emergencyKmhPerS = v;
                break;
            case AxisKind::Gradient:
                for (Gradient& g : sc.gradients) {
                    g.permille += v;
                }
                // From the start of the world: the route before the first
                // gradient was level.
                sc.gradients.insert(sc.gradients.begin(), Gradient{std::numeric_limits<double>::lowest(), v});
                break;
            case AxisKind::Setting:
                SetSetting(sc, axis.settingKey, axis.texts[at[a]]);
                break;
            case AxisKind::Wheel:
                options.wheelDraws = axis.wheelDraws[at[a]];
                break;
        }
    }
}

}  // namespace sim
