// frames.csv: one row a frame, with what the host handed over, what the
// plug-in handed back and the permitted speed as the cab shows it.
#include "output/numbers.h"
#include "report/report.h"

namespace sim {

namespace {

// 1 MiB; rows build up in memory and are written in pieces about this size.
constexpr std::size_t kTableChunkBytes = 1U << 20;  // the table goes to its file in pieces of this size

// The column names; TableColumnNames is derived from this text, so its order must match the order
// AppendRow writes the cells in.
constexpr const char* kTableHeader =
    "time_s,position_m,speed_kmh,power_handle,brake_handle,reverser_handle,power_out,brake_out,"
    "reverser_out,power_lamp,approach_lamp,release_lamp,brake_lamp,pattern_indicator,self_test_lamp,"
    "speed_bar,pattern_bar,pattern_bar_kmh,permitted_kmh,vigilance_lamp,cut_out,chime_a,vigilance_buzzer,"
    "bell,chime_b,"
    "sounds,inputs\n";

// Appends one row of 27 cells in header order: time, position and speed, fourteen integer handle
// and panel values, the two permitted speeds, six more panel and sound slots, the struck sounds
// and the inputs text.
void AppendRow(std::string& csv, const FrameView& f) {
    const int32_t* panel = f.panel;
    const int32_t* sound = f.sound;
    AppendSeconds(csv, f.timeMs);
    csv += ',';
    AppendFixed(csv, f.motion.positionM, 3);
    csv += ',';
    AppendFixed(csv, f.motion.speedKmh, 3);
    for (const int32_t value : {f.powerHandle, f.brakeHandle, f.reverserHandle, f.out.power, f.out.brake,
                                f.out.reverser, panel[kPanelPowerLamp], panel[kPanelApproachLamp],
                                panel[kPanelReleaseLamp], panel[kPanelBrakeLamp], panel[kPanelPatternIndicator],
                                panel[kPanelSelfTestLamp], panel[kPanelSpeedBar], panel[kPanelPatternSpeedBar]}) {
        csv += ',';
        AppendInt(csv, value);
    }
    csv += ',';
    // A permitted speed that is not shown leaves its cell empty but keeps its comma, so the later
    // cells stay in their columns.
    if (f.barShown) {
        AppendFixed(csv, f.barPermittedKmh, 2);
    }
    csv += ',';
    if (f.patternShown) {
        AppendFixed(csv, f.patternPermittedKmh, 3);
    }
    for (const int32_t value : {panel[kPanelVigilanceLamp], panel[kPanelCutOutInput], sound[kSoundChimeA],
                                sound[kSoundVigilanceBuzzer], sound[kSoundBell], sound[kSoundChimeB]}) {
        csv += ',';
        AppendInt(csv, value);
    }
    csv += ',';
    csv += StruckSounds(f);
    csv += ',';
    // The inputs text is appended as it stands, with no quoting.
    csv += *f.inputs;
    csv += '\n';
}

}  // namespace

// Splits the header at each comma and at the final newline, giving one name per column, 27 in all.
std::vector<std::string> TableColumnNames() {
    std::vector<std::string> names;
    std::string name;
    for (const char* c = kTableHeader; *c != '\0'; ++c) {
        if (*c == ',' || *c == '\n') {
            names.push_back(name);
            name.clear();
        } else {
            name += *c;
        }
    }
    return names;
}

std::string StruckSounds(const FrameView& f) {
    std::string struckText;
    // Chimes and the bell are struck in frames in which the pattern engine
    // ran (system on); otherwise the slots keep stale values.
    if (f.panel[kPanelPowerLamp] != 0) {
        // Struck sounds are named in this order, chime-a, chime-b, bell, joined by ';'.
        const std::pair<int, const char*> struck[] = {
            {kSoundChimeA, "chime-a"}, {kSoundChimeB, "chime-b"}, {kSoundBell, "bell"}};
        for (const auto& s : struck) {
            if (f.sound[s.first] == kSoundPlayOnce) {
                struckText += struckText.empty() ? "" : ";";
                struckText += s.second;
            }
        }
    }
    return struckText;
}

// The buffer starts with the header, so the header goes out with the first write; the extra
// reserve leaves room for the row appended before a chunk is flushed.
TableWriter::TableWriter(std::FILE* file, int64_t every) : file_(file), every_(every), pending_(kTableHeader) {
    pending_.reserve(kTableChunkBytes + 4096U);
}

void TableWriter::Frame(const FrameView& frame) {
    // Only frames whose number is a multiple of every_ get a row (0, every_, 2 × every_, ...);
    // every_ must not be 0.
    if (frame.frame % every_ == 0) {
        AppendRow(pending_, frame);
    }
    // The size is checked after each frame, so a flushed chunk can pass kTableChunkBytes by at
    // most one row.
    if (pending_.size() >= kTableChunkBytes) {
        // Once a write falls short, written_ stays false and the short-circuit skips every later
        // write.
        written_ = written_ && std::fwrite(pending_.data(), 1, pending_.size(), file_) == pending_.size();
        pending_.clear();
    }
}

bool TableWriter::Finish() {
    // Writes whatever is left, which is the header alone if no row was written, and reports
    // whether every write went through in full.
    written_ = written_ && std::fwrite(pending_.data(), 1, pending_.size(), file_) == pending_.size();
    pending_.clear();
    return written_;
}

}  // namespace sim
