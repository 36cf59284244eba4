// The progress line of a long run, on the terminal while it runs.
#include "output/numbers.h"
#include "report/report.h"

namespace sim {

namespace {

constexpr int64_t kProgressFrames = 60000;      // runs longer than this report their progress
constexpr auto kProgressInterval = std::chrono::seconds(2);  // ... this often, in wall-clock time
constexpr int64_t kProgressClockFrames = 4096;  // frames between two looks at the clock

}  // namespace

ProgressPrinter::ProgressPrinter(std::FILE* to, const Scenario& scenario)
    : to_(to), plannedFrames_(PlannedFrames(scenario)), endMs_(scenario.endAfterMs),
      next_(std::chrono::steady_clock::now() + kProgressInterval) {
    if (to_ != nullptr && plannedFrames_ < kProgressFrames) {
        to_ = nullptr;  // a short run says nothing
    }
    if (to_ != nullptr) {
        std::fprintf(to_, "progress: running up to %lld frames (%s s)\n", static_cast<long long>(plannedFrames_),
                     SecondsText(endMs_).c_str());
        std::fflush(to_);
    }
}

void ProgressPrinter::Frame(const FrameView& frame) {
    if (to_ == nullptr || (frame.frame + 1) % kProgressClockFrames != 0 ||
        std::chrono::steady_clock::now() < next_) {
        return;
    }
    std::fprintf(to_, "progress: %d%% (%s s of %s s, at %s m)\n",
                 static_cast<int>((frame.frame + 1) * 100 / plannedFrames_), SecondsText(frame.timeMs).c_str(),
                 SecondsText(endMs_).c_str(), FixedText(frame.motion.positionM, 0).c_str());
    std::fflush(to_);
    next_ = std::chrono::steady_clock::now() + kProgressInterval;
}

}  // namespace sim
