// runs.csv: its columns, and a run's row.
#include <charconv>

#include "output/numbers.h"
#include "sweep/tally.h"

namespace sim {

std::vector<std::string> SplitCsv(const std::string& row) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = row.find(',', at);
        fields.push_back(row.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) {
            return fields;
        }
        at = comma + 1;
    }
}

bool ReadNumber(const std::string& text, double& value) {
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool HasWheelAxis(const Sweep& sweep) {
    return std::any_of(sweep.axes.begin(), sweep.axes.end(),
                       [](const SweepAxis& a) { return a.kind == AxisKind::Wheel; });
}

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
            const double pastM = o.stoodBeyond ? o.overrunM : result.endPositionM - scenario.signals[i].positionM;
            row += std::string(",") + (o.stoodBeyond ? kPassed : kRanThrough) + "," + FixedText(-pastM, 2) + "," +
                   FixedText(o.passSpeedKmh, 2);
        } else if (o.stoodBefore) {
            row += std::string(",") + kStopped + "," + FixedText(o.standstillGapM, 2) + ",";
        } else {
            row += std::string(",") + kNone + ",,";
        }
    }
    for (const LimitSection& section : LimitSections(sweep.base)) {
        std::string cell;
        for (const LimitOutcome& limit : result.limits) {
            if (limit.section.line == section.line && limit.entered) {
                cell = FixedText(limit.topOverspeedKmh, 2);
            }
        }
        row += "," + cell;
    }
    int interventions = 0;
    int emergencies = 0;
    for (const Event& e : result.events) {
        interventions += e.kind == EventKind::BrakeDemand ? 1 : 0;
        emergencies += e.kind == EventKind::Emergency || e.kind == EventKind::VigilanceTrip ? 1 : 0;
    }
    return row + "," + std::to_string(interventions) + "," + std::to_string(emergencies) + "\n";
}

}  // namespace sim
