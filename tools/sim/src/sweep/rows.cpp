// runs.csv: its columns, a run's row, and the check of a row read back.
#include <charconv>
#include <cmath>
#include <limits>

#include "binding/wheel.h"
#include "output/numbers.h"
#include "sweep/tally.h"
#include "text/lines.h"

namespace sim {

// Splits on every comma, with no quoting, so n commas give n+1 fields: "a,,b" gives "a", "" and
// "b", and an empty row gives one empty field. The views point into `row`, so `fields` is only
// good while the row's text lives.
void SplitCsv(std::string_view row, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = row.find(',', at);
        fields.push_back(row.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
        if (comma == std::string_view::npos) {
            return;
        }
        at = comma + 1;
    }
}

// The whole text must be the number: for "1.5x", from_chars stops at the x and the check of `ptr`
// fails. Empty text fails too.
bool ReadNumber(std::string_view text, double& value) {
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Bounds are inclusive. A value too big for int64_t fails through from_chars's error code. The
// leading-zero rule leaves each count one spelling: "0" and "12" pass, "012" does not.
bool WholeField(std::string_view text, int64_t low, int64_t high, int64_t& value) {
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes a leading minus, never a plus or a space; no leading zeros either.
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size() && value >= low &&
           value <= high && text[0] != '-' && (text[0] != '0' || text.size() == 1);
}

namespace {

// A field as the simulator writes it: a finite number with two decimals.
bool TwoDecimals(std::string_view text, double& value) {
    // The text must equal what FixedText writes back for the value it reads, so any other spelling
    // of the same number fails.
    return ReadNumber(text, value) && std::isfinite(value) && FixedText(value, 2) == text;
}

std::string Shown(std::string_view field) {
    constexpr std::size_t kShownChars = 40;
    // Quotes the field for an error message, cut to 40 characters with "..." when it is longer.
    return "\"" + Printable(std::string(field.substr(0, kShownChars))) + (field.size() > kShownChars ? "...\"" : "\"");
}

}  // namespace

// Checks in the order runsHeader writes the columns, stopping at the first fault with one message
// in `error`. `run` (from 0) and `at` are set as soon as the run number reads, even if a later
// check fails.
bool CheckRow(const Sweep& sweep, const Columns& cols, const std::vector<std::string_view>& fields, int64_t& run,
              std::vector<std::size_t>& at, std::string& error) {
    // Every later index into `fields` relies on this count matching ColumnsOf.
    if (fields.size() != cols.count) {
        error = "a row of " + std::to_string(fields.size()) + " fields, not the sweep's " + std::to_string(cols.count);
        return false;
    }
    int64_t number = 0;
    if (!WholeField(fields[0], 1, sweep.combinations, number)) {
        error = "the run number " + Shown(fields[0]) + " is not a whole number from 1 to " +
                std::to_string(sweep.combinations);
        return false;
    }
    run = number - 1;
    const std::string name = "run " + std::to_string(number);
    at = AxisValueIndexes(sweep, run);
    for (std::size_t a = 0; a < sweep.axes.size(); ++a) {
        // Axis fields must match the sweep's own text for this run exactly, so a row whose columns
        // line up but whose values belong to another sweep is refused.
        if (fields[cols.axes + a] != sweep.axes[a].texts[at[a]]) {
            error = name + " does not belong to this sweep: its " + sweep.axes[a].column + " is " +
                    Shown(fields[cols.axes + a]) + ", the sweep's is " + sweep.axes[a].texts[at[a]];
            return false;
        }
    }
    const auto fault = [&](const char* column, std::string_view field, const std::string& what) {
        error = name + ": " + column + " " + Shown(field) + " is not " + what;
        return false;
    };
    int64_t whole = 0;
    // The wheel column exists only without a wheel axis, and then sits just before frames.
    if (!HasWheelAxis(sweep) && !WholeField(fields[cols.frames - 1], kMinWheelMm, kMaxWheelMm, whole)) {
        return fault("wheel_mm", fields[cols.frames - 1], "a diameter the plug-in draws");
    }
    constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
    if (!WholeField(fields[cols.frames], 0, kMost, whole)) {
        return fault("frames", fields[cols.frames], "a count");
    }
    double value = 0.0;
    for (std::size_t i = 0; i < sweep.base.signals.size(); ++i) {
        const std::string_view outcome = fields[cols.signals + 3 * i];
        const std::string_view margin = fields[cols.signals + 3 * i + 1];
        const std::string_view pass = fields[cols.signals + 3 * i + 2];
        // Both passed and ran-through are passes at a signal at stop, and both carry a pass speed.
        const bool passed = outcome == kPassed || outcome == kRanThrough;
        if (!passed && outcome != kStopped && outcome != kNone) {
            return fault("an outcome", outcome, "stopped, passed, ran-through or none");
        }
        // A margin for every outcome but none, a pass speed only for a pass.
        if (outcome == kNone ? !margin.empty() : !TwoDecimals(margin, value)) {
            return fault("a margin", margin, outcome == kNone ? "empty, as for none" : "metres with two decimals");
        }
        if (passed ? !TwoDecimals(pass, value) : !pass.empty()) {
            return fault("a pass speed", pass, passed ? "km/h with two decimals" : "empty, as for no pass");
        }
    }
    // One column per limit section. An empty one is a section the run never entered.
    for (std::size_t i = cols.limits; i < cols.interventions; ++i) {
        if (!fields[i].empty() && !TwoDecimals(fields[i], value)) {
            return fault("an overspeed", fields[i], "empty or km/h with two decimals");
        }
    }
    if (!WholeField(fields[cols.interventions], 0, kMost, whole)) {
        return fault("interventions", fields[cols.interventions], "a count");
    }
    if (!WholeField(fields[cols.emergencies], 0, kMost, whole)) {
        return fault("emergency_brakes", fields[cols.emergencies], "a count");
    }
    return true;
}

bool HasWheelAxis(const Sweep& sweep) {
    return std::any_of(sweep.axes.begin(), sweep.axes.end(),
                       [](const SweepAxis& a) { return a.kind == AxisKind::Wheel; });
}

// ColumnsOf must agree with RunsHeader and RunsRow. For example, 2 axes, no wheel axis, 3 signals
// and 2 limit sections give frames at axes+3, signals at axes+4, limits at axes+13, interventions
// at axes+15 and count axes+17. `limitCount` must be the number of LimitSections.
Columns ColumnsOf(const Sweep& sweep, std::size_t limitCount) {
    Columns c;
    c.frames = c.axes + sweep.axes.size() + (HasWheelAxis(sweep) ? 0 : 1);
    c.signals = c.frames + 1;
    c.limits = c.signals + 3 * sweep.base.signals.size();
    c.interventions = c.limits + limitCount;
    c.emergencies = c.interventions + 1;
    c.count = c.emergencies + 1;
    return c;
}

std::string RunsHeader(const Sweep& sweep) {
    std::string header = "run";
    for (const SweepAxis& axis : sweep.axes) {
        header += "," + axis.column;
    }
    if (!HasWheelAxis(sweep)) {
        header += ",wheel_mm";
    }
    header += ",frames";
    for (const Signal& s : sweep.base.signals) {
        header += "," + s.name + "_outcome," + s.name + "_margin_m," + s.name + "_pass_kmh";
    }
    for (const LimitSection& section : LimitSections(sweep.base)) {
        header += ",limit_line" + std::to_string(section.line) + "_overspeed_kmh";
    }
    return header + ",interventions,emergency_brakes\n";
}

// The row starts with the run number counted from 1, the inverse of CheckRow's `number - 1`.
std::string RunsRow(const Sweep& sweep, int64_t run, const Scenario& scenario, const RunResult& result) {
    std::string row = std::to_string(run + 1);
    const std::vector<std::size_t> at = AxisValueIndexes(sweep, run);
    for (std::size_t a = 0; a < sweep.axes.size(); ++a) {
        row += "," + sweep.axes[a].texts[at[a]];
    }
    if (!HasWheelAxis(sweep)) {
        row += "," + std::to_string(result.wheelDiameterMm);
    }
    row += "," + std::to_string(result.frames);
    for (std::size_t i = 0; i < sweep.base.signals.size(); ++i) {
        const SignalOutcome& o = result.signals[i];
        // The signal where this run had it (an axis may have moved it).
        if (o.passedAtStop) {
            // The margin is the negative distance past the signal. Without an overrun it is taken
            // from this run's scenario, not the base: an end at 1012.3 m with the signal at 1000 m
            // writes -12.30.
            const double pastM = o.stoodBeyond ? o.overrunM : result.endPositionM - scenario.signals[i].positionM;
            row += std::string(",") + (o.stoodBeyond ? kPassed : kRanThrough) + "," + FixedText(-pastM, 2) + "," +
                   FixedText(o.passSpeedKmh, 2);
        } else if (o.stoodBefore) {
            // A stop before the signal writes its gap as the margin and leaves the pass speed
            // empty.
            row += std::string(",") + kStopped + "," + FixedText(o.standstillGapM, 2) + ",";
        } else {
            row += std::string(",") + kNone + ",,";
        }
    }
    for (const LimitSection& section : LimitSections(sweep.base)) {
        std::string cell;
        for (const LimitOutcome& limit : result.limits) {
            // If more than one outcome on the same line was entered, the last one in
            // `result.limits` fills the cell.
            if (limit.section.line == section.line && limit.entered) {
                cell = FixedText(limit.topOverspeedKmh, 2);
            }
        }
        row += "," + cell;
    }
    int interventions = 0;
    int emergencies = 0;
    for (const Event& e : result.events) {
        // Brake demands count as interventions. Emergencies and vigilance trips both count as
        // emergency brakes.
        interventions += e.kind == EventKind::BrakeDemand ? 1 : 0;
        emergencies += e.kind == EventKind::Emergency || e.kind == EventKind::VigilanceTrip ? 1 : 0;
    }
    return row + "," + std::to_string(interventions) + "," + std::to_string(emergencies) + "\n";
}

}  // namespace sim
