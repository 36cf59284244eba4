// The rules of a signal at stop: whether a stop target protects it, where
// the plug-in brakes a train running at it, and whether the train stops
// before it.
#include <algorithm>
#include <cmath>

#include "check/rules.h"

namespace sim::checking {

// The spans in force when the front reaches x (registered before it and
// not yet dropped), or null.
const StopTargetSpan* InForceAt(const std::vector<StopTargetSpan>& spans, double x, std::size_t* index) {
    const StopTargetSpan* found = nullptr;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].beaconM < x && spans[i].endM >= x) {
            found = &spans[i];
            if (index != nullptr) {
                *index = i;
            }
        }
    }
    return found;
}

namespace {

// The signal at stop that the train meets first after a position.
int NextSignalAtStop(const Scenario& sc, double afterM) {
    int next = -1;
    for (std::size_t i = 0; i < sc.signals.size(); ++i) {
        const Signal& s = sc.signals[i];
        if (s.initialState == 0 && s.positionM > afterM &&
            (next < 0 || s.positionM < sc.signals[static_cast<std::size_t>(next)].positionM)) {
            next = static_cast<int>(i);
        }
    }
    return next;
}

}  // namespace

// "signal 3" meant as a signal's number is the state 3: cleared. Returns
// the signals whose missing protection such a beacon explains.
std::vector<int> CheckSignalNumbers(const Context& c, std::vector<Finding>& out) {
    std::vector<int> explained;
    for (const Beacon& b : c.sc.beacons) {
        const bool signalOrStop = b.type >= kBeaconSignal && b.type <= kBeaconStopService;
        if (!signalOrStop || !b.signalAsNumber || b.signal == 0 || b.signal == kClearedState ||
            b.positionM <= c.sc.startPositionM) {
            continue;
        }
        const int next = NextSignalAtStop(c.sc, b.positionM);
        const bool leavesUnprotected =
            next >= 0 && c.sc.signals[static_cast<std::size_t>(next)].positionM <= c.reachM &&
            InForceAt(c.spans, c.sc.signals[static_cast<std::size_t>(next)].positionM) == nullptr;
        Finding f = Make("beacon-signal-number", leavesUnprotected ? Severity::Error : Severity::Warning, b.line,
                         b.positionM, BeaconSubject(b));
        f.what = "\"signal " + std::to_string(b.signal) +
                 "\" is read as the state its signal shows, not as a signal's number: state " +
                 std::to_string(b.signal) + " is a cleared signal, so this beacon registers no stop target";
        if (leavesUnprotected) {
            const Signal& s = c.sc.signals[static_cast<std::size_t>(next)];
            f.what += ", and " + s.name + " at " + Metres(s.positionM) +
                      ", which shows stop, gets none: the train passes it at stop without being braked";
            f.fix = "name the signal: `signal " + s.name + "` (its state when the train passes, and its distance)";
            SetApproach(c, b.positionM, {}, f);
            explained.push_back(next);
        } else {
            f.fix = "name the signal (`signal <name>`), or write `signal stop` or `signal clear`";
        }
        out.push_back(f);
    }
    return explained;
}

namespace {

// Why a signal at stop has no target before untilM: the spans that stood
// for it and how they ended before that, and beacons for it that
// registered nothing.
std::string WhyNoTarget(const Context& c, int signalIndex, double untilM) {
    std::string why;
    for (const StopTargetSpan& span : c.spans) {
        if (span.signalIndex != signalIndex || span.endM > untilM ||
            (span.end == TargetEnd::Replaced && span.endM == untilM)) {
            continue;
        }
        const char* how = span.end == TargetEnd::ClearDistance ? "by the clear distance of the beacon on line "
                          : span.end == TargetEnd::Replaced    ? "by a new target, registered by the beacon on line "
                          : span.end == TargetEnd::ModeBeacon  ? "by the beacon 25 on line "
                                                               : "by the cleared-signal beacon on line ";
        why += "; the target registered at " + Metres(span.beaconM) + " is dropped at " + Metres(span.endM) + " " +
               how + std::to_string(span.endLine);
    }
    const double signalM = c.sc.signals[static_cast<std::size_t>(signalIndex)].positionM;
    for (const Beacon& b : c.sc.beacons) {
        const bool forIt =
            b.signalIndex == signalIndex ||
            (b.signalIndex < 0 && std::abs(b.positionM + static_cast<double>(b.distanceM) - signalM) <= kSignalMatchM);
        if (forIt && b.type >= kBeaconSignal && b.type <= kBeaconStopService && b.positionM <= c.sc.startPositionM) {
            why += "; its beacon at " + Metres(b.positionM) + " lies at or behind the start and is never passed";
        }
    }
    return why;
}

// A train kept under the curve of a target of this signal up to where a
// later beacon drops it is never braked for it: the fastest such train
// (0 when only one at the curve's floor is).
double UnderDroppedTargetKmh(const Context& c, int signalIndex, double untilM) {
    double keptKmh = 0.0;
    for (const StopTargetSpan& span : c.spans) {
        if (span.signalIndex != signalIndex || span.endM > untilM ||
            (span.end == TargetEnd::Replaced && span.endM == untilM)) {
            continue;
        }
        const double underKmh = std::min(StopCurveKmh(c.curve, span.pointM - span.endM), LineKmh(c, span.endM, {})) -
                                kUnderTheCurveKmh;
        keptKmh = std::max(keptKmh, underKmh);
    }
    return keptKmh > kStopFloorKmh ? keptKmh : 0.0;
}

// A limit that ends this close before a signal lets a slow train speed up
// under the stop curve's floor.
constexpr double kStopCreepLookBackM = 100.0;

// A train never braked for a stop target runs no faster than the curve's
// floor up to the stop point, and past the point the plug-in brakes it no
// more: only a train above the floor is ever stopped. A limit at or below
// the floor at the signal is what holds it there.
std::string SlowTrainFix(const Context& c, const Signal& signal, bool creeps) {
    for (const LimitSection& l : c.limits) {
        if (creeps && l.toM < signal.positionM && l.toM + kStopCreepLookBackM >= signal.positionM &&
            static_cast<double>(l.speedKmh) <= kStopFloorKmh + kApproachBelowCurveKmh) {
            return "the " + std::to_string(l.speedKmh) + " km/h limit of line " + std::to_string(l.line) +
                   " ends only " + Metres(signal.positionM - l.toM) + " before " + signal.name +
                   ": end it where a train speeding up afterwards meets the stop curve above its floor, at least " +
                   Metres(kStopCreepLookBackM) + " before " + signal.name + ", or register the target earlier";
        }
        if (l.fromM <= signal.positionM && signal.positionM < l.toM &&
            static_cast<double>(l.speedKmh) <= kStopFloorKmh) {
            return "the " + std::to_string(l.speedKmh) + " km/h limit of line " + std::to_string(l.line) +
                   " holds the train at or below the " + Kmh(kStopFloorKmh) +
                   " that a stop target allows up to its point, so no curve ever brakes it: end that limit before " +
                   signal.name + " or raise it above " + Kmh(kStopFloorKmh);
        }
    }
    return "a train at or below the " + Kmh(kStopFloorKmh) + " that a stop target allows up to its point is never " +
           "braked for it: let the train run faster than that up to " + signal.name;
}

// A target for the signal that a beacon standing for another signal (one
// that carries the same code) or a clear distance drops before untilM: the
// cause, and the scenario lines that remove it. Empty when no target of
// the signal was dropped so. A new beacon would be dropped the same way.
std::string DropFix(const Context& c, int signalIndex, double untilM) {
    const Scenario& sc = c.sc;
    for (const StopTargetSpan& span : c.spans) {
        if (span.signalIndex != signalIndex || !(span.endM < untilM)) {
            continue;
        }
        const Beacon* by = nullptr;
        for (const Beacon& b : sc.beacons) {
            if (b.line == span.endLine) {
                by = &b;
            }
        }
        if (by == nullptr) {
            continue;
        }
        if (span.end == TargetEnd::ClearDistance) {
            const std::string cause = "the clear distance of " + std::to_string(by->payload) + " m set by the beacon at " +
                                      Metres(by->positionM) + " (line " + std::to_string(by->line) +
                                      ") runs on past the target registered at " + Metres(span.beaconM) +
                                      " and drops it at " + Metres(span.endM);
            const double roomM = std::ceil(span.beaconM - by->positionM) - 1.0;
            if (by->positionM < span.beaconM && roomM >= 1.0) {
                return cause + ": make it run out before that beacon: replace line " + std::to_string(by->line) +
                       " with `" + BeaconLine(sc, *by, static_cast<int32_t>(roomM)) + "`";
            }
            return cause + ": delete line " + std::to_string(by->line);
        }
        const int32_t code = sc.beacons[span.beacon].payload;
        if (span.end == TargetEnd::ClearedSignal && by->signalIndex != signalIndex && code != 0 &&
            by->payload == code) {
            const int32_t fresh = FreshCode(sc);
            std::string fix = "the beacon at " + Metres(by->positionM) + " (line " + std::to_string(by->line) +
                              ") carries code " + std::to_string(code) + ", the code of the target registered at " +
                              Metres(span.beaconM) + ", and drops it when its own signal shows clear: give this " +
                              "signal's beacons a code of their own:";
            const char* joint = " replace";
            for (const Beacon& b : sc.beacons) {
                if (b.signalIndex == signalIndex && b.type == kBeaconSignal && b.payload == code) {
                    fix += std::string(joint) + " line " + std::to_string(b.line) + " with `" + BeaconLine(sc, b, fresh) +
                           "`";
                    joint = ", and";
                }
            }
            return fix;
        }
    }
    return "";
}

}  // namespace

void CheckSignal(const Context& c, int signalIndex, std::vector<Finding>& out) {
    const Scenario& sc = c.sc;
    const Signal& signal = sc.signals[static_cast<std::size_t>(signalIndex)];
    const double signalM = signal.positionM;
    const std::vector<std::size_t> noLimitExcepted;
    const int32_t code = CodeOf(sc, signalIndex);
    std::size_t index = 0;
    const StopTargetSpan* span = InForceAt(c.spans, signalM, &index);
    // A target that stands for another signal, behind this one, is no protection.
    double previousSignalM = -kInfinity;
    for (const Signal& other : sc.signals) {
        if (other.positionM < signalM) {
            previousSignalM = std::max(previousSignalM, other.positionM);
        }
    }
    const bool stale = span != nullptr && span->signalIndex != signalIndex &&
                       (span->signalIndex >= 0 || span->pointM <= previousSignalM);
    // A target whose point lies well before the signal stops the train
    // there, not at the signal: once it stands, the target is behind it,
    // and it meets the signal with nothing in force.
    const bool farBefore = span != nullptr && !stale && span->pointM < signalM - kStoppingPlaceM;
    if (span == nullptr || stale || farBefore) {
        const double lineKmh = LineKmh(c, signalM, noLimitExcepted);
        Finding f = Make("signal-unprotected", Severity::Error, signal.line, signalM, SignalSubject(signal));
        f.what = signal.name +
                 " shows stop and no beacon registers a stop target for it before it: the train passes it "
                 "at stop " +
                 AtSpeed(c, signalM, lineKmh) + " without being braked";
        if (stale) {
            f.what += "; the only target in force there was registered at " + Metres(span->beaconM) +
                      " and lies behind it, at " + Metres(span->pointM);
        } else if (farBefore) {
            f.what += "; the only target in force there was registered at " + Metres(span->beaconM) +
                      " and stops the train " + Metres(signalM - span->pointM) + " before it, at " +
                      Metres(span->pointM) + ", from where it goes on with no target ahead";
        }
        f.what += WhyNoTarget(c, signalIndex, signalM);
        const std::string dropFix = DropFix(c, signalIndex, signalM);
        f.fix = dropFix.empty() ? RegisterFix(c, signal, lineKmh, code) : dropFix;
        // The approach: from the first beacon after the signal before, which
        // may have registered a target and lost it.
        double approachM = signalM;
        for (const Beacon& b : sc.beacons) {
            if (b.positionM > previousSignalM && b.positionM > sc.startPositionM) {
                approachM = std::min(approachM, b.positionM);
            }
        }
        SetApproach(c, approachM, noLimitExcepted, f);
        f.approachHoldKmh = UnderDroppedTargetKmh(c, signalIndex, signalM);
        out.push_back(f);
        return;
    }
    if (span->pointM > signalM + kPastSignalToleranceM) {
        Finding f = Make("stop-point-past-signal", Severity::Error, span->line, signalM, SignalSubject(signal));
        f.what = "the stop target registered by the beacon at " + Metres(span->beaconM) + " lies " +
                 Metres(span->pointM - signalM) + " past " + signal.name +
                 ": the plug-in lets the train pass it at stop at up to " +
                 Kmh(StopCurveKmh(c.curve, span->pointM - signalM));
        f.fix = "give that beacon the distance " + Metres(signalM - span->beaconM) + ", or name the signal (`signal " +
                signal.name + "`), which gives it that distance";
        SetApproach(c, Chain(c, index).front()->beaconM, noLimitExcepted, f);
        out.push_back(f);
        return;
    }
    const std::vector<const StopTargetSpan*> chain = Chain(c, index);
    const StopTargetSpan& first = *chain.front();
    const Meeting m = MeetStopTarget(c, chain, signalM);
    const double lineKmh = LineKmh(c, first.beaconM, noLimitExcepted);
    const bool curveTooHopeful = c.curveDecelKmhPerS > m.brakeKmhPerS && m.intervenes && !m.creeps;
    if (m.pointKmh > 0.0) {
        Finding f = Make("passes-signal-at-stop", Severity::Error, first.line, signalM, SignalSubject(signal));
        if (m.ridesCurve) {
            f.what = "the stop curve still allows " + Kmh(m.ridingKmh) + " at " + signal.name + " (Margin " +
                     std::to_string(c.read.marginM) + " m puts its end past the point): a train kept just under it is "
                     "never braked and passes " + signal.name + " at stop at up to " + Kmh(m.ridingKmh);
            if (m.pointKmh > m.ridingKmh) {
                f.what += "; one at " + Kmh(m.speedKmh) + " that meets the curve " + Metres(signalM - m.atM) +
                          " before it passes at " + Kmh(m.pointKmh);
            }
        } else if (m.creeps) {
            f.what = "a train at or a little above the " + Kmh(kStopFloorKmh) + " that the stop curve allows in the last metres before " +
                     signal.name + " is not braked there; where it may speed up again, at " + Metres(m.atM) +
                     ", it is braked only once it is above " + Kmh(kStopFloorKmh) + ", too late: it passes " +
                     signal.name + " at stop at up to about " + Kmh(m.pointKmh);
        } else if (!m.intervenes) {
            f.what = "the stop curve never comes below what the train may run before " + signal.name +
                     ": the plug-in never brakes it, and it passes " + signal.name + " at stop at " + Kmh(m.pointKmh);
        } else if (m.forced) {
            f.what = "the stop beacon at " + Metres(m.atM) + " brakes the train at once at " + Kmh(m.speedKmh) +
                     ", only " + Metres(signalM - m.atM) + " before " + signal.name + ", and it passes " + signal.name +
                     " at stop at " + Kmh(m.pointKmh);
        } else if (m.atFirstBeacon) {
            f.what = "a train " + AtSpeed(c, m.atM, m.speedKmh) + " learns of the stop target only " +
                     Metres(signalM - m.atM) + " before " + signal.name + " (the beacon at " + Metres(m.atM) +
                     "), where the curve allows " + Kmh(StopCurveKmh(c.curve, first.pointM - m.atM)) +
                     ": it is braked at once (" + c.brakeName + ", " + Decel(m.brakeKmhPerS) +
                     " there) and still passes " + signal.name + " at stop at " + Kmh(m.pointKmh) +
                     WhyNoTarget(c, signalIndex, first.beaconM);
        } else {
            f.what = "the stop curve assumes " + Decel(c.curveDecelKmhPerS) + " but the train brakes at " +
                     Decel(m.brakeKmhPerS) + " (" + c.brakeName + ", with the gradient): a train at " +
                     Kmh(m.speedKmh) + " meets the curve " + Metres(signalM - m.atM) + " before " + signal.name +
                     " and passes it at stop at " + Kmh(m.pointKmh);
        }
        std::vector<std::string> fixes;
        if (curveTooHopeful) {
            fixes.push_back("set Pdecelerate to at most " + Decel(std::max(0.0, m.brakeKmhPerS)));
        }
        if (c.read.marginM < 0) {
            fixes.push_back("set Margin to 0 or more");
        } else if (!m.intervenes || m.creeps) {
            fixes.push_back(SlowTrainFix(c, signal, m.creeps));
        }
        if ((m.atFirstBeacon || m.forced) && !curveTooHopeful) {
            const std::string dropFix = DropFix(c, signalIndex, first.beaconM);
            fixes.push_back(dropFix.empty() ? RegisterFix(c, signal, lineKmh, code) : dropFix);
        }
        if (fixes.empty()) {
            fixes.push_back("lower the line speed before " + signal.name);
        }
        for (const std::string& fix : fixes) {
            f.fix += (f.fix.empty() ? "" : "; ") + fix;
        }
        SetApproach(c, first.beaconM, noLimitExcepted, f);
        f.approachHoldKmh = m.keptKmh;
        out.push_back(f);
    } else if (m.intervenes && m.atFirstBeacon && !m.forced) {
        Finding f = Make("signal-beacon-too-close", Severity::Warning, first.line, first.beaconM,
                         BeaconSubject(sc.beacons[first.beacon]));
        f.what = "a train " + AtSpeed(c, m.atM, m.speedKmh) + " learns of " + signal.name + " at stop only " +
                 Metres(signalM - first.beaconM) + " before it, where the curve allows " +
                 Kmh(StopCurveKmh(c.curve, first.pointM - first.beaconM)) +
                 ": it is braked at once, without an approach warning, though it stops before " + signal.name +
                 WhyNoTarget(c, signalIndex, first.beaconM);
        const std::string dropFix = DropFix(c, signalIndex, first.beaconM);
        f.fix = dropFix.empty() ? RegisterFix(c, signal, lineKmh, code) : dropFix;
        out.push_back(f);
    }
    CheckClearing(c, signalIndex, chain, out);
}

}  // namespace sim::checking
