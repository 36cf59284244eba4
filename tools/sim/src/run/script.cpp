// The driver's script: time, position and event triggers, and the actions
// that event triggers hold back until their delay has passed.
#include <algorithm>

#include "run/state.h"

namespace sim {

// Splits the script into three lookups by trigger kind and sizes `fired` and `seen` to the script,
// so it must run before any trigger fires. The sorts are stable, so two lines that both trigger at
// 5000 ms, or at one position, keep their file order.
void PrepareScript(RunState& run) {
    const Scenario& sc = run.sc;
    Driving& driving = run.driving;
    driving.fired.assign(sc.script.size(), false);
    driving.seen.assign(sc.script.size(), 0);
    for (std::size_t i = 0; i < sc.script.size(); ++i) {
        const Trigger& trigger = sc.script[i].trigger;
        if (trigger.kind == TriggerKind::Time) {
            driving.timeOrder.push_back(i);
        } else if (trigger.kind == TriggerKind::Position) {
            driving.positionOrder.push_back(i);
        } else {
            driving.onEvent[static_cast<std::size_t>(trigger.event)].push_back(i);
        }
    }
    std::stable_sort(driving.timeOrder.begin(), driving.timeOrder.end(), [&](std::size_t a, std::size_t b) {
        return sc.script[a].trigger.timeMs < sc.script[b].trigger.timeMs;
    });
    std::stable_sort(driving.positionOrder.begin(), driving.positionOrder.end(), [&](std::size_t a, std::size_t b) {
        return sc.script[a].trigger.positionM < sc.script[b].trigger.positionM;
    });
}

// Runs the action without marking the line as fired; the callers that need a line to fire once set
// `fired` themselves.
void FireScriptLine(RunState& run, std::size_t index) { Perform(run, run.sc.script[index].action); }

// Position triggers at or behind the start fire here and are marked fired, so PassTrack skips them
// later. For example, starting at 100 m fires lines at 80 m and at 100 m.
void FireStartPositionTriggers(RunState& run) {
    // At or behind the start: before the first frame.
    for (const std::size_t i : run.driving.positionOrder) {
        if (run.sc.script[i].trigger.positionM <= run.motion.positionM && !run.driving.fired[i]) {
            run.driving.fired[i] = true;
            FireScriptLine(run, i);
        }
    }
}

// `nextTime` only moves forward, so each time trigger fires once. A time that falls between frames
// fires at the first frame at or after it: at 1050 ms with 100 ms frames, that frame is at 1100
// ms.
void FireTimeTriggers(RunState& run) {
    Driving& driving = run.driving;
    while (driving.nextTime < driving.timeOrder.size() &&
           run.sc.script[driving.timeOrder[driving.nextTime]].trigger.timeMs <= run.timeMs) {
        FireScriptLine(run, driving.timeOrder[driving.nextTime]);
        ++driving.nextTime;
    }
}

void FirePending(RunState& run) {
    // Due actions in order of their time, file order among equals.
    std::vector<Pending>& pending = run.driving.pending;
    while (!pending.empty()) {
        auto due = pending.end();
        for (auto p = pending.begin(); p != pending.end(); ++p) {
            if (p->dueMs <= run.timeMs &&
                (due == pending.end() || p->dueMs < due->dueMs ||
                 (p->dueMs == due->dueMs && p->scriptIndex < due->scriptIndex))) {
                due = p;
            }
        }
        if (due == pending.end()) {
            return;
        }
        // The index is copied before the erase, because erasing invalidates `due`; the next pass
        // then scans the whole list again.
        const std::size_t index = due->scriptIndex;
        pending.erase(due);
        FireScriptLine(run, index);
    }
}

// An occurrence counts for a trigger only with the front at or beyond its `fromM`. `nth` 0 queues
// every counted occurrence; `nth` 2 queues only the second. The due time is 64-bit, so the time
// plus the delay cannot overflow.
void ScriptSeesEvent(RunState& run, EventKind kind) {
    for (const std::size_t i : run.driving.onEvent[static_cast<std::size_t>(kind)]) {
        const Trigger& t = run.sc.script[i].trigger;
        if (run.motion.positionM < t.fromM) {
            continue;
        }
        const int count = ++run.driving.seen[i];
        if (t.nth == 0 || t.nth == count) {
            run.driving.pending.push_back(Pending{static_cast<int64_t>(run.timeMs) + t.delayMs, i});
        }
    }
}

}  // namespace sim
